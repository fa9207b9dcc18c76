/*
 * Keeps indexed triangle meshes whose vertex block can be shared by several geosets, and answers
 * ray, cone and cylinder queries against them. Query brings the vertices into a space where the
 * shape runs along z, rejects triangles by outcode and winding, and hands the rest to RayTriangle
 * or ShapeTriangle. A thin ray under a single invertible matrix goes through a box tree instead,
 * built on first use. Index lists passed in by callers go through StoreIndices, which drops
 * out-of-range triangles and discards the tree, so the vertex count must be set before it runs.
 * The full scan works in one static scratch shared by all geosets.
 */
#include "graphics/core/GrGeoset.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>
#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "graphics/core/GrTrans.h"

// The vertex block lives apart from the geoset so that several index lists can use one copy. Each
// geoset takes one reference in its constructor and gives it back in its destructor.
class CIGrGeosetData : public CIGrIdObject {
public:
    CIGrGeosetData(GrFvf f, u32 count) : CIGrIdObject(GR_ID_GEOSET_DATA_B), format(f), vertexCount(count) {}

    GrFvf format;
    TArray<u8> bytes{256};
    // Vertices held in the block. A geoset's own m_vertexCount may be a shorter prefix of it after
    // SetIndices.
    u32 vertexCount;
};

namespace IGrGeoset {

// Marks "nothing touched yet" in collect mode and the open lower end of the line in LineMeetsBox.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Module scratch of the queries.
struct Scratch {
    // One outcode per vertex in use, at the same index as its entry in positions.
    TArray<u8> codes{256};
    TArray<Vec3> positions{21};
};

// One instance serves the whole module, so the next full scan overwrites what the last one left.
// Nothing may rely on its contents across two queries.
Scratch& Q() {
    static Scratch scratch;
    return scratch;
}

// Copies the block in either case; adopting means only that the caller's block is freed
// afterwards. An adopted block must therefore come from the MemFree heap and must not be touched
// again by the caller.
void Adopt(TArray<u8>& bytes, const void* block, size_t size, bool adopt) {
    bytes.SetCount(u32(size));
    if (size) std::memcpy(bytes.Ptr(), block, size);
    if (adopt && block) {
        KV_ASSERT(MemSize(block) >= size);
        MemFree(const_cast<void*>(block));
    }
}

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Positive when b lies counter-clockwise from a in x and y: (1, 0) and (0, 1) give 1. The queries
// use the sign to tell which way a triangle is wound.
float CrossZ(const Vec3& a, const Vec3& b) {
    return a.x * b.y - a.y * b.x;
}

// (x, y) lies inside the triangle, edges included.
bool Inside(const Vec3* v, float x, float y) {
    // Works for clockwise triangles, where an inner point is never to the left of an edge. For
    // (0,0), (0,1), (1,0) and the point (0.2, 0.2) the three products are -0.2, -0.6 and -0.2, so
    // it is inside. Counter-clockwise triangles must have been culled before.
    for (u32 i = 0; i < 3; ++i) {
        const Vec3& a = v[i];
        const Vec3& b = v[(i + 1) % 3];
        if ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) > 0) return false;
    }
    return true;
}

// The size that goes with a shape is the radius gained per unit of z for a cone, the radius for a
// cylinder, and unused for a ray.
enum Shape { kRay, kCone, kCylinder };

// Each bit names one side of the shape on which the point lies outside. When all three corners of
// a triangle share a bit, the whole triangle is beyond that side and can be skipped; no shared bit
// proves nothing and leaves the decision to the exact tests.
u8 Outcode(const Vec3& p, Shape shape, float size, float far) {
    u8 code = 0;
    if (shape == kRay) {
        // Exactly 0 counts as the positive side. Of two triangles that meet in an edge along x =
        // 0, the one with x at or above 0 shares bit 2 and is skipped, while the other is still
        // tested.
        code = (p.x < 0 ? 1 : 2) | (p.y < 0 ? 4 : 8);
        if (p.z < 0) code |= 16;
    } else if (shape == kCone) {
        if (p.z > 0) {
            // The half-width of the cone at this depth: slope 0.5 at z = 4 gives 2. The four tests
            // bound the circle by a square, so they can reject a point but not confirm it.
            const float g = size * p.z;
            if (p.x < -g) code |= 1;
            if (p.x > g) code |= 2;
            if (p.y < -g) code |= 4;
            if (p.y > g) code |= 8;
        } else {
            // At or behind the origin the cone has no width, so the sides fall back to the signs
            // of x and y, as for a ray.
            code = 16 | (p.x < 0 ? 1 : 2) | (p.y < 0 ? 4 : 8);
        }
    } else {
        if (p.x < -size) code |= 1;
        if (p.x >= size) code |= 2;
        if (p.y < -size) code |= 4;
        if (p.y >= size) code |= 8;
        if (p.z < 0) code |= 16;
    }
    if (p.z > far) code |= 32;
    return code;
}

// Solves the triangle's plane for the z where x and y are 0. For a flat triangle at z = 5 the
// normal is (0, 0, k), and 5k / k gives 5. best is lowered only by a strictly nearer hit.
void RayTriangle(const Vec3* v, float* best) {
    if (!Inside(v, 0, 0)) return;
    Vec3 n;
    Vec3Cross(n, Sub(v[2], v[1]), Sub(v[0], v[1]));
    float z;
    if (n.z == 0) {
        // Edge-on to the ray the division is impossible, so the nearest corner stands in. Such a
        // triangle can pass Inside while lying wholly to one side of the axis; the callers'
        // outcode test has to remove that case first.
        z = std::fmin(v[0].z, std::fmin(v[1].z, v[2].z));
    } else {
        z = Vec3Dot(n, v[0]) / n.z;  // the normal's length cancels
    }
    if (z < *best) *best = z;
}

