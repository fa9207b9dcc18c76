// The altitude query on the fixed triangulation, against an independent
// sampling of the same surface.

#include "terrain/TrnCreate.h"
#include "terrain/TrnDataKit.h"
#include "terrain/TrnQuery.h"
#include "terrain/TrnQueryBasic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace trnkit;

namespace {

// A terrain of w x h cells at (0, 0) whose every vertex (edges included) has
// a height from f.
template <class F>
TrnTerrain* Terrain(u32 w, u32 h, F f, u32 flags = 0) {
    TrnTerrain* t = TrnCreate({0, 0, 96.0f * float(w), 96.0f * float(h)}, flags);
    for (u32 y = 0; y <= h; ++y)
        for (u32 x = 0; x <= w; ++x) TrnBlockGridAt(t->map.heights, x, y) = f(x, y);
    return t;
}

// z at world (px, py) by barycentric interpolation on the cell's triangle.
double Sample(const TrnTerrain* t, double px, double py) {
    const double gx = (px - t->rect.x0) / 96, gy = (t->rect.y1 - py) / 96;
    u32 i = u32(std::floor(gx)), j = u32(std::floor(gy));
    if (i >= t->width) i = t->width - 1;
    if (j >= t->height) j = t->height - 1;
    const double u = gx - i, v = gy - j;
    auto h = [&](u32 x, u32 y) { return double(TrnBlockGridAt(t->map.heights, x, y)); };
    if (u + v <= 1) return h(i, j) + u * (h(i + 1, j) - h(i, j)) + v * (h(i, j + 1) - h(i, j));
    return h(i + 1, j + 1) + (1 - u) * (h(i, j + 1) - h(i + 1, j + 1)) + (1 - v) * (h(i + 1, j) - h(i + 1, j + 1));
}

// The smallest z over the disc: every grid vertex inside it and a dense rim.
double SampledLow(const TrnTerrain* t, double x, double y, double r, u32 rim) {
    double low = INFINITY;
    for (u32 k = 0; k < rim; ++k) {
        const double a = 2 * M_PI * k / rim;
        low = std::fmin(low, Sample(t, x + r * std::cos(a), y + r * std::sin(a)));
    }
    for (u32 gy = 0; gy <= t->height; ++gy)
        for (u32 gx = 0; gx <= t->width; ++gx) {
            const double vx = t->rect.x0 + 96.0 * gx, vy = t->rect.y1 - 96.0 * gy;
            if ((vx - x) * (vx - x) + (vy - y) * (vy - y) < r * r)
                low = std::fmin(low, double(TrnBlockGridAt(t->map.heights, gx, gy)));
        }
    return low;
}

}  // namespace

TEST(TrnQueryTest, DiscsOnNoisyGroundMatchAnIndependentSampling) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(-20, 20);
    TrnTerrain* t = Terrain(64, 64, [&](u32, u32) { return float(noise(rng) * 16); });
    // Slopes reach 640 over 96 units along a cell side and twice that across
    // the diagonal: the rim's sample spacing bounds the sampling error.
    const double slope = 2 * 640.0 / 96;
    for (float r : {1.0f, 96.0f, 480.0f}) {
        std::uniform_real_distribution<float> at(r, 96 * 64 - r);
        const u32 rim = 8192;
        const double tolerance = slope * 2 * M_PI * r / rim + 0.05;
        for (int i = 0; i < 40; ++i) {
            const float x = at(rng), y = at(rng);
            float z = 0;
            ASSERT_EQ(TrnQueryAltitude(t, x, y, r, &z, nullptr), 1u);
            const double want = SampledLow(t, x, y, r, rim);
            EXPECT_LE(z, want + 0.05) << r << " at " << x << "," << y;
            EXPECT_GE(z, want - tolerance) << r << " at " << x << "," << y;
        }
    }
    TrnDestroy(t);
}

TEST(TrnQueryTest, TheNormalOfADiscInsideOneTriangleIsThatTriangles) {
    TrnTerrain* t = Terrain(32, 32, [](u32 x, u32 y) { return float(x * 30 + y * 10); });
    float z;
    Vec3 n;
    // Cell (3, 4), triangle A near its north-west corner.
    ASSERT_EQ(TrnQueryAltitude(t, 3 * 96 + 20, 96 * 32 - (4 * 96 + 20), 1, &z, &n), 1u);
    // Plane z = 30 gx + 10 gy with gx = x / 96 and gy = (3072 - y) / 96.
    const double nx = 30.0 / 96, ny = -10.0 / 96, length = std::sqrt(nx * nx + ny * ny + 1);
    EXPECT_NEAR(n.x, nx / length, 0.01);
    EXPECT_NEAR(n.y, ny / length, 0.01);
    EXPECT_NEAR(n.z, -1 / length, 0.01);
    TrnDestroy(t);
}

