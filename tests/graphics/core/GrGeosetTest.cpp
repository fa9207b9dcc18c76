/*
 * Tests ray, cone and cylinder queries on triangle meshes, along with index filtering, parts,
 * shared vertex data and appending into a merged mesh. Query results are compared with independent
 * answers: a brute-force ray test, a full scan of the vertices, or dense sampling of the
 * triangles. Meshes stay in model space and the handle queries place them with the current matrix
 * of the model stack, which is global state, so the tests that change it also reset it. Geosets
 * made through a handle are freed by handle, while those obtained as objects are released
 * directly.
 */
#include "graphics/core/GrGeoset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "graphics/core/GrTrans.h"

namespace {

// Stands for "no hit" in the reference results.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Must stay three tightly packed floats, because arrays of it are handed over directly as
// position-only vertices of 12 bytes.
struct V3 {
    float x, y, z;
};
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

struct Mesh {
    std::vector<V3> vertices;
    std::vector<u16> indices;
};

// Triangles share no vertices, so triangle t uses indices 3t to 3t + 2. With 16-bit indices this
// limits a mesh to 21845 triangles. Corners lie within 0.3 of a centre in [-1, 1] on each axis, so
// no coordinate exceeds 1.3 in size.
Mesh RandomMesh(std::mt19937& rng, u32 triangles) {
    std::uniform_real_distribution<float> u(-1, 1), small(-0.3f, 0.3f);
    Mesh mesh;
    for (u32 t = 0; t < triangles; ++t) {
        const V3 c = {u(rng), u(rng), u(rng)};
        for (u32 k = 0; k < 3; ++k) {
            mesh.vertices.push_back({c.x + small(rng), c.y + small(rng), c.z + small(rng)});
            mesh.indices.push_back(u16(3 * t + k));
        }
    }
    return mesh;
}

// The caller owns the returned handle and must free it.
HGrGeoset Create(const Mesh& mesh) {
    return GrGeosetCreate(u32(mesh.vertices.size()), GR_FVF_POSITION, mesh.vertices.data(),
                          u32(mesh.indices.size()), mesh.indices.data(), 0);
}

// One-sided Moller-Trumbore: triangles whose normal (v2 - v1) x (v0 - v1) points
// along the ray face away.
float BruteForce(const std::vector<V3>& v, const std::vector<u16>& idx, V3 o, V3 d) {
    float best = kInf;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const V3 a = v[idx[t]], b = v[idx[t + 1]], c = v[idx[t + 2]];
        if (Dot(Cross(c - b, a - b), d) > 0) continue;
        const V3 e1 = b - a, e2 = c - a, p = Cross(d, e2);
        const float det = Dot(e1, p);
        // The ray runs almost parallel to the triangle's plane, and dividing by det would give
        // meaningless coordinates.
        if (std::fabs(det) < 1e-12f) continue;
        const V3 s = o - a;
        const float uu = Dot(s, p) / det;
        if (uu < 0 || uu > 1) continue;
        const V3 q = Cross(s, e1);
        const float vv = Dot(d, q) / det;
        if (vv < 0 || uu + vv > 1) continue;
        const float t0 = Dot(e2, q) / det;
        if (t0 >= 0 && t0 < best) best = t0;
    }
    return best;
}

void ResetModelStack() {
    // Overwrites the current matrix with identity. A matrix left behind would shift the geometry
    // in later tests, such as the appending test, which queries geosets without resetting the
    // stack itself.
    GrTransIdentity(GR_TRANS_MODEL);
}

}  // namespace

