/*
 * Simplifies a triangle mesh by repeatedly collapsing its cheapest edge, and returns a shorter
 * index list over the caller's untouched vertices. The entry points share one path: the input is
 * checked, per-vertex error quadrics and an edge table are built, edges are taken from a priority
 * queue until a cost or count limit is met, and the surviving triangles are written out. Vertices
 * in one weld group share their error sums and are collapsed together. Input that fails a check
 * comes back as an unchanged copy. The set-up step must succeed before the collapse loop runs,
 * because the loop relies on its groups, triangle lists and edge counts.
 */
#include "graphics/MeshReduce.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <queue>
#include <unordered_map>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Upper triangle of a symmetric 4x4 matrix: a2 ab ac ad b2 bc bd c2 cd d2, then the weight.
struct Quadric {
    // Entries 0 to 9 are already weighted sums; entry 10 is the plain sum of the weights, by which
    // CostOnto divides to get a mean.
    float q[11] = {};
    void Add(const Quadric& o) {
        for (int i = 0; i < 11; ++i) q[i] += o.q[i];
    }
    // termScale strengthens the plane's error terms but leaves the weight alone, so a penalty
    // above 1 raises the mean error instead of being averaged away.
    void AddPlane(float a, float b, float c, float d, float termScale, float weight) {
        const float t[10] = {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
        for (int i = 0; i < 10; ++i) q[i] += t[i] * weight * termScale;
        q[10] += weight;
    }
    // Gives the weighted sum of squared distances from p to the planes added. For the plane z = 1
    // (0, 0, 1, -1) with weight 2, the terms are c2 = 2, cd = -2, d2 = 2; at z = 3 this gives 18 -
    // 12 + 2 = 8, which is weight 2 times distance 2 squared.
    float Eval(const Vec3& p) const {
        const float x = p.x, y = p.y, z = p.z;
        return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y +
               2 * q[5] * y * z + 2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
    }
};

// The fast root only takes positive normal numbers.
float Sqrt(float x) {
    // Written as a negated comparison so that NaN, as well as zero, negative and denormal input,
    // gives 0. Sums that rounding pushes slightly below zero therefore count as no error.
    if (!(x >= std::numeric_limits<float>::min())) return 0;
    if (x == kInf) return kInf;
    MathSqrtFast(x);
    return x;
}

float Length(const Vec3& v) { return Sqrt(Vec3LengthSq(v)); }

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec3 Cross(const Vec3& a, const Vec3& b) {
    Vec3 r;
    Vec3Cross(r, a, b);
    return r;
}

// Half the length of (p1 - p0) x (p2 - p0).
float MdlTriangleArea(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    return 0.5f * Length(Cross(Sub(p1, p0), Sub(p2, p0)));
}

// The smaller index goes in the high half, so both directions of an edge give one key: (5, 3) and
// (3, 5) both give 3 << 16 | 5. Each index must fit in 16 bits, which Readable ensures by limiting
// the vertex count to 65536.
u32 EdgeKey(u32 a, u32 b) { return a < b ? (a << 16 | b) : (b << 16 | a); }

// Nothing is erased from the vertex array during reduction: a collapsed vertex only has alive
// cleared, so indices stay valid and can be output as they are.
struct Vertex {
    Vec3 p;
    float u = 0, v = 0;
    Quadric quadric;
    float moments[4] = {};  // w, w*u, w*v, w*(u^2 + v^2)
    s32 group = -1;
    bool locked = false;
    bool alive = true;
    std::vector<u32> triangles;  // may hold dead ones
};

// Exists in the table only while at least one alive triangle uses it. An edge created by a
// collapse starts with version 0 and a seq that no queue entry carries, so nothing queued can
// match it until Evaluate pushes it.
struct Edge {
    u32 triangles = 0;  // alive triangles on it
    u32 version = 0;
    u64 seq = ~0ull;  // of its last push
    float cost = 0;
    u32 removed = 0;
    u8 flags = 0;  // 0x2 boundary, 0x4 seam
};

// A snapshot of an edge at the time of a push. Entries are not removed when the edge changes; Run
// drops them when version or seq no longer agree with the table. The seq check also catches an
// edge that was erased and created again, since its version restarts.
struct QueueEntry {
    float cost;
    u64 seq;
    u32 key;
    u32 version;
    // With std::greater this makes the queue return the lowest cost first, and the earliest push
    // among equal costs, which keeps the result repeatable.
    bool operator>(const QueueEntry& o) const { return cost != o.cost ? cost > o.cost : seq > o.seq; }
};

class Reducer {
public:
    // Copies positions and coordinates out of the vertex buffer but only keeps the pointer to the
    // indices, so these must outlive SetUp.
    Reducer(GrFvf format, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices)
        : m_indexCount(indexCount), m_indices(indices) {
        const u32 stride = GrFvfGetSize(format);
        m_hasUv = (format & 0x100) != 0;
        // The coordinates start after the fields described by the low byte of the format, so the
        // size of that part alone is their offset.
        const u32 uvOffset = GrFvfGetSize(format & 0xFF);
        const u8* bytes = static_cast<const u8*>(vertices);
        m_v.resize(vertexCount);
        for (u32 i = 0; i < vertexCount; ++i) {
            const u8* at = bytes + size_t(i) * stride;
            std::memcpy(&m_v[i].p, at, 12);
            if (m_hasUv) {
                std::memcpy(&m_v[i].u, at + uvOffset, 4);
                std::memcpy(&m_v[i].v, at + uvOffset + 4, 4);
            }
        }
    }

