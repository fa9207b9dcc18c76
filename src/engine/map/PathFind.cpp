// Point location on the trapezoid maps and the route search: A* over
// trapezoids whose moves cross shared lines and links, then a funnel walk
// that pulls the chain tight and writes a point at every link crossing.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/RtlMathInline.h"
#include "engine/map/Map.h"
#include "engine/map/PathApi.h"
#include "events/EvtApi.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

using IPath::OpenEntry;
using IPath::PathLinkCrossing;
using IPath::PathNode;

namespace {

// Counts popped nodes in one walk of the search graph: 49999 are handled and the next one gives
// up.
constexpr u32 kLocateLimit = 49999;
// The funnel can jump back along the chain when it commits a corner, so its step count is not
// bounded by the chain length and needs its own cap.
constexpr u32 kFunnelLimit = 3000;
const float kInf = std::numeric_limits<float>::infinity();
const float kNine = std::bit_cast<float>(0x3F666666u);    // 0.9
// Three steps above the float nearest 0.1, so that the two weights add up to exactly 1 and
// blending two equal values does not drift.
const float kTenth = std::bit_cast<float>(0x3DCCCCD0u);   // 1 - 0.9

float Sqrt(float v) {
    return MathSqrtFastInline(v);
}
float Recip(float v) {
    return MathRecipFastInline(v);
}
float Rsqrt(float v) {
    return MathRsqrtFastInline(v);
}
// fminf and fmaxf as the C library answers them (the second operand on a
// tie of signed zeros, the first for two NaNs, the other operand for one),
// without its call.
float Min(float a, float b) {
    if (b != b) return a;
    if (a != a) return b;
    return a < b ? a : b;
}
float Max(float a, float b) {
    if (b != b) return a;
    if (a != a) return b;
    return a > b ? a : b;
}
// If lo exceeds hi, the answer is hi: Clamp(5, 7, 6) gives 6. ExpandLine can pass such a range,
// because its bounds come from two different trapezoids. A NaN fails both tests and passes
// through.
float Clamp(float v, float lo, float hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

// The funnel's cross product: small values count as parallel. Inline in the
// funnel's step, which calls it three times.
__attribute__((always_inline)) inline float Cross(float ax, float ay, float bx, float by) {
    // A side with no direction yet counts as parallel to everything; BuildWayPoints relies on this
    // to accept the first opening after each new apex.
    if ((ax == 0 && ay == 0) || (bx == 0 && by == 0)) return 0;
    float c = ax * by - ay * bx;
    if (std::fabs(c) < 0.01f) return 0;
    // Between 0.01 and 1 the raw product depends too much on length, so the sine of the angle
    // decides. (10, 0) with (10, 0.05) gives 0.5 raw but 0.005 as a sine, hence 0; (1, 0) with (1,
    // 0.5) has a sine near 0.45 and stays.
    if (std::fabs(c) < 1) {
        float la = Rsqrt(ax * ax + ay * ay), lb = Rsqrt(bx * bx + by * by);
        float n = (ax * la) * (by * lb) - (ay * la) * (bx * lb);
        if (std::fabs(n) < 0.01f) return 0;
    }
    // The raw product is returned, not the sine, so only its sign is comparable between calls.
    return c;
}

// Zeroes the slots in place and keeps their storage for the next search.
void ClearVisited(IntSet* set) {
    if (set->slots.Count()) std::memset(set->slots.Ptr(), 0, set->slots.Count() * sizeof(u32));
    set->count = 0;
}

// True only on the first visit to an id, which is recorded at the same time.
bool Visit(IntSet* set, u32 id) {
    if (IntSetContains(set, id)) return false;
    IntSetAddMany(set, 1, &id);
    return true;
}

// Every comparison with a NaN is false, so a NaN coordinate would fall into the tie branches of
// the graph walk; both searches refuse it up front.
bool Finite2(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

// The nearest point of the trapezoid's boundary to (x, y).
void NearestBoundary(const PathTrapezoid* t, float x, float y, float* ox, float* oy) {
    KV_ASSERTM(t->xRightHigh >= t->xLeftHigh && t->xRightLow >= t->xLeftLow, "PathFind: reversed line");
    float bestD = kInf;
    // The strict test lets the earlier candidate win a tie, so the horizontal edges go before the
    // sides. If no distance is below infinity the outputs stay untouched; PathLocate has already
    // filled them with the query point.
    auto take = [&](float px, float py) {
        float d = (px - x) * (px - x) + (py - y) * (py - y);
        if (d < bestD) {
            bestD = d;
            *ox = px;
            *oy = py;
        }
    };
    take(Clamp(x, t->xLeftHigh, t->xRightHigh), t->yHigh);
    take(Clamp(x, t->xLeftLow, t->xRightLow), t->yLow);
    // The sides are pulled in by 0.01 so that a point projected onto one lands just inside. An
    // edge narrower than 0.02 gets no inset, as the two sides would otherwise swap places there.
    const float inHigh = t->xRightHigh - t->xLeftHigh >= 0.02f ? 0.01f : 0.0f;
    const float inLow = t->xRightLow - t->xLeftLow >= 0.02f ? 0.01f : 0.0f;
    auto side = [&](float hx, float lx) {
        float dx = lx - hx, dy = t->yLow - t->yHigh;
        float len = dx * dx + dy * dy;
        // len is the squared length, which is what the projection divides by: u is 0 at the high
        // end and 1 at the low end. A side of no length uses its high end.
        float u = len > 0 ? ((x - hx) * dx + (y - t->yHigh) * dy) / len : 0;
        u = Clamp(u, 0, 1);
        // Rounding in yHigh + u * dy can step just past an edge, so y is clamped back into the
        // band.
        float py = Clamp(t->yHigh + u * dy, t->yLow, t->yHigh);
        take(hx + u * dx, py);
    };
    side(t->xRightHigh - inHigh, t->xRightLow - inLow);
    side(t->xLeftHigh + inHigh, t->xLeftLow + inLow);
}

}  // namespace

// Walks down the search graph with the context's shared stack and stops at the first leaf reached.
// The leaf is not tested for containing the point, so a caller that depends on that must check it,
// as PathFindRoute does. Null means a bad map, a non-finite point, only empty branches, or the
// step cap.
const PathTrapezoid* FindTrapezoid(PathContext* c, float x, float y, u32 map) {
    KV_ASSERT(c);
    if (map >= c->set.maps.size() || !Finite2(x, y)) return nullptr;
    c->stack.clear();
    c->stack.push_back(c->set.maps[map].root);
    u32 iterations = 0;
    while (!c->stack.empty()) {
        if (++iterations > kLocateLimit) {
            LogPrintA(2, "Path: FindTrapezoid loop count exceeded");
            c->stack.clear();
            return nullptr;
        }
        const PathNodeBase* n = c->stack.back();
        c->stack.pop_back();
        if (!n) continue;
        switch (n->kind) {
        case kPathNodeLeaf:
            c->stack.clear();
            return static_cast<const PathLeafNode*>(n)->trapezoid;
        case kPathNodePoint: {
            auto* p = static_cast<const PathPointNode*>(n);
            // Points are ordered by y first and by x on equal y; larger goes to a, smaller to b.
            if (y > p->y) c->stack.push_back(p->a);
            else if (y < p->y) c->stack.push_back(p->b);
            else if (x > p->x) c->stack.push_back(p->a);
            else if (x < p->x) c->stack.push_back(p->b);
            else {
                // An exact hit pushes both children. The last one pushed is popped first, so a is
                // tried first and b serves only when a's branch ends in nulls.
                c->stack.push_back(p->b);
                c->stack.push_back(p->a);
            }
            break;
        }
        case kPathNodeSegment: {
            auto* s = static_cast<const PathSegmentNode*>(n);
            // The sign tells the side of the directed segment, positive being its left. For a
            // segment from (0, 0) along (0, 10) and the point (-2, 5), v is 20 and the walk goes
            // to b.
            float v = (y - s->py) * s->dx - (x - s->px) * s->dy;
            if (v > 0) c->stack.push_back(s->b);
            else if (v < 0) c->stack.push_back(s->a);
            else {
                // On the line itself b is popped first, the reverse of the point node's tie.
                c->stack.push_back(s->a);
                c->stack.push_back(s->b);
            }
            break;
        }
        default:
            KV_ASSERTM(false, "PathFind: bad node kind");
        }
    }
    return nullptr;
}

// Finds the trapezoid nearest to a point within 50 units. It descends both children wherever the
// point is within 50 of a dividing line, so the visited set is needed to keep nodes shared by
// several branches from being processed twice.
const PathTrapezoid* FindBufferTrapezoid(PathContext* c, float x, float y, u32 map) {
    KV_ASSERT(c);
    if (map >= c->set.maps.size() || !Finite2(x, y)) return nullptr;
    // The set must come in empty or nodes would be skipped as seen; every exit below this line
    // passes through the clearing at the end.
    KV_ASSERTM(c->visited.count == 0, "PathFind: visited set in use");
    float best = kInf;
    const PathTrapezoid* result = nullptr;
    c->stack.clear();
    c->stack.push_back(c->set.maps[map].root);
    u32 iterations = 0;
    while (!c->stack.empty()) {
        if (++iterations > kLocateLimit) {
            LogPrintA(2, "Path: FindBufferTrapezoid loop count exceeded");
            // A search cut short may not have met the nearest trapezoid, so a partial best is
            // thrown away.
            result = nullptr;
            break;
        }
        const PathNodeBase* n = c->stack.back();
        c->stack.pop_back();
        if (!n || !Visit(&c->visited, n->id)) continue;
        if (n->kind == kPathNodePoint) {
            auto* p = static_cast<const PathPointNode*>(n);
            float e = y - p->y;
            // Further than 50 above, only a can hold a candidate; below -50 only b can. In between
            // both are pushed, with a on top.
            if (e > 50) {
                c->stack.push_back(p->a);
            } else {
                c->stack.push_back(p->b);
                if (e >= -50) c->stack.push_back(p->a);
            }
        } else if (n->kind == kPathNodeSegment) {
            auto* s = static_cast<const PathSegmentNode*>(n);
            // Scaling by the reciprocal length turns the cross product into a signed distance, so
            // the same 50 applies here as for point nodes.
            float e = ((y - s->py) * s->dx - (x - s->px) * s->dy) * Rsqrt(s->dx * s->dx + s->dy * s->dy);
            if (e > 50) {
                c->stack.push_back(s->b);
            } else {
                c->stack.push_back(s->a);
                if (e >= -50) c->stack.push_back(s->b);
            }
        } else {
            const PathTrapezoid* t = static_cast<const PathLeafNode*>(n)->trapezoid;
            float q = PathTrapezoidDistSq(t, x, y);
            // Distance zero cannot be beaten, so this break leaves the whole loop.
            if (q == 0) {
                result = t;
                break;
            }
            // 2500 is 50 squared, and a trapezoid exactly 50 away is refused. Of equal distances
            // the first found stays.
            if (q < best && q < 2500) {
                best = q;
                result = t;
            }
        }
    }
    c->stack.clear();
    ClearVisited(&c->visited);
    return result;
}

// Tries the exact walk first and falls back to the buffer search, whose result has its point moved
// onto the trapezoid's boundary. out is filled even on failure, with the given coordinates and a
// null trapezoid.
const PathTrapezoid* PathLocate(PathContext* c, float x, float y, u32 map, PathPoint* out) {
    KV_ASSERT(c && out);
    bool outside = false;
    const PathTrapezoid* t = FindTrapezoid(c, x, y, map);
    if (!t) {
        t = FindBufferTrapezoid(c, x, y, map);
        outside = true;
    }
    *out = {x, y, map, t};
    if (t && outside) NearestBoundary(t, x, y, &out->x, &out->y);
    return t;
}

namespace {

// The open list: a binary heap, highest priority first. Its steps are those
// the list always took (which entry moves on a tie decides between routes of
// equal estimate), on entries that carry their priority.
__attribute__((always_inline)) inline void OpenPlace(std::vector<OpenEntry>& heap, u32 at, const OpenEntry& e) {
    // The entry and its node's openIndex must change together: Relax uses that index to take a
    // node out of the middle of the heap.
    heap[at] = e;
    e.node->openIndex = at;
}

__attribute__((always_inline)) inline u32 OpenSiftUp(std::vector<OpenEntry>& heap, u32 at, float priority) {
    // Moves smaller parents down and returns the open slot without filling it; the caller must
    // place its entry there. An equal priority does not climb past its parent.
    while (at > 0) {
        u32 parent = (at - 1) / 2;
        if (!(priority > heap[parent].priority)) break;
        OpenPlace(heap, at, heap[parent]);
        at = parent;
    }
    return at;
}

__attribute__((always_inline)) inline void OpenInsert(std::vector<OpenEntry>& heap, PathNode* node) {
    // The entry holds a copy of the priority, so a node must leave the heap before its priority
    // changes, as Relax does.
    const OpenEntry e{node->priority, node};
    const u32 at = u32(heap.size());
    heap.push_back(e);
    OpenPlace(heap, OpenSiftUp(heap, at, e.priority), e);
}

__attribute__((always_inline)) inline void OpenRemoveAt(std::vector<OpenEntry>& heap, u32 index) {
    heap[index].node->openIndex = IPath::kNotOpen;
    const OpenEntry last = heap.back();
    // The last entry fills the gap left by the removed one; if the removed one was itself last,
    // nothing remains to move.
    heap.pop_back();
    const u32 count = u32(heap.size());
    if (index == count) return;
    // When the gap is in the middle, the last entry may come from another branch and outrank the
    // parent here, so it first tries to rise and sinks only if it did not.
    u32 at = OpenSiftUp(heap, index, last.priority);
    if (at == index) {
        // The larger child picked without a branch (a lone child compares
        // with itself): the comparison is a coin toss the predictor loses.
        const OpenEntry* h = heap.data();
        for (;;) {
            u32 child = 2 * at + 1;
            if (child >= count) break;
            // pair is 0 for a lone child, which then never beats itself. With two children the
            // right one is taken only if strictly larger.
            const u32 pair = u32(child + 1 < count);
            child += pair & u32(h[child + pair].priority > h[child].priority);
            // On a tie the child still moves up, unlike in OpenSiftUp; changing either test would
            // change which of two equal routes is expanded first.
            if (last.priority > h[child].priority) break;
            OpenPlace(heap, at, h[child]);
            at = child;
        }
    }
    OpenPlace(heap, at, last);
}

struct Search {
    PathContext* c;
    PathPoint goal;  // the located goal
    // Upper bound on path length: Relax drops any crossing whose cost from the start is not below
    // it.
    float limit;
};

// Null until the current search reaches the trapezoid; Cleanup resets the slots it used.
PathNode* NodeOf(PathContext* c, const PathTrapezoid* t) {
    return c->nodes[t->id];
}

// node: the crossing trapezoid's node, null while it has none.
void Relax(Search& s, PathNode* from, const PathPoint& crossing, PathNode* node) {
    PathContext* c = s.c;
    const PathTrapezoid* n = crossing.trapezoid;
    const PathPoint& e = from->entry;
    float dx = crossing.x - e.x, dy = crossing.y - e.y;
    // Cost adds up straight pieces between entry points, so it measures the route through the
    // chosen crossings and not the shorter one the funnel later pulls tight.
    float g = from->cost + Sqrt(dx * dx + dy * dy);
    // Written as a negation so that a NaN cost is dropped too.
    if (!(g < s.limit)) return;
    // The estimate depends on the trapezoid alone: a node keeps its own.
    float h;
    if (node) {
        h = node->estimate;
        // Priority is the negated total, so less costly routes rank higher. With -12 stored, a new
        // total of 13 is refused, while 12 or less replaces the route, so a tie goes to the
        // newcomer.
        if (node->priority > -(g + h)) return;
        if (node->openIndex != IPath::kNotOpen) OpenRemoveAt(c->open, node->openIndex);
    } else {
        const PathPoint& G = s.goal;
        // The estimate is the distance from the goal to the nearer of the two horizontal edges.
        // For a goal at (5, 20) and a box from 0 to 10 in both axes, the low edge is 20 away and
        // the high edge 10, so h is 10.
        float lx = Clamp(G.x, n->xLeftLow, n->xRightLow) - G.x, ly = n->yLow - G.y;
        float hx = Clamp(G.x, n->xLeftHigh, n->xRightHigh) - G.x, hy = n->yHigh - G.y;
        h = Min(Sqrt(lx * lx + ly * ly), Sqrt(hx * hx + hy * hy));
        // A trapezoid level with the goal is slightly preferred; h may drop just below zero.
        if (n->yLow <= G.y && G.y <= n->yHigh) h -= 0.01f;
        // The pool owns the nodes through unique pointers, so raw pointers to them survive its
        // growth. The free list hands them out again between searches.
        if (c->free.empty()) {
            c->pool.push_back(std::make_unique<PathNode>());
            c->free.push_back(c->pool.back().get());
        }
        node = c->free.back();
        c->free.pop_back();
        c->nodes[n->id] = node;
        c->taken.push_back(node);
        node->estimate = h;
    }
    // A recycled node may still carry the flag from an earlier search, since Cleanup does not
    // reset it.
    node->closed = 0;
    node->cost = g;
    node->priority = -(g + h);
    node->parent = from;
    node->next = nullptr;
    node->entry = crossing;
    OpenInsert(c->open, node);
}

// Crosses a shared horizontal line. The usable stretch is the overlap of t's edge with n's facing
// edge, and the map stays the same.
void ExpandLine(Search& s, PathNode* from, const PathTrapezoid* t, const PathTrapezoid* n, PathNode* node,
                bool high) {
    float lo, hi, y;
    if (high) {
        lo = Max(t->xLeftHigh, n->xLeftLow);
        hi = Min(t->xRightHigh, n->xRightLow);
        y = n->yLow;
    } else {
        lo = Max(t->xLeftLow, n->xLeftHigh);
        hi = Min(t->xRightLow, n->xRightHigh);
        y = n->yHigh;
    }
    const PathPoint& e = from->entry;
    const PathPoint& g = s.goal;
    float x;
    float tt = -1;
    // tt is the fraction of the way from the entry to the goal at which the straight line reaches
    // y; it is negative when the goal lies the other way.
    if (g.y != e.y) tt = (y - e.y) * Recip(g.y - e.y);
    // From (0, 0) towards (10, 20) with y at 5, tt is 0.25 and x 2.5, then clamped into the
    // overlap. When the line is level or heads away, a blend of nine parts entry to one part goal
    // is used: entry x 5 and goal x 20 in an overlap of 0 to 10 give 5.5.
    if (g.y != e.y && tt >= 0) x = Clamp(e.x + tt * (g.x - e.x), lo, hi);
    else x = Clamp(g.x, lo, hi) * kTenth + Clamp(e.x, lo, hi) * kNine;
    Relax(s, from, {x, y, e.map, n}, node);
}

// Crosses to another map through link k. The partner link lists the trapezoids on the far side,
// and each one not yet closed is offered its own crossing point.
void ExpandLink(Search& s, PathNode* from, const PathTrapezoid* t, u16 k, bool left) {
    PathContext* c = s.c;
    const PathPoint& e = from->entry;
    if (k == kPathNoLink || e.map >= c->set.maps.size()) return;
    const PathMap& m = c->set.maps[e.map];
    if (k >= m.linkCount) return;
    const PathLink& r = m.links[k];
    const PathLink* p = r.partner;
    // A link whose twin never came is a wall.
    if (!p || (r.flags & kPathLinkClosed) || (c->mapFlags[r.otherMap] & kPathMapDisabled)) return;
    const PathPoint& g = s.goal;
    for (u32 i = 0; i < p->trapezoidCount; ++i) {
        const PathTrapezoid* n = p->trapezoids[i];
        PathNode* node = NodeOf(c, n);
        if (node && node->closed) continue;
        Vec2 top, bottom;
        if (left) {
            // The opening is where the two sides overlap, from the lower top to the higher bottom.
            // With t spanning 0 to 10 and n spanning 4 to 14, it runs from 10 down to 4, each end
            // taken from the trapezoid that sets it.
            top = t->yHigh >= n->yHigh ? Vec2{n->xRightHigh, n->yHigh} : Vec2{t->xLeftHigh, t->yHigh};
            bottom = t->yLow > n->yLow ? Vec2{t->xLeftLow, t->yLow} : Vec2{n->xRightLow, n->yLow};
        } else {
            top = t->yHigh >= n->yHigh ? Vec2{n->xLeftHigh, n->yHigh} : Vec2{t->xRightHigh, t->yHigh};
            bottom = t->yLow > n->yLow ? Vec2{t->xRightLow, t->yLow} : Vec2{n->xLeftLow, n->yLow};
        }
        // Skips pairs that do not overlap in height; an opening of no height is still let through.
        if (!(top.y >= bottom.y)) continue;
        Vec2 d = {bottom.x - top.x, bottom.y - top.y};
        float tl = 0, u = 0;
        float cx, cy;
        // u runs from 0 at the top of the opening to 1 at the bottom. A line passing below the
        // bottom is held to the bottom end, while one passing above the top goes to the blend.
        if (MathIntersectLines2d({e.x, e.y}, {g.x - e.x, g.y - e.y}, top, d, &tl, &u) && u >= 0) {
            float uu = Min(u, 1.0f);
            cx = top.x + uu * d.x;
            cy = top.y + uu * d.y;
        } else {
            float dd = d.x * d.x + d.y * d.y;
            float ue = 0, ug = 0;
            // In an opening of no length both fractions stay 0, which picks its top and avoids a
            // reciprocal of zero.
            if (dd > 0) {
                float inv = Recip(dd);
                ue = Clamp(((e.x - top.x) * d.x + (e.y - top.y) * d.y) * inv, 0, 1);
                ug = Clamp(((g.x - top.x) * d.x + (g.y - top.y) * d.y) * inv, 0, 1);
            }
            // With the entry projected at 0.5 and the goal at 1, the crossing lies at about 0.55.
            float uu = kNine * ue + kTenth * ug;
            cx = top.x + uu * d.x;
            cy = top.y + uu * d.y;
        }
        // The new entry belongs to the partner's map, not to the one being left.
        Relax(s, from, {cx, cy, p->ownMap, n}, node);
    }
}

// ---------------------------------------------------------------------------
// Way points

struct FunnelPoint {
    float x, y;
    u32 map;
    const PathTrapezoid* trapezoid;
    // How many link crossings were pending when this corner was recorded; committing the corner
    // drops the later ones.
    u32 crossings;
};

struct Funnel {
    PathContext* c;
    u32 n;
    u32 count = 0;
    PathPoint* out;
    // Infinity matches no finite point, so the first Append is not mistaken for a repeat.
    float lastX = kInf, lastY = kInf;
    u32 lastMap = kPathNone32;

    void Append(float x, float y, u32 map, const PathTrapezoid* t) {
        if (x == lastX && y == lastY && map == lastMap) return;
        lastX = x;
        lastY = y;
        lastMap = map;
        // The same place on another map overwrites the last point instead of adding one: (3, 4) on
        // map 1 followed by (3, 4) on map 2 leaves a single point on map 2. Once out is full,
        // further points are dropped.
        if (count && out[count - 1].x == x && out[count - 1].y == y) {
            out[count - 1] = {x, y, map, t};
        } else if (count < n) {
            out[count++] = {x, y, map, t};
        }
    }

    // Writes one straight piece: a point at each pending link crossing, where the piece meets the
    // opening, then the target. Pending crossings are used up even if out fills first.
    void EmitTo(const FunnelPoint& apex, const FunnelPoint& target) {
        for (const PathLinkCrossing& k : c->crossings) {
            if (count >= n) break;
            float t = 0, u = 0;
            float px = k.x, py = k.y;
            bool meets = MathIntersectLines2d({apex.x, apex.y}, {target.x - apex.x, target.y - apex.y}, {k.x, k.y},
                                              {k.dx, k.dy}, &t, &u);
            if (meets && (k.dx != 0 || k.dy != 0)) {
                // Past the bottom by more than 0.01 the bottom end is used, and past the top the
                // initial top end stays. Within that tolerance the exact meeting point is kept,
                // even slightly beyond an end.
                if (u > 1.01f) {
                    px = k.x + k.dx;
                    py = k.y + k.dy;
                } else if (u >= -0.01f) {
                    px = k.x + u * k.dx;
                    py = k.y + u * k.dy;
                }
            }
            Append(px, py, k.map, k.trapezoid);
        }
        c->crossings.clear();
        Append(target.x, target.y, target.map, target.trapezoid);
    }
};

bool IsHigh(const PathTrapezoid* t, const PathTrapezoid* n) {
    return t->high[0] == n || t->high[1] == n;
}
bool IsLow(const PathTrapezoid* t, const PathTrapezoid* n) {
    return t->low[0] == n || t->low[1] == n;
}
// True if n lies on the far side of link k; otherMap is written only then.
bool InLink(const PathContext* c, u32 map, u16 k, const PathTrapezoid* n, u32* otherMap) {
    if (k == kPathNoLink) return false;
    KV_ASSERTM(map < c->set.maps.size(), "PathFind: map index");
    const PathMap& m = c->set.maps[map];
    KV_ASSERTM(k < m.linkCount, "PathFind: link index");
    const PathLink* p = m.links[k].partner;
    if (!p) return false;
    for (u32 i = 0; i < p->trapezoidCount; ++i) {
        if (p->trapezoids[i] == n) {
            *otherMap = m.links[k].otherMap;
            return true;
        }
    }
    return false;
}

// Walks the chain from start to goal with a funnel: an apex and a left and right limit that each
// opening may only narrow. When the limits cross, the corner that blocks becomes a way point and
// the new apex, and the walk resumes from there.
void BuildWayPoints(PathContext* c, PathNode* startNode, PathNode* goalNode, const PathPoint& goal,
                    const PathPoint& start, u32 n, u32* count, PathPoint* out) {
    // Reverse the parent chain into a next chain.
    PathNode* next = nullptr;
    for (PathNode* p = goalNode; p; p = p->parent) {
        p->next = next;
        next = p;
        if (p == startNode) break;
    }
    Funnel f{c, n, 0, out};
    c->crossings.clear();
    const PathPoint& se = startNode->entry;
    FunnelPoint apex{se.x, se.y, se.map, se.trapezoid, 0};
    FunnelPoint left = apex, right = apex;
    float ldx = 0, ldy = 0, rdx = 0, rdy = 0;
    u32 curMap = se.map;
    PathNode* m = startNode;
    const FunnelPoint target{goal.x, goal.y, goal.map, goal.trapezoid, 0};
    bool finished = false;
    u32 step = 0;
    for (; step < kFunnelLimit && !finished && m; ++step) {
        PathNode* m2 = m->next;
        if (m2 && m != goalNode) {
            const PathTrapezoid* t = m->entry.trapezoid;
            const PathTrapezoid* t2 = m2->entry.trapezoid;
            // a is the traveller's left end of the opening and b the right end, whichever way the
            // move goes. That is why the downward and leftward cases take their ends in swapped
            // order.
            Vec2 a, b;
            u32 other = 0;
            if (IsHigh(t, t2)) {
                a = {Max(t->xLeftHigh, t2->xLeftLow), t->yHigh};
                b = {Min(t->xRightHigh, t2->xRightLow), t->yHigh};
            } else if (IsLow(t, t2)) {
                a = {Min(t->xRightLow, t2->xRightHigh), t->yLow};
                b = {Max(t->xLeftLow, t2->xLeftHigh), t->yLow};
            } else if (InLink(c, curMap, t->rightLink, t2, &other)) {
                Vec2 top = t->yHigh >= t2->yHigh ? Vec2{t2->xLeftHigh, t2->yHigh} : Vec2{t->xRightHigh, t->yHigh};
                Vec2 bottom = t->yLow > t2->yLow ? Vec2{t->xRightLow, t->yLow} : Vec2{t2->xLeftLow, t2->yLow};
                // The map changes before the crossing is stored, so the point written there
                // carries the map being entered.
                curMap = other;
                c->crossings.push_back({top.x, top.y, bottom.x - top.x, bottom.y - top.y, curMap, t2});
                a = top;
                b = bottom;
            } else if (InLink(c, curMap, t->leftLink, t2, &other)) {
                Vec2 top = t->yHigh >= t2->yHigh ? Vec2{t2->xRightHigh, t2->yHigh} : Vec2{t->xLeftHigh, t->yHigh};
                Vec2 bottom = t->yLow > t2->yLow ? Vec2{t->xLeftLow, t->yLow} : Vec2{t2->xRightLow, t2->yLow};
                curMap = other;
                c->crossings.push_back({top.x, top.y, bottom.x - top.x, bottom.y - top.y, curMap, t2});
                a = bottom;
                b = top;
            } else {
                if (!EvtIsPlayback()) LogPrintA(2, "Next pathing trapezoid not found");
                break;
            }
            // Taken after the push, so a corner on a link opening counts that link's own crossing.
            const u32 crossingsNow = u32(c->crossings.size());
            float ax = a.x - apex.x, ay = a.y - apex.y, bx = b.x - apex.x, by = b.y - apex.y;
            FunnelPoint lc = left, rc = right;
            float lcx = ldx, lcy = ldy, rcx = rdx, rcy = rdy;
            // A left end replaces the old one only if it does not widen the funnel. With the old
            // left at (-2, 4) and a new end at (-1, 6) from the apex, the product is 8, so it is
            // taken. The right side mirrors this.
            if (Cross(ax, ay, ldx, ldy) >= 0) {
                lc = {a.x, a.y, curMap, t2, crossingsNow};
                lcx = ax;
                lcy = ay;
            }
            if (!(Cross(bx, by, rdx, rdy) > 0)) {
                rc = {b.x, b.y, curMap, t2, crossingsNow};
                rcx = bx;
                rcy = by;
            }
            // A positive product means right has swung past left. The first opening after an apex
            // cannot trigger this, as the sides have no direction yet.
            if ((ldx != 0 || ldy != 0) && Cross(lcx, lcy, rcx, rcy) > 0) {
                FunnelPoint corner;
                // Left did not move, so right crossed over it and the left corner blocks. The walk
                // goes back to the trapezoid that corner opens into.
                if (lc.x == left.x && lc.y == left.y) {
                    corner = left;
                    right = left;
                    m = NodeOf(c, corner.trapezoid);
                } else if (rc.x == right.x && rc.y == right.y) {
                    corner = right;
                    left = right;
                    m = NodeOf(c, corner.trapezoid);
                } else {
                    // Both sides moved at once: the old corner is chosen on the side whose new end
                    // is nearer the apex.
                    float dr = (rc.x - apex.x) * (rc.x - apex.x) + (rc.y - apex.y) * (rc.y - apex.y);
                    float dl = (lc.x - apex.x) * (lc.x - apex.x) + (lc.y - apex.y) * (lc.y - apex.y);
                    corner = dr > dl ? left : right;
                }
                // Crossings beyond the corner are not part of this piece. With three pending and a
                // corner recorded at one, a single crossing is written. The minimum keeps resize
                // from growing the list.
                c->crossings.resize(std::min<size_t>(c->crossings.size(), corner.crossings));
                f.EmitTo(apex, corner);
                apex = corner;
                // The walk may have gone on into other maps since the corner was recorded, and
                // InLink looks links up in curMap, so it must return with the corner.
                curMap = corner.map;
                ldx = ldy = rdx = rdy = 0;
            } else {
                left = lc;
                right = rc;
                ldx = lcx;
                ldy = lcy;
                rdx = rcx;
                rdy = rcy;
                m = m2;
            }
            continue;
        }
        float vx = target.x - apex.x, vy = target.y - apex.y;
        float cl = Cross(vx, vy, ldx, ldy), cr = Cross(vx, vy, rdx, rdy);
        // The goal lies between the two limits, so one straight piece finishes the route.
        if (cl >= 0 && cr <= 0) {
            f.EmitTo(apex, target);
            finished = true;
            break;
        }
        // With limits (-1, 5) and (1, 5) and the goal at (3, 5) from the apex, the left test
        // passes and the right one fails, so the right corner comes first and the walk restarts
        // there.
        FunnelPoint corner = cl >= 0 ? right : left;
        left = right = corner;
        m = NodeOf(c, corner.trapezoid);
        c->crossings.resize(std::min<size_t>(c->crossings.size(), corner.crossings));
        f.EmitTo(apex, corner);
        apex = corner;
        curMap = corner.map;
        ldx = ldy = rdx = rdy = 0;
    }
    // Out of steps: the points written so far stand.
    if (!finished && step >= kFunnelLimit) {
        // Coordinates are logged as raw bits, which keeps their exact values; start is passed in
        // only for this message.
        LogPrintA(2, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)", PathMapNumber(),
                  std::bit_cast<u32>(start.x), std::bit_cast<u32>(start.y), start.map, std::bit_cast<u32>(goal.x),
                  std::bit_cast<u32>(goal.y), goal.map);
    }
    // Leaving the loop early can strand pending crossings in the shared context.
    c->crossings.clear();
    *count = f.count;
}

void Cleanup(PathContext* c) {
    c->open.clear();
    c->closing.clear();
    // Resets only the slots this search used, so the cost follows the size of the search and not
    // that of the map.
    for (PathNode* n : c->taken) {
        c->nodes[n->entry.trapezoid->id] = nullptr;
        n->parent = n->next = nullptr;
        n->openIndex = IPath::kNotOpen;
        c->free.push_back(n);
    }
    c->taken.clear();
}

}  // namespace

// Locates both ends, runs A* over the trapezoids and hands the chain to BuildWayPoints. If the
// goal is not reached it ends in a reached trapezoid that contains the goal point, or else walks
// straight. count stays 0 when the start has no trapezoid within reach.
void PathFindRoute(PathContext* c, const PathPoint& start, const PathPoint& goal, float limit, u32 n, u32* count,
                   PathPoint* out) {
    KV_ASSERTM(c && count && out, "PathFind: no output");
    KV_ASSERTM(n, "PathFind: no room for way points");
    *count = 0;
    // A start inside a trapezoid is the one the buffer search stops at; the DAG walk finds it faster.
    const PathTrapezoid* ts = FindTrapezoid(c, start.x, start.y, start.map);
    if (!ts || !PathPointInTrapezoid(ts, start.x, start.y)) ts = FindBufferTrapezoid(c, start.x, start.y, start.map);
    if (!ts) return;
    PathPoint gl;
    // gl may differ from goal, having been moved onto a boundary. tg may be null; the search then
    // expands all it can reach and ends in the fallback.
    const PathTrapezoid* tg = PathLocate(c, goal.x, goal.y, goal.map, &gl);
    // A trapezoid is convex, so nothing can block the way and the goal alone is enough.
    if (tg == ts) {
        out[0] = gl;
        *count = 1;
        return;
    }
    Search s{c, gl, limit};
    float best = kInf;
    const PathTrapezoid* bestTrap = nullptr;
    u32 bestMap = 0;
    // The start node.
    if (c->free.empty()) {
        c->pool.push_back(std::make_unique<PathNode>());
        c->free.push_back(c->pool.back().get());
    }
    PathNode* startNode = c->free.back();
    c->free.pop_back();
    startNode->closed = 0;
    startNode->cost = 0;
    startNode->parent = startNode->next = nullptr;
    startNode->entry = {start.x, start.y, start.map, ts};
    // The start's estimate is left unset. Nothing reads it, because the node is closed before its
    // neighbours are relaxed and closed nodes are skipped.
    startNode->priority = -0.0f;
    c->nodes[ts->id] = startNode;
    c->taken.push_back(startNode);
    OpenInsert(c->open, startNode);
    bool done = false;
    while (!c->open.empty()) {
        PathNode* node = c->open[0].node;
        OpenRemoveAt(c->open, 0);
        node->closed = 1;
        const PathTrapezoid* t = node->entry.trapezoid;
        // Tested when the node is taken out and not when it is first reached, so a better crossing
        // into the goal's trapezoid can still replace an earlier one.
        if (t == tg) {
            BuildWayPoints(c, startNode, node, gl, start, n, count, out);
            done = true;
            break;
        }
        // The trapezoid nearest the goal matters only when the goal is never reached.
        c->closing.push_back(node);
        for (u32 k = 0; k < 2; ++k) {
            if (!t->high[k]) continue;
            PathNode* next = NodeOf(c, t->high[k]);
            if (!next || !next->closed) ExpandLine(s, node, t, t->high[k], next, true);
        }
        for (u32 k = 0; k < 2; ++k) {
            if (!t->low[k]) continue;
            PathNode* next = NodeOf(c, t->low[k]);
            if (!next || !next->closed) ExpandLine(s, node, t, t->low[k], next, false);
        }
        if (t->leftLink != kPathNoLink) ExpandLink(s, node, t, t->leftLink, true);
        if (t->rightLink != kPathNoLink) ExpandLink(s, node, t, t->rightLink, false);
    }
    if (!done) {
        // The first closed of the nearest; the box's distance bounds the
        // trapezoid's from below, so the exact one is skipped when it cannot win.
        for (const PathNode* node : c->closing) {
            const PathTrapezoid* t = node->entry.trapezoid;
            float bx = gl.x < Min(t->xLeftHigh, t->xLeftLow) ? Min(t->xLeftHigh, t->xLeftLow) - gl.x
                       : gl.x > Max(t->xRightHigh, t->xRightLow) ? gl.x - Max(t->xRightHigh, t->xRightLow)
                                                                 : 0.0f;
            float by = gl.y < t->yLow ? t->yLow - gl.y : gl.y > t->yHigh ? gl.y - t->yHigh : 0.0f;
            // With the box 3 away in x and 4 in y the bound is 25; if best is already 16, the
            // exact distance is not computed.
            float q = bx * bx + by * by >= best ? best : PathTrapezoidDistSq(t, gl.x, gl.y);
            if (q < best) {
                best = q;
                bestTrap = t;
                bestMap = node->entry.map;
            }
        }
        // A reached trapezoid can contain the goal's coordinates without being tg; the route then
        // ends on the map it was reached through.
        if (bestTrap && PathPointInTrapezoid(bestTrap, gl.x, gl.y)) {
            BuildWayPoints(c, startNode, NodeOf(c, bestTrap), {gl.x, gl.y, bestMap, bestTrap}, start, n, count,
                           out);
        } else {
            // Returns the nodes and empties the lists before Walk is given the same context.
            Cleanup(c);
            // Walk straight instead, along the unit vector and no farther than the goal.
            float dx = goal.x - start.x, dy = goal.y - start.y;
            float len = std::sqrt(dx * dx + dy * dy);
            // With start and goal at the same spot there is no direction to normalise, so (1, 0)
            // stands in and the distance is 0.
            float dir[2] = {len > 0 ? dx / len : 1.0f, len > 0 ? dy / len : 0.0f};
            // A goal 30 away with a limit of 12 gives a walk of 12.
            IPath::Walk(c, start, dir, Min(limit, len), 1, n, count, out, true);
            return;
        }
    }
    Cleanup(c);
}
