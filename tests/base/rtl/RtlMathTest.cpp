#include "base/rtl/RtlMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

TEST(Math, BitScans) {
    EXPECT_EQ(0u, MathHighBit(1));
    EXPECT_EQ(31u, MathHighBit(0x80000000u));
    EXPECT_EQ(2u, MathLowBit(12));
    EXPECT_EQ(3u, MathHighBit(12));
    EXPECT_EQ(31u, MathLowBit(0x80000000u));
    EXPECT_DEATH(MathHighBit(0), "Math");
    EXPECT_DEATH(MathLowBit(0), "Math");
}

TEST(Math, RoundingFollowsTiesToEven) {
    struct Case {
        float x;
        s32 round, ceil, floor;
    };
    const Case cases[] = {
        {2.5f, 2, 3, 2},        {3.5f, 4, 4, 3},          {-2.5f, -2, -2, -3},
        {-0.5f, 0, 0, -1},      {0.49999997f, 0, 1, 0},   {-1.0f, -1, -1, -1},
        {0.0f, 0, 0, 0},        {1e-30f, 0, 1, 0},        {-1e-30f, 0, 0, -1},
        {2097151.0f, 2097151, 2097151, 2097151},
        {-2097151.0f, -2097151, -2097151, -2097151},
        {-2097150.5f, -2097150, -2097150, -2097151},
        {1048575.5f, 1048576, 1048576, 1048575},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.round, MathRound(c.x)) << c.x;
        EXPECT_EQ(c.ceil, MathCeil(c.x)) << c.x;
        EXPECT_EQ(c.floor, MathFloor(c.x)) << c.x;
        EXPECT_EQ(float(c.round), MathRoundF(c.x));
        EXPECT_EQ(float(c.ceil), MathCeilF(c.x));
        EXPECT_EQ(float(c.floor), MathFloorF(c.x));
    }
}

TEST(Math, RoundingMatchesTheLibraryOverTheWholeRange) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> signedRange(-2097151.0f, 2097151.0f);
    std::uniform_real_distribution<float> small(-4.0f, 4.0f);
    for (int i = 0; i < 20000; ++i) {
        float x = (i & 1) ? signedRange(rng) : small(rng);
        ASSERT_EQ(s32(std::nearbyint(x)), MathRound(x)) << x;
        ASSERT_EQ(s32(std::ceil(x)), MathCeil(x)) << x;
        ASSERT_EQ(s32(std::floor(x)), MathFloor(x)) << x;
        float u = std::fabs(x) * 2.0f;
        ASSERT_EQ(u32(std::nearbyint(u)), MathRoundU(u)) << u;
        ASSERT_EQ(u32(std::ceil(u)), MathCeilU(u)) << u;
        ASSERT_EQ(u32(std::floor(u)), MathFloorU(u)) << u;
    }
}

TEST(Math, UnsignedRoundingEdges) {
    EXPECT_EQ(0u, MathRoundU(-0.5f));
    EXPECT_EQ(0u, MathCeilU(-0.5f));
    EXPECT_EQ(4194303u, MathRoundU(4194303.0f));
    EXPECT_EQ(4194302u, MathRoundU(4194302.5f));
    EXPECT_EQ(4194303u, MathCeilU(4194302.5f));
    EXPECT_EQ(0u, MathFloorU(0.0f));
}

TEST(Math, RoundingOutsideItsRangeIsFatal) {
    EXPECT_DEATH(MathRound(2097152.0f), "Math");
    EXPECT_DEATH(MathFloor(-2097152.0f), "Math");
    EXPECT_DEATH(MathCeilF(NAN), "Math");
    EXPECT_DEATH(MathRoundU(-0.75f), "Math");
    EXPECT_DEATH(MathFloorU(-0.5f), "Math");
    EXPECT_DEATH(MathCeilU(4194304.0f), "Math");
}

namespace {

u32 Bits(float f) { return std::bit_cast<u32>(f); }

// The mantissa of the float nearest to v in [1, 2), or of v / 2 for [2, 4)
// shifted by one exponent step, as the table rules define.
u32 Mantissa23(double v) { return u32(std::nearbyint(v * 8388608.0)); }

}  // namespace