    // Builds groups, triangles, edges and quadrics, in that order. Returns false on a malformed
    // group list, leaving the object half filled; the caller must then drop it and not call Run.
    bool SetUp(u32 lockedCount, const u16* locked, const MeshAdjacency& adj, float boundaryPenalty,
               float seamPenalty) {
        const u32 vertexCount = u32(m_v.size());
        // The list is flat, each group being a count followed by its members: {2, 5, 9, 3, 1, 4,
        // 7} gives the groups {5, 9} and {1, 4, 7}. A vertex may be in one group at most, since it
        // stores a single group index.
        for (u32 i = 0; i < adj.groups.Count();) {
            const u32 count = adj.groups[i++];
            if (count == 0 || i + count > adj.groups.Count()) return Refuse("a weld group runs past its list");
            m_groups.emplace_back();
            for (u32 k = 0; k < count; ++k) {
                const u16 member = adj.groups[i++];
                if (member >= vertexCount || m_v[member].group >= 0)
                    return Refuse("a weld group names a vertex that is missing or in another group");
                m_v[member].group = s32(m_groups.size() - 1);
                m_groups.back().push_back(member);
            }
        }
        const u32 triangleCount = m_indexCount / 3;
        m_tri.resize(triangleCount);
        for (u32 t = 0; t < triangleCount; ++t) {
            u32* v = m_tri[t].v;
            for (int s = 0; s < 3; ++s) v[s] = m_indices[3 * t + s];
            for (int s = 0; s < 3; ++s) {
                const u32 key = EdgeKey(v[s], v[(s + 1) % 3]);
                auto [it, created] = m_edges.try_emplace(key);
                if (created) m_order.push_back(key);
                Edge& e = it->second;
                ++e.triangles;
                // An edge with no neighbour even after welding is a boundary. One whose welded
                // neighbour differs from its exact neighbour is a seam. Flags are OR-ed, so one
                // triangle's view is enough to mark the edge.
                const s32 welded = adj.welded[3 * t + s], exact = adj.exact[3 * t + s];
                if (welded == -1) e.flags |= 0x2;
                if (welded != exact) e.flags |= 0x4;
                m_v[v[s]].triangles.push_back(t);
            }
            const Vec3 n = Cross(Sub(m_v[v[1]].p, m_v[v[0]].p), Sub(m_v[v[2]].p, m_v[v[0]].p));
            const float lengthSq = Vec3LengthSq(n);
            // A degenerate triangle has no usable normal and adds no plane. It is skipped only
            // here, after its edges and vertex lists are recorded, because KillTriangle and
            // Collapse later expect those counts.
            if (!(lengthSq >= std::numeric_limits<float>::min()) || lengthSq == kInf) continue;
            float r = lengthSq;
            MathRsqrtFast(r);
            const Vec3 unit = {n.x * r, n.y * r, n.z * r};
            const float d = -Vec3Dot(unit, m_v[v[0]].p);
            const float area = MdlTriangleArea(m_v[v[0]].p, m_v[v[1]].p, m_v[v[2]].p);
            for (int s = 0; s < 3; ++s) m_v[v[s]].quadric.AddPlane(unit.x, unit.y, unit.z, d, 1, area);
        }
        // Taken before the penalty planes are added, so the texture weight is the surface area
        // alone while the quadric's weight goes on to grow with the penalties.
        if (m_hasUv) {
            for (Vertex& x : m_v) {
                const float w = x.quadric.q[10];
                x.moments[0] = w;
                x.moments[1] = w * x.u;
                x.moments[2] = w * x.v;
                x.moments[3] = w * (x.u * x.u + x.v * x.v);
            }
        }
        // Boundaries and seams hold their shape through planes standing on them.
        for (u32 key : m_order) {
            const Edge& e = m_edges[key];
            if (!(e.flags & 0x6)) continue;
            // An edge that is both boundary and seam gets the sum of the two penalties.
            const float scale = ((e.flags & 0x2) ? boundaryPenalty : 0) + ((e.flags & 0x4) ? seamPenalty : 0);
            const u32 a = key >> 16, b = key & 0xFFFF;
            const Vec3 R = m_v[a].p, S = m_v[b].p;
            for (u32 t : m_v[a].triangles) {
                if (!Has(t, b)) continue;
                const u32* v = m_tri[t].v;
                const Vec3 n = Cross(Sub(m_v[v[1]].p, m_v[v[0]].p), Sub(m_v[v[2]].p, m_v[v[0]].p));
                Vec3 normal;
                // Crossing the triangle's normal with the edge direction gives a plane that
                // contains the edge and stands upright on the triangle. Sliding along the edge
                // then costs nothing, while moving off it sideways does.
                Vec3Normalize(normal, Cross(n, Sub(S, R)));
                const float area = MdlTriangleArea(m_v[v[0]].p, m_v[v[1]].p, m_v[v[2]].p);
                const float d = -Vec3Dot(normal, R);
                m_v[a].quadric.AddPlane(normal.x, normal.y, normal.z, d, scale, area);
                m_v[b].quadric.AddPlane(normal.x, normal.y, normal.z, d, scale, area);
            }
        }
        // Each member ends up with the sum over its whole group, so a collapse is judged by the
        // surface around all the members. The sums are finished before any member is overwritten;
        // otherwise partial totals would be counted again.
        for (const std::vector<u32>& g : m_groups) {
            Quadric q;
            float m[4] = {};
            for (u32 x : g) {
                q.Add(m_v[x].quadric);
                for (int i = 0; i < 4; ++i) m[i] += m_v[x].moments[i];
            }
            for (u32 x : g) {
                m_v[x].quadric = q;
                std::memcpy(m_v[x].moments, m, sizeof m);
            }
        }
        // Locked indices past the vertices are ignored.
        for (u32 i = 0; i < lockedCount; ++i) {
            if (locked[i] < vertexCount) m_v[locked[i]].locked = true;
        }
        return true;
    }

