/*
 * Exercises the layout pass of the frame system: frames get a rectangle, anchors or a placement
 * list, Step runs the pass, and the outcome is read from the stored rectangles and the messages
 * logged on the way. Coordinates grow to the right and upwards, and a child's position counts from
 * its parent's lower-left corner. The log keeps growing across steps, so several tests clear it
 * after their set-up before counting. Scripted replies come from Measures and Frames().react,
 * which must be in place before the Step that asks for them.
 */
#include "frames/FrTestUtil.h"

#include "frames/FrFrame.h"

namespace kvtest {
namespace {

TEST_F(FrameTest, AChildWaitsForItsParentsFirstLayout) {
    Show();
    const u32 p = Create();
    const u32 c = Create(p);
    // Although c is queued first, p has to be placed first, because c's offset counts from p's
    // corner: 100 + 5 and 200 + 6 give 105, 206, and the size of 10 by 10 gives 115, 216.
    FrameSetRect(c, {5, 6}, {10, 10});  // queued before its parent
    FrameSetRect(p, {100, 200}, {50, 50});
    Frames().log.clear();
    Step();
    std::vector<u32> placed;
    // Asking for frame 0 collects the messages of both frames, so the vector shows the order in
    // which they were placed.
    for (const Msg& m : Logged(0, {FrMsgPlaced})) placed.push_back(m.frame);
    EXPECT_EQ(placed, (std::vector<u32>{p, c}));
    EXPECT_RECT(Outer(c), 105, 206, 115, 216);
}

// A child created under a parent that is laid out already gets its layout
// in the next pass, as one created before the parent's layout does.
TEST_F(FrameTest, AChildCreatedUnderALaidOutParentIsLaidOut) {
    Show();
    const u32 p = Placed(0, 100, 200, 50, 60);
    // Guards the premise: with an unfinished parent this would merely repeat the case of a waiting
    // child.
    ASSERT_TRUE(FrFrameFromId(p)->flags & FR_FLAG_LAID_OUT);
    const u32 c = Create(p, FR_STYLE_FILL);
    Step();
    EXPECT_RECT(Outer(c), 100, 200, 150, 260);
    EXPECT_TRUE(FrFrameFromId(c)->flags & FR_FLAG_LAID_OUT);
}

TEST_F(FrameTest, ChangesUnderATenthAreIgnored) {
    Show();
    const u32 f = Placed(0, 10, 20, 30, 40);
    Frames().log.clear();
    // These differ from the stored values by 0.05, 0.05 and 0.04, so the old rectangle stays and
    // no message goes out.
    FrameSetRect(f, {10.05f, 19.95f}, {30.04f, 40});
    Step();
    EXPECT_TRUE(Logged(f, {FrMsgPlaced, FrMsgSize}).empty());
    EXPECT_RECT(Outer(f), 10, 20, 40, 60);
    // A move of 0.2 is past the threshold. The log is not cleared in between, so the single placed
    // message counted below covers both steps.
    FrameSetRect(f, {10.2f, 20}, {30, 40});
    Step();
    EXPECT_EQ(Logged(f, {FrMsgPlaced}).size(), 1u);
    EXPECT_TRUE(Logged(f, {FrMsgSize}).empty()) << "moved, not resized";
}

TEST_F(FrameTest, TopLevelFramesStayOnTheScreenAndModalOnesAreCentred) {
    Show();
    struct Case {
        const char* name;
        u32 style;
        FrPointF at;
        FrSizeF size;
        FrRectF expected;
    };
    // The screen is 1024 by 768. At the top, 760 + 20 = 780 overshoots by 12, so y0 drops to 748;
    // a frame that is too wide starts at 0 and is cut to 1024. The modal frame ignores its
    // position: (1024 - 100) / 2 = 462 and (768 - 40) / 2 = 364. Without the top-level style
    // nothing is clamped.
    const Case cases[] = {
        {"left of the screen", FR_STYLE_TOPLEVEL, {-50, 10}, {100, 20}, {0, 10, 100, 30}},
        {"wider than the screen", FR_STYLE_TOPLEVEL, {-50, 10}, {2000, 20}, {0, 10, 1024, 30}},
        {"above the screen", FR_STYLE_TOPLEVEL, {10, 760}, {100, 20}, {10, 748, 110, 768}},
        {"centred", FR_STYLE_TOPLEVEL | FR_STYLE_MODAL, {3, 4}, {100, 40}, {462, 364, 562, 404}},
        {"ordinary frames may leave", 0, {-50, 10}, {100, 20}, {-50, 10, 50, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 f = Placed(0, c.at.x, c.at.y, c.size.w, c.size.h, c.style);
        EXPECT_RECT(Outer(f), c.expected.x0, c.expected.y0, c.expected.x1, c.expected.y1);
        FrameDestroy(f);
    }
}

TEST_F(FrameTest, AFrameWithoutHeightHangsFromItsUpperAnchorByWhatItMeasures) {
    Show();
    const u32 p = Placed(0, 0, 0, 300, 200);
    const u32 f = Create(p);
    Measures(f, 999, 40);
    // Both y values are 30, so the anchors give no height. The top anchor is an inset from the
    // parent's upper edge: 200 - 30 = 170, and the measured 40 hangs down from there to 130. The
    // width comes from the anchors (10 to 110), so the measured 999 goes unused.
    const FrAnchor an{FR_ANCHOR_LEFT | FR_ANCHOR_TOP, {10, 30, 110, 30}};
    FrameSetAnchors(f, &an);
    Step();
    EXPECT_RECT(Outer(f), 10, 170 - 40, 110, 170);
    const auto measured = Logged(f, {FrMsgMeasure});
    ASSERT_EQ(measured.size(), 1u);
}

TEST_F(FrameTest, MarginsShapeTheClientAndSizeMessagesCarryIt) {
    Show();
    const u32 f = Create();
    // The margins are left, bottom, right and top, written through the last argument. They shrink
    // the outer rectangle 10, 20, 40, 60 to the client 11, 22, 37, 56.
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t, uintptr_t l) -> u32 {
        if (info->frameId == f && info->code == FrMsgGetMargins)
            *reinterpret_cast<FrRectF*>(l) = {1, 2, 3, 4};
        return 0;
    };
    FrSizeMsg size{};
    // The init-capture copies the margins handler before react is overwritten. Held by reference,
    // inner would be this very handler and the call would recurse without end.
    Frames().react = [&, inner = Frames().react](u32 n, const FrMsgInfo* info, uintptr_t w,
                                                   uintptr_t l) -> u32 {
        if (info->frameId == f && info->code == FrMsgSize) size = *reinterpret_cast<FrSizeMsg*>(w);
        return inner(n, info, w, l);
    };
    FrameSetRect(f, {10, 20}, {30, 40});
    Step();
    EXPECT_RECT(FrFrameFromId(f)->rect.client, 11, 22, 37, 56);
    EXPECT_EQ(size.clientWidth, 26);
    EXPECT_EQ(size.clientHeight, 34);
    // The message gives the outer rectangle relative to the client's corner: 10 - 11 = -1, 20 - 22
    // = -2, 40 - 11 = 29 and 60 - 22 = 38.
    EXPECT_RECT(size.outer, -1, -2, 29, 38);
    EXPECT_NEAR(FrameMeasure(f, {0, 0}).w, 4, 1e-3) << "nothing measured: only the margins";
}

TEST_F(FrameTest, ForcedQueueingYieldsOneSizeMessage) {
    Show();
    const u32 f = Placed(0, 10, 20, 30, 40);
    Frames().log.clear();
    FrameQueueLayout(f);
    Step();
    // The second step must add nothing: a forced layout is used up by the pass that handles it.
    Step();
    EXPECT_EQ(Logged(f, {FrMsgSize}).size(), 1u);
    EXPECT_TRUE(Logged(f, {FrMsgPlaced}).empty());
}

TEST_F(FrameTest, LayoutLoopsEndEachPass) {
    struct Case {
        const char* name;
        bool pair;  // parent and child queue each other, else one frame queues itself
    };
    for (const Case& c : {Case{"size handler re-queues its own frame", false},
                          Case{"parent and child queue each other", true}}) {
        SCOPED_TRACE(c.name);
        Show();
        const u32 p = Placed(0, 10, 20, 30, 40);
        const u32 child = Placed(p, 1, 1, 5, 5);
        Frames().log.clear();
        Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t, uintptr_t) -> u32 {
            if (info->code != FrMsgSize) return 0;
            if (!c.pair && info->frameId == p) FrameQueueLayout(p);
            if (c.pair && info->frameId == p) FrameQueueLayout(child);
            if (c.pair && info->frameId == child) FrameQueueLayout(p);
            return 0;
        };
        FrameQueueLayout(p);
        Gr().calls.clear();
        Step();
        const size_t first = Logged(p, {FrMsgSize}).size();
        // More than one size message shows that the pass did go round again, and the limit shows
        // that it stopped. The log is kept, so the next step may add at most the limit to this
        // count.
        EXPECT_GT(first, 1u);
        EXPECT_LE(first, size_t(kFrLayoutRepeatLimit));
        Step();
        EXPECT_LE(Logged(p, {FrMsgSize}).size(), first + kFrLayoutRepeatLimit);
        EXPECT_EQ(Gr().Calls("present").size(), 2u) << "every frame step still presents";
        // The handler refers to c, p and child, which are local to this iteration, so it has to go
        // before they do.
        Frames().react = nullptr;
        FrameDestroy(p);
        Step();
    }
}

TEST_F(FrameTest, PlacementListsPlaceChildrenInCellsAndBesideEachOther) {
    Show();
    struct Item {
        u32 flags;
        FrPointF expected;
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
    };
    // Positions are offsets from the corner of a 300 by 100 box, for children of 50 by 20: centred
    // means (300 - 50) / 2 = 125 or (100 - 20) / 2 = 40. The gap case gives 50 + 14 = 64. In the
    // last case the second child would start at 300, so it is moved back to 250, on top of the
    // first.
    const Case cases[] = {
        {"middle-left", {{0x900, {0, 40}}}},
        {"middle-right", {{0xA00, {250, 40}}}},
        {"top-centre", {{0xC00, {125, 80}}}},
        // Right of the first with a gap of font 0's line height (14: the default font).
        {"beside with a gap", {{0x900, {0, 40}}, {FR_PLACE_RIGHT | FR_PLACE_GAP, {64, 40}}}},
        {"pulled back inside", {{0xA00, {250, 40}}, {FR_PLACE_RIGHT, {250, 40}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 box = Placed(0, 100, 100, 300, 100);
        std::vector<u32> children;
        for (u32 i = 0; i < c.items.size(); ++i) {
            children.push_back(Create(box, 0, 10 + i));
            Measures(children.back(), 50, 20);
            // The placement finds its child by id, so 10 + i must match the id given to Create
            // above.
            FrameAddPlacement(box, 10 + i, c.items[i].flags, FR_PLACE_PREVIOUS);
        }
        Step();
        for (u32 i = 0; i < c.items.size(); ++i) {
            SCOPED_TRACE(i);
            const FrPointF at = c.items[i].expected;
            EXPECT_RECT(Outer(children[i]), 100 + at.x, 100 + at.y, 150 + at.x, 120 + at.y);
            // The children are created with style 0, yet carry both styles once they are in a
            // placement list.
            EXPECT_TRUE(FrameTestStyle(children[i], FR_STYLE_QUEUE_PARENT | FR_STYLE_INVALIDATE_PARENT));
        }
        FrameDestroy(box);
    }
}

TEST_F(FrameTest, PlacementListMeasuresTheContainer) {
    Show();
    const u32 box = Create();
    const FrAnchor an{FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM, {10, 10, 10, 10}};  // no size
    FrameSetAnchors(box, &an);
    const u32 a = Create(box, 0, 1), b = Create(box, 0, 2);
    Measures(a, 50, 20);
    Measures(b, 30, 10);
    FrameAddPlacement(box, 1, 0x900, FR_PLACE_PREVIOUS);
    FrameAddPlacement(box, 2, 0xD00, FR_PLACE_PREVIOUS);  // top-left, absolute
    // No child of the box has this id. Its placement must neither fail nor add to the measured
    // size.
    const u32 missing = 3;
    FrameAddPlacement(box, missing, 0xA00, FR_PLACE_PREVIOUS);
    Step();
    // Width: the widest row (50). Height: the left column, twice its taller
    // side cell (10) and its middle (20), one line (14) apart.
    EXPECT_RECT(Outer(box), 10, 10, 60, 10 + 54);
}

}  // namespace
}  // namespace kvtest
