// Where segments meet the ground, against a brute-force test of every cell's
// two fixed triangles, and the grid arithmetic of the basic queries.

#include "terrain/TrnCreate.h"
#include "terrain/TrnDataKit.h"
#include "terrain/TrnQuery.h"
#include "terrain/TrnQueryBasic.h"
#include "terrain/TrnQueryInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace trnkit;

namespace {

struct D3 {
    double x, y, z;
};

// A writer terrain of w x h noisy cells, imported.
TrnTerrain* NoisyTerrain(u32 w, u32 h, u32 seed, u32 flags = 0) {
    trnwrite::Layer l;
    l.width = w;
    l.height = h;
    l.heights = trnwrite::NoiseHeights(w, h, seed, 320);
    float rect[4];
    Rect(l, rect);
    TrnTerrain* t = Import(Bloat(Compact(l), rect), rect, flags);
    EXPECT_NE(t, nullptr);
    return t;
}

D3 Vertex(const TrnTerrain* t, u32 gx, u32 gy) {
    return {t->rect.x0 + 96.0 * gx, t->rect.y1 - 96.0 * gy, double(TrnHeightAt(t->map.heights, gx, gy))};
}

// The segment coming down onto triangle abc from above (z grows downward):
// the fraction where it crosses the triangle, in double precision.
bool TriangleHit(const D3& a, const D3& b, const D3& c, const D3& p, const D3& q, double* f) {
    const D3 u = {b.x - a.x, b.y - a.y, b.z - a.z}, v = {c.x - a.x, c.y - a.y, c.z - a.z};
    D3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    if (n.z > 0) n = {-n.x, -n.y, -n.z};  // up is -z
    const double da = n.x * (p.x - a.x) + n.y * (p.y - a.y) + n.z * (p.z - a.z);
    const double db = n.x * (q.x - a.x) + n.y * (q.y - a.y) + n.z * (q.z - a.z);
    if (da < 0 || db > 0 || da == db) return false;
    const double s = da / (da - db);
    const double x = p.x + s * (q.x - p.x), y = p.y + s * (q.y - p.y);
    const double d = u.x * v.y - u.y * v.x;
    const double l1 = ((x - a.x) * v.y - v.x * (y - a.y)) / d, l2 = (u.x * (y - a.y) - (x - a.x) * u.y) / d;
    const double e = 1e-9;
    if (l1 < -e || l2 < -e || l1 + l2 > 1 + e) return false;
    *f = s;
    return true;
}

bool BruteForce(const TrnTerrain* t, const D3& p, const D3& q, bool sea, double* f) {
    double best = INFINITY;
    for (u32 gy = 0; gy < t->height; ++gy)
        for (u32 gx = 0; gx < t->width; ++gx) {
            const D3 v0 = Vertex(t, gx, gy), v1 = Vertex(t, gx + 1, gy), v2 = Vertex(t, gx, gy + 1),
                     v3 = Vertex(t, gx + 1, gy + 1);
            double s;
            if (TriangleHit(v0, v1, v2, p, q, &s)) best = std::fmin(best, s);
            if (TriangleHit(v1, v3, v2, p, q, &s)) best = std::fmin(best, s);
        }
    if (sea && p.z <= 0 && q.z >= 0 && p.z != q.z) {
        const double s = -p.z / (q.z - p.z);
        const double x = p.x + s * (q.x - p.x), y = p.y + s * (q.y - p.y);
        if (x >= t->rect.x0 && x < t->rect.x1 && y >= t->rect.y0 && y < t->rect.y1) best = std::fmin(best, s);
    }
    *f = best;
    return std::isfinite(best);
}

}  // namespace

