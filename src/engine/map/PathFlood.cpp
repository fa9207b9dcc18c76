// The terrain's walkable outline: a grid of triangles over the height samples
// is classified by slope, flooded from the seeds, and the boundary of what
// the flood reached is traced as clockwise loops, simplified (only ever
// shrinking the walkable side) and handed on as map-0 segments.
#include "engine/map/PathBuild.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "engine/map/PathApi.h"
#include "engine/services/Partition.h"

#include <cmath>
#include <deque>
#include <unordered_map>

namespace {

// Side of a grid cell in world units. Grid corner (col, row) lies at (left + 96 * col, top - 96 *
// row), so rows count downwards from the high y edge.
constexpr float kCell = 96.0f;
enum : u32 {
    // The low two bits hold one class as a number, while the higher bits combine freely. Walkable
    // is zero, so overwriting a triangle's flags with only cut bits makes it walkable.
    kClassMask = 3,
    kWalkable = 0,
    kBlocked = 1,
    kSteep = 2,
    kReached = 4,
    kCut = 0x10,
    kNearCut = 0x20,
    kTerminator = 0x40,
};

// Cell (c, r) owns triangle r * a + 2 * c, its upper left half, and the next one, its lower right
// half. As a is even, the parity of an index tells the halves apart.
struct Tri {
    float slope;
    u32 flags;
};

// A directed boundary edge between two grid corners, with the reached triangle tri on its right
// hand. Directions 0 to 5 are right, left, up, down, up-right and down-left, and they index the
// tables below.
struct TraceEdge {
    s32 x0, y0, x1, y1;
    s32 dir;
    s32 tri;
    bool live;
};

// Next-edge tables by the current edge's direction.
const s32 kO[6][6] = {{0, 1, 2, 3, 2, 1}, {0, -1, -2, -3, -2, -1}, {0, 1, 0, -1, -2, -1},
                      {0, -1, 0, 1, 2, 1},  {0, 1, 2, 1, 0, -1},     {0, -1, -2, -1, 0, 1}};
// Multiples of a (triangles per row) in each O entry.
const s32 kOa[6][6] = {{0, 0, 0, -1, -1, -1}, {0, 0, 0, 1, 1, 1}, {0, -1, -1, -1, 0, 0},
                       {0, 1, 1, 1, 0, 0},    {0, 0, -1, -1, -1, 0}, {0, 0, 1, 1, 1, 0}};
// The five candidates run from the sharpest right turn to the sharpest left turn: after direction
// 0 they are down-left, down, straight on, up-right and up. All the tables must keep this order.
// In kO and kOa, entry i is the triangle that owns candidate i, and entry i + 1 is the one across
// it.
const s32 kD[6][5] = {{5, 3, 0, 4, 2}, {4, 2, 1, 5, 3}, {0, 4, 2, 1, 5},
                      {1, 5, 3, 0, 4}, {3, 0, 4, 2, 1}, {2, 1, 5, 3, 0}};
const s32 kDX[6][5] = {{-1, 0, 1, 1, 0}, {1, 0, -1, -1, 0}, {1, 1, 0, -1, -1},
                       {-1, -1, 0, 1, 1}, {0, 1, 1, 0, -1}, {0, -1, -1, 0, 1}};
const s32 kDY[6][5] = {{1, 1, 0, -1, -1}, {-1, -1, 0, 1, 1}, {0, -1, -1, 0, 1},
                       {0, 1, 1, 0, -1},  {1, 0, -1, -1, 0}, {-1, 0, 1, 1, 0}};

// The hash maps an edge's corners to its index in edges and holds only edges that no loop has used
// yet. Edges are not removed from the vector while tracing, so those indices stay valid, and
// oldest only moves forward.
struct Flood {
    s32 W = 0, H = 0, a = 0;
    float left = 0, top = 0;
    float t0 = 0, t1 = 0, t2 = 0;
    std::vector<Tri> tris;
    std::vector<TraceEdge> edges;
    size_t oldest = 0;
    std::unordered_map<u64, s32> hash;
    const char* error = nullptr;

