// The terrain flood and its outline, and the gathering of the builder's input.

#include "PathBuildKit.h"

#include "base/rtl/ByteLe.h"
#include "engine/map/PropsApi.h"
#include "net/LogCapture.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#pragma GCC diagnostic pop
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;

using namespace pathbuild;

namespace {

constexpr float kCell = 96.0f;

struct Grid {
    u32 nx, ny;
    std::vector<float> h;
    float x0 = 0, y0 = 0;
    Grid(u32 w, u32 hgt, float fill = -100) : nx(w), ny(hgt), h(size_t(w) * hgt, fill) { y0 = kCell * float(hgt); }
    float& at(u32 c, u32 r) { return h[size_t(r) * nx + c]; }
    // The world position of sample (c, r).
    float X(u32 c) const { return x0 + kCell * float(c); }
    float Y(u32 r) const { return y0 - kCell * float(r); }
};

std::vector<PathBuildSegment> Flood(const Grid& g, const std::vector<float>& seeds, u32 version = 1,
                                    const std::vector<float>& cuts = {}, bool* ok = nullptr) {
    PathFloodInput in;
    in.version = version;
    in.nx = g.nx;
    in.ny = g.ny;
    in.heights = g.h.data();
    in.x0 = g.x0;
    in.y0 = g.y0;
    in.seeds = seeds.data();
    in.seedCount = u32(seeds.size() / 2);
    in.cuts = cuts.data();
    in.cutCount = u32(cuts.size() / 2);
    std::vector<PathBuildSegment> out;
    bool r = PathFloodOutline(in, &out);
    if (ok) *ok = r;
    return out;
}

// The trapezoids of the built map 0, sorted, for comparing decompositions.
std::vector<std::array<float, 6>> Trapezoids(const Built& b) {
    std::vector<std::array<float, 6>> out;
    if (!b.path || b.path->set.maps.empty()) return out;
    const PathMap& m = b.path->set.maps[0];
    for (u32 i = 0; i < m.trapezoidCount; ++i) {
        const PathTrapezoid& t = m.trapezoids[i];
        out.push_back({t.yHigh, t.yLow, t.xLeftHigh, t.xRightHigh, t.xLeftLow, t.xRightLow});
    }
    std::sort(out.begin(), out.end());
    return out;
}

double Area(const Built& b) {
    double a = 0;
    if (b.path && !b.path->set.maps.empty())
        for (u32 i = 0; i < b.path->set.maps[0].trapezoidCount; ++i)
            a += TrapezoidArea(b.path->set.maps[0].trapezoids[i]);
    return a;
}

std::vector<PathSeed> Seeds(const std::vector<float>& xy) {
    std::vector<PathSeed> s;
    for (size_t i = 0; i + 1 < xy.size(); i += 2) s.push_back({xy[i], xy[i + 1], 0});
    return s;
}

TEST(PathFlood, SeedsInBlockedGroundAndTwiceInOneArea) {
    // Under water with dry ground to the east: a seed in the water next to
    // it still floods into it; a lone wet cell alone gives no outline.
    Grid wet(16, 12, 45);  // just under the water line: blocked, but flat
    for (u32 r = 0; r < wet.ny; ++r)
        for (u32 c = 8; c < wet.nx; ++c) wet.at(c, r) = 35;
    const float wx = wet.X(7) - 48, wy = wet.Y(5) - 48, farX = wet.X(2) + 48;
    bool ok = false;
    auto shore = Flood(wet, {wx, wy}, 1, {}, &ok);
    ASSERT_TRUE(ok);
    // The dry ground's outline is there (the simplified outline may leave
    // the seed's own wet cell out).
    EXPECT_GE(shore.size(), 4u);
    double maxX = 0;
    for (const PathBuildSegment& sg : shore) maxX = std::max(maxX, sg.px);
    EXPECT_GE(maxX, wet.X(15));
    EXPECT_TRUE(Flood(wet, {farX, wy}, 1, {}, &ok).empty());
    EXPECT_TRUE(ok);
    // Dry ground: a second seed in the same area traces every loop again.
    Grid dry(16, 16);
    auto single = Flood(dry, {700, 700});
    auto twice = Flood(dry, {700, 700, 900, 900});
    EXPECT_EQ(twice.size(), 2 * single.size());
    Built a = Build(single, Seeds({700, 700})), b = Build(twice, Seeds({700, 700, 900, 900}));
    ASSERT_TRUE(a.path && b.path);
    EXPECT_EQ(Trapezoids(a), Trapezoids(b));
    // The same inputs give the same order.
    auto again = Flood(dry, {700, 700, 900, 900});
    ASSERT_EQ(again.size(), twice.size());
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].px, twice[i].px);
        EXPECT_EQ(again[i].qy, twice[i].qy);
    }
}

