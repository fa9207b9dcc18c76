// One path map from its segments: each segment is clipped by the map's BSP
// and cut into pieces, which split the trapezoids they cross (a search DAG
// records every split for point location); zero-height trapezoids and what
// no seed reaches go, link sides become runs of trapezoids, and the result is
// written as one map group of the path stream.
//
// Records live in arrays and refer to each other by index, so nothing here
// depends on addresses. Every piece end point is the registered vertex
// (coordinates truncated to hundredths), so the points where pieces meet are
// exactly equal and the comparisons below are exact. Points are ordered by y,
// then x: of two points at one height the one with the greater x is above.
// Any inconsistency fails the map with one log line; it never stops the
// program and every walk is bounded by the live counts.
#include "engine/map/PathBuild.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/map/PathApi.h"
#include "engine/services/MsChunk.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace IPath::IBuild {

// Equality is exact, which works because trapezoid corners and piece ends both come from
// registered vertices; the starting plane uses infinities, which also compare equal to themselves.
struct Pt {
    double x, y;
    bool operator==(const Pt& o) const { return x == o.x && y == o.y; }
};

// A region between two walls and two horizontal lines, the lines running through top and bot. A
// wall of -1 means unbounded on that side, and the four x values are derived from walls and lines
// by ComputeX. Records are not erased when replaced, just marked not live, so indices held
// elsewhere stay valid.
struct Trapezoid {
    s32 serial = 0;
    s32 out = -1;
    // Slot 0 is filled before slot 1, so a negative first slot means no neighbour at all. Code
    // that walks the lists depends on this packing.
    s32 up[2] = {-1, -1};  // across the top line, left first
    s32 lo[2] = {-1, -1};
    u16 leftLink = 0xFFFF, rightLink = 0xFFFF;
    s32 left = -1, right = -1;  // walls: piece indices
    double tlx = 0, trx = 0;
    Pt top = {};
    double blx = 0, brx = 0;
    Pt bot = {};
    // The DAG leaf that stands for this trapezoid. When the trapezoid is split, that same node
    // turns into an inner node, so its parents need no change.
    s32 leaf = -1;
    bool live = true;
    bool reached = false;
    bool noLink[2] = {false, false};  // a link side cut off by the peer's extent
};

// The values also index the number bases and the per-kind lists in Write, so they must stay 0 to
// 2.
enum : u8 { kSegmentNode = 0, kPointNode = 1, kLeafNode = 2 };

// Several parents may share one node, because merged trapezoid parts share a leaf. A child of -1
// means that nothing is left on that side, and a lookup that gets there returns -1.
struct QueryNodeContainer {
    u8 kind = kLeafNode;
    u8 flags = 0;
    s32 id = -1;
    s32 trapezoid = -1;
    Pt point = {};
    s32 piece = -1;    // segment nodes: the piece that split the trapezoid
    s32 a = -1, b = -1;  // above / left, below / right
    bool live = true;
};

struct CVertex {
    double x, y;
    u32 out;
};

// A crossed trapezoid with the parts left and right of the new piece. After merging, several
// triples can name the same part.
struct Triple {
    s32 old, left, right;
};

// The trapezoids along one link edge. On side 0 the edge is their right wall, on side 1 their left
// wall. Write needs at most one of the two sides filled, and count and first then give the run
// inside linkList.
struct BuildLink {
    u16 peer, id;
    u8 flags;
    std::vector<s32> side[2];  // 0: trapezoids left of the edge, 1: right of it
    u32 count[2] = {0, 0};
    u32 first[2] = {0, 0};
};

}  // namespace IPath::IBuild

using namespace IPath::IBuild;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool Above(const Pt& a, const Pt& b) {
    return a.y > b.y || (a.y == b.y && a.x > b.x);
}

// Cuts toward zero rather than rounding, so 1.239 becomes 1.23 and -1.239 becomes -1.23.
double Quantise(double v) {
    double q = std::trunc(v * 100.0) * 0.01;
    return q == 0.0 ? 0.0 : q;  // -0.0 keys like 0.0
}

// The state for building one map. The calls have a fixed order: insert all segments, remove flat
// trapezoids, flood from the seeds, assign links, then write. Each later step reads what the
// earlier ones left in traps, nodes and pieces.
struct PathBuilder {
    u32 map = 0;
    bool failed = false;
    std::vector<PathSeed> seeds;
    std::vector<BuildLink> links;
    std::vector<u16> linkOf;  // descriptor index -> link record
    s32 root = -1;
    std::vector<QueryNodeContainer> nodes;
    std::vector<Trapezoid> traps;
    // Counts of records still live. They serve as the step limits of the walks, so NewNode,
    // NewTrap and the two Free methods must keep them exact.
    u32 liveNodes = 0, liveTraps = 0;
    std::vector<CVertex> vertices;
    std::map<std::pair<double, double>, u32> vertexKeys;
    // The walls. Trapezoids and segment nodes hold indices into this array, so a piece must not be
    // moved or removed once inserted.
    std::vector<PathBuildSegment> pieces;
    size_t pieceCapacity = 0;
    std::vector<Triple> triples;
    std::vector<s32> linkList;
    std::vector<s32> stack, stack2;
    PathBsp* bsp = nullptr;
    PathLinkExtentTable* extents = nullptr;

    // Keeps the first failure and ignores later ones, so the log shows the cause and not what
    // followed from it. Callers still have to return or test failed themselves.
    void Fail(const char* format, ...) {
        if (failed) return;
        failed = true;
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        LogPrintA(2, "Path build (map %u): %s", map, text);
    }

    // The registered vertex of a point (registering it when new).
    Pt Vertex(double x, double y) {
        Pt q = {Quantise(x), Quantise(y)};
        // When the key exists, emplace leaves its index alone. A new key gets the current size,
        // which is exactly where the push below puts the vertex.
        auto [it, inserted] = vertexKeys.emplace(std::make_pair(q.x, q.y), u32(vertices.size()));
        if (inserted) vertices.push_back({q.x, q.y, u32(vertices.size())});
        return q;
    }
    s32 VertexIndex(const Pt& p) const {
        auto it = vertexKeys.find({p.x, p.y});
        return it == vertexKeys.end() ? -1 : s32(it->second);
    }