    bool Reached(s32 t) const { return t >= 0 && size_t(t) < tris.size() && (tris[size_t(t)].flags & kReached); }
    u32 Class(s32 t) const { return tris[size_t(t)].flags & kClassMask; }
    // Packs each coordinate into 16 bits, which the limit of 8192 samples per side makes
    // sufficient. Start and end keep their order, so an edge and its reverse have different keys.
    static u64 Key(s32 x0, s32 y0, s32 x1, s32 y1) {
        return u64(u16(x0)) | u64(u16(y0)) << 16 | u64(u16(x1)) << 32 | u64(u16(y1)) << 48;
    }
    // The code picks the end corners so that the owning triangle is on the right. In cell (3, 2),
    // code 5 runs from (4, 2) to (3, 3), the diagonal as the upper left half sees it; code 4 is
    // the same diagonal reversed for the lower right half.
    void AddEdge(s32 code, s32 c, s32 r, s32 tri) {
        static const s32 kEnds[6][4] = {{0, 0, 1, 0}, {1, 1, 0, 1}, {0, 1, 0, 0},
                                        {1, 0, 1, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}};
        const s32* e = kEnds[code];
        TraceEdge edge = {c + e[0], r + e[1], c + e[2], r + e[3], code, tri, true};
        hash[Key(edge.x0, edge.y0, edge.x1, edge.y1)] = s32(edges.size());
        edges.push_back(edge);
    }
    Vec2 World(s32 col, s32 row) const { return {left + kCell * float(col), top - kCell * float(row)}; }