TEST(TrnQueryIntTest, SegmentsMatchABruteForceTestOfEveryTriangle) {
    for (const bool sea : {false, true}) {
        TrnTerrain* t = NoisyTerrain(64, 64, 7, sea ? TRN_FLAG_SEA_LEVEL : 0);
        ASSERT_NE(t, nullptr);
        std::mt19937 rng(sea ? 5 : 3);
        std::uniform_real_distribution<float> at(-500, 96 * 64 + 500), high(-700, 300), near(-4000, 4000);
        u32 hits = 0;
        for (int i = 0; i < 300; ++i) {
            const Vec3 from = {at(rng), at(rng), high(rng)};
            // Half the segments stay short (within a chunk or two), half cross the map.
            const Vec3 to = i % 2 ? Vec3{at(rng), at(rng), high(rng)}
                                  : Vec3{from.x + near(rng) / 4, from.y + near(rng) / 4, high(rng)};
            const D3 p = {from.x, from.y, from.z}, q = {to.x, to.y, to.z};
            double want = 0;
            const bool wantHit = BruteForce(t, p, q, false, &want);
            float f = -1;
            const bool hit = TrnQueryLineOfSight(t, from, to, &f);
            ASSERT_EQ(hit, wantHit) << i << (sea ? " sea" : "");
            if (hit) {
                EXPECT_NEAR(f, want, 1e-4) << i;
                ++hits;
            }
            // The ray form, which adds the sea level.
            const double length = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z));
            const Vec3 dir = {float((q.x - p.x) / length), float((q.y - p.y) / length), float((q.z - p.z) / length)};
            float distance = float(length);
            const bool rayWant = BruteForce(t, p, q, sea, &want);
            ASSERT_EQ(TrnIntersectSegment(t, from, dir, &distance) != 0, rayWant) << i;
            if (rayWant) {
                EXPECT_NEAR(distance / length, want, 1e-4) << i;
            }
        }
        EXPECT_GT(hits, 50u);
        TrnDestroy(t);
    }
}

TEST(TrnQueryIntTest, SegmentCases) {
    TrnTerrain* t = NoisyTerrain(32, 32, 9, TRN_FLAG_SEA_LEVEL);
    ASSERT_NE(t, nullptr);
    // Cut to 40000: straight down from far above never reaches the ground.
    const Vec3 down = {0, 0, 1};
    float distance = 1e6f;
    EXPECT_EQ(TrnIntersectSegment(t, {1000, 1000, -40500}, down, &distance), 0u);
    distance = 1e6f;
    const float vx = 960, vy = t->rect.y1 - 960;  // vertex (10, 10)
    EXPECT_EQ(TrnIntersectSegment(t, {vx, vy, -39000}, down, &distance), 1u);
    EXPECT_NEAR(distance, 39000 + std::fmin(TrnHeightAt(t->map.heights, 10, 10), 0.0f), 0.05f);
    // A segment lying in the sea plane meets it at once.
    distance = 500;
    EXPECT_EQ(TrnIntersectSegment(t, {100, 100, 0}, {1, 0, 0}, &distance), 1u);
    EXPECT_EQ(distance, 0.0f);
    // Coming up from below is no hit; not finite is a miss.
    float f = 0;
    EXPECT_FALSE(TrnQueryLineOfSight(t, {500, 500, 2000}, {500, 500, -2000}, &f));
    EXPECT_FALSE(TrnQueryLineOfSight(t, {NAN, 500, -2000}, {500, 500, 2000}, &f));
    distance = INFINITY;
    EXPECT_EQ(TrnIntersectSegment(t, {500, 500, -100}, {0, 0, 1}, &distance), 1u);
    // Off the terrain entirely.
    EXPECT_FALSE(TrnQueryLineOfSight(t, {-500, -500, -2000}, {-500, -900, 2000}, &f));
    TrnDestroy(t);
}