TEST(Math, ApproximationTablesFollowTheirRules) {
    for (u32 i = 0; i < 256; ++i) {
        // Reciprocal: x in [1, 2) with mantissa bucket i.
        float x = std::bit_cast<float>(0x3F800000u | (i << 15));
        MathRecipFast(x);
        u32 entry = Bits(x) - 0x3F000001u;
        float nearest = float(1.0 / (1.0 + (i + 0.5) / 256.0));
        EXPECT_EQ(Bits(nearest) & 0x7FFFFF, entry) << i;
    }
    for (u32 j = 0; j < 256; ++j) {
        // Bucket j: exponent bit 0 and the top seven mantissa bits; the tables hold
        // the value for the bucket's largest input.
        u32 exponent = j < 128 ? 0x40000000u : 0x3F800000u;  // [2, 4) or [1, 2)
        double f = double(((j & 127) + 1) * 65536 - 1) / 8388608.0;
        float r = std::bit_cast<float>(exponent | ((j & 127) << 16));
        MathRsqrtFast(r);
        float s = std::bit_cast<float>(exponent | ((j & 127) << 16));
        MathSqrtFast(s);
        u32 rEntry = Bits(r) - 0x5E800000u + ((exponent >> 24) << 23);
        u32 sEntry = Bits(s) - (((exponent >> 24) + 63) << 23);
        if (j < 128) {
            EXPECT_EQ(Mantissa23(std::sqrt(2.0 / (1.0 + f))), rEntry) << j;
            EXPECT_EQ(Mantissa23(std::sqrt(2.0 * (1.0 + f))) - 0x800000u, sEntry) << j;
        } else {
            EXPECT_EQ(Mantissa23(2.0 / std::sqrt(1.0 + f)) - 0x800000u, rEntry) << j;
            EXPECT_EQ(Mantissa23(std::sqrt(1.0 + f)), sEntry) << j;
        }
    }
}

TEST(Math, ApproximationsAreCloseEnough) {
    float one = 1.0f;
    MathRecipFast(one);
    EXPECT_EQ(0x3F7F8041u, Bits(one));
    float r = 1.0f, s = 1.0f;
    MathRsqrtFast(r);
    MathSqrtFast(s);
    EXPECT_NEAR(0.99612, r, 5e-6);
    EXPECT_NEAR(1.00390, s, 5e-6);

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> mant(1.0f, 2.0f);
    std::uniform_int_distribution<int> exp(-60, 60);
    double worstRecip = 0, worstRsqrt = 0, worstSqrt = 0;
    for (int i = 0; i < 20000; ++i) {
        float x = std::ldexp(mant(rng), exp(rng));
        float a = x, b = x, c = x;
        MathRecipFast(a);
        MathRsqrtFast(b);
        MathSqrtFast(c);
        worstRecip = std::max(worstRecip, std::fabs(a * double(x) - 1.0));
        worstRsqrt = std::max(worstRsqrt, std::fabs(b * std::sqrt(double(x)) - 1.0));
        worstSqrt = std::max(worstSqrt, std::fabs(c / std::sqrt(double(x)) - 1.0));
    }
    EXPECT_LT(worstRecip, 0.002);
    EXPECT_LT(worstRsqrt, 0.004);
    EXPECT_LT(worstSqrt, 0.004);
}