    s32 NewNode(u8 kind) {
        QueryNodeContainer n;
        n.kind = kind;
        n.id = s32(nodes.size());
        nodes.push_back(n);
        ++liveNodes;
        return s32(nodes.size() - 1);
    }
    // Takes over walls, lines and link flags but not neighbours, which the caller has to connect.
    // A fresh leaf is made along with it, so trapezoid and leaf refer to each other from the
    // start.
    s32 NewTrap(const Trapezoid& from) {
        Trapezoid t = from;
        t.serial = s32(traps.size());
        t.up[0] = t.up[1] = t.lo[0] = t.lo[1] = -1;
        t.live = true;
        s32 index = s32(traps.size());
        traps.push_back(t);
        s32 leaf = NewNode(kLeafNode);
        nodes[size_t(leaf)].trapezoid = index;
        traps[size_t(index)].leaf = leaf;
        ++liveTraps;
        return index;
    }
    // Does nothing on a second call, so a record reached by two routes is not counted off twice.
    // FreeNode works the same way.
    void FreeTrap(s32 t) {
        if (!traps[size_t(t)].live) return;
        traps[size_t(t)].live = false;
        --liveTraps;
    }
    void FreeNode(s32 n) {
        if (!nodes[size_t(n)].live) return;
        nodes[size_t(n)].live = false;
        --liveNodes;
    }

    double XAt(s32 wall, double y) const {
        const PathBuildSegment& w = pieces[size_t(wall)];
        // At the wall's own ends the stored coordinate is returned unchanged, so trapezoids that
        // meet there get exactly equal x values with no rounding from the formula below.
        if (y == w.py) return w.px;
        if (y == w.qy) return w.qx;
        if (!std::isfinite(y)) return y > 0 ? w.px : w.qx;
        // Linear interpolation down the wall: from (4,10) to (0,0), y=5 gives 4 + (-5 / -10) * -4
        // = 2. A level wall would divide by zero, so ComputeX handles those itself.
        return w.px + (y - w.py) / w.dy * w.dx;
    }
    void ComputeX(Trapezoid& t) const {
        if (t.left < 0) {
            t.tlx = t.blx = -kInf;
        } else if (pieces[size_t(t.left)].dy != 0.0) {
            t.tlx = XAt(t.left, t.top.y);
            t.blx = XAt(t.left, t.bot.y);
        } else {
            // A level wall has no single x at its height, so the x of the top and bottom points
            // stands in for it.
            t.tlx = t.top.x;
            t.blx = t.bot.x;
        }
        if (t.right < 0) {
            t.trx = t.brx = kInf;
        } else if (pieces[size_t(t.right)].dy != 0.0) {
            t.trx = XAt(t.right, t.top.y);
            t.brx = XAt(t.right, t.bot.y);
        } else {
            t.trx = t.top.x;
            t.brx = t.bot.x;
        }
    }

    bool IsLinkWall(s32 wall) const { return wall >= 0 && pieces[size_t(wall)].link != 0xFFFF; }

    // Walks the DAG from the root to a leaf and returns its trapezoid. The result is -1 when a
    // child is missing or the step limit runs out.
    s32 Locate(double x, double y) const {
        s32 n = root;
        for (u32 steps = 0; n >= 0 && steps <= liveNodes; ++steps) {
            const QueryNodeContainer& q = nodes[size_t(n)];
            if (q.kind == kLeafNode) return q.trapezoid;
            if (q.kind == kPointNode) {
                // A point at the node's height counts as above when its x is equal or greater,
                // which matches the order used by Above.
                bool above = y > q.point.y || (y == q.point.y && x >= q.point.x);
                n = above ? q.a : q.b;
            } else {
                const PathBuildSegment& s = pieces[size_t(q.piece)];
                // The product is positive right of the piece, since pieces run downward. For a
                // piece (0,10)-(0,0), the point (1,5) gives 10 and goes to b; a point on the piece
                // goes to a.
                n = (y - s.py) * s.dx - (x - s.px) * s.dy > 0 ? q.b : q.a;
            }
        }
        return -1;
    }

    static void Replace(s32 list[2], s32 from, s32 to) {
        for (int i = 0; i < 2; ++i)
            if (list[i] == from) list[i] = to;
        // Restores the packing after a swap: a gap in slot 0 is closed and a neighbour named twice
        // is kept once. This also covers the case where to is -1.
        if (list[0] < 0 && list[1] >= 0) list[0] = list[1], list[1] = -1;
        if (list[0] >= 0 && list[0] == list[1]) list[1] = -1;
    }

    // Two trapezoids replace z, split by the horizontal line through v.
    // Returns the upper part; the lower part is its first lower neighbour.
    s32 SplitAt(s32 z, const Pt& v, s32* lower) {
        // A copy, because the two NewTrap calls below may move the array. For the same reason U
        // and D are bound after both calls.
        Trapezoid base = traps[size_t(z)];
        Trapezoid upper = base, below = base;
        upper.bot = v;
        below.top = v;
        ComputeX(upper);
        ComputeX(below);
        s32 u = NewTrap(upper), d = NewTrap(below);
        Trapezoid& U = traps[size_t(u)];
        Trapezoid& D = traps[size_t(d)];
        for (int i = 0; i < 2; ++i) {
            U.up[i] = base.up[i];
            if (base.up[i] >= 0) Replace(traps[size_t(base.up[i])].lo, z, u);
            D.lo[i] = base.lo[i];
            if (base.lo[i] >= 0) Replace(traps[size_t(base.lo[i])].up, z, d);
        }
        // When the cut line has no width, as where the walls meet in a point, the parts do not
        // touch and stay unconnected.
        if (D.trx > D.tlx) {
            U.lo[0] = d;
            D.up[0] = u;
        }
        // The old leaf becomes the point node in place, so each parent that led to z now leads to
        // both parts. The node stays live, and just the trapezoid is freed.
        QueryNodeContainer& n = nodes[size_t(base.leaf)];
        n.kind = kPointNode;
        n.trapezoid = -1;
        n.point = v;
        n.a = U.leaf;
        n.b = D.leaf;
        FreeTrap(z);
        *lower = d;
        return u;
    }

