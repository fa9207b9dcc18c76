#include "graphics/mesh/MeshReduceAdj.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/mesh/MeshReduceTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <vector>

namespace {

struct WeldPoint {
    float x, y, z;
    u32 next;  // the next weld point of its box's chain, or kNone
    s64 key;   // its cell key
};

constexpr u32 kNone = MeshReduceTable<u64>::kNone;

// Process-wide while a build runs, as the model loader's one thread uses them;
// the vectors keep their room between builds.
float g_cell;
float g_limit;
std::vector<WeldPoint> g_points;  // room for one per vertex; g_pointCount used
u32 g_pointCount;
std::vector<u32> g_memberCount;  // per weld point
std::vector<u32> g_groupStart;   // per weld point: where its group goes, or kNone
TArray<u32> g_weldOf;            // per vertex

// A vertex joins the first weld point of the cell keys k, k + 1, k + 2 (in
// that order, each key's points in creation order) within the tolerance. A
// cell key is a diagonal slice through the whole mesh, so walking its points
// costs a slice per vertex. Points within the tolerance lie in neighbouring
// boxes a few times its size: the boxes give every candidate, and the slice
// order picks among them. Outside a sane range of tolerances (where the
// squared distance under- or overflows) the slices are walked.
bool BoxesServe(float tolerance) { return tolerance >= 1e-15f && tolerance <= 1e15f; }

// The box edge in tolerances, and the part of a box a tolerance spans, with
// room for rounding.
constexpr double kBoxTolerances = 4.0;
constexpr double kReach = 1.0 / kBoxTolerances + 0.01;

// The boxes of the position at `at`, per axis: its own, and the neighbour
// (box + step) on the side within reach of it, if any (bit 1 << axis of
// *reach). Coordinates are clamped first: clamping keeps their order and
// shortens no distance, so the boxes in reach still hold every point within
// the tolerance.
inline void BoxesOf(const u8* at, double perBox, s32* box, s32* step, u32* reach) {
    const __m128d limit = _mm_set1_pd(2147483000.0), one = _mm_set1_pd(1.0);
    const __m128d scale = _mm_set1_pd(perBox);
    // Straight from the vertex, which may sit at any byte: x, y, z, 0.
    float z;
    std::memcpy(&z, at + 8, sizeof z);
    const __m128 xyz = _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))),
                                     _mm_set_ss(z));
    __m128d q[2] = {_mm_mul_pd(_mm_cvtps_pd(xyz), scale), _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(xyz, xyz)), scale)};
    *reach = 0;
    for (u32 h = 0; h < 2; ++h) {  // x and y, then z
        const __m128d c = _mm_min_pd(_mm_max_pd(q[h], _mm_sub_pd(_mm_setzero_pd(), limit)), limit);
        const __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(c));
        const __m128d down = _mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, c), one));  // rounded down
        const __m128d frac = _mm_sub_pd(c, down);
        const u32 below = u32(_mm_movemask_pd(_mm_cmplt_pd(frac, _mm_set1_pd(kReach))));
        const u32 above = u32(_mm_movemask_pd(_mm_cmpgt_pd(frac, _mm_set1_pd(1 - kReach))));
        const __m128i cell = _mm_cvttpd_epi32(down);
        box[2 * h] = _mm_cvtsi128_si32(cell);
        step[2 * h] = (above & 1) ? 1 : -1;
        *reach |= (below | above) << (2 * h);
        if (h == 0) {
            box[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(cell, 1));
            step[1] = (above & 2) ? 1 : -1;
        }
    }
    *reach &= 7;
}

// Boxes hash to two tables, neither keeping keys, as boxes sharing a hash
// only add candidates, which the distance test sorts out: a bit per hash,
// set once a box of that hash holds a point, small enough to stay near
// (nearly every box a vertex looks in is empty), and the newest weld point
// of each coarser hash, whose points chain on through their next.
std::vector<u64> g_seen;
std::vector<u32> g_heads;
constexpr u64 kHashX = 0x9E3779B97F4A7C15ull, kHashY = 0xC2B2AE3D27D4EB4Full, kHashZ = 0x165667B19E3779F9ull;

