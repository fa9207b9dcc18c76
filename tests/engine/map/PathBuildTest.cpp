// The path-map builder: the BSP's cuts, the trapezoidation checked on random
// polygons with holes against Boost.Geometry (area, cover, neighbours, point
// location, routes, identical rebuilds), links and writing, and gathering.

#include "PathBuildKit.h"
#include "prog/PathBuildInput.h"

#include "base/rtl/ByteLe.h"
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
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;
using BSegment = bg::model::segment<BPoint>;

using namespace pathbuild;

namespace {

// ---------------------------------------------------------------------------
// BSP

PathBuildSegment Seg(double ax, double ay, double bx, double by, u16 link = 0xFFFF) {
    // PathBuildSegmentOf puts the end with the greater y first, and the greater x first at equal
    // y. Seg(0, 0, 0, 10) thus runs from (0, 10) down to (0, 0), and the t of a cut counts from
    // that upper end.
    return PathBuildSegmentOf(ax, ay, bx, by, 0, link);
}

// Besides returning the cuts, the call stores the segment in the tree, so later calls are cut
// against it. The order of the calls in a test is part of its input.
std::vector<PathBspCut> Clip(PathBsp* bsp, const PathBuildSegment& s) {
    PathBuildSegment clipped;
    std::vector<PathBspCut> cuts;
    PathBspClip(bsp, s, &clipped, &cuts);
    return cuts;
}

// The cases share one tree and build on each other: the segment stored first is the one that the
// later segments repeat, cross, pass through at an end and start from.
TEST(PathBsp, TheCasesOfOneNewSegment) {
    PathBsp* bsp = PathBspCreate(0);
    // The first segment of a map.
    auto first = Clip(bsp, Seg(0, 0, 0, 10));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].t, 0.0);
    EXPECT_EQ(first[0].isNew, 1u);
    EXPECT_EQ(first[1].t, 1.0);
    EXPECT_EQ(first[1].isNew, 1u);
    // An identical segment is covered and dropped.
    EXPECT_TRUE(Clip(bsp, Seg(0, 0, 0, 10)).empty());
    // A crossing of both interiors is a new vertex.
    auto cross = Clip(bsp, Seg(-5, 5, 5, 5));
    // The crossing at (0, 5) is the middle of both segments. The list holds the two ends as well,
    // at t = 0 and t = 1, which is why one crossing makes three cuts.
    ASSERT_EQ(cross.size(), 3u);
    EXPECT_EQ(cross[1].t, 0.5);
    EXPECT_EQ(cross[1].isNew, 1u);
    // Passing exactly through an earlier end point: a cut without the flag.
    auto through = Clip(bsp, Seg(-4, 14, 4, 6));
    ASSERT_EQ(through.size(), 3u);
    EXPECT_EQ(through[1].t, 0.5);
    EXPECT_EQ(through[1].isNew, 0u);
    // Starting on an earlier end point keeps t = 0 with the flag cleared.
    auto start = Clip(bsp, Seg(0, 0, 7, -3));
    ASSERT_EQ(start.size(), 2u);
    // The sum leaves open which of the two ends has lost its flag. Here it is (0, 0), the first
    // end after ordering, since 0 is greater than -3.
    EXPECT_EQ(start[0].isNew + start[1].isNew, 1u);
    PathBspDestroy(bsp);
    // Two cuts at one t collapse; the flag stays only when both had it.
    bsp = PathBspCreate(0);
    Clip(bsp, Seg(0, -5, 0, 5));   // crossed in its interior at t = 0.5
    Clip(bsp, Seg(0, 0, 3, 3));    // ends exactly there
    // At (0, 0) this segment meets the interior of the first one, which gives a flagged cut, and
    // the end of the second, which gives an unflagged one. Both are at t = 0.5 and must come out
    // as one.
    auto merged = Clip(bsp, Seg(-5, 0, 5, 0));
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[1].t, 0.5);
    EXPECT_EQ(merged[1].isNew, 0u);
    PathBspDestroy(bsp);
}

