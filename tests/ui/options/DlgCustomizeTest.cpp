// The placement control and the customise page: handles, a size the window
// refuses, anchoring, and the page's two buttons as windows move.

#include "ui/options/OptTestKit.h"

#include <vector>

#include "engine/controls/CtlBtn.h"
#include "frames/FrFrame.h"
#include "frames/FrRect.h"
#include "ui/UiApi.h"
#include "ui/controls/UiCtlPlace.h"
#include "ui/options/DlgCustomize.h"

namespace kvtest {
namespace {

// A window whose measure answers a fixed size (0: none in that direction).
FrSizeF s_measure{0, 0};
// Answers the measure message from the shared size and does not pass it on, so the default cannot
// replace the answer. A test changes the size for all these windows at once.
u32 FixedWindowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgMeasure) {
        *reinterpret_cast<const FrMeasureMsg*>(w)->out = s_measure;
        return 0;
    }
    return FrameDefProc(info, w, l);
}

// The world view's answer to the window query: two windows of the owner.
u32 s_owner = 0;
// Fills the asker's list and still goes on to the default. Ids and records run in parallel: window
// 10 keeps its place in record 20, window 11 in record 21. Placement controls are numbered from
// 134 in the same order. The owner is read at the time of the query, so it must be set before a
// page asks.
u32 WorldProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_WINDOW_LIST) {
        auto* list = reinterpret_cast<UiWindowList*>(w);
        list->owner = s_owner;
        list->count = 2;
        list->ids[0] = 10, list->ids[1] = 11;
        list->records[0] = 20, list->records[1] = 21;
        list->firstPlaceId = 134;
    }
    return FrameDefProc(info, w, l);
}

class DlgCustomizeTest : public OptScene {
protected:
    void SetUp() override {
        OptScene::SetUp();
        // A test may leave its own size behind, and the value outlives the fixture.
        s_measure = {0, 0};
        // The owner is 760 x 560, the same area that the placing messages below name.
        owner = Child(dialog, CtlRelayContainer(), 0, 0, 0, 760, 560, 0, 50);
    }
    static FrProc CtlRelayContainer() { return FrDefaultSlot; }
    u32 Window(u32 id, s32 x, s32 y, s32 w, s32 h) { return Child(owner, FixedWindowProc, 0, x, y, w, h, 0, id); }
    // Makes a placement control for a window under the id 134 plus the window's id, so window 10
    // gets 144. The parameter is a local, so the control must have taken what it needs by the time
    // this returns. The two frames let the layout settle before a test reads rectangles.
    u32 Place(u32 target, u32 record) {
        const UiPlaceParam param{FrameGetChildId(target), record};
        const u32 f = FrameCreate(owner, 1, 134 + FrameGetChildId(target), UiCtlPlaceProc, reinterpret_cast<uintptr_t>(&param), nullptr);
        Frames(2);
        return f;
    }
    // Turns position and size into edges. The vertical axis points up, so y0 is the bottom edge
    // and y1 the top.
    static FrRectF Rect(u32 frame) {
        FrPointF p{};
        FrSizeF s{};
        FrameGetGeometry(frame, &p, &s, nullptr, nullptr);
        return {p.x, p.y, p.x + s.w, p.y + s.h};
    }
    u32 owner = 0;
};

TEST_F(DlgCustomizeTest, HandlesWinOverTheBodyAndOutsideIsNothing) {
    struct Case {
        float x, y;
        u32 part;
    };
    // A 100 x 50 rectangle: corners clockwise from the top left, then the edge middles.
    for (const Case& c : {Case{1, 49, 4}, Case{99, 49, 5}, Case{99, 1, 6}, Case{2, 2, 7}, Case{50, 48, 8},
                          Case{97, 25, 9}, Case{50, 3, 10}, Case{3, 25, 11}, Case{50, 25, kUiPlaceBody},
                          Case{20, 20, kUiPlaceBody}, Case{-5, 25, 0}, Case{50, 60, 0}})
        EXPECT_EQ(UiCtlPlaceHit(c.x, c.y, 100, 50), c.part) << c.x << "," << c.y;
}