TEST(TrnQueryIntTest, ANewTerrainsGroundAtMinus100IsMetWhereverTheSegmentCrossesIt) {
    // Two chunks across; each segment goes down from above the ground and
    // never passes z = 0 inside the chunk where it meets the ground.
    TrnTerrain* t = TrnCreate({-3072, -3072, 3072, 3072}, 0);
    struct Case {
        Vec3 from, to;
        float x;  // where the ground is met
    } const cases[] = {
        {{-290, 200, -190}, {10000, 200, 20000}, -290 + 90 * 10290.0f / 20190},  // a camera's ray, first chunk
        {{-1000, 10, -500}, {-200, 10, 0}, -1000 + 800 * 0.8f},                     // ends short of z = 0
        {{500, 500, -150}, {600, 500, 50}, 525},                                  // second chunk
        {{-50, 10, -101}, {50, 10, -99}, 0},                                      // across the chunk border
        {{-50, 0, -101}, {50, 0, -99}, 0},                                        // along the chunk row border
        // A camera's ray a hair off that border on either side.
        {{-345, 2e-6f, -452}, {45915, 2e-6f, 12388}, -345 + 46260 * 352.0f / 12840},
        {{-345, -2e-6f, -452}, {45915, -2e-6f, 12388}, -345 + 46260 * 352.0f / 12840},
    };
    for (const Case& c : cases) {
        float f = -1;
        ASSERT_TRUE(TrnQueryLineOfSight(t, c.from, c.to, &f)) << c.from.x;
        EXPECT_NEAR(c.from.x + (c.to.x - c.from.x) * f, c.x, 0.5f) << c.from.x;
        EXPECT_NEAR(c.from.z + (c.to.z - c.from.z) * f, -100.0f, 0.01f) << c.from.x;
    }
    // Staying above the ground is still no hit.
    float f = -1;
    EXPECT_FALSE(TrnQueryLineOfSight(t, {-1000, 0, -500}, {1000, 0, -101}, &f));
    TrnDestroy(t);
}

TEST(TrnQueryIntTest, TheSharedDiagonalLeavesNoGap) {
    // One tilted cell: the diagonal from (gx + 1, gy) to (gx, gy + 1) between
    // its two triangles; segments straight down onto points of it hit.
    TrnTerrain* t = NoisyTerrain(32, 32, 13);
    ASSERT_NE(t, nullptr);
    for (u32 k = 0; k <= 16; ++k) {
        const float s = float(k) / 16;
        const u32 gx = 5, gy = 7;
        const float x = t->rect.x0 + 96.0f * (gx + 1 - s), y = t->rect.y1 - 96.0f * (gy + s);
        const Vec3 from = {x, y, -1000}, to = {x, y, 1000};
        float f = 0;
        ASSERT_TRUE(TrnQueryLineOfSight(t, from, to, &f)) << k;
        const float z = -1000 + 2000 * f;
        const float want = (1 - s) * TrnHeightAt(t->map.heights, gx + 1, gy) + s * TrnHeightAt(t->map.heights, gx, gy + 1);
        EXPECT_NEAR(z, want, 0.05f) << k;
        // Both triangles accept a hit on their shared edge.
        EXPECT_TRUE(TrnQueryCellTriSegmentA(t, gx, gy, from, to, 0, &f)) << k;
        EXPECT_TRUE(TrnQueryCellTriSegmentB(t, gx, gy, from, to, 0, &f)) << k;
    }
    TrnDestroy(t);
}

TEST(TrnQueryIntTest, PlaneCrossingCases) {
    const Vec3 up = {0, 0, -1};
    float f = -1;
    EXPECT_TRUE(TrnPlaneCrossing(up, 0, {0, 0, -10}, {0, 0, 30}, 0, &f));
    EXPECT_FLOAT_EQ(f, 0.25f);
    EXPECT_FALSE(TrnPlaneCrossing(up, 0, {0, 0, 30}, {0, 0, -10}, 0, &f));   // from below: one-sided
    EXPECT_FALSE(TrnPlaneCrossing(up, 0, {0, 0, -10}, {0, 0, -5}, 0, &f));   // both above
    EXPECT_FALSE(TrnPlaneCrossing(up, 0, {0, 0, -10}, {0, 0, 30}, 0.5f, &f));  // below the minimum
    EXPECT_TRUE(TrnPlaneCrossing(up, 0, {0, 0, 0}, {50, 0, 0}, 0, &f));       // in the plane
    EXPECT_EQ(f, 0.0f);
}