// One stored segment's contribution to the cuts of S, by the same rules as
// the tree, for a pass over every stored segment.
void BruteCuts(const PathBuildSegment& n, const PathBuildSegment& s, std::vector<PathBspCut>& cuts,
               std::vector<std::pair<double, double>>& ranges) {
    // The cross product of the two directions is zero when they are parallel. Otherwise t is the
    // meeting point's position along s and u its position along n. For n from (0, 5) to (0, -5)
    // and s from (5, 0) to (-5, 0), c is 100, t is 50 / 100 = 0.5 and u is 0.5 too.
    double c = n.dy * s.dx - n.dx * s.dy;
    if (c != 0) {
        double ex = s.px - n.px, ey = s.py - n.py;
        double t = (n.dx * ey - n.dy * ex) / c, u = (ey * s.dx - ex * s.dy) / c;
        bool uEnd = u == 0 || u == 1;
        // An end of s loses its flag when it meets an end of n, where a vertex already exists. If
        // it meets the interior of n instead, no branch applies and the end stays flagged as new.
        if (t == 0 && uEnd) cuts[0].isNew = 0;
        else if (t == 1 && uEnd) cuts[1].isNew = 0;
        else if (t > 0 && t < 1 && uEnd) cuts.push_back({t, 0});
        else if (t > 0 && t < 1 && u > 0 && u < 1) cuts.push_back({t, 1});
    } else if ((n.qx - s.px) * s.dy == (n.qy - s.py) * s.dx) {
        if ((s.px == n.px && s.py == n.py) || (s.px == n.qx && s.py == n.qy)) cuts[0].isNew = 0;
        if ((s.qx == n.px && s.qy == n.py) || (s.qx == n.qx && s.qy == n.qy)) cuts[1].isNew = 0;
        // Measures along the axis in which s is longer, because the other difference may be zero:
        // a horizontal s has dy = 0. The caller skips zero-length segments, so the chosen divisor
        // is not zero.
        bool onY = std::fabs(s.dy) >= std::fabs(s.dx);
        // Places both ends of n on the t scale of s. For s from (0, 6) to (0, 0) and n from (0, 4)
        // to (0, 2), a is 1/3 and b is 2/3. Both become unflagged cuts, and the stretch between
        // them is recorded as covered.
        double a = onY ? (n.py - s.py) / s.dy : (n.px - s.px) / s.dx;
        double b = onY ? (n.qy - s.py) / s.dy : (n.qx - s.px) / s.dx;
        double lo = std::min(a, b), hi = std::max(a, b);
        if (lo > 0 && lo < 1) cuts.push_back({lo, 0});
        if (hi > 0 && hi < 1) cuts.push_back({hi, 0});
        // Collinear segments that merely touch, with hi = 0 or lo = 1, cover nothing of s and add
        // no range.
        if (hi > 0 && lo < 1) ranges.push_back({lo, hi});
    }
}

TEST(PathBsp, RandomSetsMatchAPassOverEveryStoredSegment) {
    // The fixed seed makes a failing round repeat under the same standard library. The
    // distributions may produce other numbers under a different one.
    std::mt19937 rng(7);
    // Coordinates from 0 to 6 leave 49 points, so 30 segments often share ends, overlap or pass
    // through each other's vertices. Those are the cases in which the rules differ.
    std::uniform_int_distribution<int> coord(0, 6), kind(0, 3);
    for (int round = 0; round < 40; ++round) {
        PathBsp* bsp = PathBspCreate(0);
        std::vector<PathBuildSegment> stored;
        for (int i = 0; i < 30; ++i) {
            int ax = coord(rng), ay = coord(rng), bx = coord(rng), by = coord(rng);
            if (kind(rng) == 0) by = ay;  // horizontals often
            // A segment without length has no direction, and BruteCuts would divide by zero for
            // it.
            if (ax == bx && ay == by) continue;
            PathBuildSegment s = Seg(ax, ay, bx, by);
            PathBuildSegment clipped;
            std::vector<PathBspCut> got;
            PathBspClip(bsp, s, &clipped, &got);
            // The expected list from every stored segment.
            std::vector<PathBspCut> cuts = {{0, 1}, {1, 1}};
            std::vector<std::pair<double, double>> ranges;
            // BruteCuts addresses the two ends as cuts[0] and cuts[1], so the list has to start
            // with them and must not be sorted before this loop is done.
            for (const PathBuildSegment& n : stored) BruteCuts(n, s, cuts, ranges);
            // Ranges merged as the tree merges them.
            std::sort(ranges.begin(), ranges.end());
            std::vector<std::pair<double, double>> merged;
            // Ranges that touch are joined as well: (0, 0.5) and (0.5, 1) become (0, 1). Without
            // that, a segment covered by two neighbours end to end would not be recognised as
            // wholly covered.
            for (auto r : ranges) {
                if (!merged.empty() && r.first <= merged.back().second)
                    merged.back().second = std::max(merged.back().second, r.second);
                else merged.push_back(r);
            }
            bool whole = false;
            for (auto r : merged) whole = whole || (r.first <= 0 && r.second >= 1);
            std::vector<PathBspCut> want;
            // A wholly covered segment is expected to yield an empty list, without even its two
            // ends.
            if (!whole) {
                std::stable_sort(cuts.begin(), cuts.end(), [](auto& a, auto& b) { return a.t < b.t; });
                for (const PathBspCut& c : cuts) {
                    bool inside = false;
                    // The comparisons are strict, so cuts at the edges of a covered range survive
                    // and mark where the covered stretch begins and ends. Cuts inside it are
                    // dropped.
                    for (auto r : merged) inside = inside || (r.first < c.t && c.t < r.second);
                    if (inside) continue;
                    if (!want.empty() && want.back().t == c.t) {
                        // Cuts at one t become a single cut, and one unflagged member is enough to
                        // clear the flag. The cuts are sorted by t, so comparing with the last one
                        // kept finds the duplicates.
                        want.back().isNew = want.back().isNew && c.isNew;
                        continue;
                    }
                    want.push_back(c);
                }
            }
            // Has to stop the test on a mismatch, since the loop below indexes both lists with the
            // size of one.
            ASSERT_EQ(got.size(), want.size()) << "round " << round << " segment " << i;
            for (size_t k = 0; k < got.size(); ++k) {
                // Compares the positions exactly, without a tolerance. A change to the arithmetic
                // in BruteCuts or in the tree can break this by rounding alone.
                EXPECT_EQ(got[k].t, want[k].t);
                EXPECT_EQ(got[k].isNew, want[k].isNew);
            }
            // Stores what the tree returned as the clipped segment, not s, and nothing for a
            // segment that was dropped. Otherwise the list and the tree would drift apart in later
            // steps.
            if (!got.empty()) stored.push_back(clipped);
        }
        PathBspDestroy(bsp);
    }
}