TEST(GrGeoset, ThinRaysFindTheNearestFrontFacingTriangle) {
    std::mt19937 rng(130);
    std::uniform_real_distribution<float> u(-1, 1);
    for (u32 round = 0; round < 6; ++round) {
        const Mesh mesh = RandomMesh(rng, 120);
        HGrGeoset geoset = Create(mesh);
        // The mesh is placed by a rotation and a move on stack 2.
        ResetModelStack();
        const float axis[3] = {0.6f, 0, 0.8f}, move[3] = {u(rng), u(rng), u(rng)};
        GrTransTranslate(GR_TRANS_MODEL, move);
        GrTransRotate(GR_TRANS_MODEL, axis, u(rng) * 3);
        // The reference works on vertices transformed with the same matrix that the query picks up
        // from the stack, so the stack must not change until all rays of this round are done.
        const GrMatrix* m = GrTransGetMatrix(GR_TRANS_MODEL);
        std::vector<V3> world;
        for (const V3& p : mesh.vertices) {
            const Vec3 w = GrMatrixTransformPoint(m, {p.x, p.y, p.z});
            world.push_back({w.x, w.y, w.z});
        }
        u32 hits = 0;
        for (u32 r = 0; r < 200; ++r) {
            V3 d = {u(rng), u(rng), u(rng)};
            const float len = std::sqrt(Dot(d, d));
            d = {d.x / len, d.y / len, d.z / len};
            // Aiming at a point near the mesh gives a useful share of hits. The start lies 8 units
            // back along the unit direction, which is outside the mesh.
            const V3 target = {move[0] + u(rng) * 0.8f, move[1] + u(rng) * 0.8f,
                               move[2] + u(rng) * 0.8f};
            const V3 o = {target.x - 8 * d.x, target.y - 8 * d.y, target.z - 8 * d.z};
            const float expected = BruteForce(world, mesh.indices, o, d);
            float distance = 100;
            const float origin[3] = {o.x, o.y, o.z}, direction[3] = {d.x, d.y, d.z};
            // The size of 0 makes the query a thin ray. The distance is written on a hit and keeps
            // its 100 on a miss, as checked below.
            const u32 hit = GrGeosetIntersect(geoset, origin, direction, 0, &distance);
            ASSERT_EQ(hit, expected != kInf ? 1u : 0u) << round << " " << r;
            if (hit) {
                ++hits;
                EXPECT_NEAR(distance, expected, 1e-3f);
            } else {
                EXPECT_EQ(distance, 100);
            }
        }
        // Agreement alone would also hold if each ray missed, so a minimum number of hits is
        // required per round.
        EXPECT_GT(hits, 20u);
        HandleFree(geoset);
    }
    ResetModelStack();
}

TEST(GrGeoset, TheBoxHierarchyAnswersExactlyAsTheFullScan) {
    // Two parts: queries with one matrix go through the hierarchy, those with
    // a matrix per part scan every vertex.
    std::mt19937 rng(132);
    std::uniform_real_distribution<float> u(-1, 1);
    const Mesh mesh = RandomMesh(rng, 300);
    // Sixteen bytes matching format 0x0003: the position, then the matrix index word that names
    // the part.
    struct Vertex {
        V3 p;
        u32 part;
    };
    std::vector<Vertex> vertices;
    // 300 triangles have 900 vertices, three in a row each, so the split at 450 falls between
    // triangles 149 and 150 and no triangle spans both parts.
    for (size_t i = 0; i < mesh.vertices.size(); ++i)
        vertices.push_back({mesh.vertices[i], i < 450 ? 0u : 1u});
    HGrGeoset geoset = GrGeosetCreateEx(u32(vertices.size()), 0x0003, vertices.data(),
                                        u32(mesh.indices.size()), mesh.indices.data(), 2, nullptr,
                                        0, nullptr, 0);
    CIGrGeoset* object = GrGeosetFromHandle(geoset);
    ResetModelStack();
    const float axis[3] = {0, 0.6f, 0.8f}, move[3] = {0.3f, -0.2f, 0.1f};
    GrTransTranslate(GR_TRANS_MODEL, move);
    GrTransRotate(GR_TRANS_MODEL, axis, 0.7f);
    GrTransScale(GR_TRANS_MODEL, 1.5f);
    // Both parts get the stack's current matrix, so the two queries describe the same placement
    // and differ only in how they search.
    const GrMatrix both[2] = {*GrTransGetMatrix(GR_TRANS_MODEL), *GrTransGetMatrix(GR_TRANS_MODEL)};
    u32 hits = 0;
    for (u32 r = 0; r < 300; ++r) {
        float d[3] = {u(rng), u(rng), u(rng)};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& x : d) x /= len;
        const float o[3] = {u(rng) * 0.5f - 6 * d[0], u(rng) * 0.5f - 6 * d[1],
                            u(rng) * 0.5f - 6 * d[2]};
        // Both searches start from the same distance, which leaves the search method as the only
        // difference.
        float byBoxes = 50, byScan = 50;
        const u32 a = GrGeosetIntersect(geoset, o, d, 0, &byBoxes);
        const u32 b = GrGeosetIntersectParts(object, both, o, d, 0, &byScan);
        ASSERT_EQ(a, b) << r;
        // Exact equality is intended: the hierarchy may only skip triangles that cannot win and
        // must not change the arithmetic for those it tests. A tolerance would hide such a change.
        EXPECT_EQ(byBoxes, byScan) << r;  // bit for bit
        hits += a;
    }
    EXPECT_GT(hits, 50u);
    HandleFree(geoset);
    ResetModelStack();
}

