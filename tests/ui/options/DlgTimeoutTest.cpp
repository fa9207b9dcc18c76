// The countdown dialog: the seconds it shows, the end by time or by button,
// and a stalled frame loop.

#include "ui/options/OptTestKit.h"

#include <vector>

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "ui/options/DlgTimeout.h"

namespace kvtest {
namespace {

// Runs the countdown box without waiting for real seconds. Open() creates it with a coded message
// and sets its first timer, Tick() delivers timer messages with a chosen id and elapsed time, and
// Shown() reads the count back from the text. Notifications are read through Codes(), which still
// answers after the box has closed.
class DlgTimeoutTest : public OptScene {
protected:
    u32 Open(u32 seconds) {
        message = Coded(TextGet(1373));
        // The box receives a pointer to the characters, so message is a member that stays valid
        // after Open() returns.
        const u32 box = FrameCreate(dialog, 32, 0, DlgTimeoutProc, reinterpret_cast<uintptr_t>(message.c_str()), nullptr);
        FrameSetTimer(box, seconds, 0.0f);
        return box;
    }
    // The number the box shows, -1 for another text.
    s32 Shown(u32 box) {
        TArray<char16_t> t(64);
        CtlTextMlGetSourceText(FrameGetChild(box, DLG_MSG_CHILD_TEXT), &t);
        const std::u16string text = t.Count() ? t.Ptr() : u"";
        // The count is found by formatting the message with each number and comparing, so a count
        // above 60 would read as -1.
        for (u32 n = 0; n <= 60; ++n)
            if (text == Coded(TextFormat(1416, {TextCoded(10, reinterpret_cast<const u16*>(message.c_str())), TextNum(1, n)})))
                return s32(n);
        return -1;
    }
    static void Tick(u32 box, u32 id, float elapsed) {
        const FrTimerMsg t{id, elapsed};
        OptSend(box, FrMsgTimer, &t);
    }
    std::u16string message;
};

TEST_F(DlgTimeoutTest, CountsDownFromFifteenThenExpiresAndCloses) {
    const u32 box = Open(15);
    EXPECT_TRUE(FrameTestStyle(box, 0x5000)) << "the two-button set";
    Tick(box, 15, 0.016f);
    std::vector<s32> shown{Shown(box)};
    // Each timer's id is the count it was set with.
    for (u32 n = 14; n >= 1; --n) {
        // n is the count expected afterwards, so the timer that fires carries n + 1: id 15 with
        // one second gives 14.
        Tick(box, n + 1, 1.0f);
        shown.push_back(Shown(box));
    }
    std::vector<s32> want;
    for (s32 n = 15; n >= 1; --n) want.push_back(n);
    EXPECT_EQ(shown, want);
    EXPECT_TRUE(Codes(box).empty());
    Tick(box, 1, 1.0f);
    EXPECT_FALSE(FrameIsValid(box));
    EXPECT_EQ(Codes(box), (std::vector<u32>{DLG_TIMEOUT_NOTIFY_EXPIRED}));
}

TEST_F(DlgTimeoutTest, AStallDropsTheSecondsItTook) {
    const u32 box = Open(15);
    // Whole seconds come off: 2.2 takes 2 from 15, and the next timer has id 13.
    Tick(box, 15, 2.2f);
    EXPECT_EQ(Shown(box), 13);
    Tick(box, 13, 20.0f);
    EXPECT_FALSE(FrameIsValid(box)) << "never below zero: it expires";
}

TEST_F(DlgTimeoutTest, AButtonEndsItWithoutATimerNotification) {
    const u32 box = Open(15);
    Frames(3);
    CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_BUTTON6));
    Frames(3);
    EXPECT_EQ(Codes(box), (std::vector<u32>{DLG_MSG_NOTIFY_BUTTON6}));
    EXPECT_FALSE(FrameIsValid(box));
}

}  // namespace
}  // namespace kvtest
