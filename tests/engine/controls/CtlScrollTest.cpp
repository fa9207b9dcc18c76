// The scroll bar: geometry of its parts, page and position rules, held and
// dragged presses, the reversed style and buttons it ignores.

#include <gtest/gtest.h>

#include "UiScene.h"
#include "engine/controls/CtlScroll.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"

namespace kvtest {
namespace {

// A look with 16-unit buttons that keeps the parts it is asked to draw and
// lets the default look draw them.
struct Drawn {
    u32 kind;
    FrRectF rect;
};
// Grows over all frames drawn since the last clear, so one kind can occur several times and the
// last entry is the current one.
std::vector<Drawn> s_drawn;

// The metrics request is answered here and not passed on, so the default look cannot replace the
// button length of 16 on which the numbers in the tests rest.
u32 LookProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == CTL_SCROLL_MSG_METRICS) {
        *reinterpret_cast<CtlScrollMetrics*>(l) = {12, 16};
        return 0;
    }
    if (info->code == FrMsgUpdate) {
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        s_drawn.push_back({u->a, u->rect});
    }
    return FrameDefProc(info, w, l);
}

class ScrollBarTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        s_drawn.clear();
        dialog = Dialog(100, 50, 400, 400);
    }
    // A bar 12 x 200 units with the test look.
    u32 Bar(u32 style = 0, CtlScrollRange range = {0, 99}, u32 page = 10) {
        // The look goes on before the range and page are set. The content is cleared and s_drawn
        // emptied before the one frame, so the record then holds the parts of a full draw in the
        // final state. Notes raised on the way are dropped.
        const u32 bar = Child(dialog, CtlScrollProc, style, 20, 20, 12, 200);
        FrameSetRect(bar, {20, 100}, {12, 200});
        FramePushHandler(bar, LookProc, 0);
        CtlScrollSetRange(bar, range.minimum, range.maximum);
        CtlScrollSetPage(bar, page);
        FrameClearContent(bar);
        s_drawn.clear();
        Frame();
        notes.clear();
        return bar;
    }
    // Searches from the end to find the newest drawing of a part, and gives null if it was not
    // drawn. The pointer leads into s_drawn and may dangle once another frame adds entries, so
    // fetch it again after Frame.
    const Drawn* Part(u32 kind) const {
        for (auto it = s_drawn.rbegin(); it != s_drawn.rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }
    u32 Count(u32 frame, u32 code) const {
        u32 n = 0;
        for (const Note& note : notes) n += note.frame == frame && note.code == code;
        return n;
    }
    u32 dialog = 0;
};

TEST_F(ScrollBarTest, PartsFollowRangePageAndButtonLength) {
    const u32 bar = Bar();
    const Drawn* thumb = Part(CTL_SCROLL_DRAW_THUMB);
    const Drawn* track = Part(CTL_SCROLL_DRAW_TRACK);
    const Drawn* forward = Part(CTL_SCROLL_DRAW_FWD_BUTTON);
    const Drawn* back = Part(CTL_SCROLL_DRAW_BACK_BUTTON);
    ASSERT_TRUE(thumb && track && forward && back);
    // The track is 200 less two buttons of 16. The page of 10 out of 100 positions would give a
    // thumb of 168 x 10 / 100 = 16.8, below the smallest length of 32. y grows upward, so the
    // track runs from 16 to 184.
    EXPECT_FLOAT_EQ(track->rect.y1 - track->rect.y0, 168);
    EXPECT_FLOAT_EQ(thumb->rect.y1 - thumb->rect.y0, 32) << "16.8 is raised to 32";
    EXPECT_FLOAT_EQ(thumb->rect.y1, 184) << "position 0 is at the top of the track";
    EXPECT_FLOAT_EQ(forward->rect.y1, 16) << "the forward button is at the bottom";
    EXPECT_FLOAT_EQ(back->rect.y0, 184);

    CtlScrollSetPos(bar, 90);
    Frame();
    EXPECT_EQ(CtlScrollGetPos(bar), 90);
    ASSERT_TRUE(Part(CTL_SCROLL_DRAW_THUMB));
    // The thumb can travel 168 - 32 = 136 units over 90 positions. At position 90 its top is at
    // 184 - 136 = 48 and its bottom at 16, the lower end of the track.
    EXPECT_NEAR(Part(CTL_SCROLL_DRAW_THUMB)->rect.y1, 184 - 90 * 136.0f / 90, 1e-3) << "step 136 / 90";
    EXPECT_NEAR(Part(CTL_SCROLL_DRAW_THUMB)->rect.y0, 16, 1e-3);
}