// Compares squares, which spares a root for every corner.
bool WithinShape(const Vec3& p, Shape shape, float size) {
    const float r2 = p.x * p.x + p.y * p.y;
    if (shape == kCone) return r2 <= (size * p.z) * (size * p.z);
    return r2 <= size * size;
}

// Finds the smallest z at which the triangle touches the solid shape, trying the cheapest answer
// first: all corners within, then the plane's nearest contact, then the three edges.
void ShapeTriangle(const Vec3* v, Shape shape, float size, float* best) {
    const float minZ = std::fmin(v[0].z, std::fmin(v[1].z, v[2].z));
    // No point of the triangle is nearer than its nearest corner, so one that cannot improve best
    // ends here. The negated form also turns away a minimum that is not a number.
    if (!(minZ < *best)) return;
    if (WithinShape(v[0], shape, size) && WithinShape(v[1], shape, size) &&
        WithinShape(v[2], shape, size)) {
        *best = minZ;
        // With all corners within, the nearest corner is already the answer.
        return;
    }
    Plane plane;
    MathPlaneFromPoints(plane, v[0], v[1], v[2]);
    const float a = plane.nx, b = plane.ny, c = plane.nz, d = plane.d;
    // A plane parallel to the axis (c = 0) has no single nearest contact to solve for, so only the
    // edges are tried.
    if (c != 0) {
        Vec3 p;
        if (a == 0 && b == 0) {
            // The plane is square to the axis, so every contact has the same z and the axis point
            // can represent them all.
            p = {0, 0, -d / c};
        } else {
            const float f = std::sqrt(a * a + b * b);
            const float z0 = -d / c;
            if (shape == kCone) {
                // Meets the plane with the cone's surface on the side towards which the plane
                // comes nearer. With a = 1, b = 0, c = -1, d = 10 and slope 0.5, z0 is 10 and e is
                // 5 / 1.5 = 3.33, giving x = -3.33 and z = 6.67; the cone's radius there is again
                // 3.33.
                const float e = z0 * size / (1 - size * f / c);
                p = {-e * a / f, -e * b / f, e * f / c + z0};
            } else {
                // With c below 0 this is the rim point where the plane is nearest. For a = 1, b =
                // 0, c = -1, d = 10 and radius 2 the plane is z = x + 10, so x = -2 and z = 8.
                p.x = -size * a / f;
                p.y = -size * b / f;
                p.z = -(a * p.x + b * p.y + d) / c;
            }
        }
        // The plane's own nearest contact is a lower bound for the triangle, so the edges need no
        // look when even that does not beat best.
        if (p.z >= *best) return;
        if (Inside(v, p.x, p.y)) {
            *best = p.z;
            return;
        }
    }
    // The nearest contact now has to lie on an edge. Each edge is written as A + t D, and its
    // meeting with the surface becomes alpha t^2 + beta t + gamma = 0, with t from 0 to 1 on the
    // edge.
    const float s2 = shape == kCone ? size * size : 0;
    for (u32 e = 0; e < 3; ++e) {
        const Vec3& A = v[e];
        const Vec3 D = Sub(v[(e + 1) % 3], A);
        float alpha, beta, gamma;
        if (shape == kCone) {
            alpha = D.x * D.x + D.y * D.y - s2 * D.z * D.z;
            beta = 2 * (A.x * D.x + A.y * D.y - s2 * A.z * D.z);
            gamma = A.x * A.x + A.y * A.y - s2 * A.z * A.z;
        } else {
            alpha = D.x * D.x + D.y * D.y;
            // The edge runs parallel to the cylinder's axis, so its distance from the axis is
            // constant: either all of it is within and its lower end counts, or none of it is.
            if (alpha == 0) {
                if (A.x * A.x + A.y * A.y <= size * size) {
                    const float z = A.z + std::fmin(D.z, 0.0f);
                    if (z < *best) *best = z;
                }
                continue;
            }
            beta = 2 * (A.x * D.x + A.y * D.y);
            gamma = A.x * A.x + A.y * A.y - size * size;
        }
        // For radius 1, A = (-2, 0, 5) and D = (4, 0, 4), alpha is 16, beta -16 and gamma 3. The
        // discriminant is 64, so the edge is within the cylinder from t = 0.25 to 0.75, and the
        // nearest z is 5 + 0.25 * 4 = 6.
        const float disc = beta * beta - 4 * alpha * gamma;
        if (disc < 0) continue;
        const float root = std::sqrt(disc);
        float t1, t2;
        // The quadratic term vanishes for an edge parallel to a line on the cone, leaving t =
        // -gamma / beta. The branch picks the root's sign so that the denominator is -2 beta and
        // does not cancel to 0. If beta is 0 as well, the result is not finite and fails the range
        // test below.
        if (alpha == 0) {
            t1 = t2 = beta > 0 ? 2 * gamma / (-beta - root) : 2 * gamma / (-beta + root);
        } else {
            t1 = (-beta - root) / (2 * alpha);
            t2 = (-beta + root) / (2 * alpha);
            if (t1 > t2) std::swap(t1, t2);
        }
        const bool in1 = t1 >= 0 && t1 <= 1, in2 = t2 >= 0 && t2 <= 1;
        // For the cylinder, an edge wholly within also ends here without a result. Nothing is
        // lost: the third corner is outside, so the other two edges cross the surface and report
        // the inner corners.
        if (!in1 && !in2) continue;
        float z;
        if (in1 && in2) {
            // Both crossings are on the edge, so the nearer one depends on whether z rises or
            // falls along it.
            z = A.z + (D.z > 0 ? t1 : t2) * D.z;
        } else if (D.z >= 0) {
            // With one crossing, one end of the edge takes the place of the other. In a cylinder
            // of radius 1, A = (0, 0, 5) and D = (2, 0, 4) give t = -0.5 and 0.5; only t2 is on
            // the edge, so the start at z = 5 is nearest.
            z = in2 ? A.z : A.z + t1 * D.z;
        } else {
            z = in1 ? A.z + D.z : A.z + t2 * D.z;
        }
        if (z < *best) *best = z;
    }
}

