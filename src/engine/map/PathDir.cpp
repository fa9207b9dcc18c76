// Walking a point along a direction over the trapezoid maps: straight moves
// across shared lines and links, stopping at walls (mode 1) or sliding along
// them (mode 0).

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "engine/map/Map.h"
#include "engine/map/PathApi.h"
#include "events/EvtApi.h"

#include <bit>
#include <cmath>

namespace {

// Moves a point through linked trapezoids and records where it crosses a link, turns, leaves a
// wall or ends. IPath::Walk locates the start, fills a Walker and runs Straight once for mode 1 or
// Slide for other modes. Straight goes from trapezoid to trapezoid until the distance is spent or
// a wall stops it, leaving that wall in Walker::wall. Slide then follows the wall piece by piece,
// using NextSide and Resolve to find each following piece, and returns to Straight once the
// direction leads away from it. Both share the Walker's position, trapezoid, map and remaining
// distance, so these must be updated together.
constexpr u32 kPassLimit = 500;
constexpr u32 kResolveLimit = 20;
const float kAlmostOne = std::bit_cast<float>(0x3F7FFFEFu);  // 0.999999

// A side as a start point and an unnormalised direction, so that start + dir is its other end.
struct Side {
    Vec2 start, dir;
};

// Sides are numbered 0 high, 1 right, 2 low, 3 left and run head to tail around the trapezoid:
// right along the high line, down the right side, left along the low line, up the left side. The
// opposite side is therefore (s + 2) % 4, and the direction tests in Slide depend on this sense of
// rotation.
Side SideOf(const PathTrapezoid* t, u32 s) {
    switch (s) {
    case 0:
        return {{t->xLeftHigh, t->yHigh}, {t->xRightHigh - t->xLeftHigh, 0}};
    case 1:
        return {{t->xRightHigh, t->yHigh}, {t->xRightLow - t->xRightHigh, t->yLow - t->yHigh}};
    case 2:
        return {{t->xRightLow, t->yLow}, {t->xLeftLow - t->xRightLow, 0}};
    case 3:
        return {{t->xLeftLow, t->yLow}, {t->xLeftHigh - t->xLeftLow, t->yHigh - t->yLow}};
    default:
        KV_ASSERTM(false, "PathDir: side out of range");
        return {};
    }
}

// A stretch of wall on one side of a trapezoid, with start, end and dir in SideOf's sense of
// rotation. It may cover only part of a high or low line.
struct WallPiece {
    // 0 means the walk follows the piece from start to end, 1 from end to start.
    u32 orientation = 0;
    Vec2 start = {}, end = {}, dir = {};
    u32 side = 0;
    u32 map = 0;
    const PathTrapezoid* trapezoid = nullptr;
};

// Done means the distance ran out before the next side, Wall that a wall was reached, possibly
// with distance left, and Fail that the result must be discarded.
enum class Move { Done, Wall, Fail };

struct Walker {
    PathContext* c = nullptr;
    float x = 0, y = 0;
    u32 map = 0;
    const PathTrapezoid* t = nullptr;
    float dx = 0, dy = 0;
    // Distance still to go. Straight spends it in multiples of (dx, dy) and Slide in plain length,
    // so the two agree only for a direction of unit length.
    float remaining = 0;
    // The side last left through, or 4 when the walker did not just cross one.
    u32 lastExit = 4;
    WallPiece wall;
    u32 n = 0;
    u32 count = 0;
    PathPoint* out = nullptr;
    PathPoint start = {};
    float startDir[2] = {};
    bool closedIsWall = false;  // the route's fallback walk never passes a closed link

    // A repeated position is not added twice; if only the map changed, the last point is rewritten
    // to name the new map and trapezoid. Once n points are stored further ones are dropped while
    // the walk goes on.
    void Push() {
        if (count && out[count - 1].x == x && out[count - 1].y == y) {
            if (out[count - 1].map != map) out[count - 1] = {x, y, map, t};
            return;
        }
        if (count < n) out[count++] = {x, y, map, t};
    }

    void LogMissing() const {
        if (EvtIsPlayback()) return;
        LogPrintA(2, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", PathMapNumber(), std::bit_cast<u32>(start.x),
                  std::bit_cast<u32>(start.y), start.map, std::bit_cast<u32>(startDir[0]),
                  std::bit_cast<u32>(startDir[1]));
    }