    // Whether the chord from p to q crosses a cell holding a cut.
    bool CrossesCut(const Vec2& p, const Vec2& q) const {
        GridWalker w;
        const float rect[4] = {left, top - kCell * float(H), left + kCell * float(W), top};
        GridWalkerInit(&w, rect, u32(W), u32(H));
        if (!GridWalkerBeginSegment(&w, p, q)) return false;
        for (u32 steps = 0; steps <= u32(W + H) * 2; ++steps) {
            if (w.column >= 0 && w.row >= 0 && w.column < W && w.row < H) {
                s32 t = w.row * a + 2 * w.column;
                if ((tris[size_t(t)].flags | tris[size_t(t) + 1].flags) & kCut) return true;
            }
            if (!GridWalkerNext(&w)) break;
        }
        return false;
    }
};

// Angle in radians between the triangle's normal and straight up. The corners must come clockwise
// as seen from above, as Classify passes them: n.z is then negative and level ground gives 0,
// where the other winding would give pi.
float SlopeOf(const Vec3& v, const Vec3& p, const Vec3& q) {
    Vec3 e = {q.x - p.x, q.y - p.y, q.z - p.z}, f = {v.x - p.x, v.y - p.y, v.z - p.z};
    Vec3 n = {e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
    float len = n.x * n.x + n.y * n.y + n.z * n.z;
    MathRsqrtFast(len);
    float c = -n.z * len;
    // The approximate root may put the cosine just past 1.
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    return std::acos(c);
}

// Sample (c, r) sits at grid corner (c + 1, r + 1), so the samples span cells 1 to nx - 1 of a
// row. The last column and row are then repeated once, which extends the classified area to cells
// nx and ny.
void Classify(Flood& f, const PathFloodInput& in) {
    const s32 nx = s32(in.nx), ny = s32(in.ny);
    auto h = [&](s32 c, s32 r) { return in.heights[size_t(r) * size_t(nx) + size_t(c)]; };
    for (s32 r = 1; r <= ny - 1; ++r) {
        for (s32 c = 1; c <= nx - 1; ++c) {
            float tl = h(c - 1, r - 1), tr = h(c, r - 1), bl = h(c - 1, r), br = h(c, r);
            Vec3 TL = {0, 0, tl}, TR = {kCell, 0, tr}, BL = {0, -kCell, bl}, BR = {kCell, -kCell, br};
            const Vec3* tri[2][3] = {{&TL, &TR, &BL}, {&TR, &BR, &BL}};
            for (int k = 0; k < 2; ++k) {
                const Vec3 &v = *tri[k][0], &p = *tri[k][1], &q = *tri[k][2];
                float slope = SlopeOf(v, p, q);
                u32 cls = kWalkable;
                // The order of the tests matters. With flat ground on, a first corner at zero or
                // above makes the triangle walkable before its height or slope is looked at;
                // otherwise three corners above 40 block it however level it is.
                if (in.flatGround && v.z >= 0) cls = kWalkable;
                else if ((v.z > 40 && p.z > 40 && q.z > 40) || slope > f.t1) cls = kBlocked;
                else if (slope > f.t0) cls = kSteep;
                f.tris[size_t(r * f.a + 2 * c + k)] = {slope, cls};
            }
        }
        if (nx >= 1) {
            size_t at = size_t(r * f.a + 2 * nx);
            f.tris[at] = f.tris[at - 2];
            f.tris[at + 1] = f.tris[at - 1];
        }
    }
    // Runs after the columns are extended, so that row ny - 1 already holds its copied cell nx.
    if (ny >= 1)
        for (s32 c = 1; c <= nx; ++c)
            for (int k = 0; k < 2; ++k)
                f.tris[size_t(ny * f.a + 2 * c + k)] = f.tris[size_t((ny - 1) * f.a + 2 * c + k)];
}

void MarkCell(Flood& f, s32 c, s32 r) {
    for (s32 dr = -2; dr <= 2; ++dr)
        for (s32 dc = -2; dc <= 2; ++dc) {
            s32 cc = c + dc, rr = r + dr;
            if (cc < 0 || rr < 0 || cc >= f.W || rr >= f.H) continue;
            f.tris[size_t(rr * f.a + 2 * cc)].flags |= kNearCut;
            f.tris[size_t(rr * f.a + 2 * cc + 1)].flags |= kNearCut;
        }
    // This assigns instead of or-ing: losing the class bits opens the cell to the flood whatever
    // its slope. It would also lose kReached, so all marking has to be done before the first
    // flood.
    f.tris[size_t(r * f.a + 2 * c)].flags = kCut | kNearCut;
    f.tris[size_t(r * f.a + 2 * c + 1)].flags = kCut | kNearCut;
}

// Breadth-first over the neighbours across a triangle's three sides. The seed is taken without a
// class test, so the caller makes it. A triangle may be queued several times before it is reached,
// and the test after popping drops the repeats.
void FloodFrom(Flood& f, s32 seed) {
    std::deque<s32> queue;
    queue.push_back(seed);
    while (!queue.empty()) {
        s32 t = queue.front();
        queue.pop_front();
        if (f.tris[size_t(t)].flags & kReached) continue;
        f.tris[size_t(t)].flags |= kReached;
        bool upperLeft = (t & 1) == 0;
        // The neighbours are the other half of the cell and the facing halves of two adjacent
        // cells. With a = 20, triangle 44 borders 45, 43 to its left and 25 above. At a row's end,
        // t - 1 or t + 1 would land in another row; the blocked border ring keeps the flood from
        // getting there.
        s32 n[3] = {upperLeft ? t + 1 : t - 1, upperLeft ? t - 1 : t + 1, upperLeft ? t - f.a + 1 : t + f.a - 1};
        for (s32 o : n) {
            if (o < 0 || size_t(o) >= f.tris.size()) continue;
            const Tri& x = f.tris[size_t(o)];
            if ((x.flags & kReached) || (x.flags & kClassMask) == kBlocked) continue;
            // Steep ground is entered only when its slope differs by less than t2 from the
            // triangle the flood comes from, so one side may refuse a triangle that another side
            // admits. The negated test also refuses NaN.
            if ((x.flags & kClassMask) == kSteep && !(std::fabs(f.tris[size_t(t)].slope - x.slope) < f.t2)) continue;
            queue.push_back(o);
        }
    }
}

// Makes an edge for each side of a reached triangle that faces an unreached one. Upper left halves
// go before all lower right ones; this order decides which edge starts a loop, and so the point
// from which Simplify measures its chords.
void MakeEdges(Flood& f) {
    for (int pass = 0; pass < 2; ++pass)
        for (s32 r = 1; r <= f.H - 2; ++r)
            for (s32 c = 1; c <= f.W - 2; ++c) {
                s32 t = r * f.a + 2 * c + pass;
                if (!(f.tris[size_t(t)].flags & kReached)) continue;
                if (pass == 0) {
                    if (!f.Reached(t + 1)) f.AddEdge(5, c, r, t);
                    if (!f.Reached(t - 1)) f.AddEdge(2, c, r, t);
                    if (!f.Reached(t - f.a + 1)) f.AddEdge(0, c, r, t);
                } else {
                    if (!f.Reached(t + 1)) f.AddEdge(3, c, r, t);
                    if (!f.Reached(t - 1)) f.AddEdge(4, c, r, t);
                    if (!f.Reached(t + f.a - 1)) f.AddEdge(1, c, r, t);
                }
            }
}

// One closed loop from the oldest edge; false on an internal error.
bool Trace(Flood& f, std::vector<PathFloodPoint>* loop) {
    while (f.oldest < f.edges.size() && !f.edges[f.oldest].live) ++f.oldest;
    // The caller has already checked that a live edge remains, so the index is in range here.
    const TraceEdge e0 = f.edges[f.oldest];
    f.edges[f.oldest].live = false;
    f.hash.erase(Flood::Key(e0.x0, e0.y0, e0.x1, e0.y1));
    auto point = [&](s32 col, s32 row, s32 tri) {
        Vec2 w = f.World(col, row);
        loop->push_back({w.x, w.y, f.tris[size_t(tri)].flags});
    };
    point(e0.x0, e0.y0, e0.tri);
    TraceEdge cur = e0;
    for (size_t steps = 0; steps <= f.edges.size(); ++steps) {
        point(cur.x1, cur.y1, cur.tri);
        const s32 d = cur.dir;
        s32 found = -1;
        // Turns around the end corner from the current triangle until a probe is not reached; the
        // side in front of that probe is the next edge. Taking the tightest right turn stays
        // within triangles joined by their sides, so the path does not jump across a corner where
        // two reached areas merely touch. For direction 0 the first probe is tri + 1, across the
        // diagonal.
        for (int i = 0; i < 5 && found < 0; ++i) {
            s32 probe = cur.tri + kO[d][i + 1] + kOa[d][i + 1] * f.a;
            if (probe < 0 || size_t(probe) >= f.tris.size()) {
                f.error = "an edge leaves the flood grid";
                return false;
            }
            if (!f.Reached(probe)) found = i;
        }
        if (found < 0) {
            f.error = "No adjacent edge";
            return false;
        }
        TraceEdge next = {cur.x1, cur.y1, cur.x1 + kDX[d][found], cur.y1 + kDY[d][found], kD[d][found],
                          cur.tri + kO[d][found] + kOa[d][found] * f.a, true};
        // Compared before the lookup because e0 has already left the hash. The last point pushed
        // now equals the first, which Simplify relies on; a lone triangle gives four points.
        if (next.x0 == e0.x0 && next.y0 == e0.y0 && next.x1 == e0.x1 && next.y1 == e0.y1) return true;
        auto it = f.hash.find(Flood::Key(next.x0, next.y0, next.x1, next.y1));
        if (it == f.hash.end()) {
            f.error = "a traced edge is missing";
            return false;
        }
        f.edges[size_t(it->second)].live = false;
        f.hash.erase(it);
        cur = next;
    }
    f.error = "a loop does not close";
    return false;
}

float Cross(const PathFloodPoint& o, const PathFloodPoint& a, const PathFloodPoint& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Simplifies a closed loop (last point = first); false on an internal error.
// An emptied loop is dropped.
bool Simplify(const Flood& f, std::vector<PathFloodPoint>& loop) {
    const size_t m = loop.size() - 1;
    std::vector<PathFloodPoint> kept;
    kept.push_back(loop[0]);
    size_t r = 0;
    while (r < m) {
        // The next point is accepted without a test, so r grows on each pass and the walk reaches
        // m.
        size_t best = r + 1;
        u32 misses = 0;
        const PathFloodPoint R = loop[r];
        for (size_t e = r + 2; e <= m; ++e) {
            const PathFloodPoint E = loop[e];
            float ex = E.x - R.x, ey = E.y - R.y;
            float len2 = ex * ex + ey * ey;
            float inv = len2;
            if (len2 > 0) MathRecipFast(inv);
            bool pass = len2 > 0;
            float sum = 0;
            for (size_t s = r + 1; s < e && pass; ++s) {
                const PathFloodPoint S = loop[s];
                float sx = S.x - R.x, sy = S.y - R.y;
                // The walkable side is on the right of the path, so a skipped point must lie on
                // the chord or to its left; the chord then only cuts into walkable ground. For a
                // chord from (0, 0) to (192, -96), skipping (96, 0) gives 192 * 0 + 96 * 96 = 9216
                // and passes.
                if (!(ex * sy - ey * sx >= 0)) {
                    pass = false;
                    break;
                }
                float t = (sx * ex + sy * ey) * inv;
                t = t < 0 ? 0 : t > 1 ? 1 : t;
                float dx = sx - t * ex, dy = sy - t * ey;
                float d2 = dx * dx + dy * dy;
                // 18496 is 136 squared, the furthest a single skipped point may lie from the
                // chord. The distances of all skipped points together may reach 300.
                if (d2 > 18496.0f) {
                    pass = false;
                    break;
                }
                float d = d2;
                if (d > 0) MathSqrtFast(d);
                sum += d;
                if (sum > 300.0f) pass = false;
                else if ((S.flags & kNearCut) && f.CrossesCut({R.x, R.y}, {E.x, E.y})) pass = false;
            }
            // A longer chord can pass after a shorter one has failed, so the search gives up only
            // after seven failures in a row.
            if (pass) {
                best = e;
                misses = 0;
            } else if (++misses == 7) {
                break;
            }
        }
        const PathFloodPoint B = loop[best];
        const PathFloodPoint& last = kept.back();
        if (!(B.x == last.x && B.y == last.y)) {
            // A point in line with the last two replaces the last one, so straight runs keep only
            // their ends.
            if (kept.size() == 1 || Cross(kept[kept.size() - 2], last, B) != 0) kept.push_back(B);
            else kept.back() = B;
            // A loop folded onto itself (a lone cell or a thin spike): no area left.
            if (kept.size() >= 2 && kept[kept.size() - 2].x == kept.back().x && kept[kept.size() - 2].y == kept.back().y) {
                loop.clear();
                return true;
            }
        }
        r = best;
    }
    // The kept points end with the loop's closing point: three distinct
    // points or fewer enclose too little to walk.
    if (kept.size() <= 4) {
        loop.clear();
        return true;
    }
    // Widen sharp corners.
    const size_t n = kept.size();
    // Corners move in place, so each one sees its predecessor already moved. The first point and
    // its equal closing point are left alone, which keeps the loop closed.
    for (size_t i = 1; i + 1 < n; ++i) {
        PathFloodPoint& p = kept[i];
        const PathFloodPoint& prev = kept[i - 1];
        const PathFloodPoint& next = i + 2 == n ? kept[0] : kept[i + 1];
        float ax = prev.x - p.x, ay = prev.y - p.y, bx = next.x - p.x, by = next.y - p.y;
        float v = ax * bx + ay * by;
        if (!(v > 0)) continue;
        float a2 = ax * ax + ay * ay, b2 = bx * bx + by * by;
        float c2 = v * v / (a2 * b2);
        // c2 is the squared cosine of the corner. Above 0.75 the angle is under 30 degrees; the
        // second limit takes in corners up to 45 degrees, exact ones included, if either side is
        // at most 136 long.
        if (c2 > 0.75f || (c2 > 0.49999997f && (a2 <= 18496.0f || b2 <= 18496.0f))) {
            // The corner slides along its longer side to the foot of the perpendicular from the
            // other neighbour, which makes it a right angle before rounding. With the corner at
            // (0, 0), prev (400, 0) and next (200, 50), v / a2 is 80000 / 160000 and the corner
            // moves to (200, 0). Using the longer side keeps the foot between its ends.
            if (b2 < a2) {
                p.x += ax * (v / a2);
                p.y += ay * (v / a2);
            } else {
                p.x += bx * (v / b2);
                p.y += by * (v / b2);
            }
            p.x = MathRoundF(p.x);
            p.y = MathRoundF(p.y);
        }
    }
    loop.clear();
    for (const PathFloodPoint& p : kept)
        if (loop.empty() || !(loop.back().x == p.x && loop.back().y == p.y)) loop.push_back(p);
    // Moving and rounding can merge neighbours, so the size is tested again: a loop needs four
    // points and the closing one to stay.
    if (loop.size() < 5) loop.clear();
    return true;
}

thread_local std::vector<PathFloodPoint> t_lastLoops;

}  // namespace

// The list belongs to the calling thread and is cleared by its next PathFloodOutline call. Each
// loop is followed by a point flagged kTerminator.
const std::vector<PathFloodPoint>& PathFloodLastLoops() {
    return t_lastLoops;
}

// On a failure after tracing has begun, segments is cut back to the caller's own entries, while
// the loops noted so far stay readable through PathFloodLastLoops.
bool PathFloodOutline(const PathFloodInput& in, std::vector<PathBuildSegment>* segments) {
    KV_ASSERT(segments && (in.heights || !in.nx || !in.ny));
    t_lastLoops.clear();
    Flood f;
    // In degrees, the limits are 30, 35 and 15 up to version 1, and 40, 45 and 10 after it: steep
    // from t0, blocked from t1, and t2 as the largest slope change onto steep ground.
    if (in.version <= 1) f.t0 = 0.5235988f, f.t1 = 0.6108652f, f.t2 = 0.2617994f;
    else f.t0 = 0.6981317f, f.t1 = 0.7853982f, f.t2 = 0.1745329f;
    if (in.nx > 8192 || in.ny > 8192) {
        LogPrintA(2, "Path flood: a %u x %u height grid is too large", in.nx, in.ny);
        return false;
    }
    if (in.cutCount & 1) {
        LogPrintA(2, "Path flood: an odd number of cut points (%u)", in.cutCount);
        return false;
    }
    // Ten samples span nine cells; the repeated cell and a border cell on each side make twelve
    // columns, 0 to 11.
    f.W = s32(in.nx) + 2;
    f.H = s32(in.ny) + 2;
    f.a = 2 * f.W;
    f.left = in.x0 - kCell;
    f.top = in.y0 + kCell;
    f.tris.assign(size_t(f.W) * size_t(f.H) * 2, Tri{0, 0});
    Classify(f, in);
    const float rect[4] = {f.left, f.top - kCell * float(f.H), f.left + kCell * float(f.W), f.top};
    for (u32 i = 0; i + 1 < in.cutCount; i += 2) {
        Vec2 p = {in.cuts[2 * i], in.cuts[2 * i + 1]}, q = {in.cuts[2 * i + 2], in.cuts[2 * i + 3]};
        GridWalker w;
        GridWalkerInit(&w, rect, u32(f.W), u32(f.H));
        if (!GridWalkerBeginSegment(&w, p, q)) continue;
        for (u32 steps = 0; steps <= u32(f.W + f.H) * 2; ++steps) {
            if (w.column >= 0 && w.row >= 0 && w.column < f.W && w.row < f.H) MarkCell(f, w.column, w.row);
            if (!GridWalkerNext(&w)) break;
        }
    }
    auto seedCell = [&](u32 i, float* fx, float* fy) {
        float x = in.seeds[2 * i], y = in.seeds[2 * i + 1];
        x = x < rect[0] ? rect[0] : x > rect[2] ? rect[2] : x;
        y = y < rect[1] ? rect[1] : y > rect[3] ? rect[3] : y;
        *fx = (x - f.left) / kCell;
        *fy = (f.top - y) / kCell;
        s32 c = s32(std::floor(*fx)), r = s32(std::floor(*fy));
        // A seed on the far edge gives an index equal to W, one past the last column, so the index
        // is clamped as well as the position.
        c = c < 0 ? 0 : c >= f.W ? f.W - 1 : c;
        r = r < 0 ? 0 : r >= f.H ? f.H - 1 : r;
        return std::make_pair(c, r);
    };
    for (u32 i = 0; i < in.seedCount; ++i) {
        float fx, fy;
        auto [c, r] = seedCell(i, &fx, &fy);
        MarkCell(f, c, r);
    }
    // The ring is written after the cuts and seeds, whose marks could have opened its cells, and
    // before any flood. It keeps reached triangles off the grid's edge, so the neighbour and probe
    // arithmetic stays within the right rows.
    for (s32 c = 0; c < f.W; ++c)
        for (s32 r : {0, f.H - 1})
            for (int k = 0; k < 2; ++k) f.tris[size_t(r * f.a + 2 * c + k)] = {1.5707964f, kBlocked};
    for (s32 r = 0; r < f.H; ++r)
        for (s32 c : {0, f.W - 1})
            for (int k = 0; k < 2; ++k) f.tris[size_t(r * f.a + 2 * c + k)] = {1.5707964f, kBlocked};
    const size_t before = segments->size();
    std::vector<PathFloodPoint> loop;
    for (u32 i = 0; i < in.seedCount; ++i) {
        float fx, fy;
        auto [c, r] = seedCell(i, &fx, &fy);
        // The diagonal is where the two fractions add up to 1. Fractions 0.75 and 0.5 give 1.25
        // and pick the lower right half; a seed exactly on the diagonal takes the upper left one.
        s32 t = r * f.a + 2 * c + ((fx - float(c)) + (fy - float(r)) > 1 ? 1 : 0);
        // Marking made the seed cells walkable, so only a seed in the border ring is still blocked
        // here.
        if (f.Class(t) != kBlocked) FloodFrom(f, t);
        f.edges.clear();
        f.hash.clear();
        f.oldest = 0;
        MakeEdges(f);
        std::vector<std::vector<PathFloodPoint>> loops;
        for (;;) {
            while (f.oldest < f.edges.size() && !f.edges[f.oldest].live) ++f.oldest;
            if (f.oldest >= f.edges.size()) break;
            loop.clear();
            if (!Trace(f, &loop)) break;
            if (!Simplify(f, loop)) {
                f.error = "two equal points follow each other in a simplified loop";
                break;
            }
            if (loop.empty()) continue;
            for (const PathFloodPoint& p : loop) t_lastLoops.push_back(p);
            t_lastLoops.push_back({0, 0, kTerminator});
            loops.push_back(loop);
        }
        if (!f.error && !f.hash.empty()) f.error = "an edge is left over after tracing";
        if (f.error) {
            LogPrintA(2, "Path flood: %s", f.error);
            segments->resize(before);
            return false;
        }
        for (const auto& l : loops)
            for (size_t k = 0; k + 1 < l.size(); ++k) {
                if (l[k].x == l[k + 1].x && l[k].y == l[k + 1].y) {
                    LogPrintA(2, "Path flood: two equal points follow each other in a loop");
                    segments->resize(before);
                    return false;
                }
                segments->push_back(PathBuildSegmentOf(l[k].x, l[k].y, l[k + 1].x, l[k + 1].y, 0, 0xFFFF));
            }
    }
    // The flood's segments in a fixed pseudo-random order.
    RandomPm gen;
    // The constant seed gives equal input the same order. Segments the caller already had are
    // shuffled too, and each draw is from the whole range, so changing either alters the resulting
    // order.
    RandomPmSeed(&gen, 0);
    const size_t n = segments->size();
    for (size_t k = n; k-- > 0;) {
        size_t j = RandomPmNext(&gen) % n;
        std::swap((*segments)[k], (*segments)[j]);
    }
    return true;
}

// Writes only zeros, for cells covered by the trapezoids of map 0; other cells keep what the
// caller put there. Each trapezoid is sampled every 96 units down from its own top edge, with both
// sides advanced by their slope.
bool PathFloodRasterise(const PathContext* context, float x0, float y0, u32 columns, u32 rows, u8* grid) {
    KV_ASSERT(context && (grid || !columns || !rows));
    if (context->set.maps.empty()) {
        LogPrintA(2, "Path flood: no path map to rasterise");
        return false;
    }
    const PathMap& m = context->set.maps[0];
    for (u32 i = 0; i < m.trapezoidCount; ++i) {
        const PathTrapezoid& z = m.trapezoids[i];
        if (z.yHigh == z.yLow) continue;
        float vals[4] = {z.xLeftHigh - x0, z.xRightHigh - x0, y0 - z.yHigh, y0 - z.yLow};
        bool finite = true;
        for (float v : vals) finite = finite && std::isfinite(v);
        if (!finite || z.yHigh <= z.yLow) continue;
        float h = z.yHigh - z.yLow;
        float stepL = (z.xLeftLow - z.xLeftHigh) / h * kCell, stepR = (z.xRightLow - z.xRightHigh) / h * kCell;
        float xl = vals[0], xr = vals[1];
        float t = vals[2];
        if (t < -kCell) {
            // Rows above the grid write nothing: step over them at once.
            float skip = std::floor(-t / kCell);
            // Whole steps keep the sampling phase: t = -250 skips 2 rows to -58, and the next step
            // lands at 38 in row 0.
            t += skip * kCell;
            xl += stepL * skip;
            xr += stepR * skip;
            if (t < -kCell) continue;  // too far out for float steps
        }
        const float end = std::fmin(vals[3], kCell * float(rows));
        for (; t < end; t += kCell) {
            if (xr - xl >= 0) {
                float row = std::floor(t / kCell), col = std::floor(xl / kCell);
                // The last column is counted from the width, not from xr itself: xl = 90 and xr =
                // 200 give column 0 plus floor(110 / 96), so columns 0 and 1.
                float last = col + std::floor((xr - xl) / kCell);
                if (row >= 0 && row < float(rows)) {
                    // Converting before subtracting makes zero columns give -1, which leaves the
                    // loop empty instead of wrapping around.
                    float c0 = std::fmax(col, 0.0f), c1 = std::fmin(last, float(columns) - 1);
                    for (float c = c0; c <= c1; ++c) grid[size_t(row) * columns + size_t(c)] = 0;
                }
            }
            xl += stepL;
            xr += stepR;
        }
    }
    return true;
}