TEST(PathFlood, SlopesByTheParameterVersion) {
    // Columns 6.. rise as a smooth ramp of 33 degrees: steeper than the
    // walkable limit of version 1, not blocked.
    Grid g(16, 12);
    const float rise = kCell * std::tan(33.0f * float(M_PI) / 180.0f);
    for (u32 r = 0; r < g.ny; ++r)
        for (u32 c = 6; c < g.nx; ++c) g.at(c, r) = -100 - rise * float(c - 6);
    const float rampX = g.X(11), flatX = g.X(2), y = g.Y(6);
    // From the flat part the ramp is a step; from the ramp itself it floods.
    Built fromFlat = Build(Flood(g, {flatX, y}), Seeds({flatX, y}));
    Built fromRamp = Build(Flood(g, {rampX, y}), Seeds({rampX, y}));
    ASSERT_TRUE(fromFlat.path && fromRamp.path);
    EXPECT_EQ(FindTrapezoid(fromFlat.path.get(), rampX, y, 0), nullptr);
    EXPECT_NE(FindTrapezoid(fromFlat.path.get(), flatX, y, 0), nullptr);
    EXPECT_NE(FindTrapezoid(fromRamp.path.get(), rampX + 96, y, 0), nullptr);
    // 38 degrees everywhere: blocked under version 1, walkable under 3.
    Grid steep(12, 12);
    const float rise38 = kCell * std::tan(38.0f * float(M_PI) / 180.0f);
    for (u32 r = 0; r < steep.ny; ++r)
        for (u32 c = 0; c < steep.nx; ++c) steep.at(c, r) = -rise38 * float(c);
    const float sx = steep.X(6) + 10, sy = steep.Y(6) - 10;
    EXPECT_TRUE(Flood(steep, {sx, sy}, 1).empty());  // the seed's cell alone: no outline
    Built v3 = Build(Flood(steep, {sx, sy}, 3), Seeds({sx, sy}));
    ASSERT_TRUE(v3.path);
    EXPECT_GT(Area(v3), 50.0 * kCell * kCell);
}

TEST(PathFlood, SimplifiedLoopsOnlyShrinkTheWalkableGround) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> wet(0, 3);
    for (int round = 0; round < 10; ++round) {
        Grid g(20, 20);
        for (u32 r = 0; r < g.ny; ++r)
            for (u32 c = 0; c < g.nx; ++c)
                if (wet(rng) == 0) g.at(c, r) = 100;
        for (u32 r = 9; r <= 11; ++r)
            for (u32 c = 9; c <= 11; ++c) g.at(c, r) = -100;
        const float sx = g.X(10) + 20, sy = g.Y(10) - 20;
        bool ok = false;
        auto segs = Flood(g, {sx, sy}, 1, {}, &ok);
        ASSERT_TRUE(ok);
        // The loops, walkable on their right: clockwise outers, the rest holes.
        const auto& points = PathFloodLastLoops();
        std::vector<BPolygon> outers, holes;
        BPolygon cur;
        for (const PathFloodPoint& p : points) {
            if (p.flags & 0x40) {
                double area = bg::area(cur);  // Boost's rings are clockwise: positive for an outer loop
                bg::correct(cur);
                (area > 0 ? outers : holes).push_back(cur);
                cur = BPolygon();
                continue;
            }
            bg::append(cur.outer(), BPoint(p.x, p.y));
        }
        ASSERT_FALSE(outers.empty());
        // Points of the simplified walkable ground lie in triangles that are not blocked.
        auto dryTriangle = [&](double x, double y) {
            double fx = (x - g.x0) / kCell, fy = (g.y0 - y) / kCell;
            int c = int(std::floor(fx)), r = int(std::floor(fy));
            // The last column and row of cells repeat the ones before them.
            if (c == int(g.nx) - 1) c = int(g.nx) - 2, fx -= 1;
            if (r == int(g.ny) - 1) r = int(g.ny) - 2, fy -= 1;
            if (c < 0 || r < 0 || c + 1 >= int(g.nx) || r + 1 >= int(g.ny)) return false;
            bool lower = (fx - c) + (fy - r) > 1;
            float corners[3] = {lower ? g.at(c + 1, r) : g.at(c, r), lower ? g.at(c + 1, r + 1) : g.at(c + 1, r),
                                g.at(c, r + 1)};
            return !(corners[0] > 40 && corners[1] > 40 && corners[2] > 40);
        };
        std::uniform_real_distribution<double> at(0, 20 * kCell);
        for (int q = 0; q < 2000; ++q) {
            double x = at(rng), y = at(rng);
            bool in = false;
            for (const BPolygon& o : outers) in = in || bg::within(BPoint(x, y), o);
            for (const BPolygon& h : holes) in = in && !bg::within(BPoint(x, y), h);
            if (in) {
                EXPECT_TRUE(dryTriangle(x, y)) << "round " << round << " at " << x << ", " << y;
            }
        }
        // And the outline builds.
        Built b = Build(segs, Seeds({sx, sy}));
        EXPECT_TRUE(b.ok) << "round " << round;
    }
}

