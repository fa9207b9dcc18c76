// The network wait dialog and the character information panel in the UI
// test scene.

#include "engine/controls/UiScene.h"

#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrRelation.h"
#include "ui/DlgNetCancel.h"
#include "ui/pregame/UiChInfo.h"

namespace kvtest {
namespace {

class UiDlgTest : public UiTextScene {
protected:
    // Whole seconds of the fixed clock, one frame each.
    void Seconds(float seconds) {
        // A started quarter second counts as a whole one: 2.5 s is ten steps, 1 s is four.
        // Stepping in small frames lets timers fire as they would in play, not in one jump.
        for (u32 ms = 0; ms < u32(seconds * 1000); ms += 250) StepAfter(250);
        Frame();
    }
};

TEST_F(UiDlgTest, WaitDialogShowsAfterThreeSecondsAndStaysOnCancel) {
    const u32 screen = Dialog(0, 0, 800, 600);
    const u32 box = FrameCreate(screen, 0, 13, DlgNetCancelProc, 0, nullptr);
    FrameSetRect(box, {200 * UiPixel(), 250 * UiPixel()}, {400 * UiPixel(), 100 * UiPixel()});
    Frame();
    EXPECT_FALSE(FrameIsVisible(box));
    Seconds(2.5f);
    EXPECT_FALSE(FrameIsVisible(box)) << "a quick answer never shows it";
    // 2.5 + 1 = 3.5 s in all, so the three-second mark falls within this wait.
    Seconds(1);
    EXPECT_TRUE(FrameIsVisible(box));
    CtlBtnClick(FrameGetChild(box, kDlgNetCancelButton));
    Frame();
    // The click only sends the notify code to the parent. The box must remain valid, since
    // destroying it is left to whoever created it.
    EXPECT_EQ(Codes(box), std::vector<u32>{kDlgNetCancelNotify});
    EXPECT_TRUE(FrameIsValid(box)) << "the creator closes it";
}

TEST_F(UiDlgTest, TwoWaitDialogsKeepTheirOwnTimers) {
    const u32 screen = Dialog(0, 0, 800, 600);
    const u32 first = FrameCreate(screen, 0, 24, DlgNetCancelProc, 0, nullptr);
    Seconds(1.5f);
    const u32 second = FrameCreate(screen, 0, 25, DlgNetCancelProc, 0, nullptr);
    // The first box is now 3.5 s old and the second 2 s. A timer shared by both would show them
    // together or restart the first; the next 1.5 s bring the second to 3.5 s as well.
    Seconds(2);
    EXPECT_TRUE(FrameIsVisible(first));
    EXPECT_FALSE(FrameIsVisible(second));
    Seconds(1.5f);
    EXPECT_TRUE(FrameIsVisible(second));
}

// A character the list does not hold shows the not-valid form.
TEST_F(UiDlgTest, PanelOfAnUnknownCharacterIsNotValid) {
    const u32 screen = Dialog(0, 0, 800, 600);
    const char16_t* name = u"Nobody";
    // The creation parameter is the address of the name pointer, not the text itself, whereas the
    // show message below passes the text directly.
    const u32 panel = Child(screen, UiChInfoProc, 0, 0, 0, 300, 200, uintptr_t(&name), 14);
    // 7 is no valid answer, so reading 0 back proves that the panel wrote the value.
    u32 valid = 7, primary = 0;
    s32 chapter = 0;
    FrameSendMessage(panel, kUiChInfoValid, 0, uintptr_t(&valid));
    FrameSendMessage(panel, kUiChInfoChapter, 0, uintptr_t(&chapter));
    FrameSendMessage(panel, kUiChInfoPrimary, 0, uintptr_t(&primary));
    EXPECT_EQ(valid, 0u);
    EXPECT_EQ(chapter, -1);
    EXPECT_EQ(primary, 11u);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(panel, kUiChInfoLineNotValid)));
    // The lines of the normal form must be hidden, or they would show next to the not-valid line.
    for (u32 id : {0u, 1u, 2u, 4u, 6u}) EXPECT_FALSE(FrameIsVisible(FrameGetChild(panel, id))) << id;
    // Switching to another unknown name must keep the not-valid form.
    FrameSendMessage(panel, kUiChInfoShow, uintptr_t(u"Other"), 0);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(panel, kUiChInfoLineNotValid)));
}

}  // namespace
}  // namespace kvtest