TEST(Math, VectorOperations) {
    Vec3 n;
    Vec3Normalize(n, {0, 0, 0});
    EXPECT_EQ(0.0f, n.x);
    EXPECT_EQ(0.0f, n.y);
    EXPECT_EQ(0.0f, n.z);
    Vec3Normalize(n, {3, 0, 4});
    EXPECT_EQ(0.6f, n.x);
    EXPECT_EQ(0.0f, n.y);
    EXPECT_EQ(0.8f, n.z);

    Vec3 zero{0, 0, 0};
    EXPECT_FALSE(Vec3NormalizeInPlace(zero));
    EXPECT_EQ(0.0f, zero.x);
    Vec2 v{0, -2};
    EXPECT_TRUE(Vec2NormalizeInPlace(v));
    EXPECT_EQ(0.0f, v.x);
    EXPECT_EQ(-1.0f, v.y);

    Vec3 c;
    Vec3Cross(c, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(1.0f, c.z);
    EXPECT_EQ(32.0f, Vec3Dot({1, 2, 3}, {4, 5, 6}));
    EXPECT_EQ(14.0f, Vec3LengthSq({1, 2, 3}));

    // Compound forms change the left operand and hand back a copy.
    Vec2 a{1, 2};
    Vec2 copy = Vec2AddAssign(a, {3, 4});
    EXPECT_EQ(4.0f, a.x);
    EXPECT_EQ(6.0f, copy.y);
    Vec2MulAssign(a, {2, 0.5f});
    EXPECT_EQ(8.0f, a.x);
    EXPECT_EQ(3.0f, a.y);
    Vec2DivAssign(a, {4, 3});
    EXPECT_EQ(2.0f, a.x);
    EXPECT_EQ(1.0f, a.y);
    Vec3 b{2, 4, 8};
    Vec3 back = Vec3DivScalar(b, 2);
    EXPECT_EQ(4.0f, b.z);
    EXPECT_EQ(1.0f, back.x);

    Vec3 fast;
    Vec3NormalizeRsqrtFast(fast, {3, 0, 4});
    EXPECT_NEAR(0.6, fast.x, 0.6 * 0.004);
    EXPECT_NEAR(0.8, fast.z, 0.8 * 0.004);
}

TEST(Math, PlaneAndClosestPoint) {
    Plane p;
    MathPlaneFromPoints(p, {0, 0, 5}, {1, 0, 5}, {0, 1, 5});
    // n = (p2 - p1) x (p0 - p1) = (-1, 1, 0) x (-1, 0, 0) = (0, 0, 1)
    EXPECT_EQ(0.0f, p.nx);
    EXPECT_EQ(0.0f, p.ny);
    EXPECT_EQ(1.0f, p.nz);
    EXPECT_EQ(-5.0f, p.d);

    struct Case {
        Vec3 p, expect;
    };
    const Case cases[] = {
        {{-3, 1, 0}, {0, 0, 0}},   // before a
        {{13, 1, 0}, {10, 0, 0}},  // past b
        {{4, 7, 0}, {4, 0, 0}},    // inside
    };
    for (const Case& c : cases) {
        Vec3 out;
        MathClosestPointOnSegment3d(out, c.p, {0, 0, 0}, {10, 0, 0});
        EXPECT_EQ(c.expect.x, out.x);
        EXPECT_EQ(c.expect.y, out.y);
    }
}

TEST(Math, PointToSegmentDistance) {
    float t = -1;
    EXPECT_EQ(4.0f, MathDistSqPointSegment2d({5, 2}, {0, 0}, {10, 0}, &t));
    EXPECT_EQ(0.5f, t);
    EXPECT_EQ(13.0f, MathDistSqPointSegment2d({-2, 3}, {0, 0}, {10, 0}, &t));
    EXPECT_EQ(0.0f, t);
    EXPECT_EQ(1.0f, MathDistSqPointSegment2d({11, 0}, {0, 0}, {10, 0}));
    // A point segment measures to b.
    EXPECT_EQ(25.0f, MathDistSqPointSegment2d({3, 4}, {0, 0}, {0, 0}, &t));
    EXPECT_EQ(1.0f, t);
}

TEST(Math, SegmentsAndLines) {
    struct Case {
        Vec2 a, da, b, db;
        bool hit;
    };
    const Case cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, -2}, true},    // cross at the middle
        {{0, 0}, {1, 1}, {0, 2}, {1, -1}, true},    // touch at both ends
        {{0, 0}, {0.9f, 0.9f}, {0, 2}, {0.9f, -0.9f}, false},
        {{0, 0}, {1, 0}, {0, 1}, {1, 0}, false},    // parallel
        {{0, 0}, {1, 0}, {0.5f, 0}, {1, 0}, false}, // collinear overlap counts as parallel
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hit, MathSegmentsIntersect2d(c.a, c.da, c.b, c.db));
    }
    float t = 7, u = 9;
    EXPECT_FALSE(MathIntersectLines2d({0, 0}, {1, 1}, {5, 0}, {2, 2}, &t, &u));
    EXPECT_EQ(7.0f, t);
    EXPECT_EQ(9.0f, u);
    EXPECT_TRUE(MathIntersectLines2d({0, 0}, {4, 0}, {1, -1}, {0, 2}, &t, &u));
    EXPECT_EQ(0.25f, t);
    EXPECT_EQ(0.5f, u);
}