TEST(TrnQueryBasicTest, GridArithmetic) {
    TrnTerrain* t = TrnCreate({0, 0, 96.0f * 64, 96.0f * 64}, 0);
    float size[2];
    TrnGetGridSize(size, 0);
    EXPECT_EQ(size[0], 3072.0f);
    TrnGetGridSize(size, 1);
    EXPECT_EQ(size[1], 96.0f);
    u32 rect[4];
    TrnGetVertexRect(rect, t);
    EXPECT_EQ(rect[2], 65u);
    EXPECT_EQ(rect[3], 65u);

    struct Case {
        float x, y;
        u32 ok, column, row;
    };
    const float top = t->rect.y1;
    const Case cases[] = {
        {-48, top, 1, 0, 0},         {-49, top, 0, 0, 0},       {96 * 64 + 47.9f, top - 100, 1, 64, 1},
        {96 * 64 + 48, top, 0, 0, 0}, {100, top + 48, 1, 1, 0},  {100, top + 49, 0, 0, 0},
        {143, top - 145, 1, 1, 2},
    };
    for (const Case& c : cases) {
        u32 v[2] = {99, 99};
        EXPECT_EQ(TrnPointToVertex(t, c.x, c.y, v), c.ok) << c.x << "," << c.y;
        if (c.ok) {
            EXPECT_EQ(v[0], c.column) << c.x;
            EXPECT_EQ(v[1], c.row) << c.y;
        }
    }

    // Columns 5..9 at step 4 widen to 4..12.
    const float r5[4] = {96 * 5, top - 96 * 30, 96 * 9, top - 96 * 20};
    u32 out[4];
    s32 centre[2], extent[2];
    ASSERT_EQ(TrnWorldRectToVertices(t, r5, 1, out, centre, extent), 1u);
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(out[2], 10u);
    EXPECT_EQ(out[1], 20u);
    EXPECT_EQ(out[3], 31u);
    EXPECT_EQ(centre[0], 7);
    EXPECT_EQ(centre[1], 25);
    EXPECT_EQ(extent[0], 5);
    EXPECT_EQ(extent[1], 11);
    // A centre half-way between vertices rounds away from zero.
    const float half[4] = {96 * 5, top - 96 * 30, 96 * 8, top - 96 * 20};
    ASSERT_EQ(TrnWorldRectToVertices(t, half, 1, out, centre, nullptr), 1u);
    EXPECT_EQ(centre[0], 7);
    EXPECT_EQ(out[0], 6u);
    EXPECT_EQ(out[2], 10u);
    ASSERT_EQ(TrnWorldRectToVertices(t, r5, 4, out, nullptr, nullptr), 1u);
    EXPECT_EQ(out[0], 4u);
    EXPECT_EQ(out[2], 12u);
    EXPECT_EQ(out[1], 20u);
    EXPECT_EQ(out[3], 32u);
    // At the east edge the widened end stops at the width.
    const float east[4] = {96 * 60, top - 96 * 4, 96 * 70, top - 96 * 2};
    ASSERT_EQ(TrnWorldRectToVertices(t, east, 8, out, nullptr, nullptr), 1u);
    EXPECT_EQ(out[2], 64u);
    // Wholly off the terrain: clamped onto the nearest corner vertex.
    const float off[4] = {-5000, -5000, -4000, -4000};
    EXPECT_EQ(TrnWorldRectToVertices(t, off, 1, out, nullptr, nullptr), 1u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 64u);
    EXPECT_EQ(out[2], 1u);
    EXPECT_EQ(out[3], 65u);
    // No light textures on a new terrain: never in shadow; off the terrain neither.
    EXPECT_EQ(TrnIsPointInShadow(t, 100, 100), 0u);
    EXPECT_EQ(TrnIsPointInShadow(t, -100, 100), 0u);
    TrnDestroy(t);
}