// The slice walk's table: cell key -> its first weld point, each key's points
// chained in creation order.
MeshReduceTable<u64> g_cells;
std::vector<u32> g_nextInCell;  // per weld point
std::vector<u32> g_cellTail;    // per weld point, read at a cell's first

// The directed sides of the mesh, filed under the lower of their two weld
// points: a side and its reverse, by weld point and by vertex, share one short
// run, in which they are found by comparing four at a time.
std::vector<u32> g_runEnd;       // per weld point, after the one before the first
std::vector<u32> g_filedWelded;  // weld point a | weld point b << 16
// Per side, its vertex pair (vertex a | vertex b << 16) and then its number
// (3 t + s): filing writes two lines per side, not three.
struct Filed {
    u32 vertices;
    u32 side;
};
std::vector<Filed> g_filed;

// The first side with a pair of weld points or vertices, in a long run.
struct FirstSide {
    u32 pair;
    u32 side;  // kNone: an empty place
};
std::vector<FirstSide> g_firstOfPair;

inline u32 Reverse(u32 pair) { return pair >> 16 | pair << 16; }

void EmptyResult(u32 indexCount, MeshAdjacency* out) {
    out->exact.SetCount(indexCount);
    out->welded.SetCount(indexCount);
    for (u32 i = 0; i < indexCount; ++i) out->exact[i] = out->welded[i] = -1;
    out->groups.SetCount(0);
    g_weldOf.SetCount(0);
}

