// Checks of the route search and the walk written apart from them, on random
// floors of rectangles with holes: every segment lies in the walkable union,
// routes stay near the exact geodesic (visibility graph and Dijkstra), a
// route exists exactly when a grid flood connects the two points, and a
// sliding walk spends its distance along the path it draws.

#include "engine/map/PathApi.h"
#include "mapwrite/PathWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <queue>
#include <random>

namespace {

using mapw::Rect;

// The same floor held two ways: the rectangles go to the map builder and the segment checks, the
// holes to the grid flood and the geodesic. They must describe one shape, or the tests compare
// different floors.
struct Floor {
    std::vector<Rect> rects;  // the walkable union
    std::vector<Rect> holes;
    float size;
};

// A floor of side `size` minus random holes on an 8-unit lattice.
Floor MakeFloor(std::mt19937& rng, float size, u32 holes) {
    Floor f;
    f.size = size;
    // With size 256 there are 32 lattice cells. A hole starts at cell 1 to 29 and is clipped to
    // end by cell 31, so it is at least 2 cells wide and an 8-unit rim stays walkable on all four
    // sides. Holes may overlap and close off pockets, which is where unreachable pairs come from.
    const int cells = int(size / 8);
    std::uniform_int_distribution<int> at(1, cells - 3), len(2, 12);
    for (u32 i = 0; i < holes; ++i) {
        int x = at(rng), y = at(rng);
        int w = std::min(len(rng), cells - 1 - x), h = std::min(len(rng), cells - 1 - y);
        f.holes.push_back({float(8 * x), float(8 * y), float(8 * (x + w)), float(8 * (y + h))});
    }
    f.rects = mapw::FloorRects(size, f.holes);
    return f;
}

using mapw::SegmentInRects;

double Geodesic(const Floor& f, float sx, float sy, float gx, float gy) {
    return mapw::GeodesicAmong(f.size, f.holes, sx, sy, gx, gy);
}

// 4-unit cells; free when their centre is in no hole's interior.
struct Flood {
    int n;
    // Row-major, n by n: -1 for a cell inside a hole, otherwise the number of its connected
    // region, counted from 0.
    std::vector<int> region;
};

// Labels regions by breadth-first search. Hole edges are multiples of 8, so a 4-unit cell is
// wholly free or wholly blocked and its centre never lies on an edge. A positive wallX forbids
// sideways steps over that line: for 128, the step between columns 31 and 32, since 4 * 31 + 4 =
// 128. Steps along a column stay allowed.
Flood FloodOf(const Floor& f, float wallX = -1) {
    Flood fl;
    fl.n = int(f.size / 4);
    fl.region.assign(fl.n * fl.n, -1);
    auto freeCell = [&](int i, int j) {
        float x = 4.0f * i + 2, y = 4.0f * j + 2;
        for (const Rect& h : f.holes)
            if (x > h.x0 && x < h.x1 && y > h.y0 && y < h.y1) return false;
        return true;
    };
    int next = 0;
    for (int s = 0; s < fl.n * fl.n; ++s) {
        if (fl.region[s] >= 0 || !freeCell(s % fl.n, s / fl.n)) continue;
        std::queue<int> q;
        q.push(s);
        // Marked when queued, not when taken out, so a cell enters the queue only once.
        fl.region[s] = next;
        while (!q.empty()) {
            int c = q.front();
            q.pop();
            int i = c % fl.n, j = c / fl.n;
            // No diagonal steps: areas that touch only at a corner count as separate, and the
            // tests hold the route search to the same rule.
            const int di[4] = {1, -1, 0, 0}, dj[4] = {0, 0, 1, -1};
            for (int k = 0; k < 4; ++k) {
                int a = i + di[k], b = j + dj[k];
                if (a < 0 || b < 0 || a >= fl.n || b >= fl.n) continue;
                // A closed wall between the cells at wallX.
                if (wallX > 0 && (4.0f * std::min(i, a) + 4 == wallX) && a != i) continue;
                int t = b * fl.n + a;
                if (fl.region[t] >= 0 || !freeCell(a, b)) continue;
                fl.region[t] = next;
                q.push(t);
            }
        }
        ++next;
    }
    return fl;
}

struct Destroy {
    void operator()(PathContext* c) const { PathDestroy(c); }
};

// Writes the rectangles out as map bytes and imports those, so the searches run on an imported
// context. The result is null when the generator refuses the set, and callers then draw another
// floor.
std::unique_ptr<PathContext, Destroy> Build(const std::vector<std::vector<Rect>>& maps,
                                            const std::vector<u16>& closed = {}) {
    auto s = mapw::PathFromRects(maps, closed);
    if (!s) return nullptr;
    mapw::Bytes b = mapw::PathBloated(*s);
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    const u32 id[4] = {};
    return std::unique_ptr<PathContext, Destroy>(PathImport(id, u32(b.size()), b.data(), &p));
}

struct Pair {
    float sx, sy, gx, gy;
};

// Draws cells until one is free, which the open rim guarantees will happen. Points are cell
// centres: with n = 64, cell 130 is column 2, row 2, so (10, 10). The two may lie in different
// regions or be the same cell.
Pair RandomPair(std::mt19937& rng, const Flood& fl) {
    std::uniform_int_distribution<int> cell(0, fl.n * fl.n - 1);
    int a, b;
    do a = cell(rng);
    while (fl.region[a] < 0);
    do b = cell(rng);
    while (fl.region[b] < 0);
    return {4.0f * (a % fl.n) + 2, 4.0f * (a / fl.n) + 2, 4.0f * (b % fl.n) + 2, 4.0f * (b / fl.n) + 2};
}

TEST(PathOracle, RoutesAreValidNearTheGeodesicAndExistExactlyWhenTheFloodConnects) {
    std::vector<double> ratios;
    u32 reachable = 0, unreachable = 0, floors = 0;
    std::mt19937 rng(86);
    while (floors < 6) {
        Floor f = MakeFloor(rng, 256, 10);
        auto c = Build({f.rects});
        if (!c) continue;  // the generator refused the set: another one
        ++floors;
        Flood fl = FloodOf(f);
        for (int k = 0; k < 60; ++k) {
            Pair p = RandomPair(rng, fl);
            PathPoint out[64];
            u32 n = 0;
            // The limit of 1e9 is far beyond any route on a 256-unit floor, so only the walls
            // decide whether the goal is reached.
            PathFindRoute(c.get(), {p.sx, p.sy, 0, nullptr}, {p.gx, p.gy, 0, nullptr}, 1e9f, 64, &n, out);
            ASSERT_GT(n, 0u);
            // Exact comparison is intended: an arriving route must end on the goal's own
            // coordinates, while one that cannot arrive still has to return at least one point.
            bool arrived = out[n - 1].x == p.gx && out[n - 1].y == p.gy;
            int ra = fl.region[int(p.sy / 4) * fl.n + int(p.sx / 4)];
            int rb = fl.region[int(p.gy / 4) * fl.n + int(p.gx / 4)];
            ASSERT_EQ(arrived, ra == rb) << p.sx << "," << p.sy << " -> " << p.gx << "," << p.gy;
            // Measuring starts at the start point itself, so the stretch to the first returned
            // point is checked too. Routes that fall short of the goal also have their segments
            // checked.
            float px = p.sx, py = p.sy;
            double length = 0;
            for (u32 i = 0; i < n; ++i) {
                ASSERT_TRUE(SegmentInRects(f.rects, px, py, out[i].x, out[i].y))
                    << "segment " << i << " of " << p.sx << "," << p.sy << " -> " << p.gx << "," << p.gy;
                length += std::hypot(double(out[i].x - px), double(out[i].y - py));
                px = out[i].x;
                py = out[i].y;
            }
            if (!arrived) {
                ++unreachable;
                continue;
            }
            ++reachable;
            double geo = Geodesic(f, p.sx, p.sy, p.gx, p.gy);
            // No path inside the floor can be shorter than the geodesic, so a smaller length means
            // a wrong route or a wrong reference. The 1e-3 absorbs rounding.
            ASSERT_GE(length, geo - 1e-3);
            // Start and goal can be the same cell, which would divide by zero.
            if (geo > 0) ratios.push_back(length / geo);
            EXPECT_LE(length, 1.25 * geo + 1e-3) << p.sx << "," << p.sy << " -> " << p.gx << "," << p.gy;
        }
    }
    std::sort(ratios.begin(), ratios.end());
    ASSERT_FALSE(ratios.empty());
    std::printf("route/geodesic over %zu routes (%u unreachable): min %.4f median %.4f p95 %.4f max %.4f\n",
                ratios.size(), unreachable, ratios.front(), ratios[ratios.size() / 2],
                ratios[ratios.size() * 95 / 100], ratios.back());
    // Keeps the test from passing on hardly any arriving routes; 360 pairs are drawn.
    EXPECT_GT(reachable, 100u);
}

TEST(PathOracle, AClosedLinkSplitsTheRegionsItJoins) {
    std::mt19937 rng(7);
    for (int tries = 0; tries < 50; ++tries) {
        Floor f = MakeFloor(rng, 256, 6);
        std::vector<Rect> left, right;
        for (const Rect& r : f.rects) {
            // Cuts the floor at x = 128 into maps 0 and 1. A rectangle from 96 to 160 becomes 96
            // to 128 in the left map and 128 to 160 in the right, so the halves meet exactly on
            // the border.
            if (r.x1 <= 128) left.push_back(r);
            else if (r.x0 >= 128) right.push_back(r);
            else left.push_back({r.x0, r.y0, 128, r.y1}), right.push_back({128, r.y0, r.x1, r.y1});
        }
        auto open = Build({left, right});
        auto closed = Build({left, right}, {0});
        if (!open || !closed) continue;
        // The split flood walls off the whole line x = 128, so closing link 0 is expected to shut
        // all contact between the two maps.
        Flood whole = FloodOf(f), split = FloodOf(f, 128);
        for (int k = 0; k < 80; ++k) {
            // Drawing from the unsplit flood serves both cases, because the wall changes region
            // numbers but not which cells are free.
            Pair p = RandomPair(rng, whole);
            PathPoint s{p.sx, p.sy, p.sx >= 128 ? 1u : 0u, nullptr}, g{p.gx, p.gy, p.gx >= 128 ? 1u : 0u, nullptr};
            for (int which = 0; which < 2; ++which) {
                const Flood& fl = which ? split : whole;
                PathContext* c = which ? closed.get() : open.get();
                PathPoint out[64];
                u32 n = 0;
                PathFindRoute(c, s, g, 1e9f, 64, &n, out);
                // An empty route counts as not arrived, and the check on n keeps out[n - 1] from
                // reading before the array. The last point must also carry the goal's map.
                bool arrived = n && out[n - 1].x == p.gx && out[n - 1].y == p.gy && out[n - 1].map == g.map;
                bool connected = fl.region[int(p.sy / 4) * fl.n + int(p.sx / 4)] ==
                                 fl.region[int(p.gy / 4) * fl.n + int(p.gx / 4)];
                ASSERT_EQ(arrived, connected) << which << ": " << p.sx << "," << p.sy << " -> " << p.gx << "," << p.gy;
            }
        }
        // One accepted floor is enough; the failure below is reached only when all 50 tries were
        // refused.
        return;
    }
    FAIL() << "no floor was accepted";
}

// Every bit of the routes on a fixed set of floors, start and goal points
// anywhere (in holes and outside the floor too), with and without a cost
// limit, across a link and against a closed one: a faster search must give
// exactly these points, maps and trapezoids.
TEST(PathOracle, RoutesOnFixedFloorsKeepEveryBit) {
    u64 digest = 0xCBF29CE484222325ull;
    // FNV-1a over the four bytes, lowest first by shifting, so the host's byte order does not
    // matter.
    auto mix = [&](u32 v) {
        for (int i = 0; i < 4; ++i) {
            digest ^= (v >> (8 * i)) & 0xFF;
            digest *= 0x100000001B3ull;
        }
    };
    u32 routes = 0, arrived = 0, points = 0;
    auto route = [&](PathContext* c, const PathPoint& s, const PathPoint& g, float limit) {
        PathPoint out[64];
        u32 n = 0;
        PathFindRoute(c, s, g, limit, 64, &n, out);
        // The count goes in first, so an empty route still changes the digest.
        mix(n);
        for (u32 i = 0; i < n; ++i) {
            // The raw bits are mixed, so even 0.0 and -0.0 count as different results.
            mix(std::bit_cast<u32>(out[i].x));
            mix(std::bit_cast<u32>(out[i].y));
            mix(out[i].map);
            // The id stands in for the pointer, whose address can change from run to run.
            mix(out[i].trapezoid ? out[i].trapezoid->id : 0xFFFFFFFFu);
        }
        ++routes;
        points += n;
        if (n && out[n - 1].x == g.x && out[n - 1].y == g.y) ++arrived;
    };
    // One generator feeds both parts of the test. Adding, removing or reordering a draw changes
    // the floors and pairs after it, and with them the digest.
    std::mt19937 rng(166);
    u32 floors = 0;
    while (floors < 4) {
        // Only accepted floors are counted, so a refused one is retried at the same size.
        const float size = floors < 2 ? 256 : 512;
        Floor f = MakeFloor(rng, size, floors < 2 ? 12 : 40);
        auto c = Build({f.rects});
        if (!c) continue;
        ++floors;
        Flood fl = FloodOf(f);
        std::uniform_real_distribution<float> anywhere(-8, size + 8);
        for (int k = 0; k < 150; ++k) {
            Pair p = RandomPair(rng, fl);
            route(c.get(), {p.sx, p.sy, 0, nullptr}, {p.gx, p.gy, 0, nullptr}, 1e9f);
            route(c.get(), {p.sx, p.sy, 0, nullptr}, {p.gx, p.gy, 0, nullptr}, 150);
            // The goal may fall in a hole or up to 8 units outside the floor. Braced initialisers
            // are evaluated left to right, so x is drawn before y.
            route(c.get(), {p.sx, p.sy, 0, nullptr}, {anywhere(rng), anywhere(rng), 0, nullptr}, 1e9f);
        }
    }
    for (int tries = 0; tries < 50; ++tries) {
        Floor f = MakeFloor(rng, 256, 8);
        std::vector<Rect> left, right;
        for (const Rect& r : f.rects) {
            if (r.x1 <= 128) left.push_back(r);
            else if (r.x0 >= 128) right.push_back(r);
            else left.push_back({r.x0, r.y0, 128, r.y1}), right.push_back({128, r.y0, r.x1, r.y1});
        }
        auto open = Build({left, right});
        auto closed = Build({left, right}, {0});
        if (!open || !closed) continue;
        Flood fl = FloodOf(f);
        for (int k = 0; k < 150; ++k) {
            Pair p = RandomPair(rng, fl);
            PathPoint s{p.sx, p.sy, p.sx >= 128 ? 1u : 0u, nullptr}, g{p.gx, p.gy, p.gx >= 128 ? 1u : 0u, nullptr};
            route(open.get(), s, g, 1e9f);
            route(closed.get(), s, g, 1e9f);
        }
        break;
    }
    std::printf("%u routes, %u arrived, %u points, digest %016llx\n", routes, arrived, points,
                (unsigned long long)digest);
    // 4 floors * 150 pairs * 3 routes = 1800, plus 150 pairs * 2 contexts = 300. The total falls
    // short if no split floor was accepted.
    EXPECT_EQ(routes, 2100u);
    // The value also depends on the standard library, which is free to choose how its
    // distributions turn generator output into numbers.
    EXPECT_EQ(digest, 0xd0a013391aab9810ull);
}

TEST(PathOracle, SlidingWalksSpendTheirDistanceInsideTheUnion) {
    std::mt19937 rng(3);
    u32 full = 0, total = 0, floors = 0;
    while (floors < 4) {
        Floor f = MakeFloor(rng, 256, 10);
        auto c = Build({f.rects});
        if (!c) continue;
        ++floors;
        Flood fl = FloodOf(f);
        std::uniform_real_distribution<float> angle(0, 6.2831853f);
        for (int k = 0; k < 80; ++k) {
            Pair p = RandomPair(rng, fl);
            float a = angle(rng);
            // A unit vector, with the angle drawn over a full turn.
            const float dir[2] = {std::cos(a), std::sin(a)};
            PathPoint out[64];
            u32 n = 0;
            const float distance = 150;
            PathWalk(c.get(), {p.sx, p.sy, 0, nullptr}, dir, distance, 0, 64, &n, out);
            ASSERT_GT(n, 0u);
            float px = p.sx, py = p.sy;
            double length = 0;
            for (u32 i = 0; i < n; ++i) {
                ASSERT_TRUE(SegmentInRects(f.rects, px, py, out[i].x, out[i].y))
                    << "walk from " << p.sx << "," << p.sy << " angle " << a;
                length += std::hypot(double(out[i].x - px), double(out[i].y - py));
                px = out[i].x;
                py = out[i].y;
            }
            ++total;
            // The drawn path may not exceed the requested distance, with 0.05 allowed for
            // rounding. Stopping short is permitted, and such walks are simply not counted as
            // full.
            EXPECT_LE(length, distance + 0.05) << p.sx << "," << p.sy << " angle " << a;
            if (length >= distance - 0.05) ++full;
        }
    }
    std::printf("sliding walks that spent their whole distance: %u of %u\n", full, total);
    // Of the 320 walks, more than 106 must use up their distance; otherwise walks that stop at the
    // first wall would satisfy the checks above.
    EXPECT_GT(full, total / 3);
}

}  // namespace
