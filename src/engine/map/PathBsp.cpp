// The BSP of one path map's segments: each new segment is clipped against
// the segments stored before it, giving the parameters where it must be cut
// and the ranges it shares with earlier collinear segments.
#include "engine/map/PathBuild.h"

#include "base/rtl/EdAssert.h"

#include <algorithm>
#include <cmath>

using IPath::BspNode;
using IPath::RangeEntry;

// Orders the ends so that p is the higher one, or the one with greater x at equal height. So dy is
// never positive, and a level segment runs leftward: (0,0)-(3,0) is stored as p=(3,0), q=(0,0),
// dx=-3. The sign tests for left and right in both files rest on this order.
PathBuildSegment PathBuildSegmentOf(double ax, double ay, double bx, double by, u16 map, u16 link) {
    bool aUpper = ay > by || (ay == by && ax > bx);
    PathBuildSegment s;
    s.px = aUpper ? ax : bx;
    s.py = aUpper ? ay : by;
    s.qx = aUpper ? bx : ax;
    s.qy = aUpper ? by : ay;
    s.dx = s.qx - s.px;
    s.dy = s.qy - s.py;
    s.map = map;
    s.link = link;
    return s;
}

PathBsp* PathBspCreate(u32 map) {
    PathBsp* bsp = new PathBsp;
    bsp->map = map;
    // The three reserved vectors are scratch space that each clip clears and refills, so their
    // memory is reused from one segment to the next.
    bsp->stack.reserve(64);
    bsp->slots.reserve(64);
    bsp->cuts.reserve(16);
    return bsp;
}

void PathBspDestroy(PathBsp* bsp) {
    delete bsp;
}

namespace {

BspNode NodeOf(const PathBuildSegment& s) {
    BspNode n;
    n.px = s.px, n.py = s.py, n.qx = s.qx, n.qy = s.qy, n.dx = s.dx, n.dy = s.dy;
    n.link = s.link != 0xFFFF ? 1 : 0;
    return n;
}

// A cross product: zero on the node's line, otherwise the sign picks the child. For a node from
// (0,10) down to (0,0), the point (-1,5) gives 10 and goes to the positive child, while (1,5)
// gives -10.
double SideOf(const BspNode& n, double x, double y) {
    return (x - n.px) * n.dy - (y - n.py) * n.dx;
}

// Keeps the list sorted and disjoint, joining ranges that overlap or touch. With 0.1..0.3 and
// 0.5..0.7 stored, adding 0.2..0.6 leaves the single range 0.1..0.7.
void AddRange(std::vector<RangeEntry>& ranges, double lo, double hi) {
    for (size_t i = 0; i < ranges.size(); ++i) {
        RangeEntry& r = ranges[i];
        if (!(lo <= r.hi)) continue;
        if (hi >= r.lo) {
            r.lo = std::min(r.lo, lo);
            r.hi = std::max(r.hi, hi);
            size_t j = i + 1;
            while (j < ranges.size() && ranges[j].lo <= hi) {
                r.hi = std::max(hi, ranges[j].hi);
                ++j;
            }
            ranges.erase(ranges.begin() + i + 1, ranges.begin() + j);
        } else {
            ranges.insert(ranges.begin() + i, {lo, hi});
        }
        return;
    }
    ranges.push_back({lo, hi});
}

}  // namespace