// ---------------------------------------------------------------------------
// Random polygons with holes

struct Shape {
    Ring outer;
    std::vector<Ring> holes;
    // Lies strictly inside the region, because bg::within does not count the boundary.
    P2 seed;
    BPolygon region;  // outer minus holes
};

BPolygon PolygonOf(const Ring& ring) {
    BPolygon p;
    for (const P2& q : ring) bg::append(p.outer(), BPoint(q.x, q.y));
    // Boost expects a closed ring in a fixed direction. The rings here are open and may run either
    // way, so this repeats the first point and reverses the order where needed.
    bg::correct(p);
    return p;
}

// A star-shaped outer ring on an integer grid with up to eight small holes
// that touch neither each other nor the outer ring.
Shape RandomShape(std::mt19937& rng) {
    Shape s;
    std::uniform_real_distribution<double> unit(0, 1);
    // Gives 5 to 18 corners, fewer if some coincide after rounding.
    const int n = 5 + int(unit(rng) * 14);
    std::vector<double> angles;
    for (int i = 0; i < n; ++i) angles.push_back(unit(rng) * 2 * M_PI);
    // Visiting the corners in order of angle around the origin is what makes the outline
    // star-shaped. In the order drawn, its edges would cross.
    std::sort(angles.begin(), angles.end());
    std::set<std::pair<long, long>> used;
    for (double a : angles) {
        double r = 400 + unit(rng) * 600;
        long x = std::lround(r * std::cos(a)), y = std::lround(r * std::sin(a));
        // Two corners may round to the same grid point. Skipping the second one avoids an edge of
        // zero length and an outline that touches itself.
        if (!used.insert({x, y}).second) continue;
        s.outer.push_back({double(x), double(y)});
    }
    BPolygon outer = PolygonOf(s.outer);
    s.region = outer;
    const int holes = int(unit(rng) * 9);
    std::vector<BPolygon> placed;
    // Allows four attempts for each hole wanted, so a narrow outline ends up with fewer holes
    // instead of an endless search.
    for (int h = 0; h < holes * 4 && int(placed.size()) < holes; ++h) {
        long cx = std::lround(unit(rng) * 1200 - 600), cy = std::lround(unit(rng) * 1200 - 600);
        long w = 20 + std::lround(unit(rng) * 100), d = 20 + std::lround(unit(rng) * 100);
        Ring ring;
        if (unit(rng) < 0.5) ring = {{double(cx), double(cy)}, {double(cx + w), double(cy)},
                                     {double(cx + w), double(cy + d)}, {double(cx), double(cy + d)}};
        else ring = {{double(cx), double(cy)}, {double(cx + w), double(cy + d / 2)}, {double(cx), double(cy + d)}};
        BPolygon hole = PolygonOf(ring);
        if (!bg::within(hole, outer) || bg::distance(hole, BSegment()) < 0) continue;
        bool clear = true;
        for (const BPolygon& o : placed) clear = clear && bg::distance(hole, o) > 2;
        // The distance from a hole to the polygon around it would be zero, so the gap is measured
        // to the outline as a line. The ring was closed by PolygonOf, so the closing edge is
        // included.
        bg::model::linestring<BPoint> boundary(outer.outer().begin(), outer.outer().end());
        if (!clear || bg::distance(hole, boundary) <= 2) continue;
        placed.push_back(hole);
        s.holes.push_back(ring);
        s.region.inners().push_back({});
        // These points run in the direction of an outer ring. The bg::correct call after the loop
        // turns them round, as an inner ring needs; without it the area would be wrong.
        for (const BPoint& p : hole.outer()) s.region.inners().back().push_back(p);
    }
    bg::correct(s.region);
    for (;;) {
        // Outline radii stay below about 1000, so this square contains the whole region and the
        // draw is repeated until it hits.
        P2 q = {unit(rng) * 2000 - 1000, unit(rng) * 2000 - 1000};
        if (bg::within(BPoint(q.x, q.y), s.region)) {
            s.seed = q;
            break;
        }
    }
    return s;
}

std::vector<PathBuildSegment> SegmentsOf(const Shape& s, std::mt19937& rng) {
    std::vector<PathBuildSegment> segs;
    AddRing(s.outer, &segs);
    for (const Ring& h : s.holes) AddRing(h, &segs);
    // A random order changes the shape of the tree the builder works with, while the region it has
    // to produce stays the same.
    std::shuffle(segs.begin(), segs.end(), rng);
    return segs;
}