    // The neighbour across the top (up) or bottom line that the piece passes into.
    s32 Next(s32 t, const PathBuildSegment& piece, bool up) const {
        const Trapezoid& z = traps[size_t(t)];
        const s32* list = up ? z.up : z.lo;
        if (list[0] < 0) return -1;
        if (list[1] < 0) return list[0];
        const Pt& v = up ? z.top : z.bot;
        // Tells on which side of the piece the point between the two neighbours lies. A positive
        // value puts it to the right, so the piece passes into the left neighbour. If the point is
        // on the piece there is no answer, and the callers fail on the -1.
        double s = (v.y - piece.py) * piece.dx - (v.x - piece.px) * piece.dy;
        if (s > 0) return list[0];
        if (s < 0) return list[1];
        return -1;
    }

    static bool Overlap(double a0, double a1, double b0, double b1) {
        // Strict, so two spans that share a single x do not count as neighbours. Spans 0..2 and
        // 2..5 do not overlap.
        return std::min(a1, b1) > std::max(a0, b0);
    }
    // Sets list to the candidates that touch t across its top (up) or bottom line.
    bool Neighbours(s32 t, const std::vector<s32>& candidates, bool up, s32 out[2]) {
        const Trapezoid& z = traps[size_t(t)];
        s32 found[3];
        u32 n = 0;
        for (s32 c : candidates) {
            if (c == t || !traps[size_t(c)].live) continue;
            const Trapezoid& o = traps[size_t(c)];
            // The shared line must have the very same point, not just the same height. Two lines
            // at one height through different points are different lines in this order.
            bool touches = up ? o.bot == z.top && Overlap(z.tlx, z.trx, o.blx, o.brx)
                              : o.top == z.bot && Overlap(z.blx, z.brx, o.tlx, o.trx);
            if (!touches) continue;
            bool dup = false;
            for (u32 k = 0; k < n; ++k) dup = dup || found[k] == c;
            if (dup) continue;
            // The lists have room for two, so a third neighbour fails the map instead of being
            // dropped.
            if (n == 2) {
                Fail("more than two neighbours at (%f, %f)", up ? z.top.x : z.bot.x, up ? z.top.y : z.bot.y);
                return false;
            }
            found[n++] = c;
        }
        if (n == 2) {
            const Trapezoid& a = traps[size_t(found[0])];
            const Trapezoid& b = traps[size_t(found[1])];
            double ax = up ? a.blx : a.tlx, bx = up ? b.blx : b.tlx;
            double ar = up ? a.brx : a.trx, br = up ? b.brx : b.trx;
            // Puts the left neighbour first, which Next relies on. If both start at the same x, as
            // at a corner, the one that ends sooner is the left one.
            if (bx < ax || (bx == ax && br < ar)) std::swap(found[0], found[1]);
        }
        out[0] = n > 0 ? found[0] : -1;
        out[1] = n > 1 ? found[1] : -1;
        return true;
    }