// Transforms the vertices in use into ray space: x and y across the ray, z
// along it. One matrix per active part (or the same for all).
void ToRaySpace(CIGrGeoset* g, const GrMatrix* matrices, bool onePerPart, const Vec3& origin,
                const Vec3& direction) {
    // The up vector must not be parallel to the direction. If x is at least as large as y the y
    // axis is taken, otherwise the x axis, which holds for every non-zero direction, (0, 0, 1)
    // included.
    const Vec3 up = std::fabs(direction.x) >= std::fabs(direction.y) ? Vec3{0, 1, 0}
                                                                      : Vec3{1, 0, 0};
    GrMatrix basis;
    GrMatrixLookAt(&basis, origin, direction, up);
    Scratch& q = Q();
    q.positions.SetCount(g->m_vertexCount);
    const u8* bytes = g->m_data->bytes.Ptr();
    // The vertices are taken as consecutive runs, one per part in part order, so a vertex gets the
    // right matrix only if the block is sorted by part.
    u32 start = 0;
    for (u32 p = 0; p < g->m_activeParts && start < g->m_vertexCount; ++p) {
        GrMatrix m;
        GrMatrixMultiply(&m, &basis, &matrices[onePerPart ? p : 0]);
        u32 end = start + g->m_partVertexCounts[p];
        // After SetIndices has shortened the vertex count, the last active part may reach past it;
        // positions has no room for those vertices.
        if (end > g->m_vertexCount) end = g->m_vertexCount;
        for (u32 i = start; i < end; ++i) {
            Vec3 v;
            // The position comes first in every vertex, so its offset is 0.
            std::memcpy(&v, bytes + size_t(i) * g->m_stride, 12);
            q.positions[i] = GrMatrixTransformPoint(&m, v);
        }
        start = end;
    }
}

// Builds a binary tree of boxes in the geoset's own space, so it stays usable whatever matrix a
// query brings. It depends only on the positions and the index list.
void BuildBoxes(CIGrGeoset* g) {
    const u32 triangles = g->m_indices.Count() / 3;
    const u8* bytes = g->m_data->bytes.Ptr();
    const u16* idx = g->m_indices.Ptr();
    struct Item {
        float lo[3], hi[3], centre[3];
    };
    std::vector<Item> items(triangles);
    for (u32 t = 0; t < triangles; ++t) {
        Item& item = items[t];
        for (u32 k = 0; k < 3; ++k) {
            float p[3];
            std::memcpy(p, bytes + size_t(idx[3 * t + k]) * g->m_stride, 12);
            for (u32 x = 0; x < 3; ++x) {
                if (k == 0 || p[x] < item.lo[x]) item.lo[x] = p[x];
                if (k == 0 || p[x] > item.hi[x]) item.hi[x] = p[x];
            }
        }
        for (u32 x = 0; x < 3; ++x) item.centre[x] = (item.lo[x] + item.hi[x]) / 2;
    }
    g->m_boxTriangles.SetCount(triangles);
    u32* order = g->m_boxTriangles.Ptr();
    // The tree never moves the indices themselves. It sorts this list of triangle numbers, and
    // each leaf names a run of it.
    for (u32 t = 0; t < triangles; ++t) order[t] = t;
    g->m_boxes.SetCount(1);
    struct Range {
        u32 node, first, count;
    };
    // An explicit stack replaces recursion; each entry is a node that already has its slot in
    // m_boxes but is not filled in yet.
    std::vector<Range> stack = {{0, 0, triangles}};
    while (!stack.empty()) {
        const Range r = stack.back();
        stack.pop_back();
        CIGrGeoset::BoxNode node = {};
        float clo[3] = {}, chi[3] = {};
        for (u32 i = 0; i < r.count; ++i) {
            const Item& item = items[order[r.first + i]];
            for (u32 x = 0; x < 3; ++x) {
                if (i == 0 || item.lo[x] < node.lo[x]) node.lo[x] = item.lo[x];
                if (i == 0 || item.hi[x] > node.hi[x]) node.hi[x] = item.hi[x];
                if (i == 0 || item.centre[x] < clo[x]) clo[x] = item.centre[x];
                if (i == 0 || item.centre[x] > chi[x]) chi[x] = item.centre[x];
            }
        }
        // A margin so that rounding never loses a triangle the exact test accepts.
        for (u32 x = 0; x < 3; ++x) {
            // For an extent from 0 to 10 the margin is 0.01 + 0.0001 + 0.000001. The last term
            // keeps a flat box at 0 from having no thickness.
            const float pad = (node.hi[x] - node.lo[x]) * 1e-3f +
                              (std::fabs(node.lo[x]) + std::fabs(node.hi[x])) * 1e-5f + 1e-6f;
            node.lo[x] -= pad;
            node.hi[x] += pad;
        }
        // Small groups are tested directly. In a leaf, a and b are the first entry and the count
        // in m_boxTriangles; in an inner node they are the two children.
        if (r.count <= 4) {
            node.a = r.first;
            node.b = r.count;
            node.leaf = 1;
            g->m_boxes[r.node] = node;
            continue;
        }
        // Splits along the axis on which the centres spread furthest. Centres are used, not box
        // edges, so one large triangle does not decide the axis.
        u32 axis = 0;
        for (u32 x = 1; x < 3; ++x)
            if (chi[x] - clo[x] > chi[axis] - clo[axis]) axis = x;
        // Halving by count keeps the tree balanced even when all centres coincide. Ten triangles
        // split into 5 and 5, then each into 2 and 3, which makes 7 nodes.
        const u32 half = r.count / 2;
        std::nth_element(order + r.first, order + r.first + half, order + r.first + r.count,
                         [&](u32 p, u32 q) { return items[p].centre[axis] < items[q].centre[axis]; });
        node.a = g->m_boxes.Count();
        node.b = node.a + 1;
        // The array may move when it grows, so the node is built in a local and stored by index
        // afterwards.
        g->m_boxes.SetCount(node.a + 2);
        g->m_boxes[r.node] = node;
        stack.push_back({node.b, r.first + half, r.count - half});
        stack.push_back({node.a, r.first, half});
    }
    g->m_boxesValid = 1;
}

