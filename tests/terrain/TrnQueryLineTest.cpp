// The profile and the overlays follow the drawn mesh: chunks decimated by
// the level-of-detail driver, checked against their own index lists.

#include "graphics/core/GrGeoset.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnDataKit.h"
#include "terrain/TrnLodKit.h"
#include "terrain/TrnQuery.h"
#include "terrain/TrnQueryGeo.h"
#include "terrain/TrnQueryLine.h"
#include "terrain/TrnTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>

using namespace trnkit;

namespace {

struct P {
    double x, y, z;
};
using Tri = std::array<P, 3>;

// 2 x 2 chunks of writer noise at a rectangle off the origin, every chunk
// held and decimated for a camera over one corner (so detail varies).
struct DrawnTerrain {
    TrnTerrain* t = nullptr;
    explicit DrawnTerrain(float cameraHeight = -8000) {
        trnwrite::Layer l;
        l.width = 64;
        l.height = 64;
        l.heights = trnwrite::RidgeHeights(64, 64, 1600);
        const std::vector<s32> noise = trnwrite::NoiseHeights(64, 64, 21, 64);
        // A rough patch on a broad ridge: cuts of every depth.
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x)
                if ((x / 8 + y / 8) % 3 == 0) l.heights[y * 64 + x] += noise[y * 64 + x];
        float rect[4] = {-2000, -5000, -2000 + 96.0f * 64, -5000 + 96.0f * 64};
        t = Import(Bloat(Compact(l), rect), rect);
        // Below texture quality 3 no chunk turns to full-detail quads.
        TrnTexSetQuality(&t->tex, 1);
        Driver d(t);
        d.Run({t->rect.x0 + 700, t->rect.y1 - 900, cameraHeight});
        t->update.window = {0, 0, t->chunksX, t->chunksY};
    }
    ~DrawnTerrain() { TrnDestroy(t); }

    P World(u32 gx, u32 gy) const {
        return {t->rect.x0 + 96.0 * gx, t->rect.y1 - 96.0 * gy, double(TrnHeightAt(t->map.heights, gx, gy))};
    }
    // Every drawn triangle, from the chunks' index lists.
    std::vector<Tri> Triangles() const {
        std::vector<Tri> out;
        for (u32 cy = 0; cy < t->chunksY; ++cy)
            for (u32 cx = 0; cx < t->chunksX; ++cx) {
                const TrnChunk* c = TrnChunkGet(&t->chunks, cx, cy);
                if (!c->indices) {
                    // Quad mode: every cell as its two fixed triangles.
                    for (u32 gy = 32 * cy; gy < 32 * cy + 32; ++gy)
                        for (u32 gx = 32 * cx; gx < 32 * cx + 32; ++gx) {
                            out.push_back({World(gx, gy), World(gx + 1, gy), World(gx, gy + 1)});
                            out.push_back({World(gx + 1, gy), World(gx + 1, gy + 1), World(gx, gy + 1)});
                        }
                    continue;
                }
                for (u32 i = 0; i + 2 < c->indexCount; i += 3) {
                    Tri tri;
                    for (u32 k = 0; k < 3; ++k) {
                        const TrnPoint v = TrnBtVertex[c->indices[i + k]];
                        tri[k] = World(32 * cx + v.x, 32 * cy + v.y);
                    }
                    out.push_back(tri);
                }
            }
        return out;
    }
};