    // Collapses the cheapest edge until the limit is reached: with byCost, the first cost at or
    // above maxCost; otherwise, when collapses runs out. Zero or negative collapses leaves the
    // mesh as it is.
    void Run(bool byCost, float maxCost, s64 collapses) {
        // Goes through m_order and not the hash map, whose iteration order is unspecified; the
        // push order decides ties between equal costs.
        for (u32 key : m_order) Evaluate(key, m_edges[key]);
        while (!m_queue.empty()) {
            if (!byCost && collapses <= 0) break;
            const QueueEntry top = m_queue.top();
            auto it = m_edges.find(top.key);
            if (it == m_edges.end() || it->second.version != top.version || it->second.seq != top.seq) {
                m_queue.pop();
                continue;
            }
            if (byCost && maxCost <= top.cost) break;
            m_queue.pop();
            // The queue is ordered by cost, so an infinite cost at the top means that every
            // remaining edge is locked or has no usable cost.
            if (top.cost == kInf) break;
            Edge& edge = it->second;
            // Copied out because killing triangles below can erase this edge from the table and
            // leave the reference dangling.
            const u32 removed = edge.removed;
            const u32 kept = Other(top.key, removed);

            // Every edge between the two weld groups goes with this one.
            std::vector<u32> rs = Members(removed), ks = Members(kept);
            // When both ends are in one group, the two member lists would hold the same vertices,
            // so only this single edge is collapsed.
            if (m_v[removed].group >= 0 && m_v[removed].group == m_v[kept].group) rs = {removed}, ks = {kept};
            std::vector<std::pair<u32, u32>> parallel;  // {removed end, kept end}
            float worst = top.cost;
            for (u32 r : rs) {
                for (u32 k : ks) {
                    if (m_edges.find(EdgeKey(r, k)) == m_edges.end()) continue;
                    parallel.emplace_back(r, k);
                    if (r == removed && k == kept) continue;
                    const float cost = Cost(r, k);
                    if (cost > worst) worst = cost;
                }
            }
            // The group's step costs as much as its dearest edge. If that is more than the queued
            // cost, the edge is queued again at the higher cost so that cheaper edges go first.
            // When it returns unchanged, worst equals top.cost and the collapse goes ahead.
            if (worst > top.cost) {
                edge.cost = worst;
                Push(top.key, edge);
                continue;
            }
            // Triangles spanning the two groups die before any vertex moves, while the edges found
            // above still name their original ends.
            for (auto [r, k] : parallel) {
                for (u32 t : m_v[r].triangles) {
                    if (m_tri[t].alive && Has(t, k)) KillTriangle(t);
                }
            }
            // A member joined to the other group by an edge goes to that edge's
            // other end, the rest to the nearest texture coordinates.
            std::vector<u32> targets;
            for (u32 r : rs) {
                u32 target = NearestUv(r, ks);
                // The first match wins. Members puts removed and kept at the front of their lists,
                // so removed itself goes to kept.
                for (auto [pr, pk] : parallel) {
                    if (pr == r) {
                        target = pk;
                        break;
                    }
                }
                Collapse(r, target);
                targets.push_back(target);
            }
            // Costs are refreshed only after the whole group has moved, since each collapse
            // changes the quadrics and edges that the costs are read from.
            for (u32 k : targets) Reevaluate(k);
            // A whole weld group moving counts as one collapse.
            --collapses;
        }
    }