TEST(GrGeoset, ConesAndCylindersAgreeWithDenseSampling) {
    std::mt19937 rng(131);
    std::uniform_real_distribution<float> u(-1, 1);
    ResetModelStack();
    for (u32 round = 0; round < 40; ++round) {
        const Mesh mesh = RandomMesh(rng, 6);
        HGrGeoset geoset = Create(mesh);
        // Along +z from z = -10: ray space is (x - ox, y - oy, z + 10).
        const float ox = u(rng) * 0.5f, oy = u(rng) * 0.5f;
        const float origin[3] = {ox, oy, -10}, direction[3] = {0, 0, 1};
        for (u32 shape = 0; shape < 2; ++shape) {
            // For the cone this is the radius gained per unit of depth, between 0.02 and 0.08; for
            // the cylinder it is the radius itself, between 0.1 and 0.5.
            const float size = shape == 0 ? 0.02f + 0.03f * (u(rng) + 1) : 0.1f + 0.2f * (u(rng) + 1);
            float sampled = kInf;
            for (size_t t = 0; t < mesh.indices.size(); t += 3) {
                V3 v[3];
                for (u32 k = 0; k < 3; ++k) {
                    const V3 p = mesh.vertices[mesh.indices[t + k]];
                    v[k] = {p.x - ox, p.y - oy, p.z + 10};
                }
                // The ray runs along +z, so the sign of the normal's z alone decides the facing,
                // by the same rule as in BruteForce.
                if (Cross(v[2] - v[1], v[0] - v[1]).z > 0) continue;
                const u32 n = 80;
                // Barycentric grid with i + j <= 80, that is 81 * 82 / 2 = 3321 points per
                // triangle, including corners and edges.
                for (u32 i = 0; i <= n; ++i)
                    for (u32 j = 0; i + j <= n; ++j) {
                        const float a = float(i) / n, b = float(j) / n, c = 1 - a - b;
                        const V3 p = {a * v[0].x + b * v[1].x + c * v[2].x,
                                      a * v[0].y + b * v[1].y + c * v[2].y,
                                      a * v[0].z + b * v[1].z + c * v[2].z};
                        const float limit = shape == 0 ? size * p.z : size;
                        // Depth is measured along the axis, not as the length from the origin to
                        // the point, and the query's distance is compared on that basis.
                        if (p.x * p.x + p.y * p.y <= limit * limit && p.z < sampled) sampled = p.z;
                    }
            }
            float distance = kInf;
            const u32 hit = shape == 0
                                ? GrGeosetIntersect(geoset, origin, direction, size, &distance)
                                : GrGeosetIntersectCylinder(geoset, origin, direction, size,
                                                            &distance);
            // Without a sampled hit nothing is asserted, since a shape may touch a triangle
            // between two grid points and the query may rightly report it.
            if (sampled != kInf) {
                ASSERT_EQ(hit, 1u) << round << " shape " << shape;
                EXPECT_LE(distance, sampled + 1e-4f) << round << " shape " << shape;
                EXPECT_GE(distance, sampled - 0.1f) << round << " shape " << shape;
            }
        }
        HandleFree(geoset);
    }
}