// Welds each vertex in order; fills g_points, g_weldOf and g_memberCount.
void Weld(u32 stride, u32 vertexCount, const u8* bytes, float tolerance) {
    if (g_points.size() < vertexCount) {
        g_points.resize(vertexCount);
        g_memberCount.resize(vertexCount);
    }
    WeldPoint* points = g_points.data();
    u32* members = g_memberCount.data();
    u32 count = 0;
    g_weldOf.SetCount(vertexCount);
    u32* weldOf = g_weldOf.Ptr();
    const float limit = g_limit;
    auto near = [limit](const float* p, const WeldPoint& point) {
        const float dx = p[0] - point.x, dy = p[1] - point.y, dz = p[2] - point.z;
        return dx * dx + dy * dy + dz * dz <= limit;
    };
    // A new weld point for vertex v.
    auto create = [&](u32 v, const float* p, s64 k) {
        points[count] = {p[0], p[1], p[2], kNone, k};
        members[count] = 1;
        weldOf[v] = count;
        return count++;
    };

    if (!BoxesServe(tolerance)) {
        g_cells.Reset(vertexCount);
        g_nextInCell.resize(vertexCount);
        g_cellTail.resize(vertexCount);
        for (u32 v = 0; v < vertexCount; ++v) {
            float p[3];
            std::memcpy(p, bytes + size_t(v) * stride, sizeof p);
            const s64 k = s64(MeshReduceAdjCellKey(p[0] + p[1] + p[2], g_cell)) - 1;
            u32 found = kNone;
            for (s64 key = k; key <= k + 2 && found == kNone; ++key) {
                for (u32 w = g_cells.Find(u64(key)); w != kNone; w = g_nextInCell[w]) {
                    if (near(p, points[w])) {
                        found = w;
                        break;
                    }
                }
            }
            if (found != kNone) {
                ++members[found];
                weldOf[v] = found;
                continue;
            }
            found = create(v, p, k);
            g_nextInCell[found] = kNone;
            g_cellTail[found] = found;
            bool added;
            const u32 first = g_cells.FindOrAdd(u64(k), found, &added);
            if (!added) {
                g_nextInCell[g_cellTail[first]] = found;
                g_cellTail[first] = found;
            }
        }
        g_pointCount = count;
        return;
    }

    u32 bits = 12;  // of a seen bit; the heads take three fewer
    while ((u32(1) << bits) < vertexCount * 16) ++bits;
    const u32 seenShift = 64 - bits, headShift = seenShift + 3;
    g_seen.assign(size_t(1) << (bits - 6), 0);
    g_heads.assign(size_t(1) << (bits - 3), kNone);
    u64* seen = g_seen.data();
    u32* heads = g_heads.data();
    const double perBox = 1.0 / (kBoxTolerances * double(tolerance));
    const float cell = g_cell;
    const double perCell = 1.0 / double(cell);
    // Of the eight boxes of own and neighbour along each axis, those in reach.
    static constexpr u8 kInReach[8] = {0x01, 0x03, 0x05, 0x0F, 0x11, 0x33, 0x55, 0xFF};
    for (u32 v = 0; v < vertexCount; ++v) {
        const u8* at = bytes + size_t(v) * stride;
        float p[3];
        std::memcpy(p, at, sizeof p);
        // The cell key by a product, which is within 2^-50 of the quotient:
        // the quotient decides only this close to a whole number.
        const float sum = p[0] + p[1] + p[2];
        const double q = double(sum) * perCell;
        s64 k;
        if (std::fabs(q) < 2e9) {
            const double t = double(s64(q)), frac = std::fabs(q - t), margin = std::fabs(q) * 0x1p-50;
            k = frac > margin && frac < 1 - margin ? s64(t) - 1 : s64(MeshReduceAdjCellKey(sum, cell)) - 1;
        } else {
            k = s64(MeshReduceAdjCellKey(sum, cell)) - 1;
        }
        // Within these tolerances a position that is not finite is near nothing.
        u32 bitsOf[3];
        std::memcpy(bitsOf, p, 12);
        if (((bitsOf[0] & 0x7F800000) == 0x7F800000) | ((bitsOf[1] & 0x7F800000) == 0x7F800000) |
            ((bitsOf[2] & 0x7F800000) == 0x7F800000)) {
            create(v, p, k);
            continue;
        }
        s32 box[4], step[4];
        u32 reach;
        BoxesOf(at, perBox, box, step, &reach);
        const u64 hx[2] = {u64(u32(box[0])) * kHashX, u64(u32(box[0] + step[0])) * kHashX};
        const u64 hy[2] = {u64(u32(box[1])) * kHashY, u64(u32(box[1] + step[1])) * kHashY};
        const u64 hz[2] = {u64(u32(box[2])) * kHashZ, u64(u32(box[2] + step[2])) * kHashZ};
        // The best is the lowest key from k, then the oldest point.
        u32 found = kNone;
        s64 bestRank = 3;
        // Box b: own or neighbour along x, y, z by its bits 0, 1, 2.
        for (u32 inReach = kInReach[reach]; inReach; inReach &= inReach - 1) {
            const u32 b = __builtin_ctz(inReach);
            const u64 h = (b & 1 ? hx[1] : hx[0]) + (b & 2 ? hy[1] : hy[0]) + (b & 4 ? hz[1] : hz[0]);
            const u32 bit = u32(h >> seenShift);
            if (!(seen[bit >> 6] >> (bit & 63) & 1)) continue;
            for (u32 w = heads[h >> headShift]; w != kNone; w = points[w].next) {
                const s64 rank = points[w].key - k;
                if (rank < 0 || rank > bestRank || (rank == bestRank && w >= found)) continue;
                if (near(p, points[w])) {
                    found = w;
                    bestRank = rank;
                }
            }
        }
        if (found != kNone) {
            ++members[found];
            weldOf[v] = found;
            continue;
        }
        found = create(v, p, k);
        const u64 own = hx[0] + hy[0] + hz[0];
        const u32 ownBit = u32(own >> seenShift);
        seen[ownBit >> 6] |= u64(1) << (ownBit & 63);
        u32& head = heads[own >> headShift];
        points[found].next = head;
        head = found;
    }
    g_pointCount = count;
}