// The line o + t d for t up to far meets the box (t below 0 included: the
// exact test may report a plane crossing behind the origin).
bool LineMeetsBox(const float* lo, const float* hi, const Vec3& o, const Vec3& inv,
                  const Vec3& d, float far) {
    // Narrows the range of t slab by slab. With a slab from 2 to 4, an origin at 0 and a direction
    // of 1 the range is 2 to 4; a far of 3 cuts it to 2 to 3, a far of 1 leaves it empty.
    float tmin = -kInfinity, tmax = far;
    const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z}, is[3] = {inv.x, inv.y, inv.z};
    for (u32 x = 0; x < 3; ++x) {
        // Parallel to this slab, the line is either between its planes for every t or for none.
        // The inverse may be infinite here and must not be used.
        if (std::fabs(ds[x]) < 1e-20f) {
            if (os[x] < lo[x] || os[x] > hi[x]) return false;
            continue;
        }
        float t1 = (lo[x] - os[x]) * is[x], t2 = (hi[x] - os[x]) * is[x];
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > tmin) tmin = t1;
        if (t2 < tmax) tmax = t2;
        if (tmin > tmax) return false;
    }
    return true;
}

// The thin-ray query through the box hierarchy: every triangle the line
// reaches is taken into ray space by the same matrix as in the full scan and
// tested by the same rules, so the answer is the full scan's.
u32 RayQueryByBoxes(CIGrGeoset* g, const GrMatrix& part, const Vec3& origin,
                    const Vec3& direction, float* distance) {
    // The ray is taken into the geoset's space for the boxes, while the triangles still go into
    // ray space for the exact test.
    GrMatrix inverse = part;
    GrMatrixInvert(&inverse);
    const Vec3 o = GrMatrixTransformPoint(&inverse, origin);
    // The direction is deliberately left unnormalised after the transform, so that t means the
    // same in both spaces. The caller's direction has to have length 1 for t to be comparable with
    // best, which is a z in ray space.
    const Vec3 d = GrMatrixTransformVector(&inverse, direction);
    const Vec3 inv = {1 / d.x, 1 / d.y, 1 / d.z};
    const Vec3 up = std::fabs(direction.x) >= std::fabs(direction.y) ? Vec3{0, 1, 0}
                                                                      : Vec3{1, 0, 0};
    GrMatrix basis, m;
    GrMatrixLookAt(&basis, origin, direction, up);
    GrMatrixMultiply(&m, &basis, &part);
    if (!g->m_boxesValid) BuildBoxes(g);
    const float far = *distance;
    float best = far;
    const u8* bytes = g->m_data->bytes.Ptr();
    const u16* idx = g->m_indices.Ptr();
    // The tree halves its triangles at each level and a descent leaves one waiting sibling per
    // level, so 64 entries are enough for any u32 count.
    u32 stack[64];
    u32 depth = 0;
    stack[depth++] = 0;
    while (depth) {
        const CIGrGeoset::BoxNode& node = g->m_boxes[stack[--depth]];
        // Testing against best rather than far lets each hit prune the boxes behind it.
        if (!LineMeetsBox(node.lo, node.hi, o, inv, d, best)) continue;
        if (!node.leaf) {
            KV_ASSERT(depth + 2 <= 64);
            stack[depth++] = node.b;
            stack[depth++] = node.a;
            continue;
        }
        for (u32 i = 0; i < node.b; ++i) {
            const u32 t = g->m_boxTriangles[node.a + i];
            Vec3 v[3];
            u8 codes[3];
            for (u32 k = 0; k < 3; ++k) {
                Vec3 p;
                std::memcpy(&p, bytes + size_t(idx[3 * t + k]) * g->m_stride, 12);
                v[k] = GrMatrixTransformPoint(&m, p);
                // Uses the original far, not best, so that the codes match those of the full scan.
                codes[k] = Outcode(v[k], kRay, 0, far);
            }
            if (codes[0] & codes[1] & codes[2]) continue;
            // Only strictly positive is culled; an edge-on triangle gives 0 and goes on to
            // RayTriangle.
            if (CrossZ(Sub(v[2], v[1]), Sub(v[0], v[1])) > 0) continue;
            RayTriangle(v, &best);
        }
    }
    // On a miss the caller's distance stays as it was.
    if (best == far) return 0;
    *distance = best;
    return 1;
}

