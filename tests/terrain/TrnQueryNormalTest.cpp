// The ground normal at a point and smoothed over a disc.

#include "terrain/TrnCreate.h"
#include "terrain/TrnQueryNormal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

template <class F>
TrnTerrain* Terrain(u32 side, F f) {
    TrnTerrain* t = TrnCreate({-1000, -2000, -1000 + 96.0f * side, -2000 + 96.0f * side}, 0);
    for (u32 y = 0; y <= side; ++y)
        for (u32 x = 0; x <= side; ++x) TrnBlockGridAt(t->map.heights, x, y) = f(x, y);
    return t;
}

void ExpectNormal(const Vec3& n, const Vec3& want, const char* what) {
    // The fast reciprocal root is good to about 0.4 %.
    EXPECT_NEAR(n.x, want.x, 0.005f) << what;
    EXPECT_NEAR(n.y, want.y, 0.005f) << what;
    EXPECT_NEAR(n.z, want.z, 0.005f) << what;
}

}  // namespace

TEST(TrnQueryNormalTest, LevelTiltedAndRidge) {
    const Vec3 level = {0, 0, -1};
    Vec3 n;
    TrnTerrain* flat = Terrain(64, [](u32, u32) { return -40.0f; });
    TrnQueryNormalAt(flat, 500, 500, &n);
    ExpectNormal(n, level, "level, point");
    TrnQueryNormalSmoothed(flat, 500, 500, 700, &n);
    ExpectNormal(n, level, "level, disc");
    // Off the terrain, not finite, or a disc wholly off it: level.
    for (float x : {-5000.0f, 1e9f, NAN}) {
        TrnQueryNormalAt(flat, x, 500, &n);
        ExpectNormal(n, level, "off, point");
        TrnQueryNormalSmoothed(flat, x, 500, 200, &n);
        ExpectNormal(n, level, "off, disc");
    }
    TrnDestroy(flat);

    // A plane rising 30 per column towards +x (z falls) and 12 per row.
    TrnTerrain* tilted = Terrain(64, [](u32 x, u32 y) { return -30.0f * float(x) + 12.0f * float(y); });
    // Heights per world unit: dz/dx = -30 / 96, dz/dy = -12 / 96 (rows run towards -y).
    Vec3 want = {-30.0f, -12.0f, -96.0f};
    const float k = 1.0f / std::sqrt(want.x * want.x + want.y * want.y + want.z * want.z);
    want = {want.x * k, want.y * k, want.z * k};
    for (float r : {0.0f, 95.0f, 96.0f, 400.0f, 1500.0f}) {
        TrnQueryNormalSmoothed(tilted, 2000, 1000, r, &n);
        ExpectNormal(n, want, "tilted, disc");
    }
    for (float x : {1000.5f, 1047.0f, 1090.0f}) {
        TrnQueryNormalAt(tilted, x, 1000, &n);
        ExpectNormal(n, want, "tilted, point");
    }
    TrnDestroy(tilted);

    // A ridge along column 32: its crest is vertical when smoothed, the
    // flanks lean away from it.
    TrnTerrain* ridge = Terrain(64, [](u32 x, u32) { return -20.0f * float(32 - std::abs(s32(x) - 32)); });
    const float crest = -1000 + 96.0f * 32;
    TrnQueryNormalSmoothed(ridge, crest, 1000, 600, &n);
    ExpectNormal(n, level, "crest");
    TrnQueryNormalAt(ridge, crest - 50, 1000, &n);
    EXPECT_LT(n.x, -0.1f);
    TrnQueryNormalAt(ridge, crest + 50, 1000, &n);
    EXPECT_GT(n.x, 0.1f);
    TrnDestroy(ridge);
}