// Neighbours by weld point and by vertex; returns 1 when some directed side
// between weld points occurs more than once.
u32 Sides(u32 indexCount, const u16* indices, MeshAdjacency* out) {
    const u32* weldOf = g_weldOf.Ptr();
    const u32 points = g_pointCount;
    // Counted into end[p + 1], summed into end[p] = where p's run starts, then
    // filled, after which end[p] is where it ends.
    g_runEnd.assign(size_t(points) + 1, 0);
    u32* end = g_runEnd.data();
    for (u32 i = 0; i < indexCount; i += 3) {
        const u32 w0 = weldOf[indices[i]], w1 = weldOf[indices[i + 1]], w2 = weldOf[indices[i + 2]];
        ++end[std::min(w0, w1) + 1];
        ++end[std::min(w1, w2) + 1];
        ++end[std::min(w2, w0) + 1];
    }
    for (u32 p = 1; p < points; ++p) end[p] += end[p - 1];
    // Room past the end for the last run's loads of eight.
    g_filedWelded.resize(size_t(indexCount) + 8);
    g_filed.resize(size_t(indexCount) + 8);
    u32* fw = g_filedWelded.data();
    Filed* filed = g_filed.data();
    for (u32 i = 0; i < indexCount; i += 3) {
        const u32 a0 = indices[i], a1 = indices[i + 1], a2 = indices[i + 2];
        const u32 w0 = weldOf[a0], w1 = weldOf[a1], w2 = weldOf[a2];
        const u32 at0 = end[std::min(w0, w1)]++;
        fw[at0] = w0 | w1 << 16;
        filed[at0] = {a0 | a1 << 16, i};
        const u32 at1 = end[std::min(w1, w2)]++;
        fw[at1] = w1 | w2 << 16;
        filed[at1] = {a1 | a2 << 16, i + 1};
        const u32 at2 = end[std::min(w2, w0)]++;
        fw[at2] = w2 | w0 << 16;
        filed[at2] = {a2 | a0 << 16, i + 2};
    }

    u32 dup = 0;
    s32* welded = out->welded.Ptr();
    s32* exact = out->exact.Ptr();
    auto load = [](const u32* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    // Bits of the lanes of a and b equal to x.
    auto equal8 = [](__m128i a, __m128i b, u32 x) {
        const __m128i want = _mm_set1_epi32(s32(x));
        return u32(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, want)))) |
               u32(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(b, want)))) << 4;
    };
    u32 from = 0;
    for (u32 p = 0; p < points; ++p) {
        const u32 to = end[p], length = to - from;
        if (length <= 8) {
            const __m128i w0 = load(fw + from), w1 = load(fw + from + 4);
            const u32 valid = (u32(1) << length) - 1;
            for (u32 j = 0; j < length; ++j) {
                const u32 sameWeld = equal8(w0, w1, Reverse(fw[from + j])) & valid;
                // The reverse by vertex is among the reverses by weld point.
                const u32 wantExact = Reverse(filed[from + j].vertices);
                s32 e = -1;
                for (u32 m = sameWeld; m; m &= m - 1) {
                    if (filed[from + __builtin_ctz(m)].vertices == wantExact) {
                        e = s32(filed[from + __builtin_ctz(m)].side / 3);
                        break;
                    }
                }
                const u32 side = filed[from + j].side;
                welded[side] = sameWeld ? s32(filed[from + __builtin_ctz(sameWeld)].side / 3) : -1;
                exact[side] = e;
                // Only the first triangle with a directed side counts. A side
                // repeated shows as two reverses of some side, or, having no
                // reverse, as two matches of its own.
                if (sameWeld) {
                    dup |= sameWeld & (sameWeld - 1);
                } else {
                    const u32 same = equal8(w0, w1, fw[from + j]) & valid;
                    dup |= same & (same - 1);
                }
            }
        } else {
            // A long run (a weld point of many vertices): the first side of
            // each weld pair and of each vertex pair in small tables.
            const u32 length = to - from;
            u32 bits = 4;
            while ((u32(1) << bits) < 2 * length) ++bits;
            g_firstOfPair.assign(size_t(2) << bits, {0, kNone});
            FirstSide* byWeld = g_firstOfPair.data();
            FirstSide* byVertex = byWeld + (size_t(1) << bits);
            const u32 mask = (u32(1) << bits) - 1;
            auto place = [mask](FirstSide* table, u32 pair) {
                u32 i = (pair * 0x9E3779B1u) >> 16 & mask;
                while (table[i].side != kNone && table[i].pair != pair) i = (i + 1) & mask;
                return &table[i];
            };
            for (u32 j = from; j < to; ++j) {
                FirstSide* w = place(byWeld, fw[j]);
                if (w->side != kNone) dup = 1;  // only the first triangle with a directed side counts
                else *w = {fw[j], filed[j].side};
                FirstSide* e = place(byVertex, filed[j].vertices);
                if (e->side == kNone) *e = FirstSide{filed[j].vertices, filed[j].side};
            }
            for (u32 j = from; j < to; ++j) {
                const FirstSide* w = place(byWeld, Reverse(fw[j]));
                const FirstSide* e = place(byVertex, Reverse(filed[j].vertices));
                welded[filed[j].side] = w->side == kNone ? -1 : s32(w->side / 3);
                exact[filed[j].side] = e->side == kNone ? -1 : s32(e->side / 3);
            }
        }
        from = to;
    }
    return dup != 0;
}

}  // namespace