// The hierarchy serves thin rays with one matrix for the whole geoset; an
// inverse must exist to take the ray into the geoset's space.
bool UseBoxes(CIGrGeoset* g, const GrMatrix* matrices, bool onePerPart) {
    // With several active parts each has its own matrix, and no single inverse would fit them all.
    if (onePerPart && g->m_activeParts != 1) return false;
    const float* a = matrices[0].m;
    const float det = a[0] * (a[5] * a[10] - a[6] * a[9]) - a[1] * (a[4] * a[10] - a[6] * a[8]) +
                      a[2] * (a[4] * a[9] - a[5] * a[8]);
    // Mirroring matrices (negative determinant) and nearly flat ones take the full scan. A uniform
    // scale of 0.002 gives 8e-9 and is refused; 0.01 gives 1e-6 and is accepted.
    return det > 1e-8f;
}

// Runs one query; with collect every touched triangle is appended instead.
u32 Query(CIGrGeoset* g, const GrMatrix* matrices, bool onePerPart, const float* originIn,
          const float* directionIn, Shape shape, float size, float* distance,
          TArray<float>* collect) {
    // On entry *distance is the furthest z accepted, and on a hit it becomes the nearest z found;
    // a contact exactly at the limit is no hit. The return value is 1 for a hit, and 0 in collect
    // mode, which leaves *distance alone.
    if (g->m_indices.Count() < 3 || !g->m_vertexCount) return 0;
    const Vec3 origin = {originIn[0], originIn[1], originIn[2]};
    const Vec3 direction = {directionIn[0], directionIn[1], directionIn[2]};
    if (shape == kRay && !collect && UseBoxes(g, matrices, onePerPart))
        return RayQueryByBoxes(g, matrices[0], origin, direction, distance);
    ToRaySpace(g, matrices, onePerPart, origin, direction);
    Scratch& q = Q();
    const float far = collect ? kInfinity : *distance;
    q.codes.SetCount(g->m_vertexCount);
    // Gathers the bits common to all vertices. If one remains, the whole geoset is beyond one side
    // of the shape and no triangle needs a look.
    u8 all = 0xFF;
    for (u32 i = 0; i < g->m_vertexCount; ++i) {
        q.codes[i] = Outcode(q.positions[i], shape, size, far);
        all &= q.codes[i];
    }
    if (all) return 0;
    float best = collect ? kInfinity : *distance;
    const float start = best;
    const u16* idx = g->m_indices.Ptr();
    const u32 triangles = g->m_indices.Count() / 3;
    for (u32 t = 0; t < triangles; ++t) {
        const u16 i0 = idx[3 * t], i1 = idx[3 * t + 1], i2 = idx[3 * t + 2];
        if (q.codes[i0] & q.codes[i1] & q.codes[i2]) continue;
        const Vec3 v[3] = {q.positions[i0], q.positions[i1], q.positions[i2]};
        if (CrossZ(Sub(v[2], v[1]), Sub(v[0], v[1])) > 0) continue;  // faces away
        // Collecting starts each triangle afresh, so a nearer one does not hide those behind it.
        // Otherwise best carries over and the scan keeps only the nearest.
        float triBest = collect ? kInfinity : best;
        if (shape == kRay)
            RayTriangle(v, &triBest);
        else
            ShapeTriangle(v, shape, size, &triBest);
        if (collect) {
            if (triBest != kInfinity) {
                const u8* bytes = g->m_data->bytes.Ptr();
                // Appends nine floats per triangle, in index order and in the geoset's own space,
                // not in ray space.
                for (u16 i : {i0, i1, i2}) {
                    float position[3];
                    std::memcpy(position, bytes + size_t(i) * g->m_stride, 12);
                    for (float x : position) collect->Add(x);
                }
            }
        } else {
            best = triBest;
        }
    }
    if (collect) return 0;
    *distance = best;
    return best != start;
}

}  // namespace IGrGeoset

using namespace IGrGeoset;