// Measures to the hole edges as well as the outline. Callers use it to leave out points so close
// to an edge that rounding to float could decide the answer.
double DistanceToEdges(const Shape& s, double x, double y) {
    double best = INFINITY;
    auto ring = [&](const Ring& r) {
        for (size_t i = 0; i < r.size(); ++i) {
            const P2& a = r[i];
            const P2& b = r[(i + 1) % r.size()];
            best = std::min(best, bg::distance(BPoint(x, y), BSegment(BPoint(a.x, a.y), BPoint(b.x, b.y))));
        }
    };
    ring(s.outer);
    for (const Ring& h : s.holes) ring(h);
    return best;
}

TEST(PathBuildOracle, RandomPolygonsWithHolesMatchBoostGeometry) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 60; ++round) {
        Shape s = RandomShape(rng);
        // The builder gets loose segments and a seed, with nothing that says which ring is a hole.
        // The seed alone tells it which side is walkable.
        Built b = Build(SegmentsOf(s, rng), {{s.seed.x, s.seed.y, 0}});
        ASSERT_TRUE(b.ok) << "round " << round;
        ASSERT_TRUE(b.path) << "round " << round;
        const PathMap& m = b.path->set.maps.at(0);
        // 1. Area and cover.
        double area = 0;
        for (u32 i = 0; i < m.trapezoidCount; ++i) {
            const PathTrapezoid& t = m.trapezoids[i];
            area += TrapezoidArea(t);
            double cx = 0.25 * (t.xLeftHigh + t.xRightHigh + t.xLeftLow + t.xRightLow), cy = 0.5 * (t.yHigh + t.yLow);
            const double corners[4][2] = {{t.xLeftHigh, t.yHigh}, {t.xRightHigh, t.yHigh}, {t.xRightLow, t.yLow},
                                          {t.xLeftLow, t.yLow}};
            for (const auto& c : corners) {
                double dx = cx - c[0], dy = cy - c[1], len = std::hypot(dx, dy);
                // Coordinates in the map are floats, so a corner may lie slightly outside the
                // exact region. Each corner is pulled 0.02 towards the centre before the check; in
                // a trapezoid smaller than that it stays where it is.
                double k = len > 0.02 ? 0.02 / len : 0;
                EXPECT_TRUE(bg::covered_by(BPoint(c[0] + dx * k, c[1] + dy * k), s.region))
                    << "round " << round << " trapezoid " << i;
            }
        }
        // The area completes the check of the corners: those show that nothing sticks out, while
        // the sum shows missing ground. The tolerance is relative, one part in ten thousand.
        EXPECT_NEAR(area, bg::area(s.region), 1e-4 * bg::area(s.region)) << "round " << round;
        // 2. Neighbours are mutual and meet on a shared line.
        for (u32 i = 0; i < m.trapezoidCount; ++i) {
            const PathTrapezoid& t = m.trapezoids[i];
            for (int k = 0; k < 2; ++k) {
                // A trapezoid has two slots for neighbours on its upper side and two on its lower
                // side, and an unused slot is null.
                if (const PathTrapezoid* u = t.high[k]) {
                    EXPECT_TRUE(u->low[0] == &t || u->low[1] == &t);
                    EXPECT_EQ(u->yLow, t.yHigh);
                    // The shared stretch runs from the greater left end to the smaller right end,
                    // and it may shrink to a point. The lower neighbours need no such check,
                    // because the mutual link means it is made from their side.
                    EXPECT_LE(std::max(u->xLeftLow, t.xLeftHigh), std::min(u->xRightLow, t.xRightHigh));
                }
                if (const PathTrapezoid* d = t.low[k]) {
                    EXPECT_TRUE(d->high[0] == &t || d->high[1] == &t);
                    EXPECT_EQ(d->yHigh, t.yLow);
                }
            }
        }
        // 3. Location against a containment test over every trapezoid.
        std::uniform_real_distribution<double> at(-1100, 1100);
        for (int q = 0; q < 300; ++q) {
            double x = at(rng), y = at(rng);
            if (DistanceToEdges(s, x, y) <= 0.05) continue;
            const PathTrapezoid* brute = nullptr;
            for (u32 i = 0; i < m.trapezoidCount; ++i)
                if (PathPointInTrapezoid(&m.trapezoids[i], float(x), float(y))) brute = &m.trapezoids[i];
            const PathTrapezoid* found = FindTrapezoid(b.path.get(), float(x), float(y), 0);
            // Compares three answers: the tree search must return the same trapezoid as the scan,
            // and the scan must find one exactly when Boost places the point in the region.
            EXPECT_EQ(found, brute) << "round " << round << " at " << x << ", " << y;
            EXPECT_EQ(brute != nullptr, bg::within(BPoint(x, y), s.region)) << "round " << round;
        }
        // 4. Routes between points of the region stay in it.
        std::vector<P2> inside;
        while (inside.size() < 12) {
            double x = at(rng), y = at(rng);
            if (bg::within(BPoint(x, y), s.region) && DistanceToEdges(s, x, y) > 1) inside.push_back({x, y});
        }
        // Takes the points in pairs, which makes six routes for each shape.
        for (size_t k = 0; k + 1 < inside.size(); k += 2) {
            PathPoint a, g;
            ASSERT_NE(PathLocate(b.path.get(), float(inside[k].x), float(inside[k].y), 0, &a), nullptr);
            ASSERT_NE(PathLocate(b.path.get(), float(inside[k + 1].x), float(inside[k + 1].y), 0, &g), nullptr);
            PathPoint out[256];
            u32 count = 0;
            PathFindRoute(b.path.get(), a, g, 1e9f, 256, &count, out);
            ASSERT_GT(count, 0u);
            EXPECT_NEAR(out[count - 1].x, g.x, 0.01);
            // The route does not have to contain its start, so the first leg is measured from the
            // located start point.
            PathPoint prev = a;
            for (u32 w = 0; w < count; ++w) {
                for (int step = 0; step <= 8; ++step) {
                    double f = step / 8.0;
                    BPoint p(prev.x + (out[w].x - prev.x) * f, prev.y + (out[w].y - prev.y) * f);
                    // The distance to a polygon is zero for points inside it, so this bounds how
                    // far a leg may stray. Nine samples, both ends included, are tested on each
                    // leg.
                    EXPECT_LE(bg::distance(p, s.region), 0.02) << "round " << round;
                }
                prev = out[w];
            }
        }
    }
}

