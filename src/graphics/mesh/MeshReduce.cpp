#include "graphics/mesh/MeshReduce.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/RtlMathInline.h"
#include "graphics/mesh/MeshReduceTable.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Eight float lanes where the processor has them (chosen at run time).
#define KV_WIDE __attribute__((target("avx2")))

// Cleared by tests to compare the wide costs with the four-lane ones.
std::atomic<bool> g_wideCosts{true};

// Whether the wide costs and walks run: the processor has them and tests
// have not turned them off.
bool Wide() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available && g_wideCosts.load(std::memory_order_relaxed);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr u32 kNone = MeshReduceTable<u32>::kNone;

// Upper triangle of a symmetric 4x4 matrix: a2 ab ac ad b2 bc bd c2 cd d2,
// then the weight, and room for whole lanes (kept 0).
struct alignas(16) Quadric {
    float q[12] = {};
    // The terms a plane adds: one plane goes to several vertices. Each term
    // is (product * weight) * termScale, worked out four lanes at a time and
    // stored whole, so that the adds read it back in one piece.
    static Quadric Plane(float a, float b, float c, float d, float termScale, float weight) {
        const __m128 w = _mm_set1_ps(weight), scale = _mm_set1_ps(termScale);
        auto terms = [&](__m128 x, __m128 y) { return _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(x, y), w), scale); };
        Quadric p;
        _mm_store_ps(p.q, terms(_mm_set1_ps(a), _mm_setr_ps(a, b, c, d)));                          // a2 ab ac ad
        _mm_store_ps(p.q + 4, terms(_mm_setr_ps(b, b, b, c), _mm_setr_ps(b, c, d, c)));             // b2 bc bd c2
        const __m128 last = terms(_mm_setr_ps(c, d, 0, 0), _mm_setr_ps(d, d, 0, 0));              // cd d2
        _mm_store_ps(p.q + 8, _mm_movelh_ps(last, _mm_set_ss(weight)));                             // weight, 0
        return p;
    }
    // Lane by lane, as the floats add one by one.
    void Add(const Quadric& o) {
        for (int i = 0; i < 12; i += 4) _mm_store_ps(q + i, _mm_add_ps(_mm_load_ps(q + i), _mm_load_ps(o.q + i)));
    }
    float Eval(const Vec3& p) const {
        const float x = p.x, y = p.y, z = p.z;
        return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y +
               2 * q[5] * y * z + 2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
    }
};

// The fast root only takes positive normal numbers; inline, as the costs
// call it about a million times a run.
float Sqrt(float x) {
    if (!(x >= std::numeric_limits<float>::min())) return 0;
    if (x == kInf) return kInf;
    return MathSqrtFastInline(x);
}

// Inline forms of the vector helpers (same arithmetic, same order): the
// validity walk runs them millions of times.
inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float Length(const Vec3& v) { return Sqrt(Dot(v, v)); }

// Half the length of (p1 - p0) x (p2 - p0).
float MdlTriangleArea(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    return 0.5f * Length(Cross(Sub(p1, p0), Sub(p2, p0)));
}

u32 EdgeKey(u32 a, u32 b) { return a < b ? (a << 16 | b) : (b << 16 | a); }

// Below this squared length a normal may be shorter than 0.001 after the
// fast root (good to 0.4 %); above it, it surely is not.
constexpr float kShortNormalSq = 2e-6f;

struct Point {
    Vec3 p;
    float u = 0, v = 0;
};
// The walks read x, y, z and u as one lane set.
static_assert(offsetof(Point, u) == 12);

// What an edge cost reads of each end, in one cache line.
struct alignas(64) Sums {
    Quadric quadric;
    alignas(16) float moments[4] = {};  // w, w*u, w*v, w*(u^2 + v^2)

    // Four floats of it: 0 to 2 the quadric, 3 the moments.
    float* Row(int i) { return i < 3 ? quadric.q + 4 * i : moments; }
    const float* Row(int i) const { return i < 3 ? quadric.q + 4 * i : moments; }

    // Lane by lane, as the floats add one by one.
    void Add(const Sums& o) {
        for (int i = 0; i < 4; ++i) _mm_store_ps(Row(i), _mm_add_ps(_mm_load_ps(Row(i)), _mm_load_ps(o.Row(i))));
    }
};
static_assert(sizeof(Sums) == 64 && offsetof(Sums, moments) == 48);

// Makes the new elements of a vector without writing them: for records that
// are always written before they are read, so growing one costs no pass over
// the memory.
template <class T>
struct Unfilled : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = Unfilled<U>;
    };
    Unfilled() = default;
    template <class U>
    Unfilled(const Unfilled<U>&) {}
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(at)) U;
        else
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
template <class T>
using Records = std::vector<T, Unfilled<T>>;

struct Vertex {
    s32 group = -1;
    // Its triangles, in the order they came to it: `count` of them from
    // `first` in the shared list pool, with room for `room`.
    u32 first = 0, count = 0, room = 0;
    bool alive = true;
    bool stale = false;  // its triangle list may hold dead ones
};

struct Edge {
    u32 key = 0;
    u32 triangles = 0;  // alive triangles on it
    float cost = 0;
    u32 removed = 0;
    u64 seq = ~0ull;       // of its last queueing: equal costs leave in queueing order
    u32 stamp = 0;         // evaluated in this round of re-evaluation
    u8 flags = 0;          // 0x2 boundary, 0x4 seam
};

class Reducer {
public:
    // Starts a reduction of this mesh. The records keep their room for the
    // next reduction on the same thread: the model loader reduces meshes one
    // after another.
    void Load(GrFvf format, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices) {
        m_indexCount = indexCount;
        m_indices = indices;
        const u32 stride = GrFvfGetSize(format);
        m_hasUv = (format & 0x100) != 0;
        const u32 uvOffset = GrFvfGetSize(format & 0xFF);
        const u8* bytes = static_cast<const u8*>(vertices);
        m_v.assign(vertexCount, Vertex{});
        m_sums.assign(vertexCount, Sums{});
        m_pinned.assign(vertexCount, 0);
        m_p.resize(vertexCount);
        for (u32 i = 0; i < vertexCount; ++i) {
            const u8* at = bytes + size_t(i) * stride;
            std::memcpy(&m_p[i].p, at, 12);
            m_p[i].u = m_p[i].v = 0;
            if (m_hasUv) {
                std::memcpy(&m_p[i].u, at + uvOffset, 4);
                std::memcpy(&m_p[i].v, at + uvOffset + 4, 4);
            }
        }
        m_groupStart.assign(1, 0);
        m_groupMembers.clear();
        m_tri.clear();
        m_pool.clear();
        m_e.clear();
        m_freeEdges.clear();
        m_rims.clear();
        m_heapSize = 0;
        m_heapPos.clear();
        m_touched.clear();
        m_ids.clear();
        m_near.clear();
        m_visit = m_marked = 0;
        m_seq = 0;
        m_stamp = 0;
    }