    // limitLogged sits in the context, so this is reported once per context rather than once per
    // walk.
    void LogLimit(u32 limit) const {
        if (c->limitLogged || EvtIsPlayback()) return;
        c->limitLogged = true;
        LogPrintA(2, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", PathMapNumber(),
                  std::bit_cast<u32>(start.x), std::bit_cast<u32>(start.y), start.map,
                  std::bit_cast<u32>(startDir[0]), std::bit_cast<u32>(startDir[1]), limit);
    }

    // A map without an entry in mapFlags counts as enabled.
    bool Disabled(u32 m) const { return m < c->mapFlags.size() && (c->mapFlags[m] & kPathMapDisabled); }

    // The usable link of a side: a partner exists and its map is enabled.
    const PathLink* LinkOf(const PathTrapezoid* tr, u32 m, u32 side) const {
        // Only sides 1 and 3 carry links; high and low lines connect through the trapezoid's high
        // and low neighbours instead.
        u16 k = side == 1 ? tr->rightLink : side == 3 ? tr->leftLink : kPathNoLink;
        if (k == kPathNoLink || m >= c->set.maps.size()) return nullptr;
        const PathMap& pm = c->set.maps[m];
        if (k >= pm.linkCount) return nullptr;
        const PathLink& l = pm.links[k];
        if (!l.partner || Disabled(l.otherMap)) return nullptr;
        if (closedIsWall && (l.flags & kPathLinkClosed)) return nullptr;
        // The partner is the link seen from the other side, so its trapezoids and ownMap describe
        // where the walk arrives.
        return l.partner;
    }
};

// The intervals of a horizontal line shared with its neighbours (at most two).
u32 SharedIntervals(const Walker& w, const PathTrapezoid* t, bool high, float lo[2], float hi[2],
                    const PathTrapezoid* who[2]) {
    u32 k = 0;
    for (u32 i = 0; i < 2; ++i) {
        const PathTrapezoid* nb = high ? t->high[i] : t->low[i];
        if (!nb) continue;
        float ny = high ? nb->yLow : nb->yHigh;
        float ty = high ? t->yHigh : t->yLow;
        // Neighbours must lie on the same line; one that is more than 0.01 off is logged and
        // treated as absent, which turns its share of the line into wall.
        if (std::fabs(ny - ty) > 0.01f) {
            w.LogMissing();
            continue;
        }
        float a = high ? std::fmax(t->xLeftHigh, nb->xLeftLow) : std::fmax(t->xLeftLow, nb->xLeftHigh);
        float b = high ? std::fmin(t->xRightHigh, nb->xRightLow) : std::fmin(t->xRightLow, nb->xRightHigh);
        // A single shared point, b == a, still counts as an interval, so callers that need width
        // must check for it.
        if (!(b >= a)) continue;
        lo[k] = a;
        hi[k] = b;
        who[k] = nb;
        ++k;
    }
    // UncoveredPart and the choice at a meeting point in Straight rely on the intervals being
    // ordered from left to right.
    if (k == 2 && lo[1] < lo[0]) {
        std::swap(lo[0], lo[1]);
        std::swap(hi[0], hi[1]);
        std::swap(who[0], who[1]);
    }
    return k;
}

// The uncovered part of [a, b] holding x; sign > 0 prefers the part ahead
// towards +x at an end, sign < 0 towards -x, 0 takes either. False: none.
bool UncoveredPart(float a, float b, u32 k, const float lo[2], const float hi[2], float x, int sign, float* p0,
                   float* p1) {
    // Two intervals leave at most three gaps. For [0, 10] with [2, 4] and [6, 8] shared they are
    // [0, 2], [4, 6] and [8, 10]; x = 4 with sign 1 yields [4, 6], while with sign -1 there is
    // none, as no gap ends at 4.
    float g0[3], g1[3];
    u32 n = 0;
    float at = a;
    for (u32 i = 0; i < k; ++i) {
        g0[n] = at;
        g1[n] = std::fmin(lo[i], b);
        ++n;
        at = std::fmax(at, hi[i]);
    }
    g0[n] = at;
    g1[n] = b;
    ++n;
    for (u32 i = 0; i < n; ++i) {
        // Empty gaps arise where an interval begins at the line's end or two intervals touch.
        if (!(g1[i] > g0[i])) continue;
        bool in = (g0[i] < x && x < g1[i]) || (x == g0[i] && sign >= 0) || (x == g1[i] && sign <= 0);
        if (in) {
            *p0 = g0[i];
            *p1 = g1[i];
            return true;
        }
    }
    return false;
}

WallPiece LinePiece(const PathTrapezoid* t, u32 side, u32 map, float p0, float p1) {
    WallPiece w;
    w.side = side;
    w.map = map;
    w.trapezoid = t;
    if (side == 0) {
        w.start = {p0, t->yHigh};
        w.end = {p1, t->yHigh};
    } else {
        // The low line runs right to left in SideOf, so the ends are swapped to keep the same
        // sense of rotation.
        w.start = {p1, t->yLow};
        w.end = {p0, t->yLow};
    }
    w.dir = {w.end.x - w.start.x, w.end.y - w.start.y};
    return w;
}

WallPiece SidePiece(const PathTrapezoid* t, u32 side, u32 map) {
    Side s = SideOf(t, side);
    WallPiece w;
    w.side = side;
    w.map = map;
    w.trapezoid = t;
    w.start = s.start;
    w.dir = s.dir;
    w.end = {s.start.x + s.dir.x, s.start.y + s.dir.y};
    return w;
}

// One straight move; pushes its end. Wall: w.wall holds the wall that stopped it.
Move Straight(Walker& w) {
    // Each pass crosses one trapezoid; the limit ends a walk that keeps circling without using up
    // its distance.
    for (u32 pass = 0;; ++pass) {
        if (pass >= kPassLimit) {
            w.LogLimit(kPassLimit);
            return Move::Fail;
        }
        const PathTrapezoid* t = w.t;
        // Only the horizontal line ahead can be an exit, so the one behind is not tested. Walk
        // guarantees that dy is not zero.
        const u32 order[3] = {w.dy > 0 ? 0u : 2u, 3u, 1u};
        // The side just entered through is opposite the last exit: after leaving by the right
        // side, 1, the next trapezoid's left side, 3, is skipped. Otherwise rounding could send
        // the walker straight back.
        const u32 skip = w.lastExit < 4 ? (w.lastExit + 2) % 4 : 4;
        float best = -INFINITY;
        u32 ties[3];
        u32 tieCount = 0;
        float missBest = INFINITY;
        u32 missSide = 4;
        float missT = 0;
        float bestT[4] = {};
        for (u32 s : order) {
            if (s == skip) continue;
            Side sd = SideOf(t, s);
            float tt = 0, u = 0;
            if (!MathIntersectLines2d({w.x, w.y}, {w.dx, w.dy}, sd.start, sd.dir, &tt, &u)) continue;
            bestT[s] = tt;
            // u is the position along the side as a fraction of its length, with a small margin so
            // that a ray through a corner does not slip between two sides.
            if (u >= -0.001f && u <= 1.001f) {
                // The way out of a convex shape is the hit furthest along the ray, as hits behind
                // the walker have smaller tt. Hits within 0.01 of each other are a tie and are
                // settled below as a corner.
                if (tieCount && std::fabs(tt - best) <= 0.01f) {
                    ties[tieCount++] = s;
                    if (tt > best) best = tt;
                } else if (!tieCount || tt > best + 0.01f) {
                    best = tt;
                    ties[0] = s;
                    tieCount = 1;
                }
            } else {
                float miss = u < -0.001f ? -0.001f - u : u - 1.001f;
                // Remembers the side missed by the least, which serves as the exit when rounding
                // makes the ray miss all of them.
                if (miss < missBest) {
                    missBest = miss;
                    missSide = s;
                    missT = tt;
                }
            }
        }
        u32 exit;
        float tt;
        if (!tieCount) {
            if (missSide == 4) {
                w.LogMissing();
                return Move::Fail;
            }
            exit = missSide;
            tt = missT;
        } else if (tieCount == 1) {
            exit = ties[0];
            tt = bestT[exit];
        } else {
            // A corner: the side that best continues the walk direction.
            float cy = std::fabs(w.y - t->yHigh) <= std::fabs(w.y - t->yLow) ? t->yHigh : t->yLow;
            float l = cy == t->yHigh ? t->xLeftHigh : t->xLeftLow, r = cy == t->yHigh ? t->xRightHigh : t->xRightLow;
            float cx = std::fabs(w.x - l) <= std::fabs(w.x - r) ? l : r;
            float bestDot = -INFINITY;
            exit = ties[0];
            for (u32 i = 0; i < tieCount; ++i) {
                u32 s = ties[i];
                // A trapezoid without height has side edges that lie in its own line and say
                // nothing about the direction.
                if ((s == 1 || s == 3) && t->yHigh == t->yLow) continue;
                Side sd = SideOf(t, s);
                Vec2 d = sd.dir;
                if (!Vec2NormalizeInPlace(d)) continue;
                bool fromCorner = std::fabs(sd.start.x - cx) <= 0.01f && std::fabs(sd.start.y - cy) <= 0.01f;
                if (!fromCorner) d = {-d.x, -d.y};
                float dot = d.x * w.dx + d.y * w.dy;
                if (dot > bestDot) {
                    bestDot = dot;
                    exit = s;
                }
            }
            tt = bestT[exit];
        }
        // The exit point.
        float ex, ey;
        bool clamped = false;
        if (exit == 0 || exit == 2) {
            float lo = exit == 0 ? t->xLeftHigh : t->xLeftLow, hi = exit == 0 ? t->xRightHigh : t->xRightLow;
            float px = w.x + tt * w.dx;
            // Clamping x and taking y from the line itself puts the point exactly on the line,
            // which the exact interval comparisons further down need.
            ex = px < lo ? lo : px > hi ? hi : px;
            clamped = ex != px;
            ey = exit == 0 ? t->yHigh : t->yLow;
        } else {
            ex = w.x + tt * w.dx;
            ey = w.y + tt * w.dy;
            Vec2 highEnd = exit == 1 ? Vec2{t->xRightHigh, t->yHigh} : Vec2{t->xLeftHigh, t->yHigh};
            Vec2 lowEnd = exit == 1 ? Vec2{t->xRightLow, t->yLow} : Vec2{t->xLeftLow, t->yLow};
            if (ey > t->yHigh) {
                ex = highEnd.x;
                ey = highEnd.y;
                clamped = true;
            } else if (ey < t->yLow) {
                ex = lowEnd.x;
                ey = lowEnd.y;
                clamped = true;
            }
        }
        // A clamped point is no longer at tt on the ray, so the distance is measured again. A
        // slightly negative tt means the walker already stands on the side and costs nothing.
        if (clamped) tt = std::sqrt((ex - w.x) * (ex - w.x) + (ey - w.y) * (ey - w.y));
        else if (tt < 0) tt = 0;
        // Reaching the side exactly counts as crossing it. With 5 left, a side at 3 is reached
        // with 2 to spare, while one at 8 ends the move 5 along the direction.
        if (w.remaining >= tt) {
            w.x = ex;
            w.y = ey;
            w.remaining -= tt;
        } else {
            w.x += w.remaining * w.dx;
            w.y += w.remaining * w.dy;
            w.remaining = 0;
            w.Push();
            return Move::Done;
        }
        // Cross the exit side.
        bool wall = false;
        if (exit == 0 || exit == 2) {
            float lo[2], hi[2];
            const PathTrapezoid* who[2];
            u32 k = SharedIntervals(w, t, exit == 0, lo, hi, who);
            const PathTrapezoid* next = nullptr;
            for (u32 i = 0; i < k; ++i) {
                if (lo[i] <= w.x && w.x <= hi[i]) {
                    if (!next) next = who[i];
                    else if (w.dx > 0) next = who[i];  // at the meeting point: the one ahead
                }
            }
            if (next) {
                // No point is pushed here: the move goes on in a straight line within the same
                // map. Crossing a link does push one, since the map may change.
                w.t = next;
                w.lastExit = exit;
            } else {
                float a = exit == 0 ? t->xLeftHigh : t->xLeftLow, b = exit == 0 ? t->xRightHigh : t->xRightLow;
                float p0 = a, p1 = b;
                // When no gap holds the point, the wall shrinks to zero length there.
                if (!UncoveredPart(a, b, k, lo, hi, w.x, 0, &p0, &p1)) p0 = p1 = w.x;
                w.wall = LinePiece(t, exit, w.map, p0, p1);
                wall = true;
            }
        } else {
            const PathLink* p = w.LinkOf(t, w.map, exit);
            const PathTrapezoid* next = nullptr;
            if (p) {
                for (u32 i = 0; i < p->trapezoidCount && !next; ++i) {
                    const PathTrapezoid* n = p->trapezoids[i];
                    // Leaving by the right side means arriving at a left side and the reverse. The
                    // point is projected onto that side and the first trapezoid whose side spans
                    // it, with a 0.01 margin, is entered.
                    Side o = SideOf(n, exit == 1 ? 3 : 1);
                    float len = o.dir.x * o.dir.x + o.dir.y * o.dir.y;
                    float u = len > 0 ? ((w.x - o.start.x) * o.dir.x + (w.y - o.start.y) * o.dir.y) / len : 0;
                    if (u >= -0.01f && u <= 1.01f) next = n;
                }
            }
            if (next) {
                w.t = next;
                w.map = p->ownMap;
                w.lastExit = exit;
                w.Push();
            } else {
                w.wall = SidePiece(t, exit, w.map);
                wall = true;
            }
        }
        if (wall) {
            // The wall is followed the way that has a positive share of the walk direction.
            w.wall.orientation = w.wall.dir.x * w.dx + w.wall.dir.y * w.dy > 0 ? 0 : 1;
            w.Push();
            return Move::Wall;
        }
    }
}

// The next side of the same trapezoid along a followed wall.
u32 NextSide(const PathTrapezoid* t, u32 side, u32 o) {
    // Orientation 0 steps through the sides as 0, 1, 2, 3 and orientation 1 steps backwards.
    u32 s;
    switch (side) {
    case 0:
        s = o == 0 ? 1 : 3;
        break;
    case 2:
        s = o == 0 ? 3 : 1;
        break;
    case 1:
        s = o == 0 ? 2 : 0;
        break;
    default:
        s = o == 0 ? 0 : 2;
        break;
    }
    // A line shrunk to a point with no neighbour is the tip of a triangle, so the walk goes
    // straight over to the opposite slanted side.
    if (s == 0 && !t->high[0] && t->xRightHigh == t->xLeftHigh) return side == 1 ? 3 : 1;
    if (s == 2 && !t->low[0] && t->xRightLow == t->xLeftLow) return side == 1 ? 3 : 1;
    return s;
}

// The wall piece at the position on that side, following shared lines and
// links into the neighbouring trapezoids. False: the boundary ends.
bool Resolve(Walker& w, const PathTrapezoid* t, u32 map, u32 side, u32 o, WallPiece* out, bool* failed) {
    for (u32 i = 0;; ++i) {
        if (i >= kResolveLimit) {
            w.LogLimit(kResolveLimit);
            *failed = true;
            return false;
        }
        if (side == 0 || side == 2) {
            bool high = side == 0;
            float lo[2], hi[2];
            const PathTrapezoid* who[2];
            u32 k = SharedIntervals(w, t, high, lo, hi, who);
            // Walking +x along the high line for orientation 0, along the low line for orientation 1.
            int sign = (high == (o == 0)) ? 1 : -1;
            // Intervals without width are ignored here, and at an interval's end the neighbour
            // counts only if it lies ahead in the walking direction.
            const PathTrapezoid* into = nullptr;
            for (u32 j = 0; j < k && !into; ++j) {
                bool in = (lo[j] < w.x && w.x < hi[j]) || (w.x == lo[j] && sign > 0 && hi[j] > lo[j]) ||
                          (w.x == hi[j] && sign < 0 && hi[j] > lo[j]);
                if (in) into = who[j];
            }
            if (into) {
                t = into;
                // The wall continues on the same hand: going up a left side leads to the left side
                // of the trapezoid above, going down a right side to the right side of the one
                // below.
                side = high ? (o == 0 ? 3 : 1) : (o == 0 ? 1 : 3);
                continue;
            }
            float a = high ? t->xLeftHigh : t->xLeftLow, b = high ? t->xRightHigh : t->xRightLow;
            float p0, p1;
            if (!UncoveredPart(a, b, k, lo, hi, w.x, sign, &p0, &p1)) {
                // A line without width or neighbour becomes a zero-length piece, which Slide steps
                // over; other misses end the boundary.
                if (!(b > a) && k == 0) {
                    p0 = a;
                    p1 = b;
                } else {
                    return false;
                }
            }
            *out = LinePiece(t, side, map, p0, p1);
            out->orientation = o;
            return true;
        }
        Side s = SideOf(t, side);
        Vec2 end = {s.start.x + s.dir.x, s.start.y + s.dir.y};
        bool atStart = std::fabs(w.x - s.start.x) <= 0.01f && std::fabs(w.y - s.start.y) <= 0.01f;
        bool atEnd = std::fabs(w.x - end.x) <= 0.01f && std::fabs(w.y - end.y) <= 0.01f;
        // The neighbour is wider than the line the walk came from, so the wall turns along its
        // line first. Coming up at x = 4 under a low line from 0 to 10 with orientation 0, side 3
        // starts at x = 0, so side 2 is taken and its uncovered part 0 to 4 is the piece.
        if (!atStart && !atEnd) {
            side = o == 0 ? (side + 3) % 4 : (side + 1) % 4;
            continue;
        }
        const PathLink* p = w.LinkOf(t, map, side);
        const PathTrapezoid* next = nullptr;
        if (p) {
            const PathTrapezoid* fallback = nullptr;
            for (u32 j = 0; j < p->trapezoidCount; ++j) {
                const PathTrapezoid* n = p->trapezoids[j];
                if (n->yLow < w.y) {
                    next = n;
                    break;
                }
                // A trapezoid that only begins at this height is taken at once when the side is
                // followed downwards; otherwise it is kept for when no other reaches below the
                // point.
                if (n->yLow == w.y) {
                    if ((o == 1 && side == 3) || (o == 0 && side == 1)) {
                        next = n;
                        break;
                    }
                    fallback = n;
                }
            }
            if (!next) next = fallback;
        }
        // The side number stays the same after a link; the next round turns to the right line if
        // the point is not at one of that side's ends.
        if (next) {
            t = next;
            map = p->ownMap;
            continue;
        }
        *out = SidePiece(t, side, map);
        out->orientation = o;
        return true;
    }
}

// Mode 0: straight moves that slide along the walls they meet.
bool Slide(Walker& w) {
    const PathTrapezoid* previous = nullptr;
    for (u32 pass = 0;; ++pass) {
        if (pass >= kPassLimit) {
            w.LogLimit(kPassLimit);
            return false;
        }
        Move m = Straight(w);
        if (m == Move::Fail) return false;
        if (m == Move::Done || w.remaining <= 0) return true;
        // Two stops in a row in the same trapezoid mean that sliding brought the walk back to
        // where it was, so it ends here instead of going round again.
        if (w.t == previous) {
            w.remaining = 0;
            return true;
        }
        previous = w.t;
        WallPiece piece = w.wall;
        // Head-on (within the axis guard's 0.001): pressed against the wall, no slide.
        {
            float len = std::sqrt(piece.dir.x * piece.dir.x + piece.dir.y * piece.dir.y);
            // The limit is a little above 0.001 so that a guarded axis direction still counts: (0,
            // 1) becomes (0.001, 0.999999), which against a horizontal wall gives 0.001 times its
            // length.
            if (len > 0 && std::fabs(piece.dir.x * w.dx + piece.dir.y * w.dy) <= 0.0011f * len) {
                w.remaining = 0;
                return true;
            }
        }
        bool leave = false;
        u32 zeroRun = 0;
        while (!leave) {
            // Along the piece towards its end (orientation 0) or its start.
            Vec2 to = piece.orientation == 0 ? piece.end : piece.start;
            float ddx = to.x - w.x, ddy = to.y - w.y;
            float dist = std::sqrt(ddx * ddx + ddy * ddy);
            // Sliding spends the full remaining distance along the wall; the angle between wall
            // and direction does not shorten it.
            if (w.remaining < dist) {
                float f = dist > 0 ? w.remaining / dist : 0;
                w.x += ddx * f;
                w.y += ddy * f;
                w.remaining = 0;
                w.Push();
                return true;
            }
            w.x = to.x;
            w.y = to.y;
            w.remaining -= dist;
            // The next piece of wall.
            WallPiece next;
            bool failed = false;
            u32 side = NextSide(piece.trapezoid, piece.side, piece.orientation);
            if (!Resolve(w, piece.trapezoid, piece.map, side, piece.orientation, &next, &failed)) {
                // Only a reached limit is an error. A boundary that simply ends keeps the points
                // found so far and stops at the corner.
                if (failed) return false;
                w.Push();
                w.remaining = 0;
                return true;
            }
            float len2 = next.dir.x * next.dir.x + next.dir.y * next.dir.y;
            if (len2 == 0) {
                // Zero-length pieces use up no distance, so the counter is what ends a run of
                // them.
                if (++zeroRun >= kPassLimit) {
                    w.LogLimit(kPassLimit);
                    return false;
                }
                piece = next;
                continue;
            }
            zeroRun = 0;
            // Pieces shorter than 0.01 are followed without judging their direction, which is
            // unreliable at that size.
            if (len2 < 0.0001f) {
                piece = next;
                continue;
            }
            float inv = 1.0f / std::sqrt(len2);
            float exx = next.dir.x * inv, eyy = next.dir.y * inv;
            float dot = exx * w.dx + eyy * w.dy;
            if (next.orientation == 1) dot = -dot;
            // Sides run with the interior on their right, so a negative cross product means the
            // walk direction points off the wall into the open. Along a high line (1, 0), the
            // direction (0, -1) gives -1 and leaves.
            if (exx * w.dy - eyy * w.dx < 0) {
                leave = true;
            } else if (dot < 0) {
                // Pressed against the wall.
                w.map = next.map;
                w.t = next.trapezoid;
                w.Push();
                w.remaining = 0;
                return true;
            } else if (next.map != w.map) {
                // A wall that goes on in another map is not followed directly; Straight starts
                // again from there.
                leave = true;
            }
            if (leave) {
                w.map = next.map;
                w.t = next.trapezoid;
                w.Push();
                // The walker did not come in through a side, so the next Straight must test all
                // its candidates.
                w.lastExit = 4;
                break;
            }
            bool parallel = std::fabs(piece.dir.x * next.dir.y - piece.dir.y * next.dir.x) <= 1e-6f * std::sqrt(len2) *
                                                                                                 std::sqrt(piece.dir.x * piece.dir.x + piece.dir.y * piece.dir.y);
            // Points are recorded only at real bends, so a straight wall spread over several
            // trapezoids adds none in between.
            if (!parallel) {
                w.map = next.map;
                w.t = next.trapezoid;
                w.Push();
            }
            piece = next;
        }
        if (w.remaining <= 0) return true;
    }
}

}  // namespace