TEST_F(ScrollBarTest, PageAndPositionAreClamped) {
    const u32 bar = Bar();
    for (u32 page : {0u, 1u}) {
        CtlScrollSetPage(bar, page);
        EXPECT_EQ(CtlScrollGetPage(bar), 1u);
    }
    // The page is 1 here, so the highest position is 99 - 1 + 1 = 99. With the page of 10 set
    // below it drops to 90.
    CtlScrollSetPos(bar, 200);
    EXPECT_EQ(CtlScrollGetPos(bar), 99);
    CtlScrollSetPos(bar, -5);
    EXPECT_EQ(CtlScrollGetPos(bar), 0);
    CtlScrollSetPage(bar, 10);
    CtlScrollSetPos(bar, 95);
    EXPECT_EQ(CtlScrollGetPos(bar), 90) << "at most maximum - page + 1";
    EXPECT_EQ(CtlScrollIsNeeded(bar), 1u);
    // A page of 100 covers all positions from 0 to 99. The highest position becomes 99 - 100 + 1 =
    // 0, so the current 90 is pulled back without a call to set it.
    CtlScrollSetPage(bar, 100);
    EXPECT_EQ(CtlScrollGetPos(bar), 0);
    EXPECT_EQ(CtlScrollIsNeeded(bar), 0u);
}

TEST_F(ScrollBarTest, AHeldButtonRepeatsWhileThePointerStaysOnIt) {
    const u32 bar = Bar();
    // The button is 16 units long, so 8 units from the bottom edge is its middle. Pointer
    // fractions run from the top, unlike the y of the drawn rectangles.
    const float onForward = 1 - 8.0f / 200;  // from the top
    Press(bar, 0, 0.5f, onForward);
    EXPECT_EQ(Count(bar, CTL_SCROLL_NOTIFY_STEP_FWD), 1u) << "at once";
    EXPECT_EQ(CtlScrollGetPressed(bar), u32(CTL_SCROLL_PART_FWD_BUTTON));
    // At about 16 ms a frame, 28 frames stay below the half second before the first repeat, 32
    // pass it, and 39 reach 0.62 s, past the second repeat at 0.6 s.
    Frames(28);  // 0.45 s
    EXPECT_EQ(Count(bar, CTL_SCROLL_NOTIFY_STEP_FWD), 1u);
    Frames(4);  // 0.51 s
    EXPECT_EQ(Count(bar, CTL_SCROLL_NOTIFY_STEP_FWD), 2u) << "after half a second";
    Frames(7);  // 0.1 s later
    EXPECT_EQ(Count(bar, CTL_SCROLL_NOTIFY_STEP_FWD), 3u) << "then ten times a second";

    // The pointer moves to the middle of the track with the mouse button still down, so the press
    // itself goes on while the steps pause.
    MoveTo(bar, 0.5f, 0.5f);
    const u32 before = Count(bar, CTL_SCROLL_NOTIFY_STEP_FWD);
    Frames(20);
    EXPECT_EQ(Count(bar, CTL_SCROLL_NOTIFY_STEP_FWD), before) << "off the button it pauses";
    MoveTo(bar, 0.5f, onForward);
    Frames(7);
    // Only an increase is asked for, as the test does not fix the moment of the first step after
    // the return.
    EXPECT_GT(Count(bar, CTL_SCROLL_NOTIFY_STEP_FWD), before) << "and resumes on it";

    Release(bar, 0, 0.5f, onForward);
    const u32 released = Count(bar, CTL_SCROLL_NOTIFY_STEP_FWD);
    Frames(40);
    EXPECT_EQ(Count(bar, CTL_SCROLL_NOTIFY_STEP_FWD), released);
    EXPECT_EQ(CtlScrollGetPressed(bar), 0u);
}