    bool SetUp(u32 lockedCount, const u16* locked, const MeshAdjacency& adj, float boundaryPenalty,
               float seamPenalty) {
        const u32 vertexCount = u32(m_v.size());
        for (u32 i = 0; i < adj.groups.Count();) {
            const u32 count = adj.groups[i++];
            if (count == 0 || i + count > adj.groups.Count()) return Refuse("a weld group runs past its list");
            const s32 group = s32(m_groupStart.size() - 1);
            for (u32 k = 0; k < count; ++k) {
                const u16 member = adj.groups[i++];
                if (member >= vertexCount || m_v[member].group >= 0)
                    return Refuse("a weld group names a vertex that is missing or in another group");
                m_v[member].group = group;
                m_groupMembers.push_back(member);
            }
            m_groupStart.push_back(u32(m_groupMembers.size()));
        }
        const u32 triangleCount = m_indexCount / 3;
        m_tri.resize(triangleCount);
        m_alive = triangleCount;
        // About one edge for two sides; the table grows if there are more.
        m_edgeTable.Reset(m_indexCount / 2 + 16);
        m_sideEdge.resize(m_indexCount);
        m_e.reserve(m_indexCount);
        // Room for every edge the triangles can make, so that making one
        // needs no resizing here (Run sets the places).
        m_heapPos.resize(m_indexCount);
        {
            u32 at = 0;
            for (u32 i = 0; i < m_indexCount; ++i) ++m_v[m_indices[i]].room;
            for (u32 x = 0; x < vertexCount; ++x) {
                m_v[x].first = at;
                m_v[x].room += 2;
                at += m_v[x].room;
            }
            // Lists that fill up move to the end: room for that, up front.
            m_pool.reserve(size_t(at) * 2);
            m_pool.resize(at);
        }
        for (u32 t = 0; t < triangleCount; ++t) {
            u16* v = m_tri[t].v;
            for (int s = 0; s < 3; ++s) v[s] = m_indices[3 * t + s];
            m_tri[t].alive = 1;
            for (int s = 0; s < 3; ++s) {
                const s32 welded = adj.welded[3 * t + s], exact = adj.exact[3 * t + s];
                // The reverse side in an earlier triangle has made the edge.
                u32 id = kNone;
                if (exact >= 0 && u32(exact) < t) {
                    const u16* w = m_tri[exact].v;
                    for (int q = 0; q < 3; ++q) {
                        if (w[q] == v[(s + 1) % 3] && w[(q + 1) % 3] == v[s]) {
                            id = m_sideEdge[3 * exact + q];
                            break;
                        }
                    }
                }
                if (id != kNone)
                    ++m_e[id].triangles;
                else
                    id = UseEdge(EdgeKey(v[s], v[(s + 1) % 3]));
                m_sideEdge[3 * t + s] = id;
                Edge& e = m_e[id];
                const u8 flags = (welded == -1 ? 0x2 : 0) | (welded != exact ? 0x4 : 0);
                if (flags && !(e.flags & 0x6)) m_rims.push_back(id);
                e.flags |= flags;
                AddTriangle(v[s], t);
            }
            Shape(m_tri[t]);
            const Vec3& p0 = m_p[v[0]].p;
            const Vec3 n = m_tri[t].normal;
            const float lengthSq = Dot(n, n);
            if (!(lengthSq >= std::numeric_limits<float>::min()) || lengthSq == kInf) continue;
            const float r = MathRsqrtFastInline(lengthSq);
            const Vec3 unit = {n.x * r, n.y * r, n.z * r};
            const float d = -Dot(unit, p0);
            // MdlTriangleArea(p0, p1, p2), from the normal at hand.
            const float area = 0.5f * Sqrt(lengthSq);
            const Quadric plane = Quadric::Plane(unit.x, unit.y, unit.z, d, 1, area);
            for (int s = 0; s < 3; ++s) m_sums[v[s]].quadric.Add(plane);
        }
        if (m_hasUv) {
            for (u32 i = 0; i < vertexCount; ++i) {
                Sums& x = m_sums[i];
                const Point& at = m_p[i];
                const float w = x.quadric.q[10];
                x.moments[0] = w;
                x.moments[1] = w * at.u;
                x.moments[2] = w * at.v;
                x.moments[3] = w * (at.u * at.u + at.v * at.v);
            }
        }
        // Boundaries and seams hold their shape through planes standing on
        // them, in the order the edges were made.
        std::sort(m_rims.begin(), m_rims.end());
        // They lie all over the mesh, each at the end of a chain of misses
        // (edge, end, triangle list, triangles, corners): for a batch of
        // them, each link is fetched for all at once before the next.
        constexpr size_t kBatch = 32;
        for (size_t from = 0; from < m_rims.size(); from += kBatch) {
            const u32* batch = m_rims.data() + from;
            const size_t count = std::min(kBatch, m_rims.size() - from);
            for (size_t i = 0; i < count; ++i) __builtin_prefetch(&m_e[batch[i]]);
            for (size_t i = 0; i < count; ++i) {
                const u32 key = m_e[batch[i]].key;
                __builtin_prefetch(&m_v[key >> 16]);
                __builtin_prefetch(&m_sums[key >> 16]);
                __builtin_prefetch(&m_sums[key & 0xFFFF]);
            }
            for (size_t i = 0; i < count; ++i) __builtin_prefetch(&m_pool[m_v[m_e[batch[i]].key >> 16].first]);
            for (size_t i = 0; i < count; ++i) {
                const Vertex& x = m_v[m_e[batch[i]].key >> 16];
                for (u32 j = 0; j < x.count; ++j) __builtin_prefetch(&m_tri[m_pool[x.first + j]]);
            }
            for (size_t i = 0; i < count; ++i) {
                const Vertex& x = m_v[m_e[batch[i]].key >> 16];
                for (u32 j = 0; j < x.count; ++j)
                    for (u32 corner : m_tri[m_pool[x.first + j]].v) __builtin_prefetch(&m_p[corner]);
            }
            for (size_t i = 0; i < count; ++i) AddRimPlanes(batch[i], boundaryPenalty, seamPenalty);
        }
        for (u32 group = 0; group + 1 < m_groupStart.size(); ++group) {
            const Group g = Members(group);
            Sums sum;
            for (u32 x : g) sum.Add(m_sums[x]);
            for (u32 x : g) m_sums[x] = sum;
        }
        // A locked vertex is never removed, so a group with one stays pinned.
        for (u32 i = 0; i < lockedCount; ++i) {
            if (locked[i] >= vertexCount) continue;
            const s32 group = m_v[locked[i]].group;
            m_pinned[locked[i]] = 1;
            if (group >= 0)
                for (u32 m : Members(u32(group))) m_pinned[m] = 1;
        }
        return true;
    }

    // The planes standing on rim edge id: one per triangle on it, at its
    // first end, in that end's list order.
    void AddRimPlanes(u32 id, float boundaryPenalty, float seamPenalty) {
        const Edge& e = m_e[id];
        const float scale = ((e.flags & 0x2) ? boundaryPenalty : 0) + ((e.flags & 0x4) ? seamPenalty : 0);
        const u32 a = e.key >> 16, b = e.key & 0xFFFF;
        const Vec3 R = m_p[a].p, S = m_p[b].p;
        for (u32 i = 0; i < m_v[a].count; ++i) {
            const u32 t = m_pool[m_v[a].first + i];
            if (!Has(t, b)) continue;
            const u16* v = m_tri[t].v;
            const Vec3 &p0 = m_p[v[0]].p, &p1 = m_p[v[1]].p, &p2 = m_p[v[2]].p;
            const Vec3 n = Cross(Sub(p1, p0), Sub(p2, p0));
            Vec3 normal;
            Vec3Normalize(normal, Cross(n, Sub(S, R)));
            const float area = MdlTriangleArea(p0, p1, p2);
            const float d = -Dot(normal, R);
            const Quadric plane = Quadric::Plane(normal.x, normal.y, normal.z, d, scale, area);
            m_sums[a].quadric.Add(plane);
            m_sums[b].quadric.Add(plane);
        }
    }