void PathBspClip(PathBsp* bsp, const PathBuildSegment& s, PathBuildSegment* clipped, std::vector<PathBspCut>* out) {
    KV_ASSERT(bsp && clipped && out);
    *clipped = s;
    out->clear();
    // Cleared before the early return below, because InsertSegment reads the ranges after each
    // clip.
    bsp->ranges.clear();
    if (bsp->nodes.empty()) {
        bsp->nodes.push_back(NodeOf(s));
        out->push_back({0.0, 1});
        out->push_back({1.0, 1});
        return;
    }
    bsp->slots.clear();
    bsp->cuts.clear();
    // The start and end cuts must stay at index 0 and 1 until the sort, since the walk below
    // clears their isNew by index.
    bsp->cuts.push_back({0.0, 1});
    bsp->cuts.push_back({1.0, 1});
    bsp->stack.clear();
    bsp->stack.push_back(0);
    while (!bsp->stack.empty()) {
        s32 at = bsp->stack.back();
        bsp->stack.pop_back();
        while (at >= 0) {
            const BspNode& n = bsp->nodes[size_t(at)];
            // Zero when the two are parallel. Otherwise t is the crossing's place along s and u
            // its place along n. For n (0,10)-(0,0) and s (5,6)-(-5,4), c is 100 and both t and u
            // are 0.5, the point (0,5).
            double c = n.dy * s.dx - n.dx * s.dy;
            bool both = false;
            if (c != 0.0) {
                double ex = s.px - n.px, ey = s.py - n.py;
                double t = (n.dx * ey - n.dy * ex) / c;
                double u = (ey * s.dx - ex * s.dy) / c;
                bool uEnd = u == 0.0 || u == 1.0;
                if (t == 0.0) {
                    if (uEnd) bsp->cuts[0].isNew = 0;
                } else if (t == 1.0) {
                    if (uEnd) bsp->cuts[1].isNew = 0;
                } else if (t > 0.0 && t < 1.0) {
                    if (uEnd) bsp->cuts.push_back({t, 0});
                    else if (u > 0.0 && u < 1.0) bsp->cuts.push_back({t, 1});
                    both = true;
                }
            } else if ((n.qx - s.px) * s.dy == (n.qy - s.py) * s.dx) {
                if ((s.px == n.px && s.py == n.py) || (s.px == n.qx && s.py == n.qy)) bsp->cuts[0].isNew = 0;
                if ((s.qx == n.px && s.qy == n.py) || (s.qx == n.qx && s.qy == n.qy)) bsp->cuts[1].isNew = 0;
                // Divides by the larger component, so a level or upright segment does not divide
                // by zero. For s (10,0)-(0,0) and n (6,0)-(2,0) the range is 0.4..0.8.
                bool onY = std::fabs(s.dy) >= std::fabs(s.dx);
                double a = onY ? (n.py - s.py) / s.dy : (n.px - s.px) / s.dx;
                double b = onY ? (n.qy - s.py) / s.dy : (n.qx - s.px) / s.dx;
                double lo = std::min(a, b), hi = std::max(a, b);
                if (lo > 0.0 && lo < 1.0) bsp->cuts.push_back({lo, 0});
                if (hi > 0.0) {
                    if (hi < 1.0) bsp->cuts.push_back({hi, 0});
                    if (lo < 1.0) AddRange(bsp->ranges, lo, hi);
                }
            }
            s32 next = -1;
            u32 side = 0;
            if (!both) {
                double a = SideOf(n, s.px, s.py), b = SideOf(n, s.qx, s.qy);
                // An end exactly on the node's line, or a collinear segment, fits neither strict
                // test and so visits both subtrees.
                if (a > 0 && b > 0) next = n.positive, side = 1;
                else if (a < 0 && b < 0) next = n.negative, side = 0;
                else both = true;
                // An empty child on the way is remembered; the clipped segment is hung there once
                // the walk is over.
                if (!both && next < 0) bsp->slots.push_back({at, side});
            }
            if (both) {
                if (n.negative >= 0) bsp->stack.push_back(n.negative);
                else bsp->slots.push_back({at, 0});
                if (n.positive >= 0) bsp->stack.push_back(n.positive);
                else bsp->slots.push_back({at, 1});
                break;
            }
            at = next;
        }
    }
    // A segment wholly held by one earlier range leaves out empty and adds no node, which the
    // caller reads as nothing to insert.
    for (const RangeEntry& r : bsp->ranges)
        if (r.lo <= 0.0 && r.hi >= 1.0) return;
    std::stable_sort(bsp->cuts.begin(), bsp->cuts.end(),
                     [](const PathBspCut& a, const PathBspCut& b) { return a.t < b.t; });
    for (const PathBspCut& cut : bsp->cuts) {
        bool covered = false;
        // The test is strict, so cuts at the ends of a shared range survive. They mark where the
        // free stretches begin and end.
        for (const RangeEntry& r : bsp->ranges)
            if (r.lo < cut.t && cut.t < r.hi) covered = true;
        if (covered) continue;
        // The segment can meet copies of one node in several subtrees, so equal cuts are merged;
        // the result counts as new only if both were.
        if (!out->empty() && out->back().t == cut.t) {
            out->back().isNew = out->back().isNew && cut.isNew;
            continue;
        }
        out->push_back(cut);
    }
    if (out->empty()) return;
    double t0 = out->front().t, t1 = out->back().t;
    clipped->px = s.px + t0 * s.dx;
    clipped->py = s.py + t0 * s.dy;
    clipped->qx = s.px + t1 * s.dx;
    clipped->qy = s.py + t1 * s.dy;
    clipped->dx = clipped->qx - clipped->px;
    clipped->dy = clipped->qy - clipped->py;
    BspNode stored = NodeOf(*clipped);
    for (const auto& [node, side] : bsp->slots) {
        s32 index = s32(bsp->nodes.size());
        bsp->nodes.push_back(stored);
        // The parent is looked up after the push, because growing the array may move the nodes.
        BspNode& parent = bsp->nodes[size_t(node)];
        (side ? parent.positive : parent.negative) = index;
    }
}