TEST(PathFlood, CutsKeepChordsOffTheirCellsAndOddCountsFail) {
    kvtest::LogCapture log;
    Grid g(20, 20);
    // A diagonal shore: wet below the diagonal.
    for (u32 r = 0; r < g.ny; ++r)
        for (u32 c = 0; c < g.nx; ++c)
            if (c + 4 < r) g.at(c, r) = 100;
    const float sx = g.X(15), sy = g.Y(3);
    // A cut crossing the shore.
    const std::vector<float> cut = {g.X(5), g.Y(5), g.X(3), g.Y(12)};
    auto segs = Flood(g, {sx, sy}, 1, cut);
    ASSERT_FALSE(segs.empty());
    // The cells the cut line touches (a square meets the segment).
    const float left = g.x0 - kCell, top = g.y0 + kCell;
    auto touches = [&](int c, int r) {
        double x0 = left + kCell * c, x1 = x0 + kCell, y1 = top - kCell * r, y0 = y1 - kCell;
        double t0 = 0, t1 = 1, dx = cut[2] - cut[0], dy = cut[3] - cut[1];
        const double p[4] = {-dx, dx, -dy, dy}, q[4] = {cut[0] - x0, x1 - cut[0], cut[1] - y0, y1 - cut[1]};
        for (int k = 0; k < 4; ++k) {
            if (p[k] == 0) {
                if (q[k] < 0) return false;
                continue;
            }
            double t = q[k] / p[k];
            if (p[k] < 0) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
        }
        return t0 <= t1;
    };
    // No segment runs through the inside of such a cell.
    for (const PathBuildSegment& sg : segs)
        for (int k = 1; k < 16; ++k) {
            double x = sg.px + sg.dx * k / 16.0, y = sg.py + sg.dy * k / 16.0;
            double fx = (x - left) / kCell, fy = (top - y) / kCell;
            int c = int(std::floor(fx)), r = int(std::floor(fy));
            double ix = fx - c, iy = fy - r;
            if (ix < 0.02 || ix > 0.98 || iy < 0.02 || iy > 0.98) continue;  // on a cell's border
            EXPECT_FALSE(touches(c, r)) << "a segment crosses cut cell " << c << ", " << r;
        }
    bool ok = true;
    Flood(g, {sx, sy}, 1, {1, 2, 3, 4, 5, 6}, &ok);  // three points: an odd count
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.Count("odd number of cut points"), 1u);
}

TEST(PathFlood, LoopsOfThreeDistinctPointsOrFewerGiveNoSegments) {
    // Dry anti-diagonal bands of n cells in wet ground: n = 3 simplifies to a
    // triangle, n = 2 and n = 4 to loops of four and five points.
    struct Case {
        u32 n;
        size_t segments;
    };
    for (const Case& k : {Case{2, 4}, Case{3, 0}, Case{4, 5}}) {
        Grid g(20, 20, 45);
        for (u32 r = 0; r < k.n; ++r)
            for (u32 c = 0; c < k.n; ++c)
                if (c + r == k.n - 1 || c + r == k.n) g.at(5 + c, 5 + r) = 35;
        const u32 last = 5 + k.n - 1;  // the band's second cell of its last row
        bool ok = false;
        auto segs = Flood(g, {g.X(6) + 10, g.Y(last) - 10}, 1, {}, &ok);
        EXPECT_TRUE(ok) << k.n;
        EXPECT_EQ(segs.size(), k.segments) << k.n;
    }
}

// ---------------------------------------------------------------------------
// Gathering