    // Surviving triangles keep their original order and winding.
    void Output(TArray<u16>* out) const {
        out->SetCount(0);
        for (const Triangle& t : m_tri) {
            if (!t.alive) continue;
            for (u32 x : t.v) out->Add(static_cast<u16>(x));
        }
    }

private:
    struct Triangle {
        u32 v[3];
        bool alive = true;
    };

    static bool Refuse(const char* why) {
        LogPrintA(2, "MeshReduce: %s; the mesh is kept whole\n", why);
        return false;
    }

    bool Has(u32 t, u32 x) const {
        const u32* v = m_tri[t].v;
        return v[0] == x || v[1] == x || v[2] == x;
    }

    static u32 Other(u32 key, u32 end) {
        const u32 a = key >> 16, b = key & 0xFFFF;
        KV_ASSERT(end == a || end == b);
        return end == a ? b : a;
    }

    // Lists x first, then the other alive members of its group. Callers depend on x being first;
    // dead members stay in m_groups and are filtered out here.
    std::vector<u32> Members(u32 x) const {
        std::vector<u32> out{x};
        if (m_v[x].group >= 0) {
            for (u32 m : m_groups[u32(m_v[x].group)])
                if (m != x && m_v[m].alive) out.push_back(m);
        }
        return out;
    }

