// The progress bar: filling at a rate, stopping at an end, drawing only on a
// change, the vertical bar, and its labels (also past 32-bit arithmetic).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiScene.h"
#include "engine/controls/CtlProgress.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"

namespace kvtest {
namespace {

// A look above the bar that keeps what it is asked to draw and lets the
// defaults draw it.
u32 s_barDraws = 0;
// Holds the rectangles of updates whose field a is 1, in draw order, so back() is the latest.
std::vector<FrRectF> s_bars;
std::vector<std::u16string> s_labels;

// Records first and then passes each message on with its arguments untouched, so recording changes
// neither the drawing nor the result.
u32 LookProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == CTL_PROGRESS_MSG_DRAW_BAR) ++s_barDraws;
    if (info->code == CTL_PROGRESS_MSG_DRAW_LABEL) {
        const auto* r = reinterpret_cast<const FrTextDrawMsg*>(w);
        std::u16string text;
        // Copying ends at the given length or at a null character, whichever comes first, so the
        // label need not be terminated.
        for (u32 i = 0; i < r->length && r->text[i]; ++i) text += r->text[i];
        s_labels.push_back(text);
    }
    if (info->code == FrMsgUpdate && reinterpret_cast<const FrUpdateMsg*>(w)->a == 1)
        s_bars.push_back(reinterpret_cast<const FrUpdateMsg*>(w)->rect);
    return FrameDefProc(info, w, l);
}

class ProgressTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        s_barDraws = 0;
        s_bars.clear();
        s_labels.clear();
        dialog = Dialog(20, 20, 700, 500);
    }
    // The look is pushed after creation, so the content is cleared to make the bar draw again
    // through it. Notes are emptied last, so Stops counts from here on. The draw records are not
    // emptied and still hold the setup's drawing.
    u32 Bar(u32 style, float w = 300, float h = 60) {
        const u32 bar = Child(dialog, CtlProgressProc, style, 10, 10, 10, 10);
        FrameSetRect(bar, {10, 10}, {w, h});
        FramePushHandler(bar, LookProc, 0);
        FrameClearContent(bar);
        Frames(2);
        notes.clear();
        return bar;
    }
    u32 Stops(u32 bar) const {
        u32 n = 0;
        for (const Note& note : notes) n += note.frame == bar && note.code == CTL_PROGRESS_NOTIFY_STOPPED;
        return n;
    }
    u32 dialog = 0;
};

TEST_F(ProgressTest, ARateFillsTheBarInWholeStepsAndStopsOnce) {
    const u32 bar = Bar(0);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, 2048, 0);
    CtlProgressSetRate(bar, 2048);
    // At about 16 ms a frame this is 0.496 s, and 2048 x 0.496 is about 1016, inside the wide
    // bounds below. The 40 further frames bring the time to 1.14 s, past the one second a full bar
    // takes.
    Frames(31);  // about half a second
    EXPECT_GT(CtlProgressGetValue(bar), 800u);
    EXPECT_LT(CtlProgressGetValue(bar), 1200u);
    EXPECT_EQ(Stops(bar), 0u);
    Frames(40);
    EXPECT_EQ(CtlProgressGetValue(bar), 2048u);
    EXPECT_EQ(Stops(bar), 1u);

    CtlProgressSetRate(bar, -4096);
    // Emptying 2048 at 4096 a second takes half a second, about 32 frames. The value is unsigned,
    // so it has to be held at 0 and not wrap below it.
    Frames(40);
    EXPECT_EQ(CtlProgressGetValue(bar), 0u);
    EXPECT_EQ(Stops(bar), 2u) << "emptied, it stops again";
}

TEST_F(ProgressTest, TheSameValueDrawsNothing) {
    const u32 bar = Bar(0);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, 40, 0);
    Frame();
    const u32 drawn = s_barDraws;
    EXPECT_GT(drawn, 0u);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, 40, 0);
    // 100 is already the maximum of a new bar, so this too changes nothing and must not cause a
    // draw.
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, 100, 0);
    Frame();
    EXPECT_EQ(s_barDraws, drawn);
}

TEST_F(ProgressTest, ABarHigherThanWideFillsUpwardWithoutALabel) {
    const u32 bar = Bar(CTL_PROGRESS_PERCENT, 30, 200);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, 25, 0);
    Frame();
    ASSERT_FALSE(s_bars.empty());
    // The filled length lies along x even for a vertical bar: 25 of 100 over a height of 200 gives
    // 50, and y carries the width of 30.
    const FrRectF r = s_bars.back();
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 50) << "a quarter of the height, in the turned rectangle";
    EXPECT_FLOAT_EQ(r.y1 - r.y0, 30);
    EXPECT_TRUE(s_labels.empty());
}

TEST_F(ProgressTest, LabelsShowThePercentageOrTheFraction) {
    // 1 of 3 is 33.3 percent and is cut to 33. 60000000 x 100 is 6000000000, more than 32 bits
    // hold. A maximum of 0 must give 0% and not a division by zero.
    const struct {
        u32 style;
        u32 maximum, value;
        std::u16string label;
    } cases[] = {
        {CTL_PROGRESS_PERCENT, 3, 1, u"33%"},
        {CTL_PROGRESS_FRACTION, 3, 1, u"1 / 3"},
        {CTL_PROGRESS_PERCENT, 100000000, 60000000, u"60%"},
        {CTL_PROGRESS_PERCENT, 0, 0, u"0%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label.begin(), c.label.end()));
        const u32 bar = Bar(c.style);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, c.maximum, 0);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, c.value, 0);
        // Labels from the setup are dropped, and the cleared content forces a draw even where the
        // value did not change, as with 0 of 0.
        s_labels.clear();
        FrameClearContent(bar);
        Frame();
        ASSERT_FALSE(s_labels.empty());
        EXPECT_EQ(s_labels.back(), c.label);
        FrameDestroy(bar);
    }
    const u32 bar = Bar(CTL_PROGRESS_PERCENT);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, 100000000, 0);
    // 60 x 100000000 wrapped to 32 bits would be 1705032704, which over 100 gives 17050327 and not
    // 60000000.
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_PERCENT, 60, 0);
    EXPECT_EQ(CtlProgressGetValue(bar), 60000000u) << "percent x maximum in 64 bits";
}

}  // namespace
}  // namespace kvtest