// Overlapping rectangles on a lattice: crossings, shared end points and
// collinear overlaps everywhere. The seed's part of the floor minus their
// union is what remains.
TEST(PathBuildOracle, OverlappingRectanglesLeaveTheSeedsComponent) {
    using BMulti = bg::model::multi_polygon<BPolygon>;
    std::mt19937 rng(31);
    // Positions and sizes are counted in steps of 8 units, and the right and upper sides are
    // capped at step 64, the floor's edge at 512. With x = 60 and w = 12 the side lands on 64
    // instead of 72.
    std::uniform_int_distribution<int> cell(0, 60), len(1, 12);
    for (int round = 0; round < 30; ++round) {
        std::vector<PathBuildSegment> segs;
        Ring floor = {{0, 0}, {512, 0}, {512, 512}, {0, 512}};
        AddRing(floor, &segs);
        BMulti free;
        free.push_back(PolygonOf(floor));
        for (int h = 0; h < 25; ++h) {
            int x = cell(rng), y = cell(rng), w = len(rng), d = len(rng);
            Ring r = {{8.0 * x, 8.0 * y}, {8.0 * std::min(x + w, 64), 8.0 * y},
                      {8.0 * std::min(x + w, 64), 8.0 * std::min(y + d, 64)}, {8.0 * x, 8.0 * std::min(y + d, 64)}};
            AddRing(r, &segs);
            BMulti next;
            // The difference goes to a separate object because the input must not be overwritten
            // while it is being read.
            bg::difference(free, PolygonOf(r), next);
            free = next;
        }
        std::shuffle(segs.begin(), segs.end(), rng);
        // A seed in the free part, away from every edge.
        std::uniform_real_distribution<double> at(0.5, 511.5);
        P2 seed = {0, 0};
        const BPolygon* component = nullptr;
        // The search gives up after 1000 draws, and the round is then skipped, since the
        // rectangles may cover nearly the whole floor. The pointer stays valid because free is not
        // changed afterwards.
        for (int tries = 0; tries < 1000 && !component; ++tries) {
            seed = {at(rng), at(rng)};
            for (const BPolygon& p : free)
                if (bg::within(BPoint(seed.x, seed.y), p)) component = &p;
        }
        if (!component) continue;
        Built b = Build(segs, {{seed.x, seed.y, 0}});
        ASSERT_TRUE(b.ok) << "round " << round;
        ASSERT_TRUE(b.path) << "round " << round;
        const PathMap& m = b.path->set.maps[0];
        double area = 0;
        for (u32 i = 0; i < m.trapezoidCount; ++i) area += TrapezoidArea(m.trapezoids[i]);
        // The rectangles can split the floor into several parts. The sum matches only if the
        // builder dropped those that the seed cannot reach.
        EXPECT_NEAR(area, bg::area(*component), 1e-4 * bg::area(*component)) << "round " << round;
        for (int q = 0; q < 200; ++q) {
            double x = at(rng), y = at(rng);
            double fx = x / 8 - std::floor(x / 8), fy = y / 8 - std::floor(y / 8);
            // The edges lie on multiples of 8, so the fraction of x / 8 tells how near a point is
            // to one. For x = 16.05 it is 0.00625, and the point is skipped; the margin is 0.08
            // units on either side.
            if (fx < 0.01 || fx > 0.99 || fy < 0.01 || fy > 0.99) continue;  // near a lattice line
            const PathTrapezoid* found = FindTrapezoid(b.path.get(), float(x), float(y), 0);
            EXPECT_EQ(found != nullptr, bg::within(BPoint(x, y), *component)) << "round " << round;
            if (found) {
                EXPECT_TRUE(PathPointInTrapezoid(found, float(x), float(y)));
            }
        }
    }
}