    // The first of ks (the kept vertex, then its group) nearest r in texture space.
    u32 NearestUv(u32 r, const std::vector<u32>& ks) const {
        // Without texture coordinates every distance is 0, and the strict comparison then keeps
        // the first entry, the kept vertex.
        u32 best = ks[0];
        float bestD = kInf;
        for (u32 k : ks) {
            const float du = m_v[k].u - m_v[r].u, dv = m_v[k].v - m_v[r].v;
            const float d = du * du + dv * dv;
            if (d < bestD) {
                bestD = d;
                best = k;
            }
        }
        return best;
    }

    float TexArea(u32 a, u32 b, u32 c) const {
        if (!m_hasUv) return 0;
        const float e1u = m_v[b].u - m_v[a].u, e1v = m_v[b].v - m_v[a].v;
        const float e2u = m_v[c].u - m_v[a].u, e2v = m_v[c].v - m_v[a].v;
        return 0.5f * std::fabs(e1u * e2v - e1v * e2u);
    }

    // Tests whether moving x onto y keeps the alive triangles around x in shape. Triangles that
    // would vanish count towards the old texture area only.
    bool IsValid(u32 x, u32 y) const {
        float area0 = 0, area1 = 0, tex0 = 0, tex1 = 0;
        for (u32 t : m_v[x].triangles) {
            if (!m_tri[t].alive) continue;
            const u32* v = m_tri[t].v;
            const Vec3 nOld = Cross(Sub(m_v[v[1]].p, m_v[v[0]].p), Sub(m_v[v[2]].p, m_v[v[0]].p));
            area0 += Length(nOld);
            tex0 += TexArea(v[0], v[1], v[2]);
            u32 w[3];
            for (int s = 0; s < 3; ++s) w[s] = v[s] == x ? y : v[s];
            if (w[0] == w[1] || w[1] == w[2] || w[0] == w[2]) continue;
            const Vec3 nNew = Cross(Sub(m_v[w[1]].p, m_v[w[0]].p), Sub(m_v[w[2]].p, m_v[w[0]].p));
            const float lengthNew = Length(nNew);
            if (lengthNew < 0.001f && area0 >= 0.001f) return false;
            area1 += lengthNew;
            // The normals are not unit length, so this rejects flipped triangles and also those
            // whose normals have almost no common direction or size.
            if (!(Vec3Dot(nNew, nOld) >= 0.001f)) return false;
            tex1 += TexArea(w[0], w[1], w[2]);
        }
        // Fails when less than 60% of the texture area remains: 10 shrinking to 5 fails because 6
        // > 5. Without coordinates both sums are 0 and the test passes.
        return !(tex0 * 0.6f > tex1);
    }