void PathWalk(PathContext* c, const PathPoint& start, const float direction[2], float distance, u32 mode, u32 n,
              u32* count, PathPoint* out) {
    IPath::Walk(c, start, direction, distance, mode, n, count, out, false);
}

void IPath::Walk(PathContext* c, const PathPoint& start, const float direction[2], float distance, u32 mode, u32 n,
                 u32* count, PathPoint* out, bool closedIsWall) {
    KV_ASSERTM(c && direction && count && out, "PathDir: no output");
    *count = 0;
    // With count already zero, each early return yields an empty result.
    if (!n || !std::isfinite(direction[0]) || !std::isfinite(direction[1]) || !std::isfinite(distance)) return;
    PathPoint p;
    const PathTrapezoid* t = PathLocate(c, start.x, start.y, start.map, &p);
    if (!t) return;
    Walker w;
    w.c = c;
    w.x = p.x;
    w.y = p.y;
    w.map = start.map;
    w.t = t;
    w.dx = direction[0];
    w.dy = direction[1];
    // A negative distance is treated as zero, and such a walk can still return the located start
    // point.
    w.remaining = distance > 0 ? distance : 0;
    w.n = n;
    w.closedIsWall = closedIsWall;
    w.out = out;
    w.start = start;
    w.startDir[0] = direction[0];
    w.startDir[1] = direction[1];
    // Keeps both components at 0.001 or more in size, so the direction is never parallel to a
    // horizontal line. (1, 0) becomes (0.999999, 0.001), a drift of 0.1 over a distance of 100,
    // and (0, 0) walks towards +x.
    if (std::fabs(w.dy) < 0.001f) {
        w.dx = std::copysign(kAlmostOne, w.dx);
        w.dy = 0.001f;
    } else if (std::fabs(w.dx) < 0.001f) {
        w.dx = 0.001f;
        w.dy = std::copysign(kAlmostOne, w.dy);
    }
    // The start is not recorded by itself; out begins with the first point that a move pushes.
    // After a failure count is zero even though out may have been written.
    bool ok;
    if (mode == 1) ok = Straight(w) != Move::Fail;
    else ok = Slide(w);
    *count = ok ? w.count : 0;
}