TEST(PathBuildOracle, RebuildsAreByteIdentical) {
    std::mt19937 rng(99);
    Shape s = RandomShape(rng);
    std::vector<PathBuildSegment> segs = SegmentsOf(s, rng);
    Built first = Build(segs, {{s.seed.x, s.seed.y, 0}});
    // Unrelated allocations between the builds move every later block.
    std::vector<std::unique_ptr<char[]>> noise;
    // The blocks grow from 17 to 6504 bytes and live until the test ends, so the second build
    // cannot simply reuse the addresses of the first. Output that depended on pointer values or
    // their order would show up as a difference.
    for (int i = 0; i < 500; ++i) noise.emplace_back(new char[size_t(17 + i * 13)]);
    Built second = Build(segs, {{s.seed.x, s.seed.y, 0}});
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.maps, second.maps);

    // A second process builds the same bytes from the same input.
    const std::string dir = testing::TempDir();
    const std::string input = dir + "path_build_input.bin", output = dir + "path_build_output.bin";
    {
        const std::vector<u8> bytes = EncodeBuildInput(segs, {{s.seed.x, s.seed.y, 0}});
        // The inner block closes the stream before the program starts. Without it part of the
        // input could still sit in the buffer.
        std::ofstream f(input, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Removes the output of an earlier run, which could otherwise be read as the result of this
    // one.
    std::remove(output.c_str());
    // The quotes keep paths with spaces in one piece for the shell.
    const std::string command = std::string("'") + KV_PATH_BUILD_PROG + "' '" + input + "' '" + output + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream f(output, std::ios::binary);
    const std::vector<u8> other((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(first.maps, other);
}

// ---------------------------------------------------------------------------
// Trapezoidation cases

TEST(PathBuildCases, RectanglesSeedsAndZeroHeightTrapezoids) {
    // A square with a seed: one trapezoid once the zero-height ones go.
    Built one = Build([] {
        std::vector<PathBuildSegment> s;
        AddRing({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, &s);
        return s;
    }(), {{50, 50, 0}});
    ASSERT_TRUE(one.path);
    ASSERT_EQ(one.path->set.maps[0].trapezoidCount, 1u);
    const PathTrapezoid& t = one.path->set.maps[0].trapezoids[0];
    EXPECT_EQ(t.yHigh, 100.0f);
    EXPECT_EQ(t.yLow, 0.0f);
    EXPECT_EQ(t.xLeftLow, 0.0f);
    EXPECT_EQ(t.xRightHigh, 100.0f);
    // Two squares, a seed in one: the other goes whole.
    std::vector<PathBuildSegment> two;
    AddRing({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, &two);
    AddRing({{300, 0}, {400, 0}, {400, 100}, {300, 100}}, &two);
    Built pruned = Build(two, {{350, 50, 0}});
    ASSERT_TRUE(pruned.path);
    double area = 0;
    for (u32 i = 0; i < pruned.path->set.maps[0].trapezoidCount; ++i)
        area += TrapezoidArea(pruned.path->set.maps[0].trapezoids[i]);
    // One square of 100 by 100 is left. Had the square without a seed been kept, the sum would be
    // 20000.
    EXPECT_EQ(area, 10000.0);
    EXPECT_EQ(FindTrapezoid(pruned.path.get(), 50, 50, 0), nullptr);
    EXPECT_NE(FindTrapezoid(pruned.path.get(), 350, 50, 0), nullptr);
    // A horizontal piece at the height of another vertex: the point node of
    // equal y sends a query with x >= its x above.
    std::vector<PathBuildSegment> steps;
    // An L shape: 200 wide up to y = 50 and 100 wide from there to y = 100. The edge at y = 50
    // separates the trapezoids of the two queries, and (150, 75) falls into the notch outside the
    // shape.
    AddRing({{0, 0}, {200, 0}, {200, 50}, {100, 50}, {100, 100}, {0, 100}}, &steps);
    Built stepped = Build(steps, {{50, 50, 0}});
    ASSERT_TRUE(stepped.path);
    const PathTrapezoid* upper = FindTrapezoid(stepped.path.get(), 50, 75, 0);
    const PathTrapezoid* lower = FindTrapezoid(stepped.path.get(), 150, 25, 0);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(FindTrapezoid(stepped.path.get(), 150, 75, 0), nullptr);
}

TEST(PathBuildCases, EqualYEndPointsAreOrderedGreaterXFirst) {
    // The ends are given left to right and come back swapped, so dx is 0 - 10 = -10. The second
    // segment is swapped by its y instead, which keeps dy at or below zero.
    PathBuildSegment s = PathBuildSegmentOf(0, 5, 10, 5, 0, 0xFFFF);
    EXPECT_EQ(s.px, 10.0);
    EXPECT_EQ(s.qx, 0.0);
    EXPECT_EQ(s.dx, -10.0);
    EXPECT_EQ(s.dy, 0.0);
    PathBuildSegment v = PathBuildSegmentOf(0, 0, 3, 7, 0, 0xFFFF);
    EXPECT_EQ(v.py, 7.0);
    EXPECT_LE(v.dy, 0.0);
}

// ---------------------------------------------------------------------------
// Links and writing

TEST(PathBuildLinks, OpenAreasDualSidesAndTheCounts) {
    kvtest::LogCapture log;
    // A seed outside every ring reaches an unbounded trapezoid.
    std::vector<PathBuildSegment> square;
    AddRing({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, &square);
    // Nothing bounds the ground around the square, so the build has to fail instead of writing a
    // trapezoid without finite edges. The failure is logged twice, as the cause and as the map
    // affected.
    Built open = Build(square, {{500, 500, 0}});
    EXPECT_FALSE(open.ok);
    EXPECT_EQ(log.Count("Failure: Infinite trapezoid bounds"), 1u);
    EXPECT_EQ(log.Count("Failed to build path map for map index 0"), 1u);
    // A link edge inside one map with walkable ground on both sides: two records.
    std::vector<PathBuildSegment> split;
    AddRing({{0, 0}, {200, 0}, {200, 100}, {0, 100}}, &split);
    // The last argument is an index into the link descriptors, where the ring edges have 0xFFFF.
    // The segment cuts the 200 by 100 rectangle into two halves.
    split.push_back(PathBuildSegmentOf(100, 0, 100, 100, 0, 0));
    // Both halves need a seed of their own, because the link edge separates them. The descriptor
    // names map 0 on both sides, which is what permits two records in one map.
    Built both = Build(split, {{50, 50, 0}, {150, 50, 0}}, {{0, 0, 7, 0}});
    ASSERT_TRUE(both.path);
    const PathMap& m = both.path->set.maps[0];
    ASSERT_EQ(m.linkCount, 2u);
    EXPECT_EQ(m.links[0].partner, &m.links[1]);
    // Each side's run covers the edge from top to bottom (zero-height
    // trapezoids at a link stay).
    for (int k = 0; k < 2; ++k) {
        const PathLink& l = m.links[k];
        // Guards the lookup of the last entry below: with a count of zero the unsigned subtraction
        // would wrap.
        ASSERT_GE(l.trapezoidCount, 1u);
        EXPECT_EQ(l.trapezoids[0]->yHigh, 100.0f);
        EXPECT_EQ(l.trapezoids[l.trapezoidCount - 1]->yLow, 0.0f);
        // The run goes from top to bottom without a gap: each trapezoid starts at the height where
        // the one before it ends.
        for (u32 i = 1; i < l.trapezoidCount; ++i) EXPECT_EQ(l.trapezoids[i]->yHigh, l.trapezoids[i - 1]->yLow);
    }
    const PathTrapezoid* left = FindTrapezoid(both.path.get(), 50, 50, 0);
    const PathTrapezoid* right = FindTrapezoid(both.path.get(), 150, 50, 0);
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->rightLink, 0u);
    EXPECT_EQ(right->leftLink, 1u);
    // A route crosses it.
    PathPoint a, g, out[16];
    PathLocate(both.path.get(), 50, 50, 0, &a);
    PathLocate(both.path.get(), 150, 50, 0, &g);
    u32 count = 0;
    PathFindRoute(both.path.get(), a, g, 1e6f, 16, &count, out);
    ASSERT_GT(count, 0u);
    EXPECT_FLOAT_EQ(out[count - 1].x, 150);
    // A link edge of two segments (two descriptors of one id): one record each side.
    std::vector<PathBuildSegment> halves;
    AddRing({{0, 0}, {200, 0}, {200, 100}, {0, 100}}, &halves);
    // The two halves of the edge meet at y = 50 and use descriptors 0 and 1. Since these share an
    // id, the pieces are joined, giving two records instead of four.
    halves.push_back(PathBuildSegmentOf(100, 0, 100, 50, 0, 0));
    halves.push_back(PathBuildSegmentOf(100, 50, 100, 100, 0, 1));
    Built joined = Build(halves, {{50, 50, 0}, {150, 50, 0}}, {{0, 0, 7, 0}, {0, 0, 7, 0}});
    ASSERT_TRUE(joined.path);
    EXPECT_EQ(joined.path->set.maps[0].linkCount, 2u);
    // The same with another map as the peer fails.
    log.Clear();
    std::vector<PathBuildSegment> twoMaps = split;
    AddRing({{300, 0}, {400, 0}, {400, 100}, {300, 100}}, &twoMaps, 1);
    // The descriptor now names map 1 as the peer, yet the edge still has walkable ground of map 0
    // on both sides. The message gives the upper end of the edge, (100, 100).
    Built dual = Build(twoMaps, {{50, 50, 0}, {150, 50, 0}, {350, 50, 1}}, {{0, 1, 7, 0}});
    EXPECT_FALSE(dual.ok);
    EXPECT_EQ(log.Count("Failure: Dual-sided portal singleton at (100.000000, 100.000000)"), 1u);
    // Counts in chunk 0 match the chunks, which come in the writer's order.
    const std::vector<u8>& bytes = both.maps;
    // The smallest usable output is the 4-byte head, a 5-byte chunk header and the 32 bytes of
    // chunk 0.
    ASSERT_GE(bytes.size(), 4u + 37u);
    size_t at = 4;
    u32 counts[8];
    std::vector<std::pair<u32, u32>> chunks;
    while (at + 5 <= bytes.size()) {
        // A chunk starts with a one-byte id and a four-byte size, low byte first. The size leaves
        // out these 5 bytes, so a chunk of 32 bytes moves the position by 37.
        u32 id = bytes[at], size = LeGet32(&bytes[at + 1]);
        chunks.push_back({id, size});
        if (id == 0)
            for (int i = 0; i < 8; ++i) counts[i] = LeGet32(&bytes[at + 5 + 4 * i]);
        at += 5 + size;
    }
    // Landing exactly on the end shows that no size runs past the data and that no bytes are left
    // over.
    EXPECT_EQ(at, bytes.size());
    const u32 order[10] = {0, 11, 1, 2, 3, 4, 5, 6, 10, 9};
    // Each size is the record size times the matching count, except for the fixed sizes of chunks
    // 0 and 3. Two seeds make chunk 11 take 8 * 2 = 16 bytes. The last two are crossed over: chunk
    // 10 goes with count 7 and chunk 9 with count 6, so two links give 9 * 2 = 18 bytes.
    const u32 sizes[10] = {32, 8 * counts[0], 8 * counts[1], 44 * counts[2], 1, 16 * counts[3], 12 * counts[4],
                           4 * counts[5], 4 * counts[7], 9 * counts[6]};
    ASSERT_EQ(chunks.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(chunks[i].first, order[i]);
        EXPECT_EQ(chunks[i].second, sizes[i]);
    }
    EXPECT_EQ(counts[0], 2u);  // the seeds
    EXPECT_EQ(counts[6], 2u);
}

TEST(PathBuildLinks, APropLinkSideLongerThanTheTerrainsExtentKeepsOnlyTheExtent) {
    // Map 0 links to map 1 along x = 100 between y 20 and 60 only; map 1's
    // side of the link runs the whole height of its square.
    std::vector<PathBuildSegment> segs = {
        PathBuildSegmentOf(0, 0, 100, 0, 0, 0xFFFF),    PathBuildSegmentOf(100, 0, 100, 20, 0, 0xFFFF),
        PathBuildSegmentOf(100, 20, 100, 60, 0, 0),     PathBuildSegmentOf(100, 60, 100, 100, 0, 0xFFFF),
        PathBuildSegmentOf(100, 100, 0, 100, 0, 0xFFFF), PathBuildSegmentOf(0, 100, 0, 0, 0, 0xFFFF),
        PathBuildSegmentOf(100, 0, 200, 0, 1, 0xFFFF),  PathBuildSegmentOf(200, 0, 200, 100, 1, 0xFFFF),
        PathBuildSegmentOf(200, 100, 100, 100, 1, 0xFFFF), PathBuildSegmentOf(100, 100, 100, 0, 1, 0),
    };
    Built b = Build(segs, {{50, 50, 0}, {150, 50, 1}}, {{0, 1, 7, 0}, {1, 0, 7, 0}}, 1);
    ASSERT_TRUE(b.path);
    ASSERT_EQ(b.path->set.maps.size(), 2u);
    const PathMap& prop = b.path->set.maps[1];
    ASSERT_EQ(prop.linkCount, 1u);
    const PathLink& l = prop.links[0];
    ASSERT_GE(l.trapezoidCount, 1u);
    // The run is cut down to the stretch that both sides share, from 60 to 20, although map 1's
    // own edge goes from 100 to 0.
    EXPECT_EQ(l.trapezoids[0]->yHigh, 60.0f);
    EXPECT_EQ(l.trapezoids[l.trapezoidCount - 1]->yLow, 20.0f);
    EXPECT_EQ(l.partner, &b.path->set.maps[0].links[0]);
    // Above and below the extent map 1's side is a plain wall.
    for (float y : {10.0f, 40.0f, 80.0f}) {
        const PathTrapezoid* t = FindTrapezoid(b.path.get(), 150, y, 1);
        ASSERT_TRUE(t) << y;
        EXPECT_EQ(t->leftLink, y == 40.0f ? 0u : 0xFFFFu) << y;
    }
    // A link to a map without segments would name a map the stream lacks: the
    // build fails instead of writing maps the import refuses.
    kvtest::LogCapture log;
    // Keeps the six segments of map 0, so its link now names a map that has no geometry.
    segs.resize(6);
    EXPECT_FALSE(Build(segs, {{50, 50, 0}}, {{0, 1, 7, 0}}).ok);
    EXPECT_EQ(log.Count("a link of map index 0 names map index 1, which has no pathing segments"), 1u);
    EXPECT_EQ(log.Count("Failed to build path map for map index 0"), 1u);
}

}  // namespace
