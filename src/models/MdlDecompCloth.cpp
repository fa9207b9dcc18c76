/*
 * Turns stored cloth pieces into runtime pieces. ConvertCloth walks a counted block, handing each
 * piece a shared cursor and one growing output buffer. A piece is read and checked in full, then
 * coarsened into a reduced mesh where possible, renumbered so that locked vertices and those of
 * the reduced mesh come first, and given distance constraints. Renumbering has to come before the
 * constraints and the writing, since both work in the new numbers. Vertices the reduced mesh
 * leaves out are finally tied to one of its triangles.
 */
#include "models/MdlDecompCloth.h"

#include "models/MdlClothValidate.h"
#include "models/MdlDecompPriv.h"

#include "base/rtl/Log.h"
#include "graphics/mesh/MeshReduce.h"
#include "graphics/mesh/MeshReduceAdj.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace IMdlDecompCloth {
using namespace IMdlDecomp;

struct Vec {
    float x, y, z;
};
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Area of the triangle spanned by two edge vectors, never negative; perpendicular edges of 3 and 4
// give 6.
float HalfCross(Vec a, Vec b) {
    float x = a.y * b.z - a.z * b.y, y = a.z * b.x - a.x * b.z, z = a.x * b.y - a.y * b.x;
    return 0.5f * std::sqrt(x * x + y * y + z * z);
}

// Interleaved vertices, stride bytes apart. The position has to be the first 12 bytes, which At
// copies out.
struct Mesh {
    u32 stride;
    std::vector<u8> vertices;
    Vec At(u32 v) const {
        Vec p;
        std::memcpy(&p, vertices.data() + u64(v) * stride, 12);
        return p;
    }
};

// Distinct edges of the triangles, then with the bend flag the edges across
// each pair of neighbours; written when an end is unlocked.
void Constraints(const Mesh& m, u32 vertexCount, const std::vector<u16>& idx, bool bend, u32 locked,
                 std::vector<u16>* pairs, std::vector<float>* lengths, bool* loggedBad) {
    // The set only rejects duplicates; the vector keeps first-seen order, which becomes the order
    // of the written constraints. The key holds the lower number in its high half, so (5, 2) and
    // (2, 5) both become 0x00020005.
    std::vector<std::pair<u16, u16>> edges;
    std::set<u32> seen;
    auto add = [&](u16 a, u16 b) {
        std::pair<u16, u16> e{std::min(a, b), std::max(a, b)};
        if (seen.insert((u32(e.first) << 16) | e.second).second) edges.push_back(e);
    };
    u32 tris = u32(idx.size() / 3);
    for (u32 t = 0; t < tris; ++t)
        for (u32 s = 0; s < 3; ++s) add(idx[t * 3 + s], idx[t * 3 + (s + 1) % 3]);
    if (bend) {
        MeshAdjacency adj;
        MeshReduceAdjBuild(m.stride, vertexCount, m.vertices.data(), u32(idx.size()), idx.data(), 0.1f, &adj);
        // One adjacency entry per triangle side is needed to index the table; with another count
        // no bend edges are added.
        for (u32 t = 0; t < tris && adj.exact.Count() == tris * 3; ++t) {
            for (u32 s = 0; s < 3; ++s) {
                s32 n = adj.exact[t * 3 + s];
                if (n < 0) continue;
                u16 a = idx[t * 3 + s], b = idx[t * 3 + (s + 1) % 3], mine = idx[t * 3 + (s + 2) % 3];
                // Finds the neighbour's corner off the shared side. Triangles (0, 1, 2) and (2, 1,
                // 3) share side 1-2, so the bend edge is (0, 3).
                for (u32 k = 0; k < 3; ++k) {
                    u16 o = idx[u32(n) * 3 + k];
                    if (o != a && o != b) {
                        if (o != mine) add(mine, o);
                        break;
                    }
                }
            }
        }
    }
    for (const auto& e : edges) {
        if (e.first < locked && e.second < locked) continue;
        Vec d = Sub(m.At(e.first), m.At(e.second));
        float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Written as a negated comparison so that a NaN length is left out too; the second test
        // catches infinity.
        if (!(len > 0.001f) || !std::isfinite(len)) {
            // Two vertices at one place cannot hold each other apart: leave it out.
            if (!*loggedBad) LogPrintA(1, "Cloth constraint (%u, %u) has no length.", u32(e.first), u32(e.second));
            *loggedBad = true;
            continue;
        }
        pairs->push_back(e.first);
        pairs->push_back(e.second);
        lengths->push_back(len);
    }
}

}  // namespace IMdlDecompCloth