TEST(PathGather, SeedsDegenerateSegmentsAndMapRuns) {
    kvtest::LogCapture log;
    Grid g(8, 8);
    PathGatherSources src;
    src.nx = g.nx;
    src.ny = g.ny;
    src.heights = g.h.data();
    src.rect[0] = 0;
    src.rect[3] = g.y0;
    const float seeds[6] = {300.6f, 300.0f, -7.6f, 6.0f, 7.6f, 300.0f};
    src.seeds = seeds;
    src.seedCount = 3;
    PathBuildInput in;
    ASSERT_TRUE(PathDataGather(src, &in));
    ASSERT_EQ(in.seeds.size(), 3u);
    EXPECT_EQ(in.seeds[0].x, 300.0);
    EXPECT_EQ(in.seeds[1].x, -8.0);
    EXPECT_EQ(in.seeds[1].y, 4.0);
    EXPECT_EQ(in.seeds[2].x, 8.0);
    // Seeds outside the range fail with one line.
    const float far[2] = {200000, 0};
    src.seeds = far;
    src.seedCount = 1;
    PathBuildInput bad;
    EXPECT_FALSE(PathDataGather(src, &bad));
    EXPECT_EQ(log.Count("outside the map's range"), 1u);
    // Outline points: a zero-length segment is dropped with its line; a
    // link edge gets its descriptor with the side bits.
    std::vector<PathOutlinePoint> pts = {
        {10, 10, 0, 0, 0, 0, 0},  {10, 10, 0, 0, 0, 0, 0},          {20, 10, 0, 0, 0x0C, 5, 1},
        {20, 30, 0, 0, 0x02, 0, 0}, {1, 1, 0, 1, 0x01, 0, 0}, {50, 50, 0, 1, 0, 0, 0},
        {60, 50, 0, 1, 0x02, 0, 0}};
    PathBuildInput added;
    PathDataAddPoints(pts.data(), u32(pts.size()), &added);
    EXPECT_EQ(log.Count("Degenerate pathing segment at (10, 10)"), 1u);
    ASSERT_EQ(added.segments.size(), 3u);
    ASSERT_EQ(added.links.size(), 1u);
    EXPECT_EQ(added.links[0].id, 5u);
    EXPECT_EQ(added.links[0].peer, 1u);
    EXPECT_EQ(added.links[0].sides, 2u);  // bit 3 on a reversed pair gives 2
    EXPECT_EQ(added.segments[1].link, 0u);
    ASSERT_EQ(added.seeds.size(), 1u);
    EXPECT_EQ(added.seeds[0].map, 1u);
}

TEST(PathGather, MapsRunInOrderAndProgressIsMapZerosAlone) {
    kvtest::LogCapture log;
    std::vector<PathBuildSegment> segs;
    AddRing({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, &segs, 0);
    AddRing({{200, 0}, {300, 0}, {300, 100}, {200, 100}}, &segs, 1);
    std::vector<PathSeed> seeds = {{50, 50, 0}, {250, 50, 1}, {999, 999, 5}};  // map 5 has no segments
    std::vector<float> values;
    MsProgress p;
    MsProgressInit(&p, [](int, uintptr_t user, float v) { reinterpret_cast<std::vector<float>*>(user)->push_back(v); },
                   uintptr_t(&values));
    TArray<u8> out(256);
    EXPECT_TRUE(PathDataBuildMaps(MAP_FORM_BLOATED, 2, segs.data(), u32(segs.size()), nullptr, 0, seeds.data(),
                                  u32(seeds.size()), &p, &out));
    EXPECT_EQ(LeGet32(out.Ptr()), 2u);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 1.0f);  // map 0 took the whole span
    // Fewer maps than pathable props.
    out.SetCount(0);
    EXPECT_FALSE(PathDataBuildMaps(MAP_FORM_BLOATED, 3, segs.data(), u32(segs.size()), nullptr, 0, seeds.data(),
                                   u32(seeds.size()), nullptr, &out));
    EXPECT_EQ(log.Count("This map has 3 pathable props but only 2 pathing maps were built."), 1u);
    // A gap in the map indices ends the loop with the count built.
    for (PathBuildSegment& s : segs)
        if (s.map == 1) s.map = 2;
    out.SetCount(0);
    EXPECT_FALSE(PathDataBuildMaps(MAP_FORM_BLOATED, 0, segs.data(), u32(segs.size()), nullptr, 0, seeds.data(),
                                   u32(seeds.size()), nullptr, &out));
    EXPECT_EQ(LeGet32(out.Ptr()), 1u);
    EXPECT_EQ(log.Count("Failed to build path map for map index 1"), 1u);
}

}  // namespace