TEST(GrGeoset, PartsIndicesAndTheBackEndsView) {
    // Three parts of 10 vertices, named by the index word after each position.
    struct Vertex {
        float x, y, z;
        u32 part;
    };
    std::vector<Vertex> vertices;
    for (u32 i = 0; i < 30; ++i) vertices.push_back({float(i), 0, 0, i / 10});
    vertices[29].part = 7;  // past the part count: clamped to the last part
    const u16 indices[] = {0, 1, 2, 3, 4, 40, 5, 6, 7, 8};  // one bad triangle, one partial
    const u32 counts[3] = {1, 2, 1}, matrices[4] = {0, 3, 1, 2};
    HGrGeoset geoset = GrGeosetCreateEx(30, 0x0003, vertices.data(), 10, indices, 3, counts, 4,
                                        matrices, 0);
    CIGrGeoset* object = GrGeosetFromHandle(geoset);
    // The triangle 3, 4, 40 is dropped as a whole because 40 is past the 30 vertices. The lone
    // trailing index 8 is kept, leaving 0, 1, 2, 5, 6, 7, 8, which is why entry 3 is 5 below.
    EXPECT_EQ(GrGeosetGetIndexCount(object), 7u);
    EXPECT_EQ(GrGeosetGetPartCount(object), 3u);
    EXPECT_EQ(GrGeosetGetMatrixCount(object), 4u);
    GrBounds bounds[3];
    EXPECT_EQ(GrGeosetComputePartBounds(object, bounds), 3u);
    // Vertices 20 to 29 average their ends to (20 + 29) / 2 = 24.5. If vertex 29 were not counted
    // in the last part, the centre would be 24.
    EXPECT_EQ(bounds[2].x, 24.5f);

    u32 geosetId, dataId, count, vertexCount, format;
    const u16* outIndices;
    const void* outVertices;
    // Indices and vertex data have separate ids, so the vertex data can outlive the geoset that
    // created it.
    GrGeosetGetIds(object, &geosetId, &dataId);
    GrGeosetGetIndexData(geosetId, &count, &outIndices, &vertexCount);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(outIndices[3], 5);
    GrGeosetGetVertexData(dataId, &vertexCount, &outVertices, &format);
    EXPECT_EQ(vertexCount, 30u);
    EXPECT_EQ(format, 0x0003u);

    // The expected counts follow the part word of the vertex at the given position: vertex 15 is
    // in part 1, giving 2; vertex 20 is in part 2, giving 3; vertex 9 is in part 0, giving 1.
    for (const auto& c : {std::pair<u32, u32>{15, 2}, {20, 3}, {9, 1}}) {
        GrGeosetSetIndices(geoset, 3, indices, c.first, 0);
        EXPECT_EQ(GrGeosetGetPartCount(object), c.second) << c.first;
    }
    // The list holds the triangles 3, 4, 40 and 5, 6, 7. With only vertices 0 to 3 in use both
    // contain an index out of range, so nothing remains.
    GrGeosetSetIndices(geoset, 6, indices + 3, 4, 0);  // vertex 4 is no longer in use
    EXPECT_EQ(GrGeosetGetIndexCount(object), 0u);

    // A shared geoset keeps the vertex data alive.
    HGrGeoset shared = GrGeosetCreateShared(geoset, 3, indices, 0);
    HandleFree(geoset);
    GrGeosetGetVertexData(dataId, &vertexCount, &outVertices, &format);
    EXPECT_EQ(vertexCount, 30u);
    HandleFree(shared);
    // Freeing the second handle gives up the last use of the vertex data, and its id stops being
    // live.
    EXPECT_EQ(GrIdIsLive(GR_ID_GEOSET_DATA_B, dataId), 0u);
    EXPECT_EXIT(GrGeosetGetVertexData(dataId, &vertexCount, &outVertices, &format),
                testing::ExitedWithCode(1), "GrId.cpp");
}

TEST(GrGeoset, MatrixListsShorterThanThePartsClaimAreCompletedWithSlotZero) {
    struct Vertex {
        float x, y, z;
        u32 part;
    };
    const Vertex vertices[2] = {{0, 0, 0, 0}, {1, 0, 0, 1}};
    const u32 counts[2] = {2, 3};        // five entries claimed
    const u32 matrices[3] = {4, 1, 2};   // three given
    const u16 indices[3] = {0, 1, 0};
    HGrGeoset geoset = GrGeosetCreateEx(2, 0x0003, vertices, 3, indices, 2, counts, 3, matrices, 0);
    CIGrGeoset* object = GrGeosetFromHandle(geoset);
    const u32* outCounts;
    const u32* outMatrices;
    // Part 0 takes the entries 4 and 1, part 1 takes 2 and two filled-in zeros. The completion
    // keeps a reader that trusts the counts from running past the three entries supplied.
    GrGeosetGetPartMatrices(object, &outCounts, &outMatrices);
    EXPECT_EQ(outMatrices[2], 2u);
    EXPECT_EQ(outMatrices[3], 0u);
    EXPECT_EQ(outMatrices[4], 0u);
    EXPECT_EQ(GrGeosetGetMatrixCount(object), 5u);
    HandleFree(geoset);
}