TEST_F(DlgCustomizeTest, ARefusedSizeKeepsTheOppositeEdge) {
    const u32 window = Window(10, 100, 100, 200, 100);
    const u32 place = Place(window, 20);
    const FrRectF before = Rect(window);
    ASSERT_GT(before.x1, before.x0);
    struct Case {
        u32 part;
        FrSizeF measure;
        bool keepLeft, keepBottom;
    };
    // Dragging a handle: the window refuses the size (it measures 150 x 80),
    // and the edges opposite the handle stay where the drag put them.
    for (const Case& c : {Case{4, {150, 80}, false, true}, Case{6, {150, 80}, true, false}, Case{5, {0, 90}, true, true}}) {
        s_measure = c.measure;
        // Read again for each case, since the previous drag has moved the window.
        const FrRectF start = Rect(window);
        // Tells the control which handle is held. It must come before the placing message, which
        // carries only a rectangle and an area.
        FrNonclientStateMsg state{0, 1, c.part, 0};
        OptSend(place, FrMsgNonclientState, &state);
        // Grows the window by 30 on the left and right and by 20 at the top and bottom. From 200 x
        // 100 at (100, 100) this proposes 260 x 140 at (70, 80). Part 4 with a measure of 150 x 80
        // then keeps the right edge at 330 and the bottom at 80, so the window ends at (180, 80).
        const FrPlacedMsg proposed{start.x0 - 30, start.y0 - 20, start.x1 - start.x0 + 60, start.y1 - start.y0 + 40, 760, 560};
        OptSend(place, FrMsgPlaced, &proposed);
        Frames(2);
        const FrRectF after = Rect(window);
        const float w = c.measure.w ? c.measure.w : proposed.width, h = c.measure.h ? c.measure.h : proposed.height;
        EXPECT_NEAR(after.x1 - after.x0, w, 1) << "a zero measure takes the proposed size; part " << c.part;
        EXPECT_NEAR(after.y1 - after.y0, h, 1) << c.part;
        if (c.keepLeft) EXPECT_NEAR(after.x0, proposed.x, 1) << c.part;
        else EXPECT_NEAR(after.x1, proposed.x + proposed.width, 1) << c.part;
        if (c.keepBottom) EXPECT_NEAR(after.y0, proposed.y, 1) << c.part;
        else EXPECT_NEAR(after.y1, proposed.y + proposed.height, 1) << c.part;
    }
}

TEST_F(DlgCustomizeTest, EqualDistancesAnchorToTheNearEdge) {
    struct Case {
        float p, s, area;
        u32 flag;
    };
    // The gap before the window is compared with the gap behind it. Position 10 leaves 10 and 70
    // and gives 2, position 70 leaves 70 and 10 and gives 8, and 40 leaves 40 on both sides and
    // gives neither.
    for (const Case& c : {Case{10, 20, 100, 2}, Case{70, 20, 100, 8}, Case{40, 20, 100, 0}, Case{0, 50, 100, 2},
                          Case{25, 50, 100, 0}}) {
        const float pos[2] = {c.p, 0}, size[2] = {c.s, 100}, area[2] = {c.area, 100};
        // The mask keeps only the two flags of the first axis. On the second axis the window fills
        // its area, and whatever flag that yields is ignored.
        EXPECT_EQ(UiGetWindowAnchor(pos, size, area) & 0xA, c.flag) << c.p;
    }
}

TEST_F(DlgCustomizeTest, TheButtonsFollowTheRecords) {
    // Set before the page is made, because the page finds its windows through the query.
    s_owner = owner;
    Window(10, 20, 20, 200, 100);
    Window(11, 300, 20, 200, 100);
    FrameRegisterNotify(FrameCreate(dialog, FR_STYLE_HIDDEN, 98, WorldProc, 0, nullptr), UI_MSG_WINDOW_LIST);
    // Both records start at their defaults, otherwise the defaults button would be enabled from
    // the start.
    PrResetWindowPos(20);
    PrResetWindowPos(21);
    const u32 page = Child(dialog, DlgCustomizeProc, 0, 10, 10, 700, 500);
    const u32 defaults = FrameGetChild(page, kDlgCustomizeDefaults), restore = FrameGetChild(page, kDlgCustomizeRestore);
    EXPECT_FALSE(FrameIsEnabled(defaults)) << "every window at its default";
    EXPECT_FALSE(FrameIsEnabled(restore));
    EXPECT_NE(FrameGetChild(owner, 134), 0u);
    EXPECT_NE(FrameGetChild(owner, 135), 0u);
    // Half a unit is no move.
    PrWindowPos r{};
    PrGetWindowPos(20, &r);
    PrWindowPos nudged = r;
    nudged.c[0] += 0.4f;
    PrSetWindowPos(20, &nudged);
    EXPECT_FALSE(FrameIsEnabled(restore));
    // A real move enables both.
    PrWindowPos moved = r;
    // The flags mark the record as set and anchored to the left and top; the four values are
    // edges, again 200 x 100 in size.
    moved.flags |= kPrWindowSet | kPrWindowLeft | kPrWindowTop;
    moved.c[0] = 40, moved.c[1] = 30, moved.c[2] = 240, moved.c[3] = 130;
    PrSetWindowPos(20, &moved);
    EXPECT_TRUE(FrameIsEnabled(defaults));
    EXPECT_TRUE(FrameIsEnabled(restore));
    CtlBtnClick(restore);
    EXPECT_FALSE(FrameIsEnabled(restore));
    PrWindowPos back{};
    PrGetWindowPos(20, &back);
    // Restoring brings back the record as it was when the page opened, flags included.
    EXPECT_EQ(back.flags, r.flags);
    // Moved once more, since the restore has already undone the first move and the defaults button
    // needs something to reset.
    PrSetWindowPos(20, &moved);
    CtlBtnClick(defaults);
    EXPECT_TRUE(PrIsWindowPosDefault(20));
    EXPECT_FALSE(FrameIsEnabled(defaults));
    FrameDestroy(page);
    EXPECT_EQ(FrameGetChild(owner, 134), 0u) << "the placement controls go with the page";
}

}  // namespace
}  // namespace kvtest