    void Run(bool byCost, float maxCost, s64 collapses) {
        HeapReserve(u32(m_e.size()));
        m_mark.assign(m_v.size(), 0);
        m_slot.resize(m_v.size());
        // Every edge's place is set as it is queued, below.
        m_heapPos.resize(m_e.size());
        // The plain costs of all edges first, then the validity walks: each
        // edge's result is its own, and a cost's long chain of arithmetic
        // then overlaps the next one's instead of holding up its walk.
        m_ids.resize(m_e.size());
        for (u32 id = 0; id < u32(m_e.size()); ++id) m_ids[id] = id;
        PlainCostsOf(m_ids.data(), u32(m_ids.size()));
        for (u32 id = 0; id < u32(m_e.size()); ++id) {
            Penalise(id);
            m_e[id].seq = m_seq++;
            m_heapPos[id] = m_heapSize;
            m_heap[m_heapSize++] = HeapNode::Make(m_e[id].cost, id, m_e[id].seq);
        }
        // Heap order, from the last node with children up.
        if (m_heapSize > 1)
            for (u32 i = (m_heapSize - 2) / 4 + 1; i-- > 0;) SiftDown(i);

        std::vector<u32> rs, ks, targets;
        std::vector<std::pair<u32, u32>> parallel;  // {removed end, kept end}
        while (m_heapSize != 0) {
            if (!byCost && collapses <= 0) break;
            const u32 top = m_heap[0].id;
            const float topCost = m_heap[0].Cost();
            if (byCost && maxCost <= topCost) break;
            Unqueue(top);
            if (topCost == kInf) break;
            // The next edge out is most often the one now on top: its record
            // comes in while this collapse is made.
            if (m_heapSize) __builtin_prefetch(&m_e[m_heap[0].id]);
            const u32 removed = m_e[top].removed;
            const u32 kept = Other(m_e[top].key, removed);
            {
                // The triangles to kill or move, while the group edges are looked up.
                const u32* around = &m_pool[m_v[removed].first];
                for (u32 i = 0; i < m_v[removed].count; ++i) __builtin_prefetch(&m_tri[around[i]]);
            }

            // Every edge between the two weld groups goes with this one.
            if (m_v[removed].group >= 0 && m_v[removed].group == m_v[kept].group) {
                rs.assign(1, removed);
                ks.assign(1, kept);
            } else {
                Members(removed, rs);
                Members(kept, ks);
            }
            parallel.clear();
            float worst = topCost;
            for (u32 r : rs) {
                for (u32 k : ks) {
                    // The edge on top is there: no lookup for it.
                    const bool self = r == removed && k == kept;
                    if (!self && m_edgeTable.Find(EdgeKey(r, k)) == kNone) continue;
                    parallel.emplace_back(r, k);
                    if (self) continue;
                    const float cost = Cost(r, k);
                    if (cost > worst) worst = cost;
                }
            }
            if (worst > topCost) {
                m_e[top].cost = worst;
                m_e[top].seq = m_seq++;
                Queue(top);
                continue;
            }
            for (auto [r, k] : parallel) {
                const u32* around = &m_pool[m_v[r].first];
                for (u32 i = 0; i < m_v[r].count; ++i) {
                    const u32 t = around[i];
                    if (m_tri[t].alive && Has(t, k)) KillTriangle(t);
                }
            }
            if (m_heapSize) {
                const u32 key = m_e[m_heap[0].id].key;
                __builtin_prefetch(&m_v[key >> 16]);
                __builtin_prefetch(&m_v[key & 0xFFFF]);
            }
            // A member joined to the other group by an edge goes to that edge's
            // other end, the rest to the nearest texture coordinates.
            targets.clear();
            for (u32 r : rs) {
                u32 target = NearestUv(r, ks);
                for (auto [pr, pk] : parallel) {
                    if (pr == r) {
                        target = pk;
                        break;
                    }
                }
                Collapse(r, target);
                targets.push_back(target);
            }
            // Nothing changes while the edges around the targets are weighed
            // again, so an edge met twice is weighed once; it takes its queue
            // place from its last meeting.
            ++m_stamp;
            m_touched.clear();
            for (u32 k : targets) Reevaluate(k);
            PlainCostsOf(m_touched.data(), u32(m_touched.size()));
            FetchWalks();
            for (u32 id : m_touched) Penalise(id);
            for (u32 id : m_touched) Queue(id);
            --collapses;
            if (m_heapSize) {
                const Edge& next = m_e[m_heap[0].id];
                __builtin_prefetch(&m_v[next.key >> 16]);
                __builtin_prefetch(&m_v[next.key & 0xFFFF]);
                __builtin_prefetch(&m_pool[m_v[next.removed].first]);
                // Their sums add up in the collapse.
                __builtin_prefetch(&m_sums[next.key >> 16]);
                __builtin_prefetch(&m_sums[next.key & 0xFFFF]);
                m_edgeTable.Prefetch(next.key);
            }
        }
    }

    // Every triangle's corners are written, and the place moves on past the
    // alive ones only: no branch on a pattern of deaths.
    void Output(TArray<u16>* out) const {
        const u32 count = 3 * m_alive;
        out->SetCount(count + 3);  // room for a dead one's corners past the end
        u16* at = out->Ptr();
        for (const Triangle& t : m_tri) {
            for (int s = 0; s < 3; ++s) at[s] = t.v[s];
            at += 3 * size_t(t.alive & 1);  // alive is 0 or 1
        }
        out->SetCount(count);
    }

private:
    struct Triangle {
        u16 v[3];
        u16 alive;
        Vec3 normal;    // (p1 - p0) x (p2 - p0), kept for the validity walks
        float texArea;  // its texture area, 0 without texture coordinates
    };
    // The walks read the normal and the next float as one lane set.
    static_assert(offsetof(Triangle, texArea) == offsetof(Triangle, normal) + 12);

    void Shape(Triangle& tri) const {
        const Point &a = m_p[tri.v[0]], &b = m_p[tri.v[1]], &c = m_p[tri.v[2]];
        tri.normal = Cross(Sub(b.p, a.p), Sub(c.p, a.p));
        tri.texArea = m_hasUv ? TexArea(a, b, c) : 0;
    }

    struct Group {
        const u32* from;
        const u32* to;
        const u32* begin() const { return from; }
        const u32* end() const { return to; }
    };
    Group Members(u32 group) const {
        const u32* at = m_groupMembers.data();
        return {at + m_groupStart[group], at + m_groupStart[group + 1]};
    }

    static bool Refuse(const char* why) {
        LogPrintA(2, "MeshReduce: %s; the mesh is kept whole\n", why);
        return false;
    }

    bool Has(u32 t, u32 x) const {
        const u16* v = m_tri[t].v;
        return v[0] == x || v[1] == x || v[2] == x;
    }

    static u32 Other(u32 key, u32 end) {
        const u32 a = key >> 16, b = key & 0xFFFF;
        KV_ASSERT(end == a || end == b);
        return end == a ? b : a;
    }

    // x, then the other alive members of its weld group.
    void Members(u32 x, std::vector<u32>& out) const {
        out.assign(1, x);
        if (m_v[x].group >= 0) {
            for (u32 m : Members(u32(m_v[x].group)))
                if (m != x && m_v[m].alive) out.push_back(m);
        }
    }

    // The first of ks (the kept vertex, then its group) nearest r in texture space.
    u32 NearestUv(u32 r, const std::vector<u32>& ks) const {
        u32 best = ks[0];
        float bestD = kInf;
        for (u32 k : ks) {
            const float du = m_p[k].u - m_p[r].u, dv = m_p[k].v - m_p[r].v;
            const float d = du * du + dv * dv;
            if (d < bestD) {
                bestD = d;
                best = k;
            }
        }
        return best;
    }

    static float TexArea(const Point& a, const Point& b, const Point& c) {
        const float e1u = b.u - a.u, e1v = b.v - a.v;
        const float e2u = c.u - a.u, e2v = c.v - a.v;
        return 0.5f * std::fabs(e1u * e2v - e1v * e2u);
    }

    // Drops the dead triangles from x's list, keeping the order of the rest.
    void Compact(u32 x) {
        Vertex& vx = m_v[x];
        if (!vx.stale) return;
        vx.stale = false;
        u32* list = &m_pool[vx.first];
        u32 kept = 0;
        for (u32 i = 0; i < vx.count; ++i)
            if (m_tri[list[i]].alive) list[kept++] = list[i];
        vx.count = kept;
    }

    // The summed lengths of the old normals of x's first `count` triangles:
    // wanted only when a new normal is very short.
    float OldArea(u32 x, size_t count) const {
        float area0 = 0;
        for (size_t i = 0; i < count; ++i) area0 += Length(m_tri[m_pool[m_v[x].first + i]].normal);
        return area0;
    }