// Eight at a time, each lane saturating at 0 below the last vertex's number.
bool MeshReduceIndexPast(u32 vertexCount, u32 indexCount, const u16* indices) {
    if (vertexCount > 0xFFFF) return false;
    if (vertexCount == 0) return indexCount > 0;
    const __m128i last = _mm_set1_epi16(s16(u16(vertexCount - 1)));
    __m128i over = _mm_setzero_si128();
    u32 i = 0;
    for (; i + 8 <= indexCount; i += 8)
        over = _mm_or_si128(over, _mm_subs_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i)), last));
    bool past = _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) != 0xFFFF;
    for (; i < indexCount; ++i) past |= indices[i] >= vertexCount;
    return past;
}

s32 MeshReduceAdjCellKey(float sum, float cell) {
    const double q = std::trunc(double(sum) / double(cell));
    if (std::isnan(q)) return 0;
    if (q >= 2147483647.0) return 2147483647;
    if (q <= -2147483648.0) return -2147483647 - 1;
    return static_cast<s32>(q);
}

const TArray<u32>& MeshReduceAdjWeldPoints() { return g_weldOf; }

u32 MeshReduceAdjBuild(u32 stride, u32 vertexCount, const void* vertices, u32 indexCount,
                       const u16* indices, float tolerance, MeshAdjacency* out) {
    KV_ASSERT(out != nullptr);
    KV_ASSERT(vertexCount == 0 || vertices != nullptr);
    KV_ASSERT(indexCount == 0 || indices != nullptr);
    if (stride < 12 || indexCount % 3 != 0 || vertexCount > 65536) {
        LogPrintA(2, "MeshReduceAdj: a mesh of stride %u, %u vertices and %u indices cannot be welded\n",
                  stride, vertexCount, indexCount);
        EmptyResult(indexCount - indexCount % 3, out);
        return 0;
    }
    const bool past = MeshReduceIndexPast(vertexCount, indexCount, indices);
    for (u32 i = 0; past && i < indexCount; ++i) {
        if (indices[i] >= vertexCount) {
            LogPrintA(2, "MeshReduceAdj: index %u names vertex %u of %u\n", i, indices[i], vertexCount);
            EmptyResult(indexCount, out);
            return 0;
        }
    }

    g_cell = 10.0f * tolerance;
    g_limit = tolerance * tolerance;
    Weld(stride, vertexCount, static_cast<const u8*>(vertices), tolerance);

    out->exact.SetCount(indexCount);
    out->welded.SetCount(indexCount);
    const u32 result = Sides(indexCount, indices, out);

    // Groups: each weld point of two or more members in creation order, its
    // members newest first; a count must fit its u16, so a longer one goes
    // on in a new run.
    const u32 points = g_pointCount;
    g_groupStart.resize(points);
    u32 size = 0;
    for (u32 w = 0; w < points; ++w) {
        const u32 n = g_memberCount[w];
        g_groupStart[w] = n >= 2 ? size : kNone;
        if (n >= 2) size += n + (n + 0xFFFE) / 0xFFFF;
    }
    out->groups.SetCount(size);
    u16* groups = out->groups.Ptr();
    for (u32 w = 0; w < points; ++w) {
        if (g_groupStart[w] == kNone) continue;
        u32 at = g_groupStart[w];
        for (u32 left = g_memberCount[w]; left > 0;) {
            const u32 run = std::min<u32>(left, 0xFFFF);
            groups[at] = u16(run);
            at += run + 1;
            left -= run;
        }
    }
    // Member j (newest first) of a group; the vertices come oldest first.
    const u32* weldOf = g_weldOf.Ptr();
    for (u32 v = 0; v < vertexCount; ++v) {
        const u32 w = weldOf[v];
        if (g_groupStart[w] == kNone) continue;
        const u32 j = --g_memberCount[w];
        groups[g_groupStart[w] + 1 + j + j / 0xFFFF] = u16(v);
    }
    return result;
}
