// The small product controls: the stat line's numbers, the selection ring's
// pace, the tooltip-look button, the titled panel and the slider look.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/rtl/Array.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlText.h"
#include "ui/options/OptTestKit.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlStat.h"

namespace kvtest {
namespace {

// Checks the stat line, the selection ring, the tip button and the slider look by what they report
// after messages and clicks. Send hands a message record straight to one frame, which lets the
// ring test choose the elapsed times itself. The stat test reads the value child's coded source
// text through the fixture, and the button test reads the notes left by clicks.
void Send(u32 frame, u32 code, const void* wparam) {
    OptSend(frame, code, wparam);
}

class StatTest : public OptScene {
protected:
    static std::u16string Source(u32 frame) {
        TArray<char16_t> t(64);
        CtlTextGetSourceText(frame, &t);
        // An empty array is answered first, because the string constructor reads up to a
        // terminating 0.
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
};

TEST_F(StatTest, TheValueShowsTheNumberOrItsMagnitude) {
    const u32 stat = Child(dialog, UiCtlStatProc, 0, 10, 10, 200, 30);
    const u32 value = FrameGetChild(stat, 1);
    struct Case {
        s32 number;
        u32 text;
        u32 shown;
    };
    // Text 5 is for numbers below zero and text 4 for the rest, zero included; the number put in
    // is the magnitude, so -3 gives text 5 with 3.
    for (const Case c : {Case{-3, 5, 3}, Case{0, 4, 0}, Case{12, 4, 12}, Case{-1, 5, 1}}) {
        // Through u32 first, so -3 travels as 0xFFFFFFFD without its sign spreading into the upper
        // half of a 64-bit parameter.
        FrameSendMessage(stat, UI_STAT_MSG_SET_NUMBER, uintptr_t(u32(c.number)), 0);
        EXPECT_EQ(Source(value), Coded(TextFormat(c.text, {TextNum(1, c.shown)}))) << c.number;
    }
}

TEST_F(StatTest, TheRingRunsByElapsedTimeWhateverTheJitter) {
    const u32 steady = Child(dialog, UiCtlAnimSelectionProc, 0, 10, 10, 100, 40);
    const u32 jittery = Child(dialog, UiCtlAnimSelectionProc, 0, 10, 60, 100, 40);
    const u32 small = Child(dialog, UiCtlAnimSelectionProc, 0x400, 10, 110, 100, 40);
    // The toolkit's own timers ran while the frames were made: from here on.
    auto after = [](u32 frame, float start, float run) { return std::fmod(start + run, 1.0f) - UiCtlAnimSelectionGetOffset(frame); };
    // Read before the first hand-sent timer. The expected offset wraps at 1: a start of 0.75 and a
    // run of 0.5 must end at 0.25.
    const float s0 = UiCtlAnimSelectionGetOffset(steady), j0 = UiCtlAnimSelectionGetOffset(jittery),
                m0 = UiCtlAnimSelectionGetOffset(small);
    for (u32 i = 0; i < 10; ++i) {
        FrTimerMsg t{0, 0.1f};
        Send(steady, FrMsgTimer, &t);
        Send(small, FrMsgTimer, &t);
    }
    // Uneven steps that add up to the same second as the ten steps of 0.1 above.
    for (float e : {0.01f, 0.49f, 0.2f, 0.05f, 0.25f}) {
        FrTimerMsg t{0, e};
        Send(jittery, FrMsgTimer, &t);
    }
    // One second at half a texture width per second; 0.2 with style 0x400.
    EXPECT_NEAR(after(steady, s0, 0.5f), 0, 1e-5f);
    EXPECT_NEAR(after(jittery, j0, 0.5f), 0, 1e-5f);
    EXPECT_NEAR(after(small, m0, 0.2f), 0, 1e-5f);
    // Three steps of half a width add 1.5, so the offset must pass 1 at least once wherever it
    // starts.
    for (u32 i = 0; i < 3; ++i) {
        FrTimerMsg t{0, 1.0f};
        Send(steady, FrMsgTimer, &t);
        EXPECT_LT(UiCtlAnimSelectionGetOffset(steady), 1.0f) << "the offset wraps below 1";
    }
}

TEST_F(StatTest, ADisabledTipButtonLetsTheMouseThrough) {
    const u32 below = Child(dialog, UiCtlBtnProc, 0, 10, 10, 200, 60, 0, 1);
    // Same rectangle as the button made before it, so one click point tests which of the two takes
    // the mouse.
    const u32 tip = Child(dialog, UiCtlTipButtonProc, 0, 10, 10, 200, 60, 0, 2);
    Frames(2);
    Click(tip);
    Frames(1);
    EXPECT_EQ(Codes(tip), (std::vector<u32>{6})) << "enabled, the button inside takes the click";
    EXPECT_TRUE(Codes(below).empty());
    // Without this the first click's 6 would still be listed for the tip button after it is
    // disabled.
    notes.clear();
    FrameEnable(tip, 0);
    Frames(1);
    Click(tip);
    Frames(1);
    EXPECT_TRUE(Codes(tip).empty());
    EXPECT_EQ(Codes(below), (std::vector<u32>{6}));
}

TEST_F(StatTest, TheSliderLookReportsItsMetrics) {
    CtlSliderRange range{0, 100};
    const u32 slider = Child(dialog, UiCtlSliderProc, 0, 10, 10, 200, 40, reinterpret_cast<uintptr_t>(&range));
    const CtlSliderMetrics m = CtlSliderGetMetrics(slider);
    EXPECT_EQ(m.trackThickness, 16.0f);
    EXPECT_EQ(m.thumbHeight, 32.0f);
    EXPECT_EQ(m.thumbWidth, 32.0f);
}

}  // namespace
}  // namespace kvtest