TEST(TrnQueryTest, Cases) {
    TrnTerrain* level = Terrain(32, 32, [](u32, u32) { return -40.0f; });
    float z = 7;
    Vec3 n;
    // A level cell: its height and the level normal; radius 0 acts as 1.
    for (float r : {0.0f, 1.0f, 30.0f}) {
        ASSERT_EQ(TrnQueryAltitude(level, 500, 700, r, &z, &n), 1u);
        EXPECT_EQ(z, -40.0f);
        EXPECT_NEAR(n.z, -1.0f, 0.01f);
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_EQ(n.y, 0.0f);
    }
    // Outside the rectangle, or a centre that is not finite: a miss at 0.
    for (float x : {-10.0f, 96 * 32 + 10.0f, NAN, INFINITY}) {
        z = 7;
        EXPECT_EQ(TrnQueryAltitude(level, x, 100, 1, &z, &n), 0u);
        EXPECT_EQ(z, 0.0f);
    }
    EXPECT_EQ(TrnQueryAltitude(level, 100, 100, NAN, &z, nullptr), 0u);
    TrnDestroy(level);

    // Ground below the zero level reads 0 with the sea-level flag.
    for (u32 flags : {0u, TRN_FLAG_SEA_LEVEL}) {
        TrnTerrain* low = Terrain(32, 32, [](u32, u32) { return 50.0f; }, flags);
        ASSERT_EQ(TrnQueryAltitude(low, 500, 500, 1, &z, &n), 1u);
        EXPECT_EQ(z, flags ? 0.0f : 50.0f);
        if (flags) {
            EXPECT_EQ(n.z, -1.0f);
        }
        TrnDestroy(low);
    }

    // A slope so small that its square underflows counts as level.
    TrnTerrain* tiny = Terrain(32, 32, [](u32 x, u32) { return x == 3 ? 1e-30f : 0.0f; });
    EXPECT_EQ(TrnQueryAltitude(tiny, 3 * 96 + 10, 500, 40, &z, &n), 1u);
    TrnDestroy(tiny);

    // A disc that covers a vertex rising above the rest reads its height.
    TrnTerrain* peak = Terrain(32, 32, [](u32 x, u32 y) { return x == 5 && y == 6 ? -900.0f : 0.0f; });
    ASSERT_EQ(TrnQueryAltitude(peak, 5 * 96 + 30, 96 * 32 - 6 * 96 - 20, 60, &z, nullptr), 1u);
    EXPECT_EQ(z, -900.0f);
    TrnDestroy(peak);
}

TEST(TrnQueryTest, TheEastAndSouthEdgesReadTheRepeatedValues) {
    trnwrite::Layer l;
    l.width = l.height = 32;
    l.heights = trnwrite::SlopeHeights(32, 32, 16);  // rising eastward: z = -16 x
    float rect[4];
    Rect(l, rect);
    TrnTerrain* t = Import(Bloat(Compact(l), rect), rect, 0, NameList(1));
    ASSERT_NE(t, nullptr);
    float z;
    // The last cell column is level: vertex column 32 repeats column 31.
    ASSERT_EQ(TrnQueryAltitude(t, 96 * 32 - 1, 1000, 1, &z, nullptr), 1u);
    EXPECT_EQ(z, -16.0f * 31);
    ASSERT_EQ(TrnQueryAltitude(t, 96 * 10 + 48, 1, 1, &z, nullptr), 1u);
    EXPECT_NEAR(z, -16.0f * (10.5f + 1.0f / 96), 0.01f);  // the disc's east end
    TrnDestroy(t);
}

TEST(TrnQueryDeathTest, ANegativeRadiusIsTheCallersError) {
    TrnTerrain* t = Terrain(32, 32, [](u32, u32) { return 0.0f; });
    float z;
    EXPECT_DEATH(TrnQueryAltitude(t, 10, 10, -1, &z, nullptr), "");
    TrnDestroy(t);
}

namespace {

// The map's ground kind: the surface code of the nearest vertex's material;
// nothing outside the terrain or for a material without a code.
TEST(TrnQueryTest, TheCellFlagsAreTheNearestVertexsSurfaceCode) {
    TrnTerrain* t = Terrain(8, 8, [](u32, u32) { return 0.0f; });
    t->map.surfaceCodes.Truncate(0);
    for (u32 code : {0x10u, 0x24u}) t->map.surfaceCodes.Add(code);
    for (u32 y = 0; y <= 8; ++y)
        for (u32 x = 5; x <= 8; ++x) TrnBlockGridAt(t->map.materials, x, y) = 1;
    TrnBlockGridAt(t->map.materials, 0, 8) = 7;  // a material the terrain has no code for
    struct Case {
        float x, y;
        bool inside;
        u32 flags;
    } cases[] = {
        {100, 400, true, 0x10},   {430, 400, true, 0x10},  {440, 400, true, 0x24},  {768, 768, true, 0x24},
        {-1, 400, false, 0},      {100, 769, false, 0},    {NAN, 400, false, 0},    {20, 20, false, 0},
    };
    for (const Case& c : cases) {
        u32 flags = 99;
        const float p[2] = {c.x, c.y};
        EXPECT_EQ(TrnQueryCell(t, p, &flags), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(flags, c.flags) << c.x << "," << c.y;
    }
    TrnDestroy(t);
}

}  // namespace
