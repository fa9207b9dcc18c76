/*
 * Checks the helpers that place a frame inside a rectangle and shrink that rectangle by the space
 * used. What one placement leaves is what the next one gets, and a total size can be gathered
 * along the way. The fixture supplies a shown frame measuring 50 by 20, on which the expected
 * numbers build.
 */
#include "frames/FrMargins.h"
#include "frames/FrTestUtil.h"

namespace kvtest {
namespace {

class MarginsTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        Show();
        f = Create();
        Measures(f, 50, 20);
    }
    u32 f = 0;
};

TEST_F(MarginsTest, PlacementCarvesTheRectangle) {
    struct Case {
        u32 flags;
        MarginsSpec spec;
        bool withSpec;
        FrRectF placed, left;
    };
    // A frame filling one axis while cutting along it leaves an empty rest, collapsed to the
    // middle: x 150 or y 50. In the last row the spec's 60 wins over the measured width 50, the
    // measured height 20 stands, and with neither 0x80 nor 0x100 nothing is cut.
    const Case cases[] = {
        {4 | 1 | 0x80, {}, false, {0, 0, 50, 20}, {50, 0, 300, 100}},
        {8 | 0x10 | 0x100, {1, 80, 0, 0, 0, 0, 0}, true, {220, 80, 300, 100}, {0, 0, 300, 80}},
        {2, {}, false, {125, 40, 175, 60}, {0, 0, 300, 100}},
        {0x20 | 0x10 | 0x80, {}, false, {0, 80, 300, 100}, {150, 0, 150, 100}},
        {4 | 0x40 | 0x100, {}, false, {0, 0, 50, 100}, {0, 50, 300, 50}},
        {4 | 1, {0x4 | 0x10, 60, 30, 0, 0, 0, 0}, true, {0, 0, 60, 20}, {0, 0, 300, 100}},
    };
    for (const Case& c : cases) {
        FrRectF q{0, 0, 300, 100};
        // A copy, because the call writes the resulting x and height back into the spec.
        MarginsSpec spec = c.spec;
        const float w = MarginsGetContentRect(f, c.flags, &q, c.withSpec ? &spec : nullptr);
        Step();
        EXPECT_RECT(Outer(f), c.placed.x0, c.placed.y0, c.placed.x1, c.placed.y1);
        EXPECT_RECT(q, c.left.x0, c.left.y0, c.left.x1, c.left.y1);
        EXPECT_FLOAT_EQ(w, c.placed.x1 - c.placed.x0) << c.flags;
        if (c.withSpec) {
            EXPECT_FLOAT_EQ(spec.x, c.placed.x0);
            EXPECT_FLOAT_EQ(spec.outHeight, c.placed.y1 - c.placed.y0);
        }
    }
}

TEST_F(MarginsTest, InsetsStopAtTheOppositeEdge) {
    FrRectF r{0, 0, 10, 10};
    // An inset of 25 exceeds the width of 10, so the left edge stops at 10 and the rectangle is
    // empty, not inverted.
    MarginsInsetRect(4, &r, 25);
    EXPECT_RECT(r, 10, 0, 10, 10);
    FrRectF s{0, 0, 10, 10};
    FrSizeF size{1, 1};
    MarginsInsetAccum(1 | 8, &s, 4, &size);
    EXPECT_RECT(s, 0, 4, 6, 10);
    EXPECT_FLOAT_EQ(size.w, 5);
    EXPECT_FLOAT_EQ(size.h, 5);
}

TEST_F(MarginsTest, GrowSizeAddsWidthsSideBySideAndKeepsTheTallest) {
    const u32 g = Create();
    Measures(g, 30, 40);
    FrRectF q{0, 0, 300, 100};
    FrSizeF size{0, 0};
    // The first call leaves 50 to 300 for the second, which takes 30 more: 50 + 30 = 80 wide,
    // max(20, 40) = 40 high.
    MarginsGrowSize(f, 4 | 1 | 0x80, &q, &size, nullptr);
    MarginsGrowSize(g, 4 | 1 | 0x80, &q, &size, nullptr);
    EXPECT_FLOAT_EQ(size.w, 80);
    EXPECT_FLOAT_EQ(size.h, 40);
    EXPECT_RECT(q, 80, 0, 300, 100);
}

TEST_F(MarginsTest, MissingPlacementFlagsAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrRectF q{0, 0, 300, 100};
    EXPECT_DEATH(MarginsGetContentRect(f, 4 | 0x80, &q, nullptr),
                 "No vertical placement flags were specified.");
    EXPECT_DEATH(MarginsGetContentRect(f, 1, &q, nullptr),
                 "No horizontal placement flags were specified.");
    // Flag 2 alone settles both axes, but a centred frame touches no edge from which 0x80 could
    // cut.
    EXPECT_DEATH(MarginsGetContentRect(f, 2 | 0x80, &q, nullptr), "no edge");
    MarginsSpec spec{64, 0, 0, 0, 0, 0, 0};
    EXPECT_DEATH(MarginsGetContentRect(f, 2, &q, &spec), "size flags");
}

}  // namespace
}  // namespace kvtest