    // Splits the trapezoids at the ends of the piece, cuts those it crosses into left and right
    // parts, merges parts that no longer need a line between them, then updates the DAG and the
    // neighbour lists.
    bool InsertPiece(s32 pi) {
        const PathBuildSegment piece = pieces[size_t(pi)];
        const Pt P = {piece.px, piece.py}, Q = {piece.qx, piece.qy};
        // Taken before the splits, which add trapezoids. That is why the second walk allows two
        // steps more.
        const u32 limit = liveTraps + 2;
        // The trapezoid just below P along the piece.
        s32 t = Locate(piece.px + 0.1 * piece.dx, piece.py + 0.1 * piece.dy);
        // The lookup used a point a tenth along the piece, because P itself may lie on several
        // walls and lines. That point can fall in a lower trapezoid, so this climbs until the top
        // reaches P.
        for (u32 steps = 0; t >= 0 && Above(P, traps[size_t(t)].top); ++steps)
            t = steps > limit ? -1 : Next(t, piece, true);
        if (t < 0) {
            Fail("no trapezoid holds (%f, %f)", P.x, P.y);
            return false;
        }
        if (!(traps[size_t(t)].top == P)) {
            if (!Above(P, traps[size_t(t)].bot)) {
                Fail("a piece end (%f, %f) lies outside its trapezoid", P.x, P.y);
                return false;
            }
            s32 lower;
            // After this split some trapezoid has its top exactly at P, which is what ends the
            // upward walk below. The index t is dead from here on and is not used again.
            SplitAt(t, P, &lower);
        }
        // The trapezoid just above Q.
        s32 b = Locate(piece.qx - 0.1 * piece.dx, piece.qy - 0.1 * piece.dy);
        // This lookup runs after the split at P, so it already sees the new parts. It then
        // descends until the trapezoid's bottom is no longer above Q.
        for (u32 steps = 0; b >= 0 && Above(traps[size_t(b)].bot, Q); ++steps)
            b = steps > limit + 2 ? -1 : Next(b, piece, false);
        if (b < 0) {
            Fail("no trapezoid holds (%f, %f)", Q.x, Q.y);
            return false;
        }
        if (!(traps[size_t(b)].bot == Q)) {
            if (!Above(traps[size_t(b)].top, Q)) {
                Fail("a piece end (%f, %f) lies outside its trapezoid", Q.x, Q.y);
                return false;
            }
            s32 lower;
            // The upper part is kept, as its bottom is now exactly Q and the crossing starts
            // there.
            b = SplitAt(b, Q, &lower);
        }
        // The trapezoids crossed, bottom up.
        std::vector<s32>& crossed = stack2;
        crossed.clear();
        crossed.push_back(b);
        while (!(traps[size_t(crossed.back())].top == P)) {
            s32 next = crossed.size() > liveTraps ? -1 : Next(crossed.back(), piece, true);
            if (next < 0) {
                Fail("crossed trapezoid without an upper neighbour below (%f, %f)", P.x, P.y);
                return false;
            }
            crossed.push_back(next);
        }
        triples.clear();
        for (s32 r : crossed) {
            // Copied, since the NewTrap calls in this loop may move the array.
            Trapezoid base = traps[size_t(r)];
            Trapezoid l = base, rt = base;
            l.right = pi;
            rt.left = pi;
            // The piece is a new wall on this side, so a mark that belonged to the old wall must
            // not carry over. The outer side keeps its mark.
            l.noLink[1] = rt.noLink[0] = false;
            ComputeX(l);
            ComputeX(rt);
            s32 li = NewTrap(l), ri = NewTrap(rt);
            triples.push_back({r, li, ri});
        }
        // Consecutive parts with the same walls become one.
        std::vector<s32> parts;
        for (int side = 0; side < 2; ++side) {
            s32 survivor = -1;
            for (Triple& tr : triples) {
                s32& part = side ? tr.right : tr.left;
                if (survivor >= 0) {
                    Trapezoid& s = traps[size_t(survivor)];
                    const Trapezoid& p = traps[size_t(part)];
                    // The parts come bottom up. If two in a row have the same walls on both sides,
                    // the line between them now matters only across the piece, so the lower one
                    // grows up to the top of the upper one. The triple is redirected to it, which
                    // is how one leaf gets several parents.
                    if (s.left == p.left && s.right == p.right) {
                        s.top = p.top;
                        s.tlx = p.tlx;
                        s.trx = p.trx;
                        FreeNode(p.leaf);
                        FreeTrap(part);
                        part = survivor;
                        continue;
                    }
                }
                survivor = part;
                parts.push_back(part);
            }
        }
        // The DAG: each crossed leaf becomes a segment node.
        for (const Triple& tr : triples) {
            // Changed in place like a point node in SplitAt, so the paths that led to the crossed
            // trapezoid now test against the piece.
            QueryNodeContainer& n = nodes[size_t(traps[size_t(tr.old)].leaf)];
            n.kind = kSegmentNode;
            n.trapezoid = -1;
            n.piece = pi;
            n.a = traps[size_t(tr.left)].leaf;
            n.b = traps[size_t(tr.right)].leaf;
        }
        // Neighbours among the parts and the old neighbours of the crossed.
        std::vector<s32> candidates = parts;
        std::vector<s32> outside;
        for (s32 r : crossed) {
            const Trapezoid& z = traps[size_t(r)];
            for (s32 o : {z.up[0], z.up[1], z.lo[0], z.lo[1]}) {
                // Crossed trapezoids are about to be freed, so just the neighbours beyond them are
                // collected, each once.
                if (o < 0 || std::find(crossed.begin(), crossed.end(), o) != crossed.end()) continue;
                if (std::find(outside.begin(), outside.end(), o) == outside.end()) outside.push_back(o);
            }
        }
        // Freed after their neighbour lists were read and before the new lists are built, because
        // Neighbours skips whatever is not live.
        for (s32 r : crossed) FreeTrap(r);
        candidates.insert(candidates.end(), outside.begin(), outside.end());
        for (s32 p : parts) {
            s32 up[2], lo[2];
            if (!Neighbours(p, candidates, true, up) || !Neighbours(p, candidates, false, lo)) return false;
            Trapezoid& z = traps[size_t(p)];
            z.up[0] = up[0], z.up[1] = up[1], z.lo[0] = lo[0], z.lo[1] = lo[1];
        }
        for (s32 o : outside) {
            std::vector<s32> c = parts;
            Trapezoid& z = traps[size_t(o)];
            // An outside trapezoid may also border trapezoids that the piece did not cross. Those
            // are added to the candidates, or the rebuilt lists would lose them.
            for (s32 k : {z.up[0], z.up[1], z.lo[0], z.lo[1]})
                if (k >= 0 && traps[size_t(k)].live) c.push_back(k);
            s32 up[2], lo[2];
            if (!Neighbours(o, c, true, up) || !Neighbours(o, c, false, lo)) return false;
            Trapezoid& w = traps[size_t(o)];
            w.up[0] = up[0], w.up[1] = up[1], w.lo[0] = lo[0], w.lo[1] = lo[1];
        }
        return true;
    }

    // Turns one input segment into pieces between its cuts. It may insert none, when earlier
    // collinear segments cover it or when all its cuts fall on one vertex.
    bool InsertSegment(const PathBuildSegment& s) {
        PathBuildSegment clipped;
        std::vector<PathBspCut> cuts;
        PathBspClip(bsp, s, &clipped, &cuts);
        if (cuts.empty()) return true;
        std::vector<std::pair<Pt, double>> points;
        for (const PathBspCut& c : cuts)
            points.push_back({Vertex(s.px + c.t * s.dx, s.py + c.t * s.dy), c.t});
        for (size_t k = 0; k + 1 < points.size(); ++k) {
            Pt a = points[k].first, b = points[k + 1].first;
            // Two different cuts may truncate to the same vertex. The stretch between them has no
            // length and could not act as a wall.
            if (a == b) continue;
            // A stretch that an earlier collinear segment already holds.
            double mid = 0.5 * (points[k].second + points[k + 1].second);
            bool covered = false;
            // The midpoint decides for the whole stretch, because range ends are cuts themselves.
            // With the range 0.4..0.8 the midpoints are 0.2, 0.6 and 0.9, and the middle stretch
            // is skipped.
            for (const IPath::RangeEntry& r : bsp->ranges) covered = covered || (r.lo <= mid && mid <= r.hi);
            if (covered) continue;
            if (pieces.size() >= pieceCapacity) {
                Fail("more than %zu pieces", pieceCapacity);
                return false;
            }
            // Translates the descriptor index into the shared link record. The value 0xFFFF, no
            // link, is kept as it is.
            u16 link = s.link < linkOf.size() ? linkOf[s.link] : (s.link == 0xFFFF ? u16(0xFFFF) : s.link);
            // The ends are ordered again, since truncating them may have changed which one is
            // higher.
            pieces.push_back(PathBuildSegmentOf(a.x, a.y, b.x, b.y, s.map, link));
            if (!InsertPiece(s32(pieces.size() - 1))) return false;
        }
        return true;
    }