TEST_F(ScrollBarTest, ADragAsksForAPositionOnlyWhenTheRoundedPositionChanges) {
    // Ten positions, one a page: a position is (168 - 32) / 9 units of track.
    const u32 bar = Bar(0, {0, 9}, 1);
    // The thumb is again raised from 16.8 to 32, which leaves 136 units for nine steps, about 15.1
    // units each. Dividing by the bar's 200 turns that into a pointer fraction.
    const float step = 136.0f / 9 / 200;  // a position, as a fraction of the bar
    // At position 0 the thumb starts below the 16-unit back button, and half its length of 32 is
    // another 16.
    const float thumbCentre = (16 + 16.0f) / 200;  // from the top
    Press(bar, 0, 0.5f, thumbCentre);
    EXPECT_EQ(CtlScrollGetPressed(bar), u32(CTL_SCROLL_PART_THUMB));
    MoveTo(bar, 0.5f, thumbCentre + step * 0.3f);
    EXPECT_TRUE(notes.empty()) << "less than half a position";
    MoveTo(bar, 0.5f, thumbCentre + step * 2);
    // The jump from 0 to 2 asks once for the final position and not for position 1 on the way.
    ASSERT_EQ(Codes(bar), (std::vector<u32>{CTL_SCROLL_NOTIFY_GOTO}));
    EXPECT_EQ(notes[0].wparam, 2u);
    EXPECT_EQ(CtlScrollGetPos(bar), 0) << "the owner sets the position";
    Release(bar, 0, 0.5f, thumbCentre + step * 2);
}

TEST_F(ScrollBarTest, PressesAndKeysMapToNotifications) {
    const struct {
        const char* name;
        u32 style;
        // On 200 units, 0.97 is 6 units from the bottom and 0.03 is 6 from the top, both inside
        // the 16-unit buttons. 0.6 is 120 from the top, while the thumb at position 0 ends at 48.
        float y;  // from the top
        u32 code;
    } cases[] = {
        {"forward button", 0, 0.97f, CTL_SCROLL_NOTIFY_STEP_FWD},
        {"back button", 0, 0.03f, CTL_SCROLL_NOTIFY_STEP_BACK},
        {"track below the thumb", 0, 0.6f, CTL_SCROLL_NOTIFY_PAGE_FWD},
        {"reversed forward button", CTL_SCROLL_REVERSED, 0.97f, CTL_SCROLL_NOTIFY_STEP_BACK},
        {"reversed track", CTL_SCROLL_REVERSED, 0.6f, CTL_SCROLL_NOTIFY_PAGE_BACK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 bar = Bar(c.style);
        if (c.style & CTL_SCROLL_REVERSED) {
            // A reversed bar is put at its last position so that there are lower positions to step
            // and page back to.
            CtlScrollSetPos(bar, 90);
            Frame();
        }
        // Notes are not emptied after the position is set, so notes[0] is the press's own only if
        // setting the position raises nothing.
        Press(bar, 0, 0.5f, c.y);
        Release(bar, 0, 0.5f, c.y);
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0].code, c.code);
        FrameDestroy(bar);
    }
}

TEST_F(ScrollBarTest, OtherButtonsDoNothing) {
    const u32 bar = Bar();
    Press(bar, 2, 0.5f, 0.97f);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(CtlScrollGetPressed(bar), 0u);
    Release(bar, 2, 0.5f, 0.97f);
    // 40 frames are about 0.64 s, longer than the half second before a held button repeats, though
    // the button is already up here.
    Frames(40);
    EXPECT_TRUE(notes.empty());
}

}  // namespace
}  // namespace kvtest
