/*
 * Checks the geometry of frames: anchored rectangles, hit tests, root size and scale, drawing
 * transforms, point mapping and child offsets. The y axis points up, so a rectangle's y1 is its
 * upper edge. Rectangles read through Outer after a change to a parent or an offset need a Step
 * first, which applies the new layout.
 */
#include "frames/FrTestUtil.h"

#include "frames/FrFrame.h"

#include <cmath>

namespace kvtest {
namespace {

TEST_F(FrameTest, AnchoredRectGivesBackItsRectangleForEveryAnchorCombination) {
    Show();
    const u32 p = Placed(0, 100, 100, 300, 200);
    const u32 f = Create(p);
    // The loop covers the 32 combinations of five flag bits. The arguments are a position and a
    // size, so (10, 20) with (30, 40) reads back as the edges 10, 20, 40, 60.
    for (u32 flags = 0; flags < 0x20; ++flags) {
        SCOPED_TRACE(flags);
        FrameSetAnchoredRect(f, {10, 20}, {30, 40}, flags);
        EXPECT_RECT(FrRectGetAnchorRect(FrFrameFromId(f)), 10, 20, 40, 60);
    }
}

TEST_F(FrameTest, AnchorsFollowTheParentAndWidthChangesKeepWhatIsAnchored) {
    Show();
    const u32 p = Placed(0, 0, 0, 300, 200);
    const u32 a = Create(p), b = Create(p), c = Create(p);
    FrameSetAnchoredRect(a, {10, 20}, {30, 40}, FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM);
    FrameSetAnchoredRect(b, {10, 20}, {30, 40}, FR_ANCHOR_LEFT | FR_ANCHOR_TOP);
    // c keeps 300 - (10 + 250) = 40 from the parent's right edge. At a parent width of 40 that
    // puts its right edge at 0, left of its left edge at 10, so it is held at 10.
    FrameSetAnchoredRect(c, {10, 20}, {250, 40}, FR_ANCHOR_LEFT | FR_ANCHOR_RIGHT | FR_ANCHOR_BOTTOM);
    FrameSetSize(p, {40, 100});
    Step();
    EXPECT_RECT(Outer(a), 10, 20, 40, 60);
    EXPECT_RECT(Outer(b), 10, 20 - 100, 40, 60 - 100);  // keeps its distance from the top
    EXPECT_RECT(Outer(c), 10, 20, 10, 60);  // never narrower than nothing

    FrameSetWidth(c, 77);  // both horizontal edges anchored: follows the parent
    // The negative width is raised to 1, so a ends up from 10 to 11.
    FrameSetWidth(a, -5);
    FrameSetWidth(b, 25);
    Step();
    EXPECT_RECT(Outer(c), 10, 20, 10, 60);
    EXPECT_RECT(Outer(a), 10, 20, 11, 60);
    EXPECT_RECT(Outer(b), 10, -80, 35, -40);
}

TEST_F(FrameTest, HitTestsAreHalfOpen) {
    Show();
    const u32 f = Placed(0, 10, 20, 30, 40);
    struct Case {
        FrPointF p;
        u32 hit;
    };
    // The left and lower edges belong to the frame, the right and upper ones do not: x 10 hits, x
    // 40 misses.
    const Case cases[] = {
        {{10, 20}, FR_HIT_CLIENT},   {{39.9f, 59.9f}, FR_HIT_CLIENT}, {{40, 30}, FR_HIT_NONE},
        {{20, 60}, FR_HIT_NONE},     {{9.9f, 30}, FR_HIT_NONE},       {{20, 19.9f}, FR_HIT_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(FrHitTest(FrFrameFromId(f), c.p), c.hit);
    }
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (info->code == FrMsgHitTest) *reinterpret_cast<FrHitTestMsg*>(w)->result = FR_HIT_CAPTION;
        return 0;
    };
    EXPECT_EQ(FrHitTest(FrFrameFromId(f), {12, 22}), u32(FR_HIT_CAPTION));
}

TEST_F(FrameTest, RootSizeAndPixelUnitFollowTheWindowAndTheScale) {
    struct Case {
        u32 w, h;
        s32 step;
        float scale, unit, rootW, rootH;
    };
    const Case cases[] = {
        {640, 480, 0, 1, 1, 792, 594},
        {1024, 768, 0, 1, 1, 1024, 768},
        {800, 600, 0, 1, 1 / 0.9f, 888.889f, 666.667f},
        {1024, 768, -3, 0.7f, 1 / 0.7f, 1462.857f, 1097.143f},
    };
    // At 800x600 the unit is 1 / 0.9, so the root is 800 / 0.9 = 888.889 wide. At 640x480 the root
    // is 792 by 594 with a unit of 1, so there it is larger than the window.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " step " << c.step);
        FrameSetUiScaleLevel(c.step);
        WindowSize(c.w, c.h);
        Step();
        EXPECT_NEAR(FrameGetUiScale(), c.scale, 1e-5);
        EXPECT_NEAR(FrameGetPixelUnit(), c.unit, 1e-5);
        EXPECT_NEAR(FrRootGetSize().w, c.rootW, 1e-2);
        EXPECT_NEAR(FrRootGetSize().h, c.rootH, 1e-2);
        EXPECT_RECT(Outer(FrameGetRoot()), 0, 0, c.rootW, c.rootH);
        EXPECT_EQ(FrameRefreshUiScale(), c.step);
    }
}

TEST_F(FrameTest, DrawingSetUpHandsTheTransformsTheFrameRectangle) {
    Show();
    const u32 f = Placed(0, 10, 20, 30, 40);
    Gr().calls.clear();
    FrRectSetupDraw(FrFrameFromId(f), Outer(f));
    // The offsets centre the rectangle, which spans 10 to 40 and 20 to 60: x 25 times 4 / 30 is
    // 3.333, which the offset of -3.333 takes to 0.
    const std::vector<std::string> expected = {
        "identity 0",
        "identity 1",
        "screentoworld 0 0 0",
        "scaletranslate 0 " + Num(2.0f / 30 * 2) + " " + Num(2.0f / 40 * 2) + " 2 " +
            Num(-25.0f * 2 / 30 * 2) + " " + Num(-40.0f * 2 / 40 * 2) + " 0",
        "translate 1 10 20 1",
    };
    EXPECT_EQ(Gr().calls, expected);

    Gr().calls.clear();
    // A width of 0 would make the scale a division by zero.
    FrRectSetupDraw(FrFrameFromId(f), {5, 5, 5, 9});  // empty: no projection
    EXPECT_EQ(Gr().Calls("scaletranslate").size(), 0u);
    EXPECT_EQ(Gr().Calls("translate 1").size(), 1u);

    Gr().calls.clear();
    FrameSetPerspective(f, 1.0f, 10);
    // The angle of 1.0 spans the diagonal. With a = 4 / 3 the square root is 5 / 3, so the half
    // height t is tan(0.5) * 10 * 3 / 5, about 3.28.
    const float a = 1024.0f / 768, t = std::tan(0.5f) * 10 / std::sqrt(a * a + 1);
    EXPECT_EQ(Gr().calls, (std::vector<std::string>{
                              "identity 0", "frustum 0 " + Num(-a * t) + " " + Num(-t) + " " +
                                                Num(a * t) + " " + Num(t) + " 10"}));
}

TEST_F(FrameTest, PointsMapThroughClientOriginsAndCoordinatesSnapToPixels) {
    Show();
    const u32 f = Placed(0, 10, 20, 30, 40);
    FrPointF out;
    FrameMapPoint(&out, f, {1, 2}, 0);
    EXPECT_EQ(out.x, 11);
    EXPECT_EQ(out.y, 22);
    FrameMapPoint(&out, 0, {11, 22}, f);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 2);
    EXPECT_EQ(FrameSnapCoord(10.0f), 10.0f);
    // FrameSnapCoord rounds up, so 10.02 gives 11, while FrameSnapPoint below goes to the nearest
    // whole number.
    EXPECT_EQ(FrameSnapCoord(10.02f), 11.0f);
    FrameSnapPoint(&out, {3.4f, 3.6f});
    EXPECT_EQ(out.x, 3);
    EXPECT_EQ(out.y, 4);
    // x 0 gives the middle of the width 30, and y 1 the full height 40.
    const FrPointF local = FrameNormalToLocal(f, {0, 1});
    EXPECT_EQ(local.x, 15);
    EXPECT_EQ(local.y, 40);
}

TEST_F(FrameTest, ChildOffsetMovesChildrenAndClipsThemToTheClient) {
    Show();
    const u32 p = Placed(0, 100, 100, 300, 200);
    const u32 c = Placed(p, 10, 10, 20, 20);
    EXPECT_RECT(FrameGetClipRect(c), 0, 0, 1024, 768);
    FrameSetChildOffset(p, 0.4f, 0.4f);  // rounds to (0, 0) but starts clipping
    Step();
    EXPECT_TRUE(FrFrameFromId(p)->flags & FR_FLAG_CHILD_OFFSET);
    EXPECT_RECT(FrameGetClipRect(c), 100, 100, 400, 300);
    // Moves c from (110, 110) to (105, 117); its size stays 20 by 20.
    FrameSetChildOffset(p, -5, 7);
    Step();
    EXPECT_RECT(Outer(c), 105, 117, 125, 137);
}

}  // namespace
}  // namespace kvtest