    bool Degenerate(s32 t) const {
        const Trapezoid& z = traps[size_t(t)];
        // Zero height arises when two vertices at one height differ in x. At most one neighbour
        // above and one below is required, so that the two can be joined directly; flat trapezoids
        // on a link wall are kept.
        return z.live && z.top.y == z.bot.y && z.up[1] < 0 && z.lo[1] < 0 && !IsLinkWall(z.left) &&
               !IsLinkWall(z.right);
    }
    bool LeafDegenerate(s32 n, const std::vector<u8>& marked) const {
        return n >= 0 && n != root && nodes[size_t(n)].kind == kLeafNode && marked[size_t(nodes[size_t(n)].trapezoid)];
    }

    // Runs one pass and returns true if anything was removed. The caller repeats it, because
    // joining neighbours may leave another flat trapezoid with a single neighbour.
    bool RemoveDegenerate() {
        std::vector<u8> marked(traps.size(), 0);
        bool any = false;
        for (size_t t = 0; t < traps.size(); ++t)
            if (Degenerate(s32(t)) && traps[t].leaf != root) marked[t] = 1, any = true;
        if (!any) return false;
        std::vector<u8> seen(nodes.size(), 0);
        stack.clear();
        stack.push_back(root);
        while (!stack.empty()) {
            s32 n = stack.back();
            stack.pop_back();
            if (n < 0 || seen[size_t(n)]) continue;
            seen[size_t(n)] = 1;
            QueryNodeContainer& q = nodes[size_t(n)];
            if (q.kind == kLeafNode) continue;
            for (int c = 0; c < 2; ++c) {
                s32& child = c ? q.b : q.a;
                if (!LeafDegenerate(child, marked)) continue;
                s32 t = nodes[size_t(child)].trapezoid;
                if (q.kind == kPointNode) {
                    // Above: the first lasting trapezoid below it; below: above it.
                    for (u32 steps = 0; t >= 0 && marked[size_t(t)] && steps <= liveTraps; ++steps)
                        t = c ? traps[size_t(t)].up[0] : traps[size_t(t)].lo[0];
                    child = t >= 0 && !marked[size_t(t)] ? traps[size_t(t)].leaf : -1;
                } else {
                    // Beside a piece there is no trapezoid above or below to take over, so the
                    // child is left empty.
                    child = -1;
                }
            }
            stack.push_back(q.a);
            stack.push_back(q.b);
        }
        for (size_t t = 0; t < traps.size(); ++t) {
            if (!marked[t]) continue;
            Trapezoid& z = traps[t];
            s32 u = z.up[0], d = z.lo[0];
            // Joins the neighbours above and below directly. Marked neighbours are updated too, so
            // a stack of flat trapezoids closes up correctly in whichever order its members come.
            if (u >= 0) Replace(traps[size_t(u)].lo, s32(t), d);
            if (d >= 0) Replace(traps[size_t(d)].up, s32(t), u);
            FreeNode(z.leaf);
            FreeTrap(s32(t));
        }
        return true;
    }

    // Marks what can be reached from the seeds through top and bottom lines; walls are not
    // crossed. Then it removes the rest from the DAG and the arrays.
    bool FloodAndPrune() {
        for (const PathSeed& seed : seeds) {
            s32 t = Locate(seed.x, seed.y);
            // A seed that hits no live trapezoid is skipped. The map fails below if no seed
            // reaches anything.
            if (t < 0 || !traps[size_t(t)].live) continue;
            stack.clear();
            stack.push_back(t);
            while (!stack.empty()) {
                s32 z = stack.back();
                stack.pop_back();
                if (z < 0 || !traps[size_t(z)].live || traps[size_t(z)].reached) continue;
                traps[size_t(z)].reached = true;
                for (s32 o : {traps[size_t(z)].up[0], traps[size_t(z)].up[1], traps[size_t(z)].lo[0],
                              traps[size_t(z)].lo[1]})
                    stack.push_back(o);
            }
        }
        // Dead bottom-up: an unreached leaf, a missing child, or both children dead.
        std::vector<s8> dead(nodes.size(), -1);
        stack.clear();
        stack.push_back(root);
        // A node stays on the stack until both children are settled and is judged when it comes to
        // the top again. In dead, -1 means not settled, 0 in use and 1 dead.
        while (!stack.empty()) {
            s32 n = stack.back();
            if (dead[size_t(n)] >= 0) {
                stack.pop_back();
                continue;
            }
            const QueryNodeContainer& q = nodes[size_t(n)];
            if (q.kind == kLeafNode) {
                dead[size_t(n)] = traps[size_t(q.trapezoid)].reached ? 0 : 1;
                stack.pop_back();
                continue;
            }
            bool ready = true;
            for (s32 c : {q.a, q.b})
                if (c >= 0 && dead[size_t(c)] < 0) stack.push_back(c), ready = false;
            if (!ready) {
                if (stack.size() > 2 * nodes.size() + 2) {
                    Fail("the search DAG has a cycle");
                    return false;
                }
                continue;
            }
            bool da = q.a < 0 || dead[size_t(q.a)] == 1, db = q.b < 0 || dead[size_t(q.b)] == 1;
            dead[size_t(n)] = da && db ? 1 : 0;
            stack.pop_back();
        }
        if (dead[size_t(root)] == 1) {
            Fail("no trapezoid is reached by a seed");
            return false;
        }
        for (size_t n = 0; n < nodes.size(); ++n) {
            QueryNodeContainer& q = nodes[n];
            // Nodes that the root does not lead to were not judged and are left alone; Write does
            // not visit them either.
            if (dead[n] < 0 || !q.live) continue;
            if (dead[n] == 1) {
                FreeNode(s32(n));
                continue;
            }
            if (q.kind == kLeafNode) continue;
            // A node with one dead child stays and gets -1 there, so lookups on that side find
            // nothing.
            if (q.a >= 0 && dead[size_t(q.a)] == 1) q.a = -1;
            if (q.b >= 0 && dead[size_t(q.b)] == 1) q.b = -1;
        }
        for (size_t t = 0; t < traps.size(); ++t)
            if (traps[t].live && !traps[t].reached) {
                FreeNode(traps[t].leaf);
                FreeTrap(s32(t));
            }
        return true;
    }