// Every check comes before the cursor moves and before the first byte is appended, so a rejected
// piece leaves both cursor and output as they were.
bool MdlDecompClothPiece(const u8** cursor, const u8* end, std::vector<u8>* outBytes) {
    using namespace IMdlDecompCloth;
    In in{*cursor, end};
    const u8* h;
    if (!in.Take(kMdlClothStoredHeader, &h)) return false;
    u32 a = LeGet32(h), b = LeGet32(h + 4);
    u8 flags = h[12];
    u32 t = h[19], v = LeGet16(h + 20), i = LeGet32(h + 22), k = LeGet16(h + 26), records = h[28];
    u32 w = LeGet16(h + 29);
    u32 table3 = (flags & kMdlClothPerVertex) ? v : k;
    const u8 *ta, *tb, *t3, *verts, *idxBytes, *recs, *weights;
    u32 stride = 12 + 8 * t;
    // k is the number of locked vertices, which are the first k of v. Testing k > v first matters
    // because v - k sizes the weight table below.
    if (k > v || i % 3 || !in.Take(u64(a) * 4, &ta) || !in.Take(u64(b) * 4, &tb) || !in.Take(u64(table3) * 4, &t3) ||
        !in.Take(u64(v) * stride, &verts) || !in.Take(u64(i) * 2, &idxBytes) || !in.Take(u64(records) * 36, &recs) ||
        !in.Take(u64(w) * 3, &weights))
        return false;
    std::vector<u16> idx(i);
    for (u32 n = 0; n < i; ++n) {
        idx[n] = LeGet16(idxBytes + 2 * n);
        if (idx[n] >= v) return false;
    }
    // Stored weights are sparse: a 16-bit vertex number and one byte. They expand to one float per
    // unlocked vertex, 0 where none is stored; byte 51 becomes 0.2.
    std::vector<float> weight(v - k, 0.0f);
    for (u32 n = 0; n < w; ++n) {
        u32 vertex = LeGet16(weights + 3 * n);
        if (vertex < k || vertex >= v) return false;
        weight[vertex - k] = weights[3 * n + 2] / 255.0f;
    }
    *cursor = in.p;

    Mesh mesh{stride, std::vector<u8>(verts, verts + u64(v) * stride)};
    std::vector<u16> reduced;
    std::vector<u32> order(v);  // new number -> old number
    for (u32 n = 0; n < v; ++n) order[n] = n;
    u32 simulated = 0;
    // Coarsening needs triangles and both locked and free vertices; otherwise the piece goes out
    // with the full mesh alone.
    bool withReduced = v != k && k != 0 && i != 0;
    if (withReduced) {
        MeshAdjacency adj;
        MeshReduceAdjBuild(stride, v, verts, i, idx.data(), 0.1f, &adj);
        std::vector<u16> lockedList(k);
        for (u32 n = 0; n < k; ++n) lockedList[n] = u16(n);
        TArray<u16> out;
        GrFvf format = 1 + 256 * ((1u << t) - 1);
        // i / 6 is half the triangle count: 300 indices are 100 triangles, and 50 is passed.
        MeshReduceByCount(format, v, verts, i, idx.data(), k, lockedList.data(), adj, i / 6, 100.0f, 100.0f, &out);
        reduced.assign(out.begin(), out.end());
        // Locked vertices keep their numbers, then first use in the reduced
        // list, then first use in the full list, then the unused ones.
        std::vector<s32> renumber(v, -1);
        // With k = 2, v = 6, reduced list 0 4 1 and full list 0 4 1 1 4 3, old 4 becomes 2, 3
        // stays 3, and the unused 2 and 5 become 4 and 5. The inverse, order, is then 0 1 4 3 2 5.
        u32 next = 0;
        for (; next < k; ++next) renumber[next] = s32(next);
        for (u16 x : reduced)
            if (renumber[x] < 0) renumber[x] = s32(next++);
        for (u16 x : idx)
            if (renumber[x] < 0) renumber[x] = s32(next++);
        for (u32 n = 0; n < v; ++n)
            if (renumber[n] < 0) renumber[n] = s32(next++);
        for (u32 n = 0; n < v; ++n) order[u32(renumber[n])] = n;
        for (u16& x : reduced) x = u16(renumber[x]);
        for (u16& x : idx) x = u16(renumber[x]);
        // One past the highest number the reduced triangles use, so no vertex from here up belongs
        // to them.
        for (u16 x : reduced) simulated = std::max(simulated, u32(x) + 1);
        std::vector<u8> moved(mesh.vertices.size());
        for (u32 n = 0; n < v; ++n) std::memcpy(moved.data() + u64(n) * stride, verts + u64(order[n]) * stride, stride);
        mesh.vertices.swap(moved);
        std::vector<float> movedWeights(v - k);
        // Locked vertices keep their numbers, so order[n] is at least k here and the subtraction
        // cannot wrap.
        for (u32 n = k; n < v; ++n) movedWeights[n - k] = weight[order[n] - k];
        weight.swap(movedWeights);
        // A rejected reduction drops only the reduced list. The new numbering stays in force, as
        // vertices, weights and indices have already moved together.
        if (reduced.empty() || reduced.size() % 3 || !MdlClothValidate(v, u32(reduced.size()), reduced.data(), k))
            withReduced = false;
    }
    if (!withReduced) {
        reduced.clear();
        simulated = 0;
        flags |= kMdlClothNoReduced;
    }
    // Shared by both constraint passes, so a piece logs at most one bad edge.
    bool loggedBad = false;
    std::vector<u16> fullPairs, reducedPairs;
    std::vector<float> fullLengths, reducedLengths;
    Constraints(mesh, v, idx, h[18] != 0, k, &fullPairs, &fullLengths, &loggedBad);
    if (withReduced) Constraints(mesh, v, reduced, h[18] != 0, k, &reducedPairs, &reducedLengths, &loggedBad);

    // The fields up to the reduced index count add up to kMdlClothRuntimeHeader: 20 bytes as far
    // as the set count, then 26 bytes of counts.
    Out& out = *outBytes;
    PutBytes(out, h, 12);
    out.push_back(flags);
    PutBytes(out, h + 13, 7);  // values, bend flag, set count
    Put16(out, u16(v));
    Put32(out, i);
    Put32(out, k);
    Put32(out, records);
    Put16(out, u16(w ? v - k : 0));
    Put16(out, u16(fullLengths.size()));
    Put16(out, u16(reducedLengths.size()));
    Put16(out, u16(simulated));
    Put32(out, u32(reduced.size()));
    PutBytes(out, ta, u64(a) * 4);
    PutBytes(out, tb, u64(b) * 4);
    // One loop serves both table lengths: the first k entries of order are the identity, so a
    // table for locked vertices alone is copied unchanged.
    for (u32 n = 0; n < table3; ++n) PutBytes(out, t3 + 4 * u64(order[n]), 4);
    PutBytes(out, mesh.vertices.data(), mesh.vertices.size());
    for (u16 x : idx) Put16(out, x);
    PutBytes(out, recs, u64(records) * 36);
    auto putFloat = [&out](float f) {
        u32 bits;
        std::memcpy(&bits, &f, 4);
        Put32(out, bits);
    };
    if (w)
        for (float f : weight) putFloat(f);
    for (u16 x : fullPairs) Put16(out, x);
    for (float f : fullLengths) putFloat(f);
    for (u16 x : reducedPairs) Put16(out, x);
    for (float f : reducedLengths) putFloat(f);
    for (u16 x : reduced) Put16(out, x);
    if (!withReduced) return true;
    // Each dropped vertex rides on the nearest triangle of the reduced mesh.
    std::vector<u16> carriers;
    for (u32 n = simulated; n < v; ++n) {
        Vec p = mesh.At(n);
        float best = INFINITY, bw[3] = {1.0f / 3, 1.0f / 3, 1.0f / 3};
        u32 bestTri = 0;
        for (u32 tri = 0; tri + 2 < reduced.size(); tri += 3) {
            Vec A = mesh.At(reduced[tri]), B = mesh.At(reduced[tri + 1]), C = mesh.At(reduced[tri + 2]);
            // Each corner is weighted by the area opposite it, divided by the sum. The weights are
            // never negative, so q stays within the triangle; with p on corner A they are 1, 0, 0
            // and the distance is 0. This is a blend, not a true projection, for points off the
            // triangle.
            float wa = HalfCross(Sub(B, p), Sub(C, p)), wb = HalfCross(Sub(A, p), Sub(C, p));
            float wc = HalfCross(Sub(A, p), Sub(B, p));
            float sum = wa + wb + wc;
            if (sum > 0) {
                wa /= sum;
                wb /= sum;
                wc /= sum;
            } else {
                wa = wb = wc = 1.0f / 3;
            }
            Vec q{wa * A.x + wb * B.x + wc * C.x, wa * A.y + wb * B.y + wc * C.y, wa * A.z + wb * B.z + wc * C.z};
            Vec d = Sub(p, q);
            float dist = d.x * d.x + d.y * d.y + d.z * d.z;
            if (dist < best) {
                best = dist;
                bestTri = tri;
                bw[0] = wa;
                bw[1] = wb;
                bw[2] = wc;
            }
        }
        for (float f : bw) putFloat(f);
        // Corner numbers are held back because the runtime layout puts the weights of all dropped
        // vertices before the first carrier index.
        for (u32 c = 0; c < 3; ++c) carriers.push_back(reduced[bestTri + c]);
    }
    for (u16 x : carriers) Put16(out, x);
    return true;
}

namespace IMdlDecomp {

bool ConvertCloth(In& in, Out& out) {
    u32 size, count;
    const u8* pieces;
    if (!in.U32(&size) || !in.U32(&count) || !in.Take(size, &pieces)) return false;
    size_t sizeAt = out.size();
    // Placeholder for the byte size, known only after conversion. The patch goes by offset because
    // the buffer may reallocate, and leaves out the 8 bytes of size and count.
    Put32(out, 0);
    Put32(out, count);
    const u8* p = pieces;
    for (u32 n = 0; n < count; ++n)
        if (!MdlDecompClothPiece(&p, pieces + size, &out)) return false;
    // The pieces have to fill the stored size exactly. On failure, pieces already converted remain
    // in out.
    if (p != pieces + size) return false;
    Set32(out, sizeAt, u32(out.size() - sizeAt - 8));
    return true;
}

}  // namespace IMdlDecomp