    // Lanes x, y, z as y, z, x and as z, x, y; lane 3 stays.
    static __m128 Yzx(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1)); }
    static __m128 Zxy(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2)); }
    // (x + y) + z of the lanes, as Dot adds them.
    static float Sum3(__m128 v) {
        return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))), _mm_movehl_ps(v, v)));
    }

    // Moving x onto y keeps every triangle around x facing its way and most
    // of their texture area.
    bool IsValid(u32 x, u32 y) {
        Compact(x);
        const u32* around = &m_pool[m_v[x].first];
        const u32 count = m_v[x].count;
        float tex0 = 0, tex1 = 0;
        for (u32 i = 0; i < count; ++i) {
            const Triangle& tri = m_tri[around[i]];
            const u16* v = tri.v;
            tex0 += tri.texArea;
            const u32 w0 = v[0] == x ? y : v[0], w1 = v[1] == x ? y : v[1], w2 = v[2] == x ? y : v[2];
            if (w0 == w1 || w1 == w2 || w0 == w2) continue;
            const Point& a1 = m_p[w0];
            const Point& b1 = m_p[w1];
            const Point& c1 = m_p[w2];
            // Cross(Sub(b, a), Sub(c, a)) and the two dots in lanes x, y, z
            // (lane 3 carries u along), each lane with the scalar operations.
            const __m128 a = _mm_loadu_ps(&a1.p.x);
            const __m128 e1 = _mm_sub_ps(_mm_loadu_ps(&b1.p.x), a), e2 = _mm_sub_ps(_mm_loadu_ps(&c1.p.x), a);
            const __m128 nNew = _mm_sub_ps(_mm_mul_ps(Yzx(e1), Zxy(e2)), _mm_mul_ps(Zxy(e1), Yzx(e2)));
            const float lengthSq = Sum3(_mm_mul_ps(nNew, nNew));
            if (!(lengthSq >= kShortNormalSq) && Sqrt(lengthSq) < 0.001f && OldArea(x, i + 1) >= 0.001f)
                return false;
            if (!(Sum3(_mm_mul_ps(nNew, _mm_loadu_ps(&tri.normal.x))) >= 0.001f)) return false;
            if (m_hasUv) {
                // TexArea(a1, b1, c1), its u differences from the lanes.
                const float e1u = _mm_cvtss_f32(_mm_shuffle_ps(e1, e1, _MM_SHUFFLE(3, 3, 3, 3))), e1v = b1.v - a1.v;
                const float e2u = _mm_cvtss_f32(_mm_shuffle_ps(e2, e2, _MM_SHUFFLE(3, 3, 3, 3))), e2v = c1.v - a1.v;
                tex1 += 0.5f * std::fabs(e1u * e2v - e1v * e2u);
            }
        }
        return !(tex0 * 0.6f > tex1);
    }

    // Yzx, Zxy and Sum3 in both halves of a 256-bit register (Sum3's sum in
    // lanes 0 and 4).
    KV_WIDE static __m256 Yzx2(__m256 v) { return _mm256_permute_ps(v, _MM_SHUFFLE(3, 0, 2, 1)); }
    KV_WIDE static __m256 Zxy2(__m256 v) { return _mm256_permute_ps(v, _MM_SHUFFLE(3, 1, 0, 2)); }
    KV_WIDE static __m256 Sum3x2(__m256 v) {
        return _mm256_add_ps(_mm256_add_ps(v, _mm256_permute_ps(v, _MM_SHUFFLE(1, 1, 1, 1))),
                             _mm256_permute_ps(v, _MM_SHUFFLE(2, 2, 2, 2)));
    }

    // IsValid with two triangles of the list at a time, one in each half of a
    // 256-bit register, each half with the lanes and operations of the
    // one-triangle form. The move fails if any triangle does; the texture
    // sums add up in list order.
    KV_WIDE bool IsValidWide(u32 x, u32 y) {
        Compact(x);
        const u32* around = &m_pool[m_v[x].first];
        const u32 count = m_v[x].count;
        float tex0 = 0, tex1 = 0;
        // 16 bytes at a and at b as the low and high halves.
        auto pair = [&](const void* a, const void* b) KV_WIDE {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(static_cast<const float*>(a))),
                                        _mm_loadu_ps(static_cast<const float*>(b)), 1);
        };
        for (u32 i = 0; i < count; i += 2) {
            // Past the end, the second half repeats the first and is left out.
            const bool second = i + 1 < count;
            const Triangle& s = m_tri[around[i]];
            const Triangle& t = m_tri[around[second ? i + 1 : i]];
            // Adding 0 leaves the sum as it is: it is never -0.
            tex0 += s.texArea;
            tex0 += second ? t.texArea : 0.0f;
            const u32 s0 = s.v[0] == x ? y : s.v[0], s1 = s.v[1] == x ? y : s.v[1], s2 = s.v[2] == x ? y : s.v[2];
            const u32 t0 = t.v[0] == x ? y : t.v[0], t1 = t.v[1] == x ? y : t.v[1], t2 = t.v[2] == x ? y : t.v[2];
            const int keep = (s0 == s1 || s1 == s2 || s0 == s2 ? 0 : 0x01) |
                             (!second || t0 == t1 || t1 == t2 || t0 == t2 ? 0 : 0x10);
            if (!keep) continue;
            const __m256 a = pair(&m_p[s0].p.x, &m_p[t0].p.x);
            const __m256 e1 = _mm256_sub_ps(pair(&m_p[s1].p.x, &m_p[t1].p.x), a);
            const __m256 e2 = _mm256_sub_ps(pair(&m_p[s2].p.x, &m_p[t2].p.x), a);
            const __m256 nNew = _mm256_sub_ps(_mm256_mul_ps(Yzx2(e1), Zxy2(e2)), _mm256_mul_ps(Zxy2(e1), Yzx2(e2)));
            const __m256 turn = Sum3x2(_mm256_mul_ps(nNew, pair(&s.normal.x, &t.normal.x)));
            if (_mm256_movemask_ps(_mm256_cmp_ps(turn, _mm256_set1_ps(0.001f), _CMP_NGE_UQ)) & keep) return false;
            const __m256 lengthSq = Sum3x2(_mm256_mul_ps(nNew, nNew));
            if (const int shortNormals =
                    _mm256_movemask_ps(_mm256_cmp_ps(lengthSq, _mm256_set1_ps(kShortNormalSq), _CMP_NGE_UQ)) & keep) {
                alignas(32) float l[8];
                _mm256_store_ps(l, lengthSq);
                if ((shortNormals & 0x01) && Sqrt(l[0]) < 0.001f && OldArea(x, i + 1) >= 0.001f) return false;
                if ((shortNormals & 0x10) && Sqrt(l[4]) < 0.001f && OldArea(x, i + 2) >= 0.001f) return false;
            }
            if (m_hasUv) {
                // TexArea of the moved corners from y, z, u, v of each point:
                // u and v differences in lanes 2 and 3 of each half.
                const __m256 c = pair(&m_p[s0].p.y, &m_p[t0].p.y);
                const __m256 f1 = _mm256_sub_ps(pair(&m_p[s1].p.y, &m_p[t1].p.y), c);
                const __m256 f2 = _mm256_sub_ps(pair(&m_p[s2].p.y, &m_p[t2].p.y), c);
                // Lane 2: e1u * e2v, lane 3: e1v * e2u.
                const __m256 products = _mm256_mul_ps(f1, _mm256_permute_ps(f2, _MM_SHUFFLE(2, 3, 1, 0)));
                const __m256 cross = _mm256_sub_ps(products, _mm256_permute_ps(products, _MM_SHUFFLE(3, 3, 3, 3)));
                const __m256 area = _mm256_mul_ps(_mm256_set1_ps(0.5f), _mm256_andnot_ps(_mm256_set1_ps(-0.0f), cross));
                const __m128 lo = _mm256_castps256_ps128(area), hi = _mm256_extractf128_ps(area, 1);
                if (keep & 0x01) tex1 += _mm_cvtss_f32(_mm_movehl_ps(lo, lo));
                if (keep & 0x10) tex1 += _mm_cvtss_f32(_mm_movehl_ps(hi, hi));
            }
        }
        return !(tex0 * 0.6f > tex1);
    }

    // The wide walk where the processor has it (tests turn it off with the
    // wide costs).
    bool Walk(u32 x, u32 y) {
        if (Wide()) return IsValidWide(x, y);
        return IsValid(x, y);
    }

    // Moving r onto k, and with it every other member of r's group.
    bool MoveIsValid(u32 r, u32 k) {
        if (!Walk(r, k)) return false;
        if (m_v[r].group < 0) return true;
        for (u32 m : Members(u32(m_v[r].group)))
            if (m != r && m_v[m].alive && !Walk(m, k)) return false;
        return true;
    }

    // The cost of removing r onto k before the validity penalty; +inf when r
    // or a member of its group is locked.
    __attribute__((always_inline)) float PlainCost(u32 r, u32 k, const Quadric& q, const float* m) const {
        if (m_pinned[r]) return kInf;
        const float W = q.q[10];
        float e = 0;
        if (W > 0) e = Sqrt(std::fabs(q.Eval(m_p[k].p)) / W) * W;
        float tex = 0;
        if (m_hasUv && m[0] > 0) {
            const float u = m_p[k].u, v = m_p[k].v;
            const float inner = ((u * u + v * v) * m[0] - 2 * (u * m[1] + v * m[2]) + m[3]) / m[0];
            tex = Sqrt(Sqrt(inner) * m[0] * 1.4142135f * 0.15915494f) * m[0];
        }
        const float sum = m[0] + W;
        const float cost = sum > 0 ? (e + tex) / sum : e + tex;
        return std::isnan(cost) ? kInf : cost;
    }

    // A move that fails the validity test costs four times as much; 0 and
    // +inf stay as they are, so they need no test.
    float Penalised(float cost, u32 r, u32 k) {
        if (cost == 0 || cost == kInf) return cost;
        return MoveIsValid(r, k) ? cost : 4 * cost;
    }

    void Combined(u32 a, u32 b, Sums& sum) const {
        sum = m_sums[a];
        sum.Add(m_sums[b]);
    }

    // The cost of removing r onto k.
    float Cost(u32 r, u32 k) {
        Sums sum;
        Combined(r, k, sum);
        return Penalised(PlainCost(r, k, sum.quadric, sum.moments), r, k);
    }

    // The end to remove is chosen by the plain costs (B when costA >= costB);
    // only that move is tested (Penalise, below), and a failing one costs
    // four times as much.
    void PlainCosts(u32 id) {
        Edge& e = m_e[id];
        const u32 a = e.key >> 16, b = e.key & 0xFFFF;
        if (a == b) {
            // A triangle naming a vertex twice: "collapsing" this edge would
            // kill every triangle around the vertex. It never collapses.
            e.removed = a;
            e.cost = kInf;
            return;
        }
        Sums sum;
        Combined(a, b, sum);
        const float costA = PlainCost(a, b, sum.quadric, sum.moments);
        const float costB = PlainCost(b, a, sum.quadric, sum.moments);
        Choose(e, a, b, costA, costB);
    }

    // PlainCosts of a list of edges, two at a time: four lanes hold both
    // directions of two edges, each lane with the float operations of one
    // PlainCost, so the results are the same to the bit.
    void PlainCostsOf(const u32* ids, u32 count) {
        const bool wide = Wide();
        u32 i = 0;
        while (i + 1 < count) {
            if (wide && i + 3 < count) {
                bool apart = true;
                for (u32 j = 0; j < 4; ++j) {
                    const u32 key = m_e[ids[i + j]].key;
                    apart = apart && (key >> 16) != (key & 0xFFFF);
                }
                if (apart) {
                    PlainCostsOfFour(ids + i);
                    i += 4;
                    continue;
                }
            }
            const u32 id0 = ids[i], id1 = ids[i + 1];
            const u32 key0 = m_e[id0].key, key1 = m_e[id1].key;
            if ((key0 >> 16) == (key0 & 0xFFFF)) {
                PlainCosts(id0);
                ++i;
                continue;
            }
            if ((key1 >> 16) == (key1 & 0xFFFF)) {
                PlainCosts(id1);
                PlainCosts(id0);
                i += 2;
                continue;
            }
            PlainCostsOfTwo(id0, id1);
            i += 2;
        }
        if (i < count) PlainCosts(ids[i]);
    }

    // The fast root of four lanes, as Sqrt takes it of each.
    static __m128 Sqrt4(__m128 x) {
        const __m128i bits = _mm_castps_si128(x);
        alignas(16) u32 index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(0xFF)));
        const __m128i table = _mm_setr_epi32(s32(IMath::kSqrtTable[index[0]]), s32(IMath::kSqrtTable[index[1]]),
                                             s32(IMath::kSqrtTable[index[2]]), s32(IMath::kSqrtTable[index[3]]));
        const __m128i exponent = _mm_slli_epi32(_mm_add_epi32(_mm_srli_epi32(bits, 24), _mm_set1_epi32(63)), 23);
        const __m128 root = _mm_castsi128_ps(_mm_add_epi32(table, exponent));
        const __m128 inf = _mm_set1_ps(kInf);
        const __m128 isInf = _mm_cmpeq_ps(x, inf);
        const __m128 normal = _mm_cmpge_ps(x, _mm_set1_ps(std::numeric_limits<float>::min()));
        return _mm_and_ps(normal, _mm_or_ps(_mm_and_ps(isInf, inf), _mm_andnot_ps(isInf, root)));
    }

    // Both edges' ends differ.
    void PlainCostsOfTwo(u32 id0, u32 id1) {
        Edge& e0 = m_e[id0];
        Edge& e1 = m_e[id1];
        const u32 a0 = e0.key >> 16, b0 = e0.key & 0xFFFF, a1 = e1.key >> 16, b1 = e1.key & 0xFFFF;
        Sums s0, s1;
        Combined(a0, b0, s0);
        Combined(a1, b1, s1);
        // Lanes: removing a0 (at b0), b0 (at a0), a1 (at b1), b1 (at a1).
        // Sum float i (the quadric's 0 to 10, the moments' from 12) of each
        // edge, in the lanes of its directions.
        auto coefficient = [&](int i) {
            const __m128 r0 = _mm_load_ps(s0.Row(i / 4)), r1 = _mm_load_ps(s1.Row(i / 4));
            switch (i & 3) {
            case 0: return _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(0, 0, 0, 0));
            case 1: return _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(1, 1, 1, 1));
            case 2: return _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 2, 2, 2));
            default: return _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(3, 3, 3, 3));
            }
        };
        __m128 x = _mm_loadu_ps(&m_p[b0].p.x), y = _mm_loadu_ps(&m_p[a0].p.x), z = _mm_loadu_ps(&m_p[b1].p.x),
               u = _mm_loadu_ps(&m_p[a1].p.x);
        _MM_TRANSPOSE4_PS(x, y, z, u);
        const __m128 v = _mm_setr_ps(m_p[b0].v, m_p[a0].v, m_p[b1].v, m_p[a1].v);
        const __m128 two = _mm_set1_ps(2);
        auto mul = [](__m128 p, __m128 q) { return _mm_mul_ps(p, q); };
        // q0 x x + 2 q1 x y + 2 q2 x z + 2 q3 x + q4 y y + 2 q5 y z + 2 q6 y + q7 z z + 2 q8 z + q9
        __m128 quad = mul(mul(coefficient(0), x), x);
        quad = _mm_add_ps(quad, mul(mul(mul(two, coefficient(1)), x), y));
        quad = _mm_add_ps(quad, mul(mul(mul(two, coefficient(2)), x), z));
        quad = _mm_add_ps(quad, mul(mul(two, coefficient(3)), x));
        quad = _mm_add_ps(quad, mul(mul(coefficient(4), y), y));
        quad = _mm_add_ps(quad, mul(mul(mul(two, coefficient(5)), y), z));
        quad = _mm_add_ps(quad, mul(mul(two, coefficient(6)), y));
        quad = _mm_add_ps(quad, mul(mul(coefficient(7), z), z));
        quad = _mm_add_ps(quad, mul(mul(two, coefficient(8)), z));
        quad = _mm_add_ps(quad, coefficient(9));
        const __m128 W = coefficient(10);
        const __m128 zero = _mm_setzero_ps();
        const __m128 absQuad = _mm_andnot_ps(_mm_set1_ps(-0.0f), quad);
        __m128 e = _mm_mul_ps(Sqrt4(_mm_div_ps(absQuad, W)), W);
        e = _mm_and_ps(_mm_cmpgt_ps(W, zero), e);
        const __m128 m0 = coefficient(12), m1 = coefficient(13), m2 = coefficient(14), m3 = coefficient(15);
        __m128 tex = zero;
        if (m_hasUv) {
            const __m128 uv2 = _mm_add_ps(mul(u, u), mul(v, v));
            const __m128 cross = _mm_add_ps(mul(u, m1), mul(v, m2));
            const __m128 inner = _mm_div_ps(_mm_add_ps(_mm_sub_ps(mul(uv2, m0), mul(two, cross)), m3), m0);
            tex = mul(Sqrt4(mul(mul(mul(Sqrt4(inner), m0), _mm_set1_ps(1.4142135f)), _mm_set1_ps(0.15915494f))), m0);
            tex = _mm_and_ps(_mm_cmpgt_ps(m0, zero), tex);
        }
        const __m128 sum = _mm_add_ps(m0, W);
        const __m128 plain = _mm_add_ps(e, tex);
        const __m128 positive = _mm_cmpgt_ps(sum, zero);
        __m128 cost = _mm_or_ps(_mm_and_ps(positive, _mm_div_ps(plain, sum)), _mm_andnot_ps(positive, plain));
        const __m128 isNan = _mm_cmpunord_ps(cost, cost);
        cost = _mm_or_ps(_mm_and_ps(isNan, _mm_set1_ps(kInf)), _mm_andnot_ps(isNan, cost));
        alignas(16) float costs[4];
        _mm_store_ps(costs, cost);
        const u32 ends[4] = {a0, b0, a1, b1};
        for (int j = 0; j < 4; ++j)
            if (m_pinned[ends[j]]) costs[j] = kInf;
        Choose(e0, a0, b0, costs[0], costs[1]);
        Choose(e1, a1, b1, costs[2], costs[3]);
    }

    // The fast root of eight lanes, as Sqrt takes it of each.
    KV_WIDE static __m256 Sqrt8(__m256 x) {
        const __m256i bits = _mm256_castps_si256(x);
        const __m256i index = _mm256_and_si256(_mm256_srli_epi32(bits, 16), _mm256_set1_epi32(0xFF));
        const __m256i table = _mm256_i32gather_epi32(reinterpret_cast<const int*>(IMath::kSqrtTable), index, 4);
        const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_srli_epi32(bits, 24), _mm256_set1_epi32(63)), 23);
        const __m256 root = _mm256_castsi256_ps(_mm256_add_epi32(table, exponent));
        const __m256 inf = _mm256_set1_ps(kInf);
        const __m256 isInf = _mm256_cmp_ps(x, inf, _CMP_EQ_OQ);
        const __m256 normal = _mm256_cmp_ps(x, _mm256_set1_ps(std::numeric_limits<float>::min()), _CMP_GE_OS);
        return _mm256_and_ps(normal, _mm256_or_ps(_mm256_and_ps(isInf, inf), _mm256_andnot_ps(isInf, root)));
    }

    // PlainCostsOfTwo of ids[0], ids[1] in the low four lanes and of ids[2],
    // ids[3] in the high four, with the same operations lane by lane. All
    // four edges' ends differ.
    KV_WIDE void PlainCostsOfFour(const u32* ids) {
        u32 a[4], b[4];
        for (int j = 0; j < 4; ++j) {
            const u32 key = m_e[ids[j]].key;
            a[j] = key >> 16;
            b[j] = key & 0xFFFF;
        }
        // Row i of the summed ends of edges 0 and 2 (lo, hi), and of 1 and 3.
        auto row = [&](int j, int i) KV_WIDE {
            return _mm_add_ps(_mm_load_ps(m_sums[a[j]].Row(i)), _mm_load_ps(m_sums[b[j]].Row(i)));
        };
        __m256 even[4], odd[4];
        for (int i = 0; i < 4; ++i) {
            even[i] = _mm256_set_m128(row(2, i), row(0, i));
            odd[i] = _mm256_set_m128(row(3, i), row(1, i));
        }
        auto coefficient = [&](int i) KV_WIDE {
            const __m256 r0 = even[i / 4], r1 = odd[i / 4];
            switch (i & 3) {
            case 0: return _mm256_shuffle_ps(r0, r1, _MM_SHUFFLE(0, 0, 0, 0));
            case 1: return _mm256_shuffle_ps(r0, r1, _MM_SHUFFLE(1, 1, 1, 1));
            case 2: return _mm256_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 2, 2, 2));
            default: return _mm256_shuffle_ps(r0, r1, _MM_SHUFFLE(3, 3, 3, 3));
            }
        };
        // Lanes: removing a0 (at b0), b0 (at a0), a1, b1 | a2, b2, a3, b3.
        __m128 x0 = _mm_loadu_ps(&m_p[b[0]].p.x), y0 = _mm_loadu_ps(&m_p[a[0]].p.x), z0 = _mm_loadu_ps(&m_p[b[1]].p.x),
               u0 = _mm_loadu_ps(&m_p[a[1]].p.x);
        _MM_TRANSPOSE4_PS(x0, y0, z0, u0);
        __m128 x1 = _mm_loadu_ps(&m_p[b[2]].p.x), y1 = _mm_loadu_ps(&m_p[a[2]].p.x), z1 = _mm_loadu_ps(&m_p[b[3]].p.x),
               u1 = _mm_loadu_ps(&m_p[a[3]].p.x);
        _MM_TRANSPOSE4_PS(x1, y1, z1, u1);
        const __m256 x = _mm256_set_m128(x1, x0), y = _mm256_set_m128(y1, y0), z = _mm256_set_m128(z1, z0),
                     u = _mm256_set_m128(u1, u0);
        const __m256 v = _mm256_setr_ps(m_p[b[0]].v, m_p[a[0]].v, m_p[b[1]].v, m_p[a[1]].v, m_p[b[2]].v, m_p[a[2]].v,
                                        m_p[b[3]].v, m_p[a[3]].v);
        const __m256 two = _mm256_set1_ps(2);
        auto mul = [&](__m256 p, __m256 q) KV_WIDE { return _mm256_mul_ps(p, q); };
        __m256 quad = mul(mul(coefficient(0), x), x);
        quad = _mm256_add_ps(quad, mul(mul(mul(two, coefficient(1)), x), y));
        quad = _mm256_add_ps(quad, mul(mul(mul(two, coefficient(2)), x), z));
        quad = _mm256_add_ps(quad, mul(mul(two, coefficient(3)), x));
        quad = _mm256_add_ps(quad, mul(mul(coefficient(4), y), y));
        quad = _mm256_add_ps(quad, mul(mul(mul(two, coefficient(5)), y), z));
        quad = _mm256_add_ps(quad, mul(mul(two, coefficient(6)), y));
        quad = _mm256_add_ps(quad, mul(mul(coefficient(7), z), z));
        quad = _mm256_add_ps(quad, mul(mul(two, coefficient(8)), z));
        quad = _mm256_add_ps(quad, coefficient(9));
        const __m256 W = coefficient(10);
        const __m256 zero = _mm256_setzero_ps();
        const __m256 absQuad = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), quad);
        __m256 e = _mm256_mul_ps(Sqrt8(_mm256_div_ps(absQuad, W)), W);
        e = _mm256_and_ps(_mm256_cmp_ps(W, zero, _CMP_GT_OS), e);
        const __m256 m0 = coefficient(12), m1 = coefficient(13), m2 = coefficient(14), m3 = coefficient(15);
        __m256 tex = zero;
        if (m_hasUv) {
            const __m256 uv2 = _mm256_add_ps(mul(u, u), mul(v, v));
            const __m256 cross = _mm256_add_ps(mul(u, m1), mul(v, m2));
            const __m256 inner = _mm256_div_ps(_mm256_add_ps(_mm256_sub_ps(mul(uv2, m0), mul(two, cross)), m3), m0);
            tex = mul(Sqrt8(mul(mul(mul(Sqrt8(inner), m0), _mm256_set1_ps(1.4142135f)), _mm256_set1_ps(0.15915494f))), m0);
            tex = _mm256_and_ps(_mm256_cmp_ps(m0, zero, _CMP_GT_OS), tex);
        }
        const __m256 sum = _mm256_add_ps(m0, W);
        const __m256 plain = _mm256_add_ps(e, tex);
        const __m256 positive = _mm256_cmp_ps(sum, zero, _CMP_GT_OS);
        __m256 cost = _mm256_or_ps(_mm256_and_ps(positive, _mm256_div_ps(plain, sum)), _mm256_andnot_ps(positive, plain));
        const __m256 isNan = _mm256_cmp_ps(cost, cost, _CMP_UNORD_Q);
        cost = _mm256_or_ps(_mm256_and_ps(isNan, _mm256_set1_ps(kInf)), _mm256_andnot_ps(isNan, cost));
        alignas(32) float costs[8];
        _mm256_store_ps(costs, cost);
        for (int j = 0; j < 4; ++j) {
            if (m_pinned[a[j]]) costs[2 * j] = kInf;
            if (m_pinned[b[j]]) costs[2 * j + 1] = kInf;
            Choose(m_e[ids[j]], a[j], b[j], costs[2 * j], costs[2 * j + 1]);
        }
    }

    static void Choose(Edge& e, u32 a, u32 b, float costA, float costB) {
        if (costA >= costB) {
            e.removed = b;
            e.cost = costB;
        } else {
            e.removed = a;
            e.cost = costA;
        }
    }

    // The walks of the edges just weighed start in many places at once:
    // their removed ends' triangle lists are fetched, then the triangles.
    void FetchWalks() {
        for (u32 id : m_touched) {
            const Edge& e = m_e[id];
            if (e.cost == 0 || e.cost == kInf) continue;
            __builtin_prefetch(&m_pool[m_v[e.removed].first]);
        }
        for (u32 id : m_touched) {
            const Edge& e = m_e[id];
            if (e.cost == 0 || e.cost == kInf) continue;
            const Vertex& x = m_v[e.removed];
            const u32* list = &m_pool[x.first];
            for (u32 i = 0; i < x.count; ++i) __builtin_prefetch(&m_tri[list[i]]);
        }
    }

    void Penalise(u32 id) {
        Edge& e = m_e[id];
        e.cost = Penalised(e.cost, e.removed, Other(e.key, e.removed));
    }

    // Four-way heap of edges, cheapest first, equal costs in queueing order.
    // A node carries its edge's key as it was queued, so sifting reads no
    // edge records, and an edge's new key counts only once it is queued. The
    // four children of a node share one cache line, and the heap positions
    // live apart from the edge records, so a sift step touches two lines.
    // The cost is kept as bits that order as the floats do (-0 as +0; costs
    // are never NaN), so a comparison is one wide integer compare without a
    // branch to mispredict.
    struct HeapNode {
        u64 seq;
        u32 order;
        u32 id;
        static HeapNode Make(float cost, u32 id, u64 seq) {
            const u32 bits = std::bit_cast<u32>(cost + 0.0f);
            return {seq, (bits >> 31) ? ~bits : bits | 0x80000000u, id};
        }
        float Cost() const { return std::bit_cast<float>((order >> 31) ? order & 0x7FFFFFFFu : ~order); }
        unsigned __int128 Rank() const { return (unsigned __int128)order << 64 | seq; }
        bool operator<(const HeapNode& o) const { return Rank() < o.Rank(); }
    };
    static constexpr u32 kLine = 64 / sizeof(HeapNode);

    void HeapReserve(u32 capacity) {
        if (capacity < 16) capacity = 16;
        if (capacity <= m_heapCapacity) return;
        std::vector<HeapNode> store(size_t(capacity) + 2 * kLine);
        // Children 4i + 1 .. 4i + 4 start on a line boundary.
        const size_t misalign = (reinterpret_cast<uintptr_t>(store.data()) / sizeof(HeapNode)) % kLine;
        HeapNode* heap = store.data() + (kLine - misalign) % kLine + (kLine - 1);
        if (m_heapSize) std::memcpy(heap, m_heap, m_heapSize * sizeof(HeapNode));
        m_heapStore.swap(store);
        m_heap = heap;
        m_heapCapacity = capacity;
    }

    void Place(u32 i, const HeapNode& node) {
        m_heap[i] = node;
        m_heapPos[node.id] = i;
    }

    void SiftUp(u32 i) {
        const HeapNode node = m_heap[i];
        while (i > 0) {
            const u32 parent = (i - 1) / 4;
            if (!(node < m_heap[parent])) break;
            Place(i, m_heap[parent]);
            i = parent;
        }
        Place(i, node);
    }

    void SiftDown(u32 i) {
        const HeapNode node = m_heap[i];
        const u32 n = m_heapSize;
        for (;;) {
            const u32 first = 4 * i + 1;
            if (first >= n) break;
            // The grandchildren's lines, while the children are compared (a
            // fetch past the end is harmless: it never faults).
            const uintptr_t grandchildren = reinterpret_cast<uintptr_t>(m_heap) + (4 * size_t(first) + 1) * sizeof(HeapNode);
            for (u32 c = 0; c < 4; ++c) __builtin_prefetch(reinterpret_cast<const void*>(grandchildren + c * 64));
            u32 child = first;
            if (first + 4 <= n) {
                if (m_heap[first + 1] < m_heap[child]) child = first + 1;
                if (m_heap[first + 2] < m_heap[child]) child = first + 2;
                if (m_heap[first + 3] < m_heap[child]) child = first + 3;
            } else {
                for (u32 c = first + 1; c < n; ++c)
                    if (m_heap[c] < m_heap[child]) child = c;
            }
            if (!(m_heap[child] < node)) break;
            Place(i, m_heap[child]);
            i = child;
        }
        Place(i, node);
    }

    // Queues the edge under its cost and seq, or moves it to its new place.
    void Queue(u32 id) {
        const Edge& e = m_e[id];
        const HeapNode node = HeapNode::Make(e.cost, id, e.seq);
        u32 i = m_heapPos[id];
        if (i == kNone) {
            if (m_heapSize == m_heapCapacity) HeapReserve(2 * m_heapCapacity + 16);
            i = m_heapSize++;
            m_heap[i] = node;
            SiftUp(i);
            return;
        }
        Replace(i, node);
    }

    void Unqueue(u32 id) {
        const u32 i = m_heapPos[id];
        if (i == kNone) return;
        m_heapPos[id] = kNone;
        const HeapNode last = m_heap[--m_heapSize];
        if (last.id == id) return;
        Replace(i, last);
    }

    // Puts node at place i and moves it the way its key now points.
    void Replace(u32 i, const HeapNode& node) {
        const bool up = node < m_heap[i];
        m_heap[i] = node;
        if (up)
            SiftUp(i);
        else
            SiftDown(i);
    }

    // One more triangle on the edge of key, made when missing; its id.
    u32 UseEdge(u32 key) {
        u32 id;
        if (!m_freeEdges.empty()) {
            id = m_freeEdges.back();
        } else {
            id = u32(m_e.size());
        }
        bool added = false;
        id = m_edgeTable.FindOrAdd(key, id, &added);
        if (added) {
            if (id == m_e.size()) {
                m_e.emplace_back();
                if (m_heapPos.size() < m_e.size()) m_heapPos.resize(m_e.size(), kNone);
            } else {
                m_freeEdges.pop_back();
                m_e[id] = Edge{};
            }
            m_e[id].key = key;
        }
        ++m_e[id].triangles;
        return id;
    }

    void ReleaseEdge(u32 a, u32 b) {
        const u32 key = EdgeKey(a, b);
        const u32 id = m_edgeTable.Find(key);
        KV_ASSERT(id != kNone);
        if (--m_e[id].triangles != 0) return;
        Unqueue(id);
        m_edgeTable.Remove(key);
        m_freeEdges.push_back(id);
    }

    void KillTriangle(u32 t) {
        Triangle& tri = m_tri[t];
        tri.alive = false;
        --m_alive;
        for (int s = 0; s < 3; ++s) {
            ReleaseEdge(tri.v[s], tri.v[(s + 1) % 3]);
            m_v[tri.v[s]].stale = true;
        }
    }

    // Appends t to x's list; a full list moves to the end of the pool with
    // twice the room.
    void AddTriangle(u32 x, u32 t) {
        Vertex& vx = m_v[x];
        if (vx.count == vx.room) {
            const u32 at = u32(m_pool.size());
            vx.room = 2 * vx.room + 4;
            m_pool.resize(size_t(at) + vx.room);
            std::memcpy(&m_pool[at], &m_pool[vx.first], vx.count * sizeof(u32));
            vx.first = at;
        }
        m_pool[vx.first + vx.count++] = t;
    }

    // The entry of neighbour n in m_near, added when missing. A short list
    // is searched; a long one (a vertex of very many triangles) is indexed
    // through the per-vertex marks. The short search is made in place.
    __attribute__((always_inline)) u64& Near(u32 n) {
        if (m_near.size() < kShortNear) {
            for (auto& [x, value] : m_near)
                if (x == n) return value;
            m_near.push_back({n, 0});
            return m_near.back().second;
        }
        return NearOfMany(n);
    }

    static constexpr size_t kShortNear = 16;

    __attribute__((noinline)) u64& NearOfMany(u32 n) {
        if (m_marked != m_visit) {
            m_marked = m_visit;
            for (size_t i = 0; i < m_near.size(); ++i) {
                m_mark[m_near[i].first] = m_visit;
                m_slot[m_near[i].first] = u32(i);
            }
        }
        if (m_mark[n] != m_visit) {
            m_mark[n] = m_visit;
            m_slot[n] = u32(m_near.size());
            m_near.push_back({n, 0});
        }
        return m_near[m_slot[n]].second;
    }

    void Tally(u32 n) { ++Near(n); }

    // `sides` triangle sides on the edge (r, n) now lie on (k, n). An edge
    // left with no sides of its own takes the new key rather than being
    // freed and made again.
    void MoveSides(u32 r, u32 n, u32 k, u64 sides) {
        const u32 from = EdgeKey(r, n), to = EdgeKey(k, n);
        const u32 id = m_edgeTable.Find(from);
        KV_ASSERT(id != kNone && m_e[id].triangles >= sides);
        const u32 existing = m_edgeTable.Find(to);
        if (existing != kNone) {
            m_e[existing].triangles += u32(sides);
        } else if (m_e[id].triangles == sides) {
            m_edgeTable.Remove(from);
            bool added;
            m_edgeTable.FindOrAdd(to, id, &added);
            m_e[id].key = to;
            return;
        } else {
            m_e[UseEdge(to)].triangles += u32(sides) - 1;
        }
        m_e[id].triangles -= u32(sides);
        if (m_e[id].triangles == 0) {
            Unqueue(id);
            m_edgeTable.Remove(from);
            m_freeEdges.push_back(id);
        }
    }

    void Collapse(u32 r, u32 k) {
        ++m_visit;
        m_near.clear();
        u32 selfSides = 0;
        // Moves the counted sides onto their edges around k.
        auto moveCounted = [&] {
            for (auto [n, sides] : m_near) MoveSides(r, n, k, sides);
            for (; selfSides; --selfSides) {
                ReleaseEdge(r, r);
                UseEdge(EdgeKey(k, k));
            }
            ++m_visit;
            m_near.clear();
        };
        const u32 count = m_v[r].count;
        for (u32 i = 0; i < count; ++i) {
            const u32 t = m_pool[m_v[r].first + i];
            Triangle& tri = m_tri[t];
            if (!tri.alive) continue;
            if (Has(t, k)) {
                // A sliver between the two dies; it may be one moved above
                // (listed twice, as it named r twice), so its sides must
                // lie on their new edges first.
                moveCounted();
                KillTriangle(t);
                continue;
            }
            // Every side on r moves to k; the sides are counted per
            // neighbour and their edges moved once, below.
            for (int s = 0; s < 3; ++s) {
                const u32 a = tri.v[s], b = tri.v[(s + 1) % 3];
                if (a == r && b == r)
                    ++selfSides;
                else if (a == r || b == r) {
                    const u32 n = a == r ? b : a;
                    // Its edges are moved below.
                    m_edgeTable.Prefetch(EdgeKey(r, n));
                    m_edgeTable.Prefetch(EdgeKey(k, n));
                    Tally(n);
                }
            }
            for (u16& x : tri.v)
                if (x == r) x = u16(k);
            Shape(tri);
            AddTriangle(k, t);
        }
        moveCounted();
        m_v[r].count = 0;
        m_v[r].alive = false;
        m_sums[k].Add(m_sums[r]);
    }

    // Each meeting of a neighbour of k (walking k's triangles) takes a
    // queueing number; an edge is weighed once and keeps the number of its
    // last meeting. Neighbours are gathered first, so each edge is looked up
    // once.
    void Reevaluate(u32 k) {
        if (!m_v[k].alive) return;
        Compact(k);
        const u32* around = &m_pool[m_v[k].first];
        ++m_visit;
        m_near.clear();
        for (u32 i = 0; i < m_v[k].count; ++i) {
            for (u32 n : m_tri[around[i]].v) {
                if (n == k) continue;
                Near(n) = m_seq++;
            }
        }
        // The lookups and the records they lead to are fetched ahead: each
        // would otherwise wait on memory in turn.
        for (const auto& near : m_near) m_edgeTable.Prefetch(EdgeKey(k, near.first));
        m_ids.clear();
        for (const auto& near : m_near) {
            const u32 n = near.first, id = m_edgeTable.Find(EdgeKey(k, n));
            m_ids.push_back(id);
            if (id == kNone) continue;
            __builtin_prefetch(&m_e[id]);
            __builtin_prefetch(&m_sums[n]);
            __builtin_prefetch(&m_v[n]);
            __builtin_prefetch(&m_p[n]);
        }
        for (size_t j = 0; j < m_near.size(); ++j) {
            if (j + 1 < m_near.size()) __builtin_prefetch(&m_pool[m_v[m_near[j + 1].first].first]);
            const u32 id = m_ids[j];
            if (id == kNone) continue;
            if (m_e[id].stamp != m_stamp) {
                m_e[id].stamp = m_stamp;
                m_touched.push_back(id);
            }
            m_e[id].seq = m_near[j].second;
        }
    }

    u32 m_indexCount = 0;
    const u16* m_indices = nullptr;
    u32 m_alive = 0;  // triangles
    bool m_hasUv = false;
    std::vector<Point> m_p;  // positions and texture coordinates, apart for the walks
    std::vector<Vertex> m_v;
    std::vector<Sums> m_sums;
    std::vector<u8> m_pinned;  // it or a member of its group is locked
    Records<u32> m_pool;  // the vertices' triangle lists
    Records<Triangle> m_tri;
    std::vector<u32> m_groupStart;    // per weld group, and one past the last
    std::vector<u32> m_groupMembers;  // the groups' members, one group after another
    std::vector<Edge> m_e;
    std::vector<u32> m_freeEdges;
    std::vector<u32> m_rims;      // boundary and seam edges
    std::vector<u32> m_sideEdge;  // during set-up, the edge of each triangle side
    MeshReduceTable<u32> m_edgeTable;  // edge key -> id
    std::vector<HeapNode> m_heapStore;
    HeapNode* m_heap = nullptr;  // within m_heapStore
    u32 m_heapSize = 0, m_heapCapacity = 0;
    Records<u32> m_heapPos;  // per edge id; kNone while not queued
    std::vector<u32> m_touched;
    std::vector<u32> m_ids;  // the edges to m_near's vertices
    // Neighbours met in a walk, in m_near; in a long walk m_mark[n] ==
    // m_visit when n is there, at m_slot[n].
    std::vector<u32> m_mark;
    Records<u32> m_slot;
    std::vector<std::pair<u32, u64>> m_near;
    u32 m_visit = 0, m_marked = 0;
    u64 m_seq = 0;
    u32 m_stamp = 0;
};