    void Links() {
        // Prop maps keep their link sides only along the extent the peer published.
        if (map != 0) {
            // Fixed before the loop, since SplitAt appends trapezoids. The appended parts are
            // followed through cur instead.
            size_t count = traps.size();
            for (size_t t = 0; t < count; ++t) {
                s32 cur = s32(t);
                for (int side = 0; side < 2 && cur >= 0; ++side) {
                    const Trapezoid& z = traps[size_t(cur)];
                    if (!z.live) break;
                    s32 wall = side ? z.right : z.left;
                    if (!IsLinkWall(wall) || z.noLink[side]) continue;
                    u16 li = pieces[size_t(wall)].link;
                    if (li >= links.size()) continue;
                    // The key is the peer map in the high half and the link id in the low half:
                    // peer 3 with id 7 gives 196615. The peer stored its extent under that key
                    // when it was built, so it must be built first to have an effect.
                    auto it = extents->extents.find(u32(links[li].peer) << 16 | links[li].id);
                    if (it == extents->extents.end()) continue;
                    const PathLinkExtent& e = it->second;
                    Pt upper = e.topY < z.top.y ? Vertex(e.topX, e.topY) : z.top;
                    Pt lower = e.bottomY > z.bot.y ? Vertex(e.bottomX, e.bottomY) : z.bot;
                    // The published extent lies wholly above or below this trapezoid. For a
                    // trapezoid from 10 to 6 and an extent from 4 to 1, upper is 4 and lower is 6,
                    // so the side loses its link.
                    if (upper.y < lower.y) {
                        traps[size_t(cur)].noLink[side] = true;
                        continue;
                    }
                    // Cuts off the part above the extent. A trapezoid from 10 to 0 with an extent
                    // from 8 to 2 is split at 8 and then at 2, and the middle part keeps the link.
                    // The middle part then goes on to the test of its other side.
                    if (upper.y != z.top.y && Above(upper, z.bot)) {
                        s32 below;
                        s32 above = SplitAt(cur, upper, &below);
                        traps[size_t(above)].noLink[side] = true;
                        cur = below;
                    }
                    // Reads the record through cur again, because the split above may have moved
                    // the array and replaced the trapezoid.
                    if (lower.y != traps[size_t(cur)].bot.y && Above(traps[size_t(cur)].top, lower)) {
                        s32 below;
                        cur = SplitAt(cur, lower, &below);
                        traps[size_t(below)].noLink[side] = true;
                    }
                }
            }
        }
        for (size_t t = 0; t < traps.size(); ++t) {
            Trapezoid& z = traps[t];
            if (!z.live) continue;
            // A link on the left wall puts the trapezoid right of the edge, hence side 1 of the
            // link. The right wall gives side 0.
            z.leftLink = IsLinkWall(z.left) && !z.noLink[0] ? pieces[size_t(z.left)].link : 0xFFFF;
            z.rightLink = IsLinkWall(z.right) && !z.noLink[1] ? pieces[size_t(z.right)].link : 0xFFFF;
            if (z.leftLink != 0xFFFF && z.leftLink < links.size())
                links[z.leftLink].side[1].insert(links[z.leftLink].side[1].begin(), s32(t));
            if (z.rightLink != 0xFFFF && z.rightLink < links.size())
                links[z.rightLink].side[0].insert(links[z.rightLink].side[0].begin(), s32(t));
        }
        for (size_t i = 0; i < links.size(); ++i) {
            if (failed) {
                links[i].side[0].clear();
                links[i].side[1].clear();
                continue;
            }
            if (!links[i].side[0].empty() && !links[i].side[1].empty()) {
                // A link within one map can have trapezoids on both sides. The right-hand ones
                // move to a record of their own, appended to links, and this same loop reaches it
                // later.
                if (links[i].peer == map) {
                    BuildLink copy;
                    copy.peer = links[i].peer;
                    copy.id = links[i].id;
                    copy.flags = links[i].flags;
                    copy.side[1] = std::move(links[i].side[1]);
                    links[i].side[1].clear();
                    u8 bits = links[i].flags & 3;
                    if (bits == 1) copy.flags = 4;
                    if (bits == 2) links[i].flags = 4;
                    u16 index = u16(links.size());
                    // The moved trapezoids must name the new record, whose index is the size
                    // before the push.
                    for (s32 t : copy.side[1]) traps[size_t(t)].leftLink = index;
                    links.push_back(std::move(copy));
                } else {
                    const Trapezoid& f = traps[size_t(links[i].side[1].front())];
                    LogPrintA(2, "Failure: Dual-sided portal singleton at (%f, %f)", f.tlx, f.top.y);
                    failed = true;
                    continue;
                }
            }
            BuildLink& l = links[i];
            int side = l.side[0].empty() ? 1 : 0;
            std::vector<s32>& run = l.side[side];
            if (run.empty()) continue;
            // Top to bottom, so that the check below can compare each top with the bottom before
            // it.
            std::stable_sort(run.begin(), run.end(), [&](s32 a, s32 b) {
                const Trapezoid& x = traps[size_t(a)];
                const Trapezoid& y = traps[size_t(b)];
                if (x.top.y != y.top.y) return x.top.y > y.top.y;
                return x.top.x > y.top.x;
            });
            // Counts the unbroken run from the top. With heights 10-8, 8-5 and 4-1 the first two
            // are kept, if the gap of 1 exceeds kPathBuildEps.
            size_t keep = 1;
            while (keep < run.size() &&
                   std::fabs(traps[size_t(run[keep])].top.y - traps[size_t(run[keep - 1])].bot.y) <= kPathBuildEps)
                ++keep;
            // Past the first gap the edge is a wall: the link's run ends there.
            for (size_t k = keep; k < run.size(); ++k)
                (side ? traps[size_t(run[k])].leftLink : traps[size_t(run[k])].rightLink) = 0xFFFF;
            run.resize(keep);
            l.first[side] = u32(linkList.size());
            l.count[side] = u32(run.size());
            linkList.insert(linkList.end(), run.begin(), run.end());
            // For a link to another map, stores the run from its highest to its lowest point,
            // where the peer's own build looks it up. Links back to this map need no entry.
            if (l.peer != map) {
                const Trapezoid& a = traps[size_t(run.front())];
                const Trapezoid& b = traps[size_t(run.back())];
                PathLinkExtent e = {side ? a.tlx : a.trx, a.top.y, side ? b.blx : b.brx, b.bot.y};
                extents->extents[u32(l.id) | map << 16] = e;
            }
        }
    }