TEST(GrGeoset, AppendingAndTextureCoordinates) {
    const float quad[4][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1}};
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    CIGrGeoset* geoset = GrGeosetNew(4, 0x0101, quad, 6, indices, 0);
    void* vertices;
    GrFvf format;
    u16* out;
    // Room for 8 vertices, 2 texture sets and 12 indices, twice what the quad needs. Format 0x0305
    // makes a vertex 40 bytes or 10 floats: position at 0, normal at 3, set 0 at 6 and set 1 at 8.
    // The float offsets below rely on this.
    CIGrGeoset* merged = GrGeosetNewEmpty(8, 2, 12, &vertices, &format, &out);
    EXPECT_EQ(format, 0x0305u);
    GrMatrix move, tex;
    GrMatrixIdentity(&move);
    move.m[3] = 10;
    GrMatrixIdentity(&tex);
    tex.m[7] = 0.5f;
    u32 vertexBase = 0, indexBase = 0;
    // Each append writes at the two bases, advances them and returns the index position it started
    // from, hence 0 and then 6. The bases must be carried unchanged from one call to the next.
    EXPECT_EQ(GrGeosetAppendTo(geoset, vertices, format, out, &vertexBase, &indexBase, nullptr,
                               &tex),
              0u);
    EXPECT_EQ(GrGeosetAppendTo(geoset, vertices, format, out, &vertexBase, &indexBase, &move,
                               &tex),
              6u);
    EXPECT_EQ(vertexBase, 8u);
    // The quad's last index, 3, is shifted by the 4 vertices already present.
    EXPECT_EQ(out[11], 7);
    const float* v = static_cast<const float*>(vertices);
    EXPECT_EQ(v[10 * 5], 11);       // vertex 5 moved by 10
    EXPECT_EQ(v[10 * 3 + 7], 1.5f);  // its v shifted by the texture transform
    const float uv[2] = {0.25f, 0.75f};
    // The fill applies only to sets the source geoset lacks, so its own set 0 keeps the appended
    // coordinates and v[6] remains 0.
    GrGeosetFillTexCoords(geoset, vertices, format, 40, uv, 0);  // the geoset has set 0
    EXPECT_EQ(v[6], 0);
    GrGeosetFillTexCoords(geoset, vertices, format, 40, uv, 1);
    EXPECT_EQ(v[8], 0.25f);
    EXPECT_EQ(v[10 * 3 + 9], 0.75f);
    EXPECT_EQ(v[10 * 4 + 8], 0);  // only the geoset's own four vertices
    GrGeosetClearTexCoords(geoset, vertices, format, 40, 1);
    EXPECT_EQ(v[8], 0);
    // The merged format has only sets 0 and 1, so asking for set 2 is fatal.
    EXPECT_EXIT(GrGeosetClearTexCoords(geoset, vertices, format, 40, 2),
                testing::ExitedWithCode(1), "GrGeoset.cpp");

    // No indices: no hit, nothing collected.
    HGrGeoset empty = GrGeosetCreate(4, 0x0101, quad, 0, nullptr, 0);
    float distance = 5;
    const float origin[3] = {0.5f, 0.5f, -1}, direction[3] = {0, 0, 1};
    EXPECT_EQ(GrGeosetIntersect(empty, origin, direction, 0, &distance), 0u);
    TArray<float> triangles;
    GrGeosetCollectTriangles(empty, origin, direction, 0, &triangles);
    EXPECT_EQ(triangles.Count(), 0u);
    HandleFree(empty);
    // The quad faces +z (its normal (v2 - v1) x (v0 - v1)): a ray along -z hits
    // it, one along +z passes through its back.
    HGrGeoset both = GrGeosetCreate(4, 0x0101, quad, 6, indices, 0);
    distance = 5;
    EXPECT_EQ(GrGeosetIntersect(both, origin, direction, 0, &distance), 0u);
    // At (0.25, 0.25) the ray goes through the first triangle only, as x + y is below 1. The
    // collected 9 floats are its three corners, and the hit is 1 unit below the start.
    const float above[3] = {0.25f, 0.25f, 1}, down[3] = {0, 0, -1};
    GrGeosetCollectTriangles(both, above, down, 0, &triangles);
    EXPECT_EQ(triangles.Count(), 9u);
    distance = 5;
    EXPECT_EQ(GrGeosetIntersect(both, above, down, 0, &distance), 1u);
    EXPECT_FLOAT_EQ(distance, 1);
    HandleFree(both);
    // These two came as object pointers rather than handles, so they are given back with Release.
    merged->Release();
    geoset->Release();
}