    // The cost of removing r onto k, penalties included; +inf when r is locked.
    float CostOnto(u32 r, u32 k, const Quadric& q, const float* m) const {
        // One locked member blocks the whole group from being removed. A locked vertex can still
        // be the one that others collapse onto.
        for (u32 member : Members(r))
            if (m_v[member].locked) return kInf;
        const float W = q.q[10];
        float e = 0;
        // The square root of the mean squared plane distance, multiplied back by the weight. A sum
        // of 8 with W = 2 gives sqrt(4) * 2 = 4; the division by the total weight comes later.
        if (W > 0) e = Sqrt(std::fabs(q.Eval(m_v[k].p)) / W) * W;
        float tex = 0;
        if (m_hasUv && m[0] > 0) {
            const float u = m_v[k].u, v = m_v[k].v;
            // The mean squared texture distance from k to everything merged so far, expanded so
            // that only the four moments are needed. One vertex of weight 2 at (1, 0) has moments
            // {2, 2, 0, 2}; from (0, 0) this gives 2 / 2 = 1, and from (1, 0) it gives (2 - 4 + 2)
            // / 2 = 0.
            const float inner = ((u * u + v * v) * m[0] - 2 * (u * m[1] + v * m[2]) + m[3]) / m[0];
            tex = Sqrt(Sqrt(inner) * m[0] * 1.4142135f * 0.15915494f) * m[0];
        }
        const float sum = m[0] + W;
        float cost = sum > 0 ? (e + tex) / sum : e + tex;
        if (std::isnan(cost)) return kInf;
        bool valid = IsValid(r, k);
        if (valid) {
            for (u32 member : Members(r)) {
                if (member != r && !IsValid(member, k)) {
                    valid = false;
                    break;
                }
            }
        }
        // A collapse that damages the shape is made four times dearer, not forbidden, so it can
        // still happen when better edges run out.
        return valid ? cost : 4 * cost;
    }

    void Combined(u32 a, u32 b, Quadric& q, float* m) const {
        q = m_v[a].quadric;
        q.Add(m_v[b].quadric);
        for (int i = 0; i < 4; ++i) m[i] = m_v[a].moments[i] + m_v[b].moments[i];
    }

    // The cost of removing r onto k.
    float Cost(u32 r, u32 k) const {
        Quadric q;
        float m[4];
        Combined(r, k, q, m);
        return CostOnto(r, k, q, m);
    }

    // Tries both directions with the same combined sums and stores the cheaper one. On a tie b,
    // the end with the higher index, is removed.
    void Evaluate(u32 key, Edge& e) {
        const u32 a = key >> 16, b = key & 0xFFFF;
        Quadric q;
        float m[4];
        Combined(a, b, q, m);
        const float costA = CostOnto(a, b, q, m);
        const float costB = CostOnto(b, a, q, m);
        if (costA >= costB) {
            e.removed = b;
            e.cost = costB;
        } else {
            e.removed = a;
            e.cost = costA;
        }
        Push(key, e);
    }

    // Raising the version and storing the new seq makes every earlier queue entry for this edge
    // stale.
    void Push(u32 key, Edge& e) {
        ++e.version;
        e.seq = m_seq;
        m_queue.push({e.cost, m_seq++, key, e.version});
    }

    void ReleaseEdge(u32 a, u32 b) {
        auto it = m_edges.find(EdgeKey(a, b));
        KV_ASSERT(it != m_edges.end());
        // Erasing at zero also retires the edge's queue entries, because Run no longer finds the
        // key.
        if (--it->second.triangles == 0) m_edges.erase(it);
    }

    void KillTriangle(u32 t) {
        Triangle& tri = m_tri[t];
        tri.alive = false;
        for (int s = 0; s < 3; ++s) ReleaseEdge(tri.v[s], tri.v[(s + 1) % 3]);
    }

    // Moves r's alive triangles to k and merges its error sums into k, so later costs still
    // measure against the surface that r stood for.
    void Collapse(u32 r, u32 k) {
        Vertex& from = m_v[r];
        Vertex& to = m_v[k];
        for (u32 t : from.triangles) {
            Triangle& tri = m_tri[t];
            if (!tri.alive) continue;
            if (Has(t, k)) {  // a sliver between the two: it dies
                KillTriangle(t);
                continue;
            }
            for (int s = 0; s < 3; ++s) {
                if (tri.v[s] != r) continue;
                // Only the two edges at r change; the edge between n1 and n2 keeps its count. Each
                // alive triangle must count exactly once on each of its edges, or ReleaseEdge
                // would erase an edge too early or fail its assertion.
                const u32 n1 = tri.v[(s + 1) % 3], n2 = tri.v[(s + 2) % 3];
                ReleaseEdge(r, n1);
                ReleaseEdge(r, n2);
                tri.v[s] = k;
                ++m_edges[EdgeKey(k, n1)].triangles;
                ++m_edges[EdgeKey(k, n2)].triangles;
            }
            to.triangles.push_back(t);
        }
        from.triangles.clear();
        from.alive = false;
        to.quadric.Add(from.quadric);
        for (int i = 0; i < 4; ++i) to.moments[i] += from.moments[i];
    }

