#include "graphics/MeshReduceAdj.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/MeshReduceTable.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct WeldPoint {
    float x, y, z;
    s32 firstMember;  // newest member first; -1 ends the list
    s64 key;          // its cell key
};

// Process-wide while a build runs, as the model loader's one thread uses them.
float g_cell;
float g_limit;
std::vector<WeldPoint> g_points;
std::vector<s32> g_memberNext;  // per vertex
TArray<u32> g_weldOf;           // per vertex

constexpr u32 kNone = MeshReduceTable<u64>::kNone;

// The directed sides of a mesh listed by their first end (a vertex or a weld
// point), each end's run in triangle order: the first triangle with a side is
// the first match in its end's short run, and neighbouring ends' runs lie
// together in memory.
class SideLists {
public:
    // ends: the number of ends; endOf maps a vertex to its end (null: itself).
    void Build(u32 ends, u32 indexCount, const u16* indices, const u32* endOf) {
        m_start.assign(size_t(ends) + 1, 0);
        for (u32 i = 0; i < indexCount; ++i) ++m_start[End(indices[i], endOf) + 1];
        for (u32 e = 0; e < ends; ++e) m_start[e + 1] += m_start[e];
        m_fill.assign(m_start.begin(), m_start.end() - 1);
        m_sides.resize(indexCount);
        m_at.resize(indexCount);
        for (u32 i = 0; i < indexCount; ++i) {
            const u32 next = i % 3 == 2 ? i - 2 : i + 1;
            const u32 pos = m_fill[End(indices[i], endOf)]++;
            m_sides[pos] = {End(indices[next], endOf), i / 3};
            m_at[i] = pos;
        }
    }
    // Where side i (3 t + s) lies in its end's run.
    u32 At(u32 i) const { return m_at[i]; }
    // Where the first side a -> b lies, or kNone.
    u32 FirstAt(u32 a, u32 b) const {
        for (u32 pos = m_start[a]; pos < m_start[a + 1]; ++pos)
            if (m_sides[pos].to == b) return pos;
        return kNone;
    }
    // The first triangle with side a -> b, or -1.
    s32 FirstTriangle(u32 a, u32 b) const {
        const u32 pos = FirstAt(a, b);
        return pos == kNone ? -1 : s32(m_sides[pos].triangle);
    }

private:
    struct Side {
        u32 to;
        u32 triangle;
    };
    static u32 End(u32 vertex, const u32* endOf) { return endOf ? endOf[vertex] : vertex; }

    std::vector<u32> m_start;  // per end, and one past the last
    std::vector<u32> m_fill;
    std::vector<Side> m_sides;
    std::vector<u32> m_at;  // per side of the mesh
};

// A vertex joins the first weld point of the cell keys k, k + 1, k + 2 (in
// that order, each key's points in creation order) within the tolerance. A
// cell key is a diagonal slice through the whole mesh, so walking its points
// costs a slice per vertex. Points within the tolerance lie in neighbouring
// boxes twice its size: the boxes give every candidate, and the slice order
// picks among them. Outside a sane range of tolerances (where the squared
// distance under- or overflows) the slices are walked.
bool BoxesServe(float tolerance) { return tolerance >= 1e-15f && tolerance <= 1e15f; }

// The box of a coordinate given in boxes.
s32 BoxCoord(double q) {
    q = std::floor(q);
    if (q >= 2147483000.0) return 2147483000;  // room for the neighbours' +-1
    if (q <= -2147483000.0) return -2147483000;
    return s32(q);
}

// The box of v along one axis, and the boxes along it that can hold a point
// within the tolerance of v: its own and the neighbour on the side of the
// half it lies in (both near the middle, or when the coordinate is out of
// range).
s32 BoxRange(float v, double box, s32* lo, s32* hi) {
    const double q = double(v) / box;
    const s32 c = BoxCoord(q);
    const double frac = q - double(c);
    const bool inRange = frac >= 0 && frac < 1;
    *lo = !inRange || frac < 0.51 ? c - 1 : c;
    *hi = !inRange || frac > 0.49 ? c + 1 : c;
    return c;
}

u64 BoxKey(s32 x, s32 y, s32 z) {
    return (u64(u32(x)) * 0x9E3779B97F4A7C15ull) ^ (u64(u32(y)) * 0xC2B2AE3D27D4EB4Full) ^ u64(u32(z));
}

// Scratch state, kept between builds for its room.
MeshReduceTable<u64> g_boxes;  // box key -> a weld point in it
std::vector<u32> g_nextInBox;  // per weld point
MeshReduceTable<u64> g_cells;   // cell key -> its first weld point
std::vector<u32> g_nextInCell;  // per weld point
std::vector<u32> g_cellTail;    // per weld point, read at a cell's first
SideLists g_weldSides, g_indexSides;