void CopyInput(u32 indexCount, const u16* indices, TArray<u16>* out) {
    out->SetCount(indexCount);
    if (indexCount) std::memcpy(out->Ptr(), indices, indexCount * sizeof(u16));
}

bool Readable(GrFvf format, u32 vertexCount, u32 indexCount, const u16* indices,
              const MeshAdjacency& adj) {
    const char* why = nullptr;
    if (GrFvfGetSize(format) < 12 || ((format & 0x100) && GrFvfGetSize(format & 0xFF) + 8 > GrFvfGetSize(format)))
        why = "a vertex format without room for its position and coordinates";
    else if (indexCount % 3 != 0 || vertexCount > 65536)
        why = "an index count that is not whole triangles, or too many vertices";
    else if (adj.exact.Count() != indexCount || adj.welded.Count() != indexCount)
        why = "adjacency of another mesh";
    else if (MeshReduceIndexPast(vertexCount, indexCount, indices))
        why = "an index past the vertices";
    if (!why) return true;
    LogPrintA(2, "MeshReduce: %s; the mesh is kept whole\n", why);
    return false;
}

void Reduce(GrFvf format, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
            u32 lockedCount, const u16* locked, const MeshAdjacency& adjacency, bool byCost,
            float maxCost, s64 collapses, float boundaryPenalty, float seamPenalty, TArray<u16>* out) {
    KV_ASSERT(out != nullptr);
    KV_ASSERT(vertexCount == 0 || vertices != nullptr);
    KV_ASSERT(indexCount == 0 || indices != nullptr);
    KV_ASSERT(lockedCount == 0 || locked != nullptr);
    if (!Readable(format, vertexCount, indexCount, indices, adjacency)) {
        CopyInput(indexCount, indices, out);
        return;
    }
    // Its room is kept for the next call on this thread; each thread has its own.
    thread_local Reducer reducer;
    reducer.Load(format, vertexCount, vertices, indexCount, indices);
    if (!reducer.SetUp(lockedCount, locked, adjacency, boundaryPenalty, seamPenalty)) {
        CopyInput(indexCount, indices, out);
        return;
    }
    reducer.Run(byCost, maxCost, collapses);
    reducer.Output(out);
}

}  // namespace

void MeshReduceByCost(GrFvf format, u32 vertexCount, const void* vertices, u32 indexCount,
                      const u16* indices, u32 lockedCount, const u16* locked,
                      const MeshAdjacency& adjacency, float maxCost, float boundaryPenalty,
                      float seamPenalty, TArray<u16>* out) {
    Reduce(format, vertexCount, vertices, indexCount, indices, lockedCount, locked, adjacency, true,
           maxCost, 0, boundaryPenalty, seamPenalty, out);
}

void MeshReduceByCount(GrFvf format, u32 vertexCount, const void* vertices, u32 indexCount,
                       const u16* indices, u32 lockedCount, const u16* locked,
                       const MeshAdjacency& adjacency, u32 targetTriangles, float boundaryPenalty,
                       float seamPenalty, TArray<u16>* out) {
    const s64 collapses = (s64(indexCount / 3) - s64(targetTriangles)) / 2;
    Reduce(format, vertexCount, vertices, indexCount, indices, lockedCount, locked, adjacency, false,
           0, collapses, boundaryPenalty, seamPenalty, out);
}

void MeshReduceSetWideCosts(bool allowed) { g_wideCosts.store(allowed, std::memory_order_relaxed); }
