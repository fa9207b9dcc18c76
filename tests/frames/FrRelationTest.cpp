/*
 * Exercises the frame tree: layer and sibling order, child lookup, enabled and shown state,
 * activation, and destruction during iteration. The tests build small trees with the fixture's
 * Create, change them and compare id lists or logged messages with hand-worked results. Where
 * messages are checked, the log is cleared after setup so that only later ones count.
 */
#include "frames/FrTestUtil.h"

#include "base/rtl/Str.h"
#include "frames/FrFrame.h"

namespace kvtest {
namespace {

// Follows a relation until it yields 0, asking first with reference 0 and then with each frame
// found. A last/previous pair therefore gives the reversed order.
std::vector<u32> Walk(u32 parent, u32 first, u32 next) {
    std::vector<u32> out;
    for (u32 f = FrameGetRelative(parent, first, 0); f; f = FrameGetRelative(parent, next, f))
        out.push_back(f);
    return out;
}

// The list runs from back to front, so the last id is the frontmost frame.
std::vector<u32> TopLevels() {
    TArray<FrFrame*> frames;
    FrameCollectTopLevels(&frames);
    std::vector<u32> out;
    for (FrFrame* f : frames) out.push_back(FrFrameId(f));
    return out;
}

TEST_F(FrameTest, LayersKeepInsertionOrderAmongEqualsAndSiblingOrderFollowsSetRelation) {
    const u32 p = Create();
    const u32 a = Create(p), b = Create(p), c = Create(p);
    FrameSetLayer(b, 0);  // unchanged
    EXPECT_EQ(Walk(p, FR_REL_FIRST_LAYER, FR_REL_NEXT_LAYER), (std::vector<u32>{a, b, c}));
    // Raising a to 5 gives b, c, a. When c joins the same layer it goes after a, so the result is
    // b, a, c.
    FrameSetLayer(a, 5);
    FrameSetLayer(c, 5);
    EXPECT_EQ(Walk(p, FR_REL_FIRST_LAYER, FR_REL_NEXT_LAYER), (std::vector<u32>{b, a, c}));
    EXPECT_EQ(Walk(p, FR_REL_LAST_LAYER, FR_REL_PREV_LAYER), (std::vector<u32>{c, a, b}));
    EXPECT_EQ(Walk(p, FR_REL_FIRST_SIBLING, FR_REL_NEXT_SIBLING), (std::vector<u32>{a, b, c}));

    // With no reference frame, 1 moves a to the end and 0 moves it to the front.
    FrameSetRelation(a, 1, 0);
    EXPECT_EQ(Walk(p, FR_REL_FIRST_SIBLING, FR_REL_NEXT_SIBLING), (std::vector<u32>{b, c, a}));
    FrameSetRelation(a, 0, 0);
    EXPECT_EQ(Walk(p, FR_REL_FIRST_SIBLING, FR_REL_NEXT_SIBLING), (std::vector<u32>{a, b, c}));
    // With a reference frame, 1 puts c directly before a: c, a, b forwards, which the backward
    // walk reads as b, a, c.
    FrameSetRelation(c, 1, a);
    EXPECT_EQ(Walk(p, FR_REL_LAST_SIBLING, FR_REL_PREV_SIBLING), (std::vector<u32>{b, a, c}));
}

TEST_F(FrameTest, ChildIdsAndNamesFindTheFirstCreated) {
    const u32 p = Create();
    const u32 first = Create(p, 0, 7, u"Panel");
    const u32 second = Create(p, 0, 7, u"PANEL");  // names compare without case
    Create(0, 0, 7, u"Panel");                     // another parent's child
    EXPECT_EQ(FrameGetChild(p, 7), first);
    EXPECT_EQ(FrameFindChildByNameHash(p, StrHashIW(u"panel")), first);
    EXPECT_EQ(FrameGetChildId(second), 7u);
    FrameDestroy(first);
    EXPECT_EQ(FrameGetChild(p, 7), second);
    EXPECT_EQ(FrameFindChildByNameHash(p, StrHashIW(u"panel")), 0u)
        << "the later name was never entered";
    EXPECT_TRUE(FrameContains(p, second));
    EXPECT_TRUE(FrameContains(second, second));
    EXPECT_FALSE(FrameContains(second, p));
}

TEST_F(FrameTest, EnabledInDepthStopsAtTheFirstTopLevelFrame) {
    struct Case {
        const char* name;
        u32 style;
        u32 expected;
    };
    const Case cases[] = {{"ordinary child", 0, 0}, {"top-level child", FR_STYLE_TOPLEVEL, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 p = Create();
        const u32 f = Create(p, c.style);
        const u32 g = Create(f);
        // f keeps its own flag at 1 in both cases. What differs is whether the upward check from f
        // or g reaches the disabled p; a top-level f ends it there.
        FrameEnable(p, 0);
        EXPECT_EQ(FrameIsEffectivelyEnabled(f), c.expected);
        EXPECT_EQ(FrameIsEffectivelyEnabled(g), c.expected);
        EXPECT_EQ(FrameIsEnabled(f), 1u);
        // f itself is still checked before the walk ends, so g turns off in both cases.
        FrameEnable(f, 0);
        EXPECT_EQ(FrameIsEffectivelyEnabled(g), 0u);
        FrameDestroy(p);
    }
}

TEST_F(FrameTest, ActivationKeepsTooltipAndDragImageInFront) {
    const u32 w1 = Create(0, FR_STYLE_TOPLEVEL);
    const u32 tip = Create(0, FR_STYLE_TOPLEVEL, FR_CHILD_TOOLTIP);
    const u32 w2 = Create(0, FR_STYLE_TOPLEVEL);
    EXPECT_EQ(TopLevels(), (std::vector<u32>{w1, w2, tip}));
    const u32 drag = Create(0, FR_STYLE_TOPLEVEL, FR_CHILD_DRAG_IMAGE);
    EXPECT_EQ(TopLevels(), (std::vector<u32>{w1, w2, tip, drag}));

    Frames().log.clear();
    // Creating a child is enough to bring w1 forward, past w2 but not past tip and drag.
    // Activation passes from drag to w1: wparam 0 for the loser first, then 1 for the winner.
    const u32 inner = Create(w1);
    EXPECT_EQ(FrameGetTopLevel(inner), w1);
    EXPECT_EQ(TopLevels(), (std::vector<u32>{w2, w1, tip, drag}));
    std::vector<std::pair<u32, uintptr_t>> activations;
    for (const Msg& m : Logged(0, {FrMsgActivate})) activations.push_back({m.frame, m.wparam});
    EXPECT_EQ(activations, (std::vector<std::pair<u32, uintptr_t>>{{drag, 0}, {w1, 1}}));
}

TEST_F(FrameTest, RemovingTheFrontmostTopLevelFrameActivatesTheOneBehind) {
    const u32 a = Create(0, FR_STYLE_TOPLEVEL);
    const u32 b = Create(0, FR_STYLE_TOPLEVEL);
    EXPECT_EQ(TopLevels(), (std::vector<u32>{a, b}));
    Frames().log.clear();
    FrameDestroy(b);
    EXPECT_EQ(TopLevels(), (std::vector<u32>{a}));
    const auto on = Logged(a, {FrMsgActivate});
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].wparam, 1u);
}

TEST_F(FrameTest, ChildCursorSurvivesProceduresDestroyingChildren) {
    const u32 p = Create();
    const u32 a = Create(p), b = Create(p), c = Create(p), d = Create(p);
    FrChildCursor cursor;
    // The cursor has to survive both removals: destroying b while at a makes c the next frame, and
    // destroying c while at c still leaves d reachable.
    FrChildCursorBegin(&cursor, FrFrameFromId(p), FR_REL_FIRST_SIBLING);
    std::vector<u32> seen;
    while (FrFrame* f = FrChildCursorNext(&cursor)) {
        seen.push_back(FrFrameId(f));
        if (FrFrameId(f) == a) FrameDestroy(b);   // the next one
        if (FrFrameId(f) == c) FrameDestroy(c);   // itself
    }
    EXPECT_EQ(seen, (std::vector<u32>{a, c, d}));
    EXPECT_EQ(Walk(p, FR_REL_FIRST_SIBLING, FR_REL_NEXT_SIBLING), (std::vector<u32>{a, d}));
}

TEST_F(FrameTest, ShowAndEnableSendOnlyOnChangeAndHiddenParentsHideTheirChildren) {
    const u32 p = Create(0, FR_STYLE_HIDDEN);
    const u32 f = Create(p);
    Frames().log.clear();
    // f lacks the hidden style, so showing it changes nothing and sends nothing. Its own flag
    // reads visible although the hidden p keeps it from being displayed.
    FrameShow(f, 1);
    EXPECT_TRUE(Logged(f, {FrMsgShow}).empty());
    EXPECT_EQ(FrameIsVisible(f), 1u);
    EXPECT_EQ(FrameIsDisplayed(f), 0u);
    FrameShow(p, 1);
    FrameShow(p, 1);
    ASSERT_EQ(Logged(p, {FrMsgShow}).size(), 1u);
    EXPECT_EQ(Logged(p, {FrMsgShow})[0].wparam, 1u);
    EXPECT_EQ(FrameIsDisplayed(f), 1u);
    FrameEnable(f, 0);
    FrameEnable(f, 0);
    ASSERT_EQ(Logged(f, {FrMsgEnable}).size(), 1u);
    EXPECT_EQ(Logged(f, {FrMsgEnable})[0].wparam, 0u);
    const u32 g = Create(0, FR_STYLE_DISABLED | 0x4000000);
    EXPECT_EQ(FrameIsEnabled(g), 0u);
    // The result is the part of the mask that is set, not a yes or no: just the disabled bit here.
    EXPECT_EQ(FrameTestStyle(g, FR_STYLE_DISABLED | FR_STYLE_TOPLEVEL), u32(FR_STYLE_DISABLED));
    FrameSetUserValue(g, 42);
    EXPECT_EQ(FrameGetUserValue(g), 42u);
}

}  // namespace
}  // namespace kvtest
