// The scrolling view: bars that come with the content's size, the size
// notification, wheel scrolling, placement of short content, messages and
// notifications passed through, hidden bars and views too small for them.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "UiScene.h"
#include "engine/controls/CtlScroll.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "host/win/HostDisplay.h"

namespace kvtest {
namespace {

// Content that wants the size the test gives it, answers message 65 by
// raising notification 6 with its wparam, and keeps the messages it got.
std::map<u32, FrSizeF> s_wanted;
std::vector<u32> s_contentCodes;

// Width is cut to what the view offers while the height is given in full, so content wanting 500 x
// 500 in a view 200 wide outgrows it downward only. A frame with no entry in s_wanted asks for 50
// x 50, which covers the time while View is still creating the content.
u32 ContentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgMeasure) {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        const FrSizeF want = s_wanted.count(info->frameId) ? s_wanted[info->frameId] : FrSizeF{50, 50};
        *m->out = {std::min(want.w, m->availableWidth), want.h};
        return 0;
    }
    // The focus message is noted and then still goes to FrameDefProc; messages from
    // FrMsgFirstControl up end here.
    if (info->code == FrMsgFocus) s_contentCodes.push_back(info->code);
    if (info->code >= FrMsgFirstControl) {
        s_contentCodes.push_back(info->code);
        if (info->code == 65) FrameNotifyParent(info->frameId, 6, w, 0);
        return 0;
    }
    return FrameDefProc(info, w, l);
}

// The view's parent, keeping the size notification's record.
std::vector<CtlViewSizeChange> s_changes;

// The record is reached through a pointer in wparam, so it is copied while the notification is
// being handled.
u32 HolderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->code == CTL_VIEW_NOTIFY_SIZE) s_changes.push_back(*reinterpret_cast<const CtlViewSizeChange*>(n->wparam));
    }
    return FrameDefProc(info, w, l);
}

class ViewTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        // These statics outlive a fixture, and frame ids left from an earlier test could give
        // content a wrong size.
        s_wanted.clear();
        s_contentCodes.clear();
        s_changes.clear();
        dialog = Dialog(50, 50, 500, 450);
        holder = Child(dialog, HolderProc, 0, 0, 0, 500, 450);
    }
    // A view of w x h units whose content wants `size`.
    u32 View(u32 style, FrSizeF size, float w = 200, float h = 300) {
        const CtlViewCreate c{0, ContentProc, 0};
        const u32 view = FrameCreate(holder, style, 0, CtlViewProc, reinterpret_cast<uintptr_t>(&c), nullptr);
        // The content's id is known only once the view exists, so its size is entered here, before
        // FrameSetRect and the two frames lay the view out. The member content then refers to the
        // latest view; a test with two views has to look at the first one's content before making
        // the second.
        content = CtlViewGetContent(view);
        s_wanted[content] = size;
        FrameSetRect(view, {10, 10}, {w, h});
        Frames(2);
        return view;
    }
    FrRectF Rect(u32 frame) const { return FrFrameFromId(frame)->rect.outer; }
    float Width(u32 frame) const { return Rect(frame).x1 - Rect(frame).x0; }
    void Grow(u32 view, FrSizeF size) {
        s_wanted[content] = size;
        // Changing the map tells the view nothing, so the layout is asked for explicitly.
        FrameQueueLayout(view);
        Frames(2);
    }
    u32 dialog = 0, holder = 0, content = 0;
};

TEST_F(ViewTest, AVerticalBarComesWhenTheContentOutgrowsTheView) {
    const u32 view = View(CTL_VIEW_VERT_RIGHT, {500, 100});
    EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR), 0u);
    EXPECT_FLOAT_EQ(Width(content), 200);
    // Drops the records of the first layout, leaving the growth from 100 to 500 as the one change
    // to compare.
    s_changes.clear();

    Grow(view, {500, 500});
    const u32 bar = FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR);
    ASSERT_NE(bar, 0u);
    EXPECT_FLOAT_EQ(Rect(bar).x1, Rect(view).x1) << "at the right edge";
    // The content gives up the bar's width and a gap of 4 units.
    EXPECT_FLOAT_EQ(Width(content), 200 - Width(bar) - 4);
    ASSERT_EQ(s_changes.size(), 1u);
    EXPECT_FLOAT_EQ(s_changes[0].oldSize.h, 100);
    EXPECT_FLOAT_EQ(s_changes[0].newSize.h, 500);
    EXPECT_EQ(s_changes[0].vertBefore.page, 0u) << "no bar before";
    EXPECT_EQ(s_changes[0].vertAfter.page, 300u);
    CtlViewBarState state;
    CtlViewGetVertState(view, &state);
    EXPECT_EQ(state.page, 300u);
    EXPECT_EQ(state.minimum, 0);
    EXPECT_EQ(state.maximum, 500);
}

