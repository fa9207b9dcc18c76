// The vote window and the dye window as the player sees them, laid out by
// their own measure and by the content's form: the vote with its picture and
// six options, one of them unavailable; the dye window with two dyes in its
// first two slots over the preview. The harness has no fonts, so these carry
// art, shapes and layout. To make the goldens again after a deliberate
// change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmVoteDyeGolden.*'

#include "../inventory/InvFixture.h"

#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "frames/FrMouse.h"
#include "ui/game/windows/GmDye.h"
#include "ui/game/windows/GmVote.h"

namespace kvtest {
namespace {

constexpr u32 kDyeForms = 0x4205;

class GmVoteDyeGolden : public InvFixture {
protected:
    enum : u32 { kCoat = 60, kDyeA = 62, kDyeB = 63 };
    GmVoteDyeGolden() { layOut = true; }
    void SetUp() override {
        InvFixture::SetUp();
        if (HasFatalFailure()) return;
        // The vote's picture (three cells of 64 x 64), the item slots'
        // background and border and the items' pictures.
        const u32 sheets[][5] = {{144535, 256, 64, 64, 64},
                                 {108152, 128, 128, 52, 64},
                                 {108154, 128, 128, 52, 64},
                                 {257172, 64, 64, 64, 64}};
        for (const auto& s : sheets) InvWriteSheet(s[0], s[1], s[2], s[3], s[4]);
        const std::u16string forms = ContentForms("GmView-Dye");
        ASSERT_NE(forms.find(u"[GmView-Dye]"), std::u16string::npos) << "the content's forms";
        WriteText(kDyeForms, forms);
        Do([] {
            char16_t name[16] = {};
            FileIdToName(kDyeForms, name);
            FrameLoadForms(name);
        });
        Item(kCoat, 7);
        Equip(kCoat, 2);
        Item(kDyeA, 10, kUsable, 1, {(590u << 20) | 3});
        Put(kDyeA, 0, 1);
        Item(kDyeB, 10, kUsable, 1, {(590u << 20) | 4});
        Put(kDyeB, 0, 2);
        Run(16);
    }
    // A window in the middle of the screen at the size it measures.
    void Centre(u32 window) {
        Do([&] {
            const FrSizeF size = FrameMeasure(window, {1000, 1000}), root = FrRootGetSize();
            FrameSetRect(window, {(root.w - size.w) / 2, (root.h - size.h) / 2}, size);
        });
        Run(64);
    }
};

TEST_F(GmVoteDyeGolden, TheVoteShowsItsPictureAndOptions) {
    // Flag 0: the last option is unavailable.
    const CharMsgValueText record{0, u"Tomas", 0, 0};
    Notify(UI_MSG_SERVER_NAME_255, uintptr_t(&record));
    const u32 window = Find(u"Vote");
    ASSERT_NE(window, 0u);
    Centre(window);
    Golden("vote-window", 8, 400);
}

TEST_F(GmVoteDyeGolden, TheDyeWindowShowsTwoDyesOverThePreview) {
    const GmDyeCreate record{kDyeA, kCoat};
    Notify(UI_MSG_DYE_OPEN, uintptr_t(&record));
    const u32 window = Find(u"Dye");
    ASSERT_NE(window, 0u);
    u32 answer = 0;
    const FrDragMsg d{1, 1, kInvDragItem, kDyeB, uintptr_t(&answer), 0, 0};
    Send(FrameGetChild(window, kGmDyeSlot1 + 1), FrMsgDrop, uintptr_t(&d));
    GmDyeState s{};
    Do([&] { FrameSendMessage(window, GM_DYE_MSG_GET_STATE, uintptr_t(&s), 0); });
    ASSERT_EQ(s.dyes[0], u32(kDyeA));
    ASSERT_EQ(s.dyes[1], u32(kDyeB));
    Centre(window);
    Golden("dye-window", 8, 400);
}

}  // namespace
}  // namespace kvtest
