// The inventory window as the player sees it, drawn with the test content
// set and laid out by its forms: the own character on the doll between the
// equipment slots with a helm worn, the visibility selectors, the bag row
// with its bags and the trash, and the first bag open with a stack of
// stones, a sword and a dye, each item in its picture, every label in its
// text. Planted faults (an item with another picture, a label with another
// text) must change the picture. To make the golden again after a
// deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='InvGolden.*'

#include "InvFixture.h"

#include <string>

#include "frames/FrKey.h"
#include "frames/FrNonclient.h"
#include "text/TextApi.h"
#include "ui/game/inventory/Inv.h"
#include "ui/game/inventory/InvEquipment.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

enum : u32 { kStack = 10, kDye = 11, kSword = 12, kHelm = 13 };
// The items' models in the content set, each with its interface picture.
constexpr u32 kStoneModel = 14683, kDyeModel = 14684, kSwordModel = 14682, kHelmModel = 14634, kBagModel = 14680;

// What a fault plants: the sword with another model's picture, or the
// window's title with another text.
struct InvFault {
    const char* what;
    u32 swordModel = kSwordModel;
    u32 title = 0;
};

class InvGolden : public InvFixture {
protected:
    InvGolden() {
        UseContentSet();
        bagModel = kBagModel;
    }
    // The window opened with its key, the first bag open in it, every
    // item's picture and text waited for.
    u32 Shown(const InvFault& fault) {
        // The first bag: a stack of five, a weapon and a dye; a helm worn.
        Item(kStack, 11, 0, 5, {}, kStoneModel);
        Put(kStack, 0, 0);
        Item(kSword, 2, 0, 1, {}, fault.swordModel);
        Put(kSword, 0, 1);
        Item(kDye, 10, kUsable, 1, {}, kDyeModel);
        Put(kDye, 0, 2);
        Item(kHelm, 7, 0, 1, {}, kHelmModel);
        Equip(kHelm, 4);
        Run(16);
        Bind(139, 'I');
        KeyDown('I');
        Run(16);
        KeyUp('I');
        Run(16);
        const u32 window = Find(u"Inventory");
        if (!window) return 0;
        if (InvWindowOpenBag(window) != 0) Send(window, INV_MSG_OPEN_BAG, 0);
        Run(64);
        if (fault.title) Do([&] { FrameSetTitle(window, TextGet(fault.title)); });
        const auto ready = [&] {
            return PicturesUnpacked({kStoneModel, fault.swordModel, kDyeModel, kHelmModel, kBagModel}) &&
                   DrawnTexts(window).size() >= 3;
        };
        EXPECT_TRUE(RunUntil(ready)) << "every item's picture and the window's texts";
        Settle();
        return window;
    }
};

TEST_F(InvGolden, TheWindowShowsTheFigureItsSlotsAndAnOpenBag) {
    const u32 window = Shown({"none"});
    ASSERT_NE(window, 0u);
    ASSERT_EQ(window, FrameGetChild(View(), u32(kGmChildInventory)));
    ASSERT_NE(FrameGetChild(window, 0), 0u) << "the first bag's pane";
    // Every file is read before the picture is taken: a few strays where
    // the world behind moves along the horizon.
    Golden("inventory", 8, 40);
}

// The golden sees what it is for: an item with another picture, a title with
// another text, each changes the picture beyond the strays allowed.
const InvFault kInvFaults[] = {
    {"the sword drawn as a bag", kBagModel},
    {"the window titled \"Log In\"", kSwordModel, 173},
};

class InvGoldenFault : public InvGolden, public ::testing::WithParamInterface<u32> {};

TEST_P(InvGoldenFault, DiffersFromTheGolden) {
    const InvFault& f = kInvFaults[GetParam()];
    SCOPED_TRACE(f.what);
    ASSERT_NE(Shown(f), 0u);
    ExpectDiffersFromGolden("inventory", 8, 40);
}

INSTANTIATE_TEST_SUITE_P(Planted, InvGoldenFault, ::testing::Range(0u, u32(std::size(kInvFaults))));

}  // namespace
}  // namespace kvtest