CIGrGeoset::CIGrGeoset(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount,
                       const u16* indices, u32 partCount, const u32* partMatrixCounts,
                       u32 matrixIndexCount, const u32* matrixIndices, u32 ownership)
    : CIGrGeometry(partCount, partMatrixCounts, matrixIndexCount, matrixIndices,
                   GR_ID_GEOSET_DATA_A) {
    m_data = new CIGrGeosetData(format, vertexCount);
    m_data->AddRef();
    KV_ASSERT(format & GR_FVF_POSITION);
    // Without a matrix index a vertex cannot say which part it belongs to, so only a single part
    // is possible.
    KV_ASSERT(m_partCount == 1 || (format & GR_FVF_MATRIX_INDEX));
    m_stride = GrFvfGetSize(format);
    m_vertexCount = vertexCount;
    Adopt(m_data->bytes, vertices, size_t(vertexCount) * m_stride,
          ownership & GR_GEOSET_ADOPT_VERTICES);
    m_partVertexCounts.SetCountZeroed(m_partCount);
    if (vertexCount && (format & GR_FVF_MATRIX_INDEX)) {
        u32 clamped = 0;
        for (u32 i = 0; i < vertexCount; ++i) {
            // The matrix index follows the position's three floats, hence the offset of 12.
            u8* at = m_data->bytes.Ptr() + size_t(i) * m_stride + 12;
            u32 part;
            std::memcpy(&part, at, 4);
            if (part >= m_partCount) {
                // Model files are outside data: keep every later read in range.
                part = m_partCount - 1;
                std::memcpy(at, &part, 4);
                ++clamped;
            }
            // A clamped vertex is counted for the last part: with 3 parts, a vertex naming 7
            // becomes one of part 2. The counts thus always add up to the vertex count.
            ++m_partVertexCounts[part];
        }
        if (clamped)
            LogPrintA(2, "GrGeoset: %u vertices name a part at or above the part count %u\n",
                      clamped, m_partCount);
    } else {
        m_partVertexCounts[0] = vertexCount;
    }
    m_activeParts = m_partCount;
    StoreIndices(indexCount, indices, ownership);
}

// Shares the source's vertex block and copies the rest, so the new geoset has its own index list
// and box tree and may outlive the source.
CIGrGeoset::CIGrGeoset(CIGrGeoset* source, u32 indexCount, const u16* indices, u32 ownership)
    : CIGrGeometry(source->m_partCount, source->MatricesPerPart(), source->m_slots.Count(),
                   source->Slots(), GR_ID_GEOSET_DATA_A) {
    m_data = source->m_data;
    m_data->AddRef();
    m_vertexCount = source->m_vertexCount;
    m_stride = source->m_stride;
    m_partVertexCounts = source->m_partVertexCounts;
    m_activeParts = source->m_activeParts;
    StoreIndices(indexCount, indices, ownership);
}

CIGrGeoset::~CIGrGeoset() {
    KV_ASSERT(m_data->RefCount() != 0);
    m_data->Release();
}

// Needs m_vertexCount in place, since it filters against it. The indices are copied even when
// adopted, and the caller's block is then freed.
void CIGrGeoset::StoreIndices(u32 indexCount, const u16* indices, u32 ownership) {
    m_boxesValid = 0;
    m_indices.SetCount(indexCount);
    if (indexCount) std::memcpy(m_indices.Ptr(), indices, size_t(indexCount) * 2);
    if ((ownership & GR_GEOSET_ADOPT_INDICES) && indices) {
        KV_ASSERT(MemSize(indices) >= size_t(indexCount) * 2);
        MemFree(const_cast<u16*>(indices));
    }
    // Triangles come from model files: drop those that name a vertex not in use.
    u32 kept = 0, dropped = 0;
    const u32 whole = indexCount / 3 * 3;
    u16* idx = m_indices.Ptr();
    for (u32 t = 0; t < whole; t += 3) {
        if (idx[t] >= m_vertexCount || idx[t + 1] >= m_vertexCount || idx[t + 2] >= m_vertexCount) {
            ++dropped;
            continue;
        }
        // Closes the gaps in place. With 4 vertices, the list 0 1 2, 1 2 9, 0 2 3 loses its second
        // triangle, and the third moves down to position 3.
        if (kept != t) std::memmove(idx + kept, idx + t, 6);
        kept += 3;
    }
    if (dropped) {
        LogPrintA(2, "GrGeoset: %u triangles name a vertex at or above the vertex count %u\n",
                  dropped, m_vertexCount);
        // A trailing partial triangle stays after the kept ones.
        for (u32 i = whole; i < indexCount; ++i) idx[kept + i - whole] = idx[i];
        // With 11 indices and one triangle dropped, 6 are kept and the 2 left over follow them,
        // making 8.
        m_indices.SetCount(kept + indexCount - whole);
    }
}

void CIGrGeoset::SetIndices(u32 indexCount, const u16* indices, u32 vertexCount, u32 ownership) {
    KV_ASSERT(vertexCount <= m_data->vertexCount);
    // Must precede StoreIndices, which checks the new indices against this count. The limit is the
    // block's count, so a shortened geoset can be widened again later.
    m_vertexCount = vertexCount;
    StoreIndices(indexCount, indices, ownership);
    // Counts the parts that the shortened vertex range still reaches. With parts of 4, 4 and 4
    // vertices and a count of 6, the sum passes 6 at the second part, so two stay active.
    u32 active = 0, sum = 0;
    while (active < m_partCount && sum <= vertexCount) sum += m_partVertexCounts[active++];
    m_activeParts = active ? active : 1;
    // Comes last, when indices, vertex count and active parts agree again.
    GrIdInvalidate(GR_ID_GEOSET_DATA_A, Id());
}

GrFvf CIGrGeoset::GetFormat() {
    return m_data->format;
}

u32 CIGrGeoset::OutputVertices(u32 vertexCount, void* vertices, GrFvf format, u32 indexCount,
                               u16* indices, const GrMatrix*, const GrMatrix*,
                               u32* outTransformed, u32) {
    // The matrices passed in are ignored and *outTransformed reports 0, so the vertices come out
    // in the geoset's own space. Because no palette is handed on, the requested format must keep
    // the matrix index if the geoset has one.
    KV_ASSERT(vertexCount <= m_vertexCount && indexCount <= m_indices.Count());
    ConvertFvf(vertices, 0, format, m_data->bytes.Ptr(), m_data->format, vertexCount, nullptr, 0);
    if (indexCount) std::memcpy(indices, m_indices.Ptr(), size_t(indexCount) * 2);
    if (outTransformed) *outTransformed = 0;
    return 1;
}