    // Writes the chunks in a fixed order and returns false on failure. The output may then already
    // hold some of them, so the caller has to look at the result.
    bool Write(u32 form, TArray<u8>* out) {
        if (failed) return false;
        u32 counts[8] = {};
        MsChunkWrite(form, 0, 32, nullptr, out);
        u32 countsAt = out->Count();
        // Zeros as placeholders, since most counts are known only once their chunks are written.
        // The loop at the end fills them in.
        for (int i = 0; i < 8; ++i) IPath::Put32(out, 0);
        counts[0] = u32(seeds.size());
        MsChunkWrite(form, 11, 8 * counts[0], nullptr, out);
        for (const PathSeed& s : seeds) {
            IPath::PutF(out, float(s.x));
            IPath::PutF(out, float(s.y));
        }
        counts[1] = u32(vertices.size());
        MsChunkWrite(form, 1, 8 * counts[1], nullptr, out);
        for (const CVertex& v : vertices) {
            IPath::PutF(out, float(v.x));
            IPath::PutF(out, float(v.y));
        }
        u32 number = 0;
        for (Trapezoid& t : traps)
            if (t.live) t.out = s32(number++);
        counts[2] = number;
        // 44 bytes each: four neighbours of 4, two links of 2 and six floats of 4.
        MsChunkWrite(form, 2, 44 * number, nullptr, out);
        for (const Trapezoid& t : traps) {
            if (!t.live) continue;
            for (s32 n : {t.up[0], t.up[1], t.lo[0], t.lo[1]})
                IPath::Put32(out, n >= 0 && traps[size_t(n)].live ? u32(traps[size_t(n)].out) : kPathNone32);
            IPath::Put16(out, t.leftLink);
            IPath::Put16(out, t.rightLink);
            float yh = float(t.top.y), yl = float(t.bot.y);
            float xlh = float(t.tlx), xrh = float(t.trx), xll = float(t.blx), xrl = float(t.brx);
            // After narrowing to float a right side could fall short of its left side, so the
            // extents are forced to be zero or more.
            if (xrh < xlh) xrh = xlh;
            if (xrl < xll) xrl = xll;
            if (yh < yl) yh = yl;
            // What is live here was reached from a seed. An infinite bound means the walls do not
            // enclose that area, and the map fails.
            if (yh == INFINITY || yl == -INFINITY || xlh == -INFINITY || xll == -INFINITY || xrh == INFINITY ||
                xrl == INFINITY) {
                if (!failed) LogPrintA(2, "Failure: Infinite trapezoid bounds");
                failed = true;
            }
            for (float f : {yh, yl, xlh, xrh, xll, xrl}) IPath::PutF(out, f);
        }
        if (failed) return false;
        // Nodes numbered depth-first from the root, child A (left / above) pushed first.
        std::vector<s32> kinds[3];
        std::vector<u32> numbers(nodes.size(), kPathNone32);
        stack.clear();
        stack.push_back(root);
        while (!stack.empty()) {
            s32 n = stack.back();
            stack.pop_back();
            // A number already given marks a visited node, so a node with several parents is
            // numbered once.
            if (n < 0 || numbers[size_t(n)] != kPathNone32) continue;
            const QueryNodeContainer& q = nodes[size_t(n)];
            if (!q.live || (q.kind == kLeafNode && !traps[size_t(q.trapezoid)].live)) {
                Fail("a search node refers to a removed trapezoid");
                return false;
            }
            static const u32 kBase[3] = {0, 0x40000000u, 0x80000000u};
            // The kind sits in the top two bits and the index within the kind below it. The second
            // point node becomes 0x40000001.
            numbers[size_t(n)] = kBase[q.kind] + u32(kinds[q.kind].size());
            kinds[q.kind].push_back(n);
            if (q.kind != kLeafNode) {
                stack.push_back(q.a);
                stack.push_back(q.b);
            }
        }
        MsChunkWrite(form, 3, 1, nullptr, out);
        // The kind alone identifies the root: it is numbered first, so its index within its kind
        // is 0.
        out->Add(nodes[size_t(root)].kind);
        auto ref = [&](s32 n) { return n >= 0 ? numbers[size_t(n)] : kPathNone32; };
        counts[3] = u32(kinds[0].size());
        MsChunkWrite(form, 4, 16 * counts[3], nullptr, out);
        for (s32 n : kinds[0]) {
            const QueryNodeContainer& q = nodes[size_t(n)];
            const PathBuildSegment& s = pieces[size_t(q.piece)];
            // The file refers to piece ends by vertex number. The lookup is exact and works
            // because pieces are built from registered vertices.
            s32 a = VertexIndex({s.px, s.py}), b = VertexIndex({s.qx, s.qy});
            if (a < 0 || b < 0) {
                Fail("a segment end is not a registered vertex");
                return false;
            }
            IPath::Put32(out, u32(a));
            IPath::Put32(out, u32(b));
            IPath::Put32(out, ref(q.a));
            IPath::Put32(out, ref(q.b));
        }
        counts[4] = u32(kinds[1].size());
        MsChunkWrite(form, 5, 12 * counts[4], nullptr, out);
        for (s32 n : kinds[1]) {
            const QueryNodeContainer& q = nodes[size_t(n)];
            s32 v = VertexIndex(q.point);
            if (v < 0) {
                Fail("a point is not a registered vertex");
                return false;
            }
            IPath::Put32(out, u32(v));
            IPath::Put32(out, ref(q.a));
            IPath::Put32(out, ref(q.b));
        }
        counts[5] = u32(kinds[2].size());
        MsChunkWrite(form, 6, 4 * counts[5], nullptr, out);
        for (s32 n : kinds[2]) IPath::Put32(out, u32(traps[size_t(nodes[size_t(n)].trapezoid)].out));
        counts[7] = u32(linkList.size());
        MsChunkWrite(form, 10, 4 * counts[7], nullptr, out);
        for (s32 t : linkList) IPath::Put32(out, u32(traps[size_t(t)].out));
        counts[6] = u32(links.size());
        // 9 bytes each: four values of 2 and the flags byte.
        MsChunkWrite(form, 9, 9 * counts[6], nullptr, out);
        for (const BuildLink& l : links) {
            if (l.count[0] && l.count[1]) {
                Fail("link %u has trapezoids on both sides", u32(l.id));
                return false;
            }
            int side = l.count[0] ? 0 : 1;
            if (l.count[side] >= 1024) {
                Fail("link %u has %u trapezoids", u32(l.id), l.count[side]);
                return false;
            }
            IPath::Put16(out, l.count[side]);
            IPath::Put16(out, l.count[side] ? l.first[side] : 0);
            IPath::Put16(out, l.peer);
            IPath::Put16(out, l.id);
            out->Add(l.flags);
        }
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k) (*out)[countsAt + 4 * i + k] = u8(counts[i] >> (8 * k));
        return true;
    }
};