TEST_F(ViewTest, ContentATenthTallerShowsNoBar) {
    const u32 view = View(CTL_VIEW_VERT_RIGHT, {100, 300.1f});
    // 300.1 against a view height of 300 is still tolerated, 300.2 is not.
    EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR), 0u);
    Grow(view, {100, 300.2f});
    EXPECT_NE(FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR), 0u);
}

TEST_F(ViewTest, AWheelNotchScrollsOneLineOverAQuarterSecond) {
    const u32 view = View(CTL_VIEW_VERT_RIGHT, {100, 500});
    CtlViewSetVertPos(view, 100);
    Frame();
    CtlViewBarState state;
    CtlViewGetVertState(view, &state);
    ASSERT_EQ(state.position, 100);
    const float top = Rect(content).y1;
    s32 x, y;
    Pixel(view, 0.3f, 0.5f, &x, &y);
    host::InjectWheel(host::WinId(window), 120, x, y);
    // Three frames of 16 ms are 48 ms into the scroll; the 16 further ones bring it to 304 ms,
    // past the quarter second.
    Frames(3);
    CtlViewGetVertState(view, &state);
    EXPECT_LT(state.position, 100) << "under way";
    EXPECT_GT(state.position, 68);
    Frames(16);
    CtlViewGetVertState(view, &state);
    EXPECT_EQ(state.position, 68) << "32 toward the top";
    // y grows upward, so scrolling 32 units toward the top lowers the content's upper edge by 32.
    EXPECT_NEAR(Rect(content).y1, top - 32, 0.5f);
}

TEST_F(ViewTest, ShortContentSitsAtTheTopOrWithStyle800AtTheBottom) {
    const u32 top = View(CTL_VIEW_VERT_RIGHT, {100, 100});
    EXPECT_FLOAT_EQ(Rect(content).y1, Rect(top).y1);
    const u32 bottom = View(CTL_VIEW_VERT_RIGHT | CTL_VIEW_CONTENT_BOTTOM, {100, 100});
    EXPECT_FLOAT_EQ(Rect(content).y0, Rect(bottom).y0);
    Grow(bottom, {100, 400});
    EXPECT_FLOAT_EQ(Rect(content).y1, Rect(bottom).y1) << "taller content hangs from the top";
}

TEST_F(ViewTest, ControlMessagesReachTheContentAndItsNotificationsTheParent) {
    const u32 view = View(CTL_VIEW_VERT_RIGHT, {100, 100});
    // This view hangs directly on the dialog, whose procedure fills notes; the holder's does not.
    // It starts without content, which CtlViewCreateContent adds.
    const u32 dialogView = FrameCreate(dialog, CTL_VIEW_VERT_RIGHT, 0, CtlViewProc, 0, nullptr);
    const u32 inner = CtlViewCreateContent(dialogView, 0, ContentProc, 0);
    ASSERT_NE(inner, 0u);
    notes.clear();
    s_contentCodes.clear();
    FrameSendMessage(dialogView, 65, 7, 0);
    EXPECT_EQ(s_contentCodes, (std::vector<u32>{65}));
    // The content raised the notification, yet the parent sees it under the view's id.
    ASSERT_EQ(Codes(dialogView), (std::vector<u32>{6}));
    EXPECT_EQ(notes[0].wparam, 7u);
    s_contentCodes.clear();
    FrameSendMessage(view, CTL_VIEW_MSG_SET_LINE_STEP, 16, 0);
    EXPECT_TRUE(s_contentCodes.empty()) << "the view's own messages stay with it";
    FrameSetFocus(view);
    Frame();
    EXPECT_NE(std::find(s_contentCodes.begin(), s_contentCodes.end(), u32(FrMsgFocus)), s_contentCodes.end())
        << "the focus message goes on to the content too";
}

TEST_F(ViewTest, HiddenBarsKeepTheirPlace) {
    const u32 view = View(CTL_VIEW_VERT_RIGHT, {500, 500});
    const float narrowed = Width(content);
    ASSERT_LT(narrowed, 200);
    CtlViewShowScrollBars(view, 0);
    Frames(2);
    const u32 bar = FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR);
    ASSERT_NE(bar, 0u);
    EXPECT_FALSE(FrameIsVisible(bar));
    EXPECT_FLOAT_EQ(Width(content), narrowed);
}

TEST_F(ViewTest, AViewNarrowerThanItsBarsLaysTheContentOutAtNoSize) {
    const u32 view = View(CTL_VIEW_VERT_RIGHT | CTL_VIEW_HORZ_BOTTOM | CTL_VIEW_ALWAYS_BARS, {500, 500}, 10, 10);
    // A 10 x 10 view has no room beside its bars: the bar still exists, and the clip frame's width
    // comes out as zero or less.
    EXPECT_NE(FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR), 0u);
    EXPECT_LE(Width(FrameGetChild(view, CTL_VIEW_CHILD_CLIP)), 0.0f);
}

}  // namespace
}  // namespace kvtest