CIGrGeoset* GrGeosetFromHandle(HGrGeoset handle) {
    KV_ASSERT(handle != nullptr);
    CIGrIdObject* object =
        static_cast<CIGrIdObject*>(HandleGetObject(handle, FourCC("grgm")));
    // The id type is checked as well because the result is cast down without any further test.
    KV_ASSERT(object != nullptr && object->IdType() == GR_ID_GEOSET_DATA_A);
    return static_cast<CIGrGeoset*>(object);
}

namespace IGrGeoset {
HGrGeoset Wrap(CIGrGeoset* geoset) {
    KV_ASSERT(PropIsInteractive());
    return HandleCreate(geoset, "HGrGeoset", FourCC("grgm"));
}
}  // namespace IGrGeoset

HGrGeoset GrGeosetCreate(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount,
                         const u16* indices, u32 ownership) {
    return Wrap(new CIGrGeoset(vertexCount, format, vertices, indexCount, indices, 1, nullptr, 0,
                               nullptr, ownership));
}

HGrGeoset GrGeosetCreateEx(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount,
                           const u16* indices, u32 partCount, const u32* partMatrixCounts,
                           u32 matrixIndexCount, const u32* matrixIndices, u32 ownership) {
    return Wrap(new CIGrGeoset(vertexCount, format, vertices, indexCount, indices, partCount,
                               partMatrixCounts, matrixIndexCount, matrixIndices, ownership));
}

HGrGeoset GrGeosetCreateShared(HGrGeoset source, u32 indexCount, const u16* indices,
                               u32 ownership) {
    // The vertices come from the source, so only the index flag of ownership has a meaning here.
    return Wrap(new CIGrGeoset(GrGeosetFromHandle(source), indexCount, indices,
                               ownership & GR_GEOSET_ADOPT_INDICES));
}

void GrGeosetSetIndices(HGrGeoset geoset, u32 indexCount, const u16* indices, u32 vertexCount,
                        u32 ownership) {
    GrGeosetFromHandle(geoset)->SetIndices(indexCount, indices, vertexCount,
                                           ownership & GR_GEOSET_ADOPT_INDICES);
}

// The caller must set *distance to the furthest accepted value first. A slope of 0 or less asks
// for a thin ray, the one shape that can use the box tree.
u32 GrGeosetIntersect(HGrGeoset geoset, const float* origin, const float* direction, float slope,
                      float* distance) {
    return Query(GrGeosetFromHandle(geoset), GrTransGetMatrix(GR_TRANS_MODEL), false, origin,
                 direction, slope > 0 ? kCone : kRay, slope, distance, nullptr);
}

// Stays a cylinder even for radius 0, so it always takes the full scan.
u32 GrGeosetIntersectCylinder(HGrGeoset geoset, const float* origin, const float* direction,
                              float radius, float* distance) {
    return Query(GrGeosetFromHandle(geoset), GrTransGetMatrix(GR_TRANS_MODEL), false, origin,
                 direction, kCylinder, radius, distance, nullptr);
}

void GrGeosetCollectTriangles(HGrGeoset geoset, const float* origin, const float* direction,
                              float radius, TArray<float>* out) {
    float distance = kInfinity;
    Query(GrGeosetFromHandle(geoset), GrTransGetMatrix(GR_TRANS_MODEL), false, origin, direction,
          radius > 0 ? kCylinder : kRay, radius, &distance, out);
}

// partMatrices needs one entry per active part. With a single active part a thin ray can still use
// the box tree.
u32 GrGeosetIntersectParts(CIGrGeoset* geoset, const GrMatrix* partMatrices, const float* origin,
                           const float* direction, float slope, float* distance) {
    return Query(geoset, partMatrices, true, origin, direction, slope > 0 ? kCone : kRay, slope,
                 distance, nullptr);
}

CIGrGeoset* GrGeosetNew(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount,
                        const u16* indices, u32 ownership) {
    CIGrGeoset* geoset = new CIGrGeoset(vertexCount, format, vertices, indexCount, indices, 1,
                                        nullptr, 0, nullptr, ownership);
    // The caller receives this reference and has to release it; no handle is involved.
    geoset->AddRef();
    return geoset;
}

// Hands out direct pointers for the caller to fill. Indices written this way bypass the range
// check in StoreIndices and must stay below vertexCount, and everything should be written before
// the first ray query, because direct writes do not discard a box tree.
CIGrGeoset* GrGeosetNewEmpty(u32 vertexCount, u32 texCoordSetCount, u32 indexCount,
                             void** outVertices, GrFvf* outFormat, u16** outIndices) {
    GrFvf format;
    u32 size;
    GrFvfBuild(1, texCoordSetCount, 1, &format, &size);
    // Created with no vertices and then enlarged, so that no source block is needed. One matrix
    // means the format has no matrix index and all vertices belong to part 0.
    CIGrGeoset* geoset = GrGeosetNew(0, format, nullptr, 0, nullptr, 0);
    geoset->m_data->vertexCount = vertexCount;
    geoset->m_data->bytes.SetCountZeroed(vertexCount * size);
    geoset->m_vertexCount = vertexCount;
    geoset->m_partVertexCounts[0] = vertexCount;
    geoset->m_indices.SetCountZeroed(indexCount);
    *outVertices = geoset->m_data->bytes.Ptr();
    *outFormat = format;
    *outIndices = geoset->m_indices.Ptr();
    return geoset;
}