void Advance(MsProgress* progress, float fraction) {
    if (!progress || !progress->stages.Count()) return;
    const MsProgressStage& s = progress->stages[progress->stages.Count() - 1];
    // Places the fraction inside the innermost stage: for a stage from 0.2 to 0.6, a fraction of
    // 0.5 reports 0.4.
    progress->current = s.begin + (s.end - s.begin) * fraction;
    MsProgressReport(progress, 0);
}

bool PathBuildTrapezoids(PathBuilder& b, const PathBuildSegment* segments, u32 count, const PathLinkDesc* links,
                         u32 linkCount, const PathSeed* seeds, u32 seedCount, MsProgress* progress) {
    // The build starts from one trapezoid that covers the whole plane and has no walls; its leaf
    // is the first root. The root index stays the same, since later splits change that node in
    // place.
    Trapezoid plane;
    plane.top = {kInf, kInf};
    plane.bot = {-kInf, -kInf};
    plane.tlx = plane.blx = -kInf;
    plane.trx = plane.brx = kInf;
    s32 first = b.NewTrap(plane);
    b.root = b.traps[size_t(first)].leaf;
    b.bsp = PathBspCreate(b.map);
    // Room for two pieces per input segment. InsertSegment fails the map beyond that.
    b.pieceCapacity = 2 * size_t(count);
    b.pieces.reserve(b.pieceCapacity);
    // One link per peer and id: the segments of one link edge share its record
    // (two records under one key would not import).
    for (u32 i = 0; i < linkCount; ++i) {
        u16 found = 0xFFFF;
        for (size_t k = 0; k < b.links.size() && found == 0xFFFF; ++k)
            if (b.links[k].peer == links[i].peer && b.links[k].id == links[i].id) found = u16(k);
        // The flags come from the first descriptor with this peer and id; later ones just map to
        // the same record.
        if (found == 0xFFFF) {
            found = u16(b.links.size());
            BuildLink l;
            l.peer = links[i].peer;
            l.id = links[i].id;
            l.flags = links[i].sides;
            b.links.push_back(std::move(l));
        }
        b.linkOf.push_back(found);
    }
    if (progress) MsProgressPush(progress, 0.8f);
    for (u32 i = 0; i < count && !b.failed; ++i) {
        b.InsertSegment(segments[i]);
        Advance(progress, float(i + 1) / float(count));
    }
    if (progress) MsProgressPop(progress);
    PathBspDestroy(b.bsp);
    // Cleared so that PathBuildMap does not destroy it a second time.
    b.bsp = nullptr;
    if (b.failed) return false;
    if (progress) MsProgressPush(progress, 0.1f);
    b.seeds.assign(seeds, seeds + seedCount);
    // Repeats until a pass removes nothing. Each successful pass frees at least one trapezoid, so
    // the array size is a sufficient limit.
    for (u32 pass = 0; pass <= b.traps.size() && b.RemoveDegenerate(); ++pass) {
    }
    bool ok = b.FloodAndPrune();
    if (progress) MsProgressPop(progress);
    if (!ok) return false;
    if (progress) MsProgressPush(progress, 0.1f);
    b.Links();
    if (progress) MsProgressPop(progress);
    return !b.failed;
}

}  // namespace

bool PathBuildMap(u32 form, u32 map, const PathBuildSegment* segments, u32 segmentCount, const PathLinkDesc* links,
                  u32 linkCount, const PathSeed* seeds, u32 seedCount, MsProgress* progress,
                  PathLinkExtentTable* extents, TArray<u8>* out) {
    // Null segments are accepted when the count is zero. The extents table is required and
    // outlives this call, as it carries link extents from one map's build to the next.
    KV_ASSERT(out && extents && (segments || !segmentCount));
    PathBuilder b;
    b.map = map;
    b.extents = extents;
    bool ok = PathBuildTrapezoids(b, segments, segmentCount, links, linkCount, seeds, seedCount, progress);
    if (b.bsp) PathBspDestroy(b.bsp);
    return ok && b.Write(form, out);
}
