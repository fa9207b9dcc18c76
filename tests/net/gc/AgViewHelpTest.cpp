// The small routines of the agent views: the one-step angle wrap, the ray and
// upright-cylinder hit test, and the literal log of a decoded text.

#include "net/gc/AgViewHelp.h"
#include "net/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(AgViewHelpTest, AnAngleIsWrappedByOneStepOnly) {
    struct Case {
        float in, out;
    };
    // One turn, 6.2831855, is added or taken once at most: 3.5 becomes -2.7831855, but 10 only
    // comes down to 3.7168145, still above pi.
    for (const Case& c : {Case{3.5f, -2.7831855f}, Case{-3.5f, 2.7831855f}, Case{3.1415927f, 3.1415927f},
                          Case{-3.1415927f, -3.1415927f}, Case{10.0f, 3.7168145f}, Case{0.5f, 0.5f}}) {
        float a = c.in;
        MathWrapAngle(&a);
        EXPECT_FLOAT_EQ(a, c.out) << c.in;
    }
}

TEST(AgViewHelpTest, ARayHitsAnUprightCylinderAtItsFirstSideCrossing) {
    const Vec3 centre{0, 0, 99};  // z is not read
    struct Case {
        const char* what;
        Vec3 origin, direction;
        float limit;
        u32 hit;
        float t;
    };
    // From x = -5 the unit circle is crossed at t = 4 and 6. Both crossings at the same end are a
    // miss; from below to above they lie at z = -1 and 3, which is a hit at 4. Crossings behind
    // the origin count too, with negative t.
    const Case cases[] = {
        {"straight through", {-5, 0, 1}, {1, 0, 0}, 100, 1, 4},
        {"tangent: t0 = t1", {-5, 1, 1}, {1, 0, 0}, 100, 1, 5},
        {"no horizontal part", {0, 0, -5}, {0, 0, 1}, 100, 0, 100},
        {"misses the circle", {-5, 2, 1}, {1, 0, 0}, 100, 0, 100},
        {"hit exactly at the limit", {-5, 0, 1}, {1, 0, 0}, 4, 1, 4},
        {"beyond the limit", {-5, 0, 1}, {1, 0, 0}, 3.5f, 0, 3.5f},
        {"both crossings at the bottom", {-5, 0, 0}, {1, 0, 0}, 100, 0, 100},
        {"both crossings at the top", {-5, 0, 2}, {1, 0, 0}, 100, 0, 100},
        {"from below the bottom to above the top", {-5, 0, -9}, {1, 0, 2}, 100, 1, 4},
        {"wholly behind the origin", {5, 0, 1}, {1, 0, 0}, 0, 1, -6},
        {"origin inside", {0, 0, 1}, {1, 0, 0}, 0, 1, -1},
    };
    for (const Case& c : cases) {
        float limit = c.limit;
        // The limit goes in as the farthest t allowed and comes back as the hit's t, or unchanged
        // on a miss.
        EXPECT_EQ(MathIntersectRayCylinder(centre, c.origin, 1, 0, 2, c.direction, &limit), c.hit) << c.what;
        EXPECT_FLOAT_EQ(limit, c.t) << c.what;
    }
}

TEST(AgViewHelpTest, ADecodedTextIsLoggedLiterally) {
    kvtest::LogCapture log;
    // Taken as a format, this text would ask for arguments that are not passed.
    LogTextCallback(2, u"100%s of %d");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("100%s of %d"), std::string::npos);
}

}  // namespace
