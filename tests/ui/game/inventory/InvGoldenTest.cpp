// The inventory window as the player sees it, laid out by the content's own
// forms: the own character on the doll between the equipment slots, the
// visibility selectors, the bag row with the trash, and the first bag open
// with a stack, a weapon and a dye. The art is flat-coloured sheets, one
// colour per cell, so a cell drawn from the wrong place shows. To make the
// golden again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='InvGolden.*'

#include "InvFixture.h"

#include <fstream>
#include <sstream>
#include <string>

#include "base/rtl/Array.h"
#include "base/rtl/Heap.h"
#include "frames/FrKey.h"
#include "graphics/texture/GrImage.h"
#include "image/ImgMem.h"
#include "platform/storage/File.h"
#include "ui/game/inventory/Inv.h"
#include "ui/game/inventory/InvEquipment.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

enum : u32 { kStack = 10, kDye = 11, kSword = 12, kHelm = 13 };
constexpr u32 kInventoryForms = 0x4203;

class InvGolden : public InvFixture {
protected:
    InvGolden() { layOut = true; }
    void SetUp() override {
        InvFixture::SetUp();
        if (HasFatalFailure()) return;
        // The slot backgrounds, the figure's backdrop, the trash, the bag
        // border and the visibility selectors' pictures.
        const u32 sheets[][5] = {{157726, 256, 256, 52, 64}, {157728, 256, 256, 52, 64}, {134757, 256, 256, 256, 256},
                                 {122676, 32, 32, 32, 32},   {157730, 128, 64, 24, 24},  {157732, 64, 32, 24, 24},
                                 {152636, 32, 32, 32, 32}};
        for (const auto& s : sheets) InvWriteSheet(s[0], s[1], s[2], s[3], s[4]);
        InvWriteSheet(134698, 32, 32, 32, 32, true);
        const std::u16string forms = ContentForms("Inventory-");
        ASSERT_NE(forms.find(u"[Inventory-Equipment]"), std::u16string::npos) << "the content's forms";
        WriteText(kInventoryForms, forms);
        Do([] {
            char16_t name[16] = {};
            FileIdToName(kInventoryForms, name);
            FrameLoadForms(name);
        });
        // The first bag: a stack of five, a weapon and a dye; a helm worn.
        Item(kStack, 11, 0, 5);
        Put(kStack, 0, 0);
        Item(kSword, 2);
        Put(kSword, 0, 1);
        Item(kDye, 10, kUsable);
        Put(kDye, 0, 2);
        Item(kHelm, 7);
        Equip(kHelm, 4);
        Run(16);
    }
    // The window opened with its key, the first bag open in it.
    u32 Open() {
        Bind(139, 'I');
        KeyDown('I');
        Run(16);
        KeyUp('I');
        Run(16);
        const u32 window = Find(u"Inventory");
        if (window && InvWindowOpenBag(window) != 0) Send(window, INV_MSG_OPEN_BAG, 0);
        Run(64);
        return window;
    }
};

TEST_F(InvGolden, TheWindowShowsTheFigureItsSlotsAndAnOpenBag) {
    const u32 window = Open();
    ASSERT_NE(window, 0u);
    ASSERT_EQ(window, FrameGetChild(View(), u32(kGmChildInventory)));
    ASSERT_NE(FrameGetChild(window, 0), 0u) << "the first bag's pane";
    // The selectors draw the menu button's picture and the current option's
    // icon; the open pane draws its border.
    bool button = false, option = false, border = false;
    for (const GameUiDrawItem& d : DrawList(window)) {
        button |= d.file == 157732;
        option |= d.file == 157730;
        border |= d.file == 134698;
    }
    EXPECT_TRUE(button) << "the selectors' button pictures";
    EXPECT_TRUE(option) << "the current options' icons";
    EXPECT_TRUE(border) << "the bag pane's border";
    Golden("inventory", 8, 400);
}

}  // namespace
}  // namespace kvtest