void EmptyResult(u32 indexCount, MeshAdjacency* out) {
    out->exact.SetCount(indexCount);
    out->welded.SetCount(indexCount);
    for (u32 i = 0; i < indexCount; ++i) out->exact[i] = out->welded[i] = -1;
    out->groups.SetCount(0);
    g_weldOf.SetCount(0);
}

}  // namespace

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
    for (u32 i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount) {
            LogPrintA(2, "MeshReduceAdj: index %u names vertex %u of %u\n", i, indices[i], vertexCount);
            EmptyResult(indexCount, out);
            return 0;
        }
    }

    g_cell = 10.0f * tolerance;
    g_limit = tolerance * tolerance;
    g_points.clear();
    g_memberNext.assign(vertexCount, -1);
    g_weldOf.SetCount(vertexCount);

    // Weld points hashed by cell key; each key keeps its points in creation
    // order (a chain through nextInCell, its tail kept at its first point).
    const bool boxes = BoxesServe(tolerance);
    const double box = 2.0 * double(tolerance);
    g_cells.Reset(boxes ? 0 : vertexCount);
    g_boxes.Reset(boxes ? vertexCount : 0);
    g_nextInCell.clear();
    g_cellTail.clear();
    g_nextInBox.clear();
    const u8* bytes = static_cast<const u8*>(vertices);
    for (u32 v = 0; v < vertexCount; ++v) {
        float p[3];
        std::memcpy(p, bytes + size_t(v) * stride, sizeof p);
        const s64 k = s64(MeshReduceAdjCellKey(p[0] + p[1] + p[2], g_cell)) - 1;
        auto near = [&](const WeldPoint& point) {
            const float dx = p[0] - point.x, dy = p[1] - point.y, dz = p[2] - point.z;
            return dx * dx + dy * dy + dz * dz <= g_limit;
        };
        u32 found = kNone;
        // Within these tolerances a position that is not finite is near nothing.
        const bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
        s32 bx = 0, by = 0, bz = 0;
        if (boxes && finite) {
            s32 lo[3], hi[3];
            bx = BoxRange(p[0], box, &lo[0], &hi[0]);
            by = BoxRange(p[1], box, &lo[1], &hi[1]);
            bz = BoxRange(p[2], box, &lo[2], &hi[2]);
            s64 bestRank = 3;
            for (s32 ix = lo[0]; ix <= hi[0]; ++ix) {
                for (s32 iy = lo[1]; iy <= hi[1]; ++iy) {
                    for (s32 iz = lo[2]; iz <= hi[2]; ++iz) {
                        for (u32 w = g_boxes.Find(BoxKey(ix, iy, iz)); w != kNone; w = g_nextInBox[w]) {
                            const s64 rank = g_points[w].key - k;
                            if (rank < 0 || rank > bestRank || (rank == bestRank && w >= found)) continue;
                            if (near(g_points[w])) {
                                found = w;
                                bestRank = rank;
                            }
                        }
                    }
                }
            }
        } else if (!boxes) {
            for (s64 key = k; key <= k + 2 && found == kNone; ++key) {
                for (u32 w = g_cells.Find(u64(key)); w != kNone; w = g_nextInCell[w]) {
                    if (near(g_points[w])) {
                        found = w;
                        break;
                    }
                }
            }
        }
        if (found == kNone) {
            found = u32(g_points.size());
            g_points.push_back({p[0], p[1], p[2], -1, k});
            bool added;
            if (boxes) {
                g_nextInBox.push_back(kNone);
                if (finite) {
                    const u32 first = g_boxes.FindOrAdd(BoxKey(bx, by, bz), found, &added);
                    if (!added) {  // goes second: the box's order does not matter
                        g_nextInBox[found] = g_nextInBox[first];
                        g_nextInBox[first] = found;
                    }
                }
            } else {
                g_nextInCell.push_back(kNone);
                g_cellTail.push_back(found);
                const u32 first = g_cells.FindOrAdd(u64(k), found, &added);
                if (!added) {
                    g_nextInCell[g_cellTail[first]] = found;
                    g_cellTail[first] = found;
                }
            }
        }
        WeldPoint& point = g_points[found];
        g_memberNext[v] = point.firstMember;
        point.firstMember = static_cast<s32>(v);
        g_weldOf[v] = found;
    }

    // Directed sides; only the first triangle with a side counts.
    const u32 triangleCount = indexCount / 3;
    g_weldSides.Build(u32(g_points.size()), indexCount, indices, g_weldOf.Ptr());
    g_indexSides.Build(vertexCount, indexCount, indices, nullptr);
    u32 result = 0;
    out->exact.SetCount(indexCount);
    out->welded.SetCount(indexCount);
    for (u32 t = 0; t < triangleCount; ++t) {
        for (u32 s = 0; s < 3; ++s) {
            const u32 a = indices[3 * t + s], b = indices[3 * t + (s + 1) % 3];
            const u32 wa = g_weldOf[a], wb = g_weldOf[b];
            if (g_weldSides.FirstAt(wa, wb) != g_weldSides.At(3 * t + s)) result = 1;
            out->welded[3 * t + s] = g_weldSides.FirstTriangle(wb, wa);
            out->exact[3 * t + s] = g_indexSides.FirstTriangle(b, a);
        }
    }

    out->groups.SetCount(0);
    for (const WeldPoint& point : g_points) {
        if (point.firstMember < 0 || g_memberNext[u32(point.firstMember)] < 0) continue;
        const u32 at = out->groups.Count();
        out->groups.Add(0);
        u32 run = at;
        u16 count = 0;
        for (s32 m = point.firstMember; m >= 0; m = g_memberNext[u32(m)]) {
            if (count == 0xFFFF) {  // a count must fit its u16: go on in a new run
                out->groups[run] = count;
                run = out->groups.Count();
                out->groups.Add(0);
                count = 0;
            }
            out->groups.Add(static_cast<u16>(m));
            ++count;
        }
        out->groups[run] = count;
    }
    return result;
}