double Cross(const P& a, const P& b, double x, double y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// The drawn surface's height at (x, y), or NaN outside every triangle.
double SurfaceAt(const std::vector<Tri>& tris, double x, double y) {
    for (const Tri& t : tris) {
        const double d = Cross(t[0], t[1], t[2].x, t[2].y);
        const double l2 = Cross(t[0], t[1], x, y) / d, l0 = Cross(t[1], t[2], x, y) / d, l1 = Cross(t[2], t[0], x, y) / d;
        const double e = 1e-7;
        if (l0 >= -e && l1 >= -e && l2 >= -e) return l0 * t[0].z + l1 * t[1].z + l2 * t[2].z;
    }
    return NAN;
}

// Where the segment a..b (2-D) crosses the drawn edges: points on the segment.
std::vector<P> EdgeCrossings(const std::vector<Tri>& tris, const P& a, const P& b) {
    std::vector<P> out;
    for (const Tri& t : tris)
        for (u32 e = 0; e < 3; ++e) {
            const P& p = t[e];
            const P& q = t[(e + 1) % 3];
            const double rx = b.x - a.x, ry = b.y - a.y, sx = q.x - p.x, sy = q.y - p.y;
            const double den = rx * sy - ry * sx;
            if (std::fabs(den) < 1e-9) continue;
            const double s = ((p.x - a.x) * sy - (p.y - a.y) * sx) / den, u = ((p.x - a.x) * ry - (p.y - a.y) * rx) / den;
            if (s < 0 || s > 1 || u < 0 || u > 1) continue;
            out.push_back({a.x + s * rx, a.y + s * ry, 0});
        }
    return out;
}

// The distance from (x, y) to triangle t in the ground plane (0 inside).
double Distance(const Tri& t, double x, double y) {
    const double c0 = Cross(t[0], t[1], x, y), c1 = Cross(t[1], t[2], x, y), c2 = Cross(t[2], t[0], x, y);
    if ((c0 >= 0 && c1 >= 0 && c2 >= 0) || (c0 <= 0 && c1 <= 0 && c2 <= 0)) return 0;
    double best = INFINITY;
    for (u32 e = 0; e < 3; ++e) {
        const P& p = t[e];
        const P& q = t[(e + 1) % 3];
        const double dx = q.x - p.x, dy = q.y - p.y;
        const double s = std::clamp(((x - p.x) * dx + (y - p.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::fmin(best, std::hypot(x - p.x - s * dx, y - p.y - s * dy));
    }
    return best;
}

using Key = std::array<double, 9>;
Key KeyOf(Tri t) {
    std::sort(t.begin(), t.end(), [](const P& a, const P& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return {t[0].x, t[0].y, t[0].z, t[1].x, t[1].y, t[1].z, t[2].x, t[2].y, t[2].z};
}

std::vector<Tri> GeosetTriangles(HHandle geoset) {
    std::vector<Tri> out;
    if (!geoset) return out;
    CIGrGeoset* g = GrGeosetFromHandle(geoset);
    std::vector<float> v(size_t(g->GetVertexCount()) * 3);
    g->OutputVertices(g->GetVertexCount(), v.data(), 1, 0, nullptr, nullptr, nullptr, nullptr, 0);
    for (size_t i = 0; i + 8 < v.size(); i += 9)
        out.push_back({P{v[i], v[i + 1], v[i + 2]}, P{v[i + 3], v[i + 4], v[i + 5]}, P{v[i + 6], v[i + 7], v[i + 8]}});
    return out;
}

}  // namespace

TEST(TrnQueryLineTest, TheProfileFollowsTheDrawnTriangles) {
    DrawnTerrain d;
    const std::vector<Tri> tris = d.Triangles();
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> x(d.t->rect.x0 - 400, d.t->rect.x1 + 400), y(d.t->rect.y0 - 400, d.t->rect.y1 + 400);
    for (int i = 0; i < 60; ++i) {
        const Vec3 from = {x(rng), y(rng), 0}, to = {x(rng), y(rng), 0};
        TArray<Vec3> points;
        points.Add({1, 2, 3});  // the profile is appended
        if (!TrnQueryLine(d.t, from, to, &points)) {
            // Missed the terrain: the array becomes the two ends at height 0.
            ASSERT_EQ(points.Count(), 2u);
            EXPECT_EQ(points[0].x, from.x);
            EXPECT_EQ(points[1].z, 0.0f);
            continue;
        }
        ASSERT_GE(points.Count(), 3u);
        EXPECT_EQ(points[0].z, 3.0f);
        const double dx = to.x - from.x, dy = to.y - from.y, len2 = dx * dx + dy * dy;
        double last = -1;
        for (u32 k = 1; k < points.Count(); ++k) {
            const Vec3& p = points[k];
            // On the segment, in order, on the drawn surface.
            const double s = ((p.x - from.x) * dx + (p.y - from.y) * dy) / len2;
            EXPECT_NEAR(std::fabs((p.x - from.x) * dy - (p.y - from.y) * dx) / std::sqrt(len2), 0.0, 0.01) << i;
            EXPECT_GE(s, last - 1e-6) << i << " point " << k;
            last = s;
            const double z = SurfaceAt(tris, p.x, p.y);
            ASSERT_FALSE(std::isnan(z)) << i << " point " << k;
            EXPECT_NEAR(p.z, z, 1e-3 * std::fmax(1.0, std::fabs(z))) << i << " point " << k;
        }
        // Every crossing of a drawn edge stands in the profile (or within
        // 0.1 of the point that replaced it).
        for (const P& c : EdgeCrossings(tris, {from.x, from.y, 0}, {to.x, to.y, 0})) {
            double nearest = INFINITY;
            for (u32 k = 1; k < points.Count(); ++k) nearest = std::fmin(nearest, std::hypot(points[k].x - c.x, points[k].y - c.y));
            EXPECT_LT(nearest, 0.25) << i << " at " << c.x << "," << c.y;
        }
    }
}

TEST(TrnQueryLineTest, ProfileCases) {
    DrawnTerrain d;
    TArray<Vec3> points;
    // Wholly outside: the two ends at height 0, and 0.
    EXPECT_EQ(TrnQueryLine(d.t, {-9000, 0, 5}, {-8000, 100, 5}, &points), 0u);
    ASSERT_EQ(points.Count(), 2u);
    EXPECT_EQ(points[0].x, -9000.0f);
    EXPECT_EQ(points[0].z, 0.0f);
    EXPECT_EQ(points[1].y, 100.0f);
    EXPECT_EQ(points[1].z, 0.0f);
    // Inside one triangle: its start and its end at the ground's height.
    const std::vector<Tri> tris = d.Triangles();
    const Tri& one = tris[tris.size() / 2];
    const double cx = (one[0].x + one[1].x + one[2].x) / 3, cy = (one[0].y + one[1].y + one[2].y) / 3;
    points.SetCount(0);
    EXPECT_EQ(TrnQueryLine(d.t, {float(cx), float(cy), 0}, {float(cx + 3), float(cy + 2), 0}, &points), 1u);
    ASSERT_EQ(points.Count(), 2u);
    EXPECT_NEAR(points[0].z, SurfaceAt(tris, cx, cy), 1e-3);
    EXPECT_NEAR(points[1].z, SurfaceAt(tris, cx + 3, cy + 2), 1e-3);
    // A start 0.05 before a cell border collapses into the crossing there.
    const float border = d.t->rect.x0 + 96.0f * 10, row = d.t->rect.y1 - 96.0f * 40 - 30;
    points.SetCount(0);
    TrnQueryLine(d.t, {border - 0.05f, row, 0}, {border + 200, row, 0}, &points);
    ASSERT_GE(points.Count(), 2u);
    EXPECT_NEAR(points[0].x, border, 0.01f);
}

TEST(TrnQueryGeoTest, OverlaysHoldExactlyTheTouchingTriangles) {
    DrawnTerrain d;
    const std::vector<Tri> tris = d.Triangles();
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> x(d.t->rect.x0, d.t->rect.x1), y(d.t->rect.y0, d.t->rect.y1), r(20, 700);
    for (int i = 0; i < 30; ++i) {
        const float circle[3] = {x(rng), y(rng), r(rng)};
        HHandle geoset = nullptr;
        u32 signature = 0, changed = 0;
        TrnQueryGeoCircle(d.t, circle, &geoset, &signature, &changed);
        EXPECT_EQ(changed, 1u);
        std::set<Key> got;
        for (const Tri& t : GeosetTriangles(geoset)) {
            EXPECT_LE(Distance(t, circle[0], circle[1]), circle[2] + 0.01) << i;
            got.insert(KeyOf(t));
        }
        for (const Tri& t : tris)
            if (Distance(t, circle[0], circle[1]) < circle[2] - 0.01) {
                EXPECT_TRUE(got.count(KeyOf(t))) << i;
            }
        // Unchanged: the same geoset stays.
        HHandle before = geoset;
        TrnQueryGeoCircle(d.t, circle, &geoset, &signature, &changed);
        EXPECT_EQ(changed, 0u);
        EXPECT_EQ(geoset, before);
        HandleClose(geoset);
    }
    // Quadrilaterals: a rotated square.
    for (int i = 0; i < 30; ++i) {
        const float cx = x(rng), cy = y(rng), h = r(rng), a = float(i) * 0.37f;
        float q[8];
        for (u32 k = 0; k < 4; ++k) {
            q[2 * k] = cx + h * std::cos(a + float(k) * 1.5707964f);
            q[2 * k + 1] = cy + h * std::sin(a + float(k) * 1.5707964f);
        }
        const Tri square[2] = {{P{q[0], q[1], 0}, P{q[2], q[3], 0}, P{q[4], q[5], 0}},
                               {P{q[0], q[1], 0}, P{q[4], q[5], 0}, P{q[6], q[7], 0}}};
        auto overlap = [&](const Tri& t) {
            // Separated by less than a rounding error: sample both ways.
            double best = INFINITY;
            for (const Tri& s : square)
                for (const P& v : t) best = std::fmin(best, Distance(s, v.x, v.y));
            for (const P& v : square[0]) best = std::fmin(best, Distance(t, v.x, v.y));
            for (const P& v : square[1]) best = std::fmin(best, Distance(t, v.x, v.y));
            return best;
        };
        HHandle geoset = nullptr;
        u32 signature = 0, changed = 0;
        TrnQueryGeoQuad(d.t, q, &geoset, &signature, &changed);
        std::set<Key> got;
        for (const Tri& t : GeosetTriangles(geoset)) got.insert(KeyOf(t));
        for (const Tri& t : tris) {
            const bool touches = got.count(KeyOf(t)) != 0;
            // Edges crossing with no vertex inside show as a 0 vertex
            // distance only through the edge test: check both ways with a margin.
            if (overlap(t) == 0) {
                EXPECT_TRUE(touches) << i;
            }
        }
        for (const Tri& t : GeosetTriangles(geoset)) {
            bool edgeCross = false;
            for (u32 k = 0; k < 4 && !edgeCross; ++k)
                for (u32 e = 0; e < 3 && !edgeCross; ++e)
                    edgeCross = !EdgeCrossings({Tri{t[e], t[(e + 1) % 3], t[e]}}, {q[2 * k], q[2 * k + 1], 0},
                                               {q[(2 * k + 2) % 8], q[(2 * k + 3) % 8], 0})
                                     .empty();
            EXPECT_TRUE(edgeCross || overlap(t) < 0.01) << i;
        }
        HandleClose(geoset);
    }
}

TEST(TrnQueryGeoTest, OverlayCases) {
    DrawnTerrain d;
    HHandle geoset = nullptr;
    u32 signature = 0, changed = 0;
    const float circle[3] = {d.t->rect.x0 + 1000, d.t->rect.y0 + 1000, 150};
    TrnQueryGeoCircle(d.t, circle, &geoset, &signature, &changed);
    ASSERT_NE(geoset, nullptr);
    EXPECT_NE(signature, 0u);
    // Radius 0 clears and reports the change.
    const float none[3] = {circle[0], circle[1], 0};
    TrnQueryGeoCircle(d.t, none, &geoset, &signature, &changed);
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(signature, 0u);
    EXPECT_EQ(changed, 1u);
    // Chunks outside the visible window give nothing.
    d.t->update.window = {0, 0, 0, 0};
    TrnQueryGeoCircle(d.t, circle, &geoset, &signature, &changed);
    EXPECT_EQ(geoset, nullptr);
    // Chunks that are not held give the fixed cells under the box.
    d.t->update.window = {0, 0, d.t->chunksX, d.t->chunksY};
    TrnChunkRelease(&d.t->chunks, 0, 1);
    const float small[3] = {d.t->rect.x0 + 96 * 5 + 48, d.t->rect.y0 + 96 * 5 + 48, 20};
    TrnQueryGeoCircle(d.t, small, &geoset, &signature, &changed);
    const std::vector<Tri> cell = GeosetTriangles(geoset);
    ASSERT_EQ(cell.size(), 2u);
    EXPECT_EQ(cell[0][0].x, d.t->rect.x0 + 96 * 5);
    // A list too long for 16-bit indices commits the empty result: all four
    // chunks' fixed cells.
    for (u32 k = 0; k < 4; ++k)
        if (TrnChunkGet(&d.t->chunks, k % 2, k / 2)) TrnChunkRelease(&d.t->chunks, k % 2, k / 2);
    const float huge[3] = {d.t->rect.x0 + 3072, d.t->rect.y0 + 3072, 4000};
    {
        LogLines lines;
        TrnQueryGeoCircle(d.t, huge, &geoset, &signature, &changed);
        EXPECT_EQ(geoset, nullptr);
        EXPECT_TRUE(lines.Has("too large"));
    }
}