// Appends this geoset to shared vertex and index buffers and advances both bases, so repeated
// calls pack several geosets one after another. The return value is where its indices begin.
u32 GrGeosetAppendTo(CIGrGeoset* geoset, void* vertices, GrFvf format, u16* indices,
                     u32* vertexBase, u32* indexBase, const GrMatrix* matrix,
                     const GrMatrix* texTransform) {
    const u32 count = geoset->m_vertexCount;
    ConvertFvf(vertices, *vertexBase, format, geoset->m_data->bytes.Ptr(), geoset->m_data->format,
               count, matrix, matrix ? 1 : 0);
    if ((format & GR_FVF_TEXCOORD_MASK) && texTransform)
        GrFvfTransformTexCoords(vertices, *vertexBase, format, 0, count, texTransform);
    const u32 indexCount = geoset->m_indices.Count();
    // Indices are shifted to the vertices' new place: index 2 with a base of 100 becomes 102. The
    // highest result must fit in 16 bits, as the cast would wrap it.
    for (u32 i = 0; i < indexCount; ++i)
        indices[*indexBase + i] = u16(geoset->m_indices[i] + *vertexBase);
    const u32 old = *indexBase;
    *vertexBase += count;
    *indexBase += indexCount;
    return old;
}

namespace IGrGeoset {
void WriteTexCoords(CIGrGeoset* geoset, void* vertices, GrFvf format, u32 stride, float u, float v,
                    u32 setIndex) {
    // A set the geoset has itself is left as the conversion wrote it; only sets it lacks are
    // filled.
    if (setIndex < GrFvfTexCoordSetCount(geoset->m_data->format)) return;
    KV_ASSERT(setIndex < GrFvfTexCoordSetCount(format));
    // The low byte holds the elements before the texture coordinates, and each set takes 8 bytes.
    // With position and normal (24 bytes), set 1 starts at 32.
    const u32 offset = GrFvfGetSize(format & 0xFF) + 8 * setIndex;
    const float uv[2] = {u, v};
    u8* p = static_cast<u8*>(vertices) + offset;
    for (u32 i = 0; i < geoset->m_vertexCount; ++i, p += stride) std::memcpy(p, uv, 8);
}
}  // namespace IGrGeoset

void GrGeosetFillTexCoords(CIGrGeoset* geoset, void* vertices, GrFvf format, u32 stride,
                           const float* uv, u32 setIndex) {
    WriteTexCoords(geoset, vertices, format, stride, uv[0], uv[1], setIndex);
}

void GrGeosetClearTexCoords(CIGrGeoset* geoset, void* vertices, GrFvf format, u32 stride,
                            u32 setIndex) {
    WriteTexCoords(geoset, vertices, format, stride, 0, 0, setIndex);
}

// out needs room for one entry per active part. As in ToRaySpace, each part is a consecutive run
// of vertices, and here the run is taken whole even if the vertex count in use ends inside it.
u32 GrGeosetComputePartBounds(CIGrGeoset* geoset, GrBounds* out) {
    u32 start = 0;
    for (u32 p = 0; p < geoset->m_activeParts; ++p) {
        const u32 count = geoset->m_partVertexCounts[p];
        GrBoundsFromPoints(&out[p], count,
                           geoset->m_data->bytes.Ptr() + size_t(start) * geoset->m_stride,
                           geoset->m_stride);
        start += count;
    }
    return geoset->m_activeParts;
}

u32 GrGeosetGetPartCount(CIGrGeoset* geoset) {
    return geoset->m_activeParts;
}

u32 GrGeosetGetMatrixCount(CIGrGeoset* geoset) {
    return geoset->MatrixCount();
}

void GrGeosetGetPartMatrices(CIGrGeoset* geoset, const u32** outPartMatrixCounts,
                             const u32** outMatrixIndices) {
    *outPartMatrixCounts = geoset->MatricesPerPart();
    *outMatrixIndices = geoset->Slots();
}

// Geosets created from one another differ in the first id and share the second, so vertex data can
// be recognised as common.
void GrGeosetGetIds(CIGrGeoset* geoset, u32* outGeosetId, u32* outDataId) {
    *outGeosetId = geoset->Id();
    *outDataId = geoset->m_data->Id();
}

u32 GrGeosetGetDataId(CIGrGeoset* geoset) {
    return geoset->m_data->Id();
}

// The id must name a live geoset, since the lookup result is used at once. The pointer leads into
// the geoset's own array and holds only until its indices are replaced.
void GrGeosetGetIndexData(u32 geosetId, u32* outIndexCount, const u16** outIndices,
                          u32* outVertexCount) {
    CIGrGeoset* geoset = static_cast<CIGrGeoset*>(GrIdLookup(GR_ID_GEOSET_DATA_A, geosetId));
    *outIndexCount = geoset->m_indices.Count();
    *outIndices = geoset->m_indices.Ptr();
    *outVertexCount = geoset->m_vertexCount;
}

// Reports the whole block, which may hold more vertices than a particular geoset has in use.
void GrGeosetGetVertexData(u32 dataId, u32* outVertexCount, const void** outVertices,
                           u32* outFormat) {
    CIGrGeosetData* data = static_cast<CIGrGeosetData*>(GrIdLookup(GR_ID_GEOSET_DATA_B, dataId));
    *outVertexCount = data->vertexCount;
    *outVertices = data->bytes.Ptr();
    *outFormat = data->format;
}