TEST(Math, SegmentAgainstCircle) {
    Circle c{0, 0, 10};
    float t0, t1;
    // Whole segment inside: no root in [0, 1], still a hit.
    EXPECT_TRUE(MathIntersectSegmentCircle(c, {-1, 0}, {2, 0}, &t0, &t1));
    EXPECT_LT(t0, 0.0f);
    EXPECT_GT(t1, 1.0f);
    // Crossing the edge.
    EXPECT_TRUE(MathIntersectSegmentCircle(c, {5, 0}, {10, 0}, &t0, &t1));
    EXPECT_EQ(0.5f, t1);
    // Short of the circle: the line meets it, the segment does not.
    EXPECT_FALSE(MathIntersectSegmentCircle(c, {20, 0}, {5, 0}, &t0, &t1));
    EXPECT_TRUE(MathIntersectLineCircle(c, {20, 0}, {5, 0}, &t0, &t1));
    EXPECT_EQ(-6.0f, t0);
    EXPECT_EQ(-2.0f, t1);
    // Missing line, zero delta.
    EXPECT_FALSE(MathIntersectLineCircle(c, {0, 11}, {1, 0}, &t0, &t1));
    EXPECT_FALSE(MathIntersectSegmentCircle(c, {0, 0}, {0, 0}, &t0, &t1));
}

TEST(Time, SplitDuration) {
    struct Case {
        u32 seconds, unit, count;
    };
    const Case cases[] = {
        {0, kTimeUnitSeconds, 0},        {59, kTimeUnitSeconds, 59},
        {60, kTimeUnitMinutes, 1},       {3599, kTimeUnitMinutes, 59},
        {3600, kTimeUnitHours, 1},       {86399, kTimeUnitHours, 23},
        {86400, kTimeUnitDays, 1},       {604799, kTimeUnitDays, 6},
        {604800, kTimeUnitWeeks, 1},     {2629743, kTimeUnitWeeks, 4},
        {2629744, kTimeUnitMonths, 1},   {31556925, kTimeUnitMonths, 11},
        {31556926, kTimeUnitYears, 1},   {0xFFFFFFFFu, kTimeUnitYears, 136},
    };
    for (const Case& c : cases) {
        TimeDuration d;
        TimeSplitDuration(c.seconds, &d);
        EXPECT_EQ(c.unit, d.unit) << c.seconds;
        EXPECT_EQ(c.count, d.count) << c.seconds;
    }
}

TEST(Time, FileTimeToSeconds2001) {
    const u64 start2001 = 126227808000000000ull;
    EXPECT_EQ(0u, TimeFileTimeToSeconds2001(start2001));
    EXPECT_EQ(0u, TimeFileTimeToSeconds2001(start2001 + 9999999));
    EXPECT_EQ(86400u, TimeFileTimeToSeconds2001(start2001 + 864000000000ull));
    EXPECT_EQ(0u, TimeFileTimeToSeconds2001(0));  // before 2001
}

TEST(Math, AnAngleIsWrappedByOneStepOnly) {
    struct Case {
        float in, out;
    };
    for (const Case& c : {Case{3.5f, -2.7831855f}, Case{-3.5f, 2.7831855f}, Case{3.1415927f, 3.1415927f},
                          Case{-3.1415927f, -3.1415927f}, Case{10.0f, 3.7168145f}, Case{0.5f, 0.5f}}) {
        float a = c.in;
        MathWrapAngle(&a);
        EXPECT_FLOAT_EQ(a, c.out) << c.in;
    }
}

TEST(Math, ARayHitsAnUprightCylinderAtItsFirstSideCrossing) {
    const Vec3 centre{0, 0, 99};  // z is not read
    struct Case {
        const char* what;
        Vec3 origin, direction;
        float limit;
        u32 hit;
        float t;
    };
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
        EXPECT_EQ(MathIntersectRayCylinder(centre, c.origin, 1, 0, 2, c.direction, &limit), c.hit) << c.what;
        EXPECT_FLOAT_EQ(limit, c.t) << c.what;
    }
}