    // Recomputes every edge at k, including those a collapse has just created, which are not in
    // the queue until this runs. An edge shared by two triangles is pushed twice, and only the
    // later entry counts.
    void Reevaluate(u32 k) {
        if (!m_v[k].alive) return;
        for (u32 t : m_v[k].triangles) {
            if (!m_tri[t].alive) continue;
            for (u32 n : m_tri[t].v) {
                if (n == k) continue;
                auto it = m_edges.find(EdgeKey(k, n));
                if (it != m_edges.end()) Evaluate(it->first, it->second);
            }
        }
    }

    u32 m_indexCount;
    const u16* m_indices;
    bool m_hasUv = false;
    std::vector<Vertex> m_v;
    std::vector<Triangle> m_tri;
    std::vector<std::vector<u32>> m_groups;
    std::unordered_map<u32, Edge> m_edges;
    std::vector<u32> m_order;  // set-up edges in creation order
    std::priority_queue<QueueEntry, std::vector<QueueEntry>, std::greater<QueueEntry>> m_queue;
    u64 m_seq = 0;
};

void CopyInput(u32 indexCount, const u16* indices, TArray<u16>* out) {
    out->SetCount(indexCount);
    // The guard matters because indices may be null when the count is zero.
    if (indexCount) std::memcpy(out->Ptr(), indices, indexCount * sizeof(u16));
}

// Checks what Reducer reads without checking: room for a 12-byte position and 8 bytes of
// coordinates, whole triangles, one adjacency entry per index, and indices within range. Weld
// groups are checked later, in SetUp.
bool Readable(GrFvf format, u32 vertexCount, u32 indexCount, const u16* indices,
              const MeshAdjacency& adj) {
    const char* why = nullptr;
    if (GrFvfGetSize(format) < 12 || ((format & 0x100) && GrFvfGetSize(format & 0xFF) + 8 > GrFvfGetSize(format)))
        why = "a vertex format without room for its position and coordinates";
    else if (indexCount % 3 != 0 || vertexCount > 65536)
        why = "an index count that is not whole triangles, or too many vertices";
    else if (adj.exact.Count() != indexCount || adj.welded.Count() != indexCount)
        why = "adjacency of another mesh";
    for (u32 i = 0; !why && i < indexCount; ++i) {
        if (indices[i] >= vertexCount) why = "an index past the vertices";
    }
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
    Reducer reducer(format, vertexCount, vertices, indexCount, indices);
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

// Aims for targetTriangles, but the result can differ because the limit is a number of collapses,
// not a triangle count.
void MeshReduceByCount(GrFvf format, u32 vertexCount, const void* vertices, u32 indexCount,
                       const u16* indices, u32 lockedCount, const u16* locked,
                       const MeshAdjacency& adjacency, u32 targetTriangles, float boundaryPenalty,
                       float seamPenalty, TArray<u16>* out) {
    // Assumes that a collapse removes two triangles, as it does inside a closed surface: 100
    // triangles with a target of 40 gives 30 collapses. Signed 64-bit arithmetic keeps a target
    // above the current count negative, which stops Run at once.
    const s64 collapses = (s64(indexCount / 3) - s64(targetTriangles)) / 2;
    Reduce(format, vertexCount, vertices, indexCount, indices, lockedCount, locked, adjacency, false,
           0, collapses, boundaryPenalty, seamPenalty, out);
}
