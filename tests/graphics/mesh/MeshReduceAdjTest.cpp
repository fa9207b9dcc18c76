#include "graphics/mesh/MeshReduceAdj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace {

struct Vertex {
    float x, y, z, u = 0, v = 0;
};

// A closed unit cube of 24 vertices, 4 per face with their own texture
// coordinates, and 12 triangles wound outwards.
void MakeCube(std::vector<Vertex>& vertices, std::vector<u16>& indices) {
    const int faces[6][4][3] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
    };
    for (int f = 0; f < 6; ++f) {
        const u16 base = static_cast<u16>(vertices.size());
        for (int c = 0; c < 4; ++c)
            vertices.push_back({float(faces[f][c][0]), float(faces[f][c][1]), float(faces[f][c][2]),
                                float(c & 1), float(c >> 1)});
        for (u16 i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<u16>(base + i));
    }
}

u32 Build(const std::vector<Vertex>& v, const std::vector<u16>& idx, float tol, MeshAdjacency& adj) {
    return MeshReduceAdjBuild(sizeof(Vertex), u32(v.size()), v.data(), u32(idx.size()), idx.data(),
                              tol, &adj);
}

}  // namespace

TEST(MeshReduceAdj, ClosedCubeWeldsItsCorners) {
    std::vector<Vertex> v;
    std::vector<u16> idx;
    MakeCube(v, idx);
    MeshAdjacency adj;
    EXPECT_EQ(Build(v, idx, 0.1f, adj), 0u);
    ASSERT_EQ(adj.exact.Count(), 36u);
    ASSERT_EQ(adj.welded.Count(), 36u);

    // 8 groups of 3, covering every vertex once, each at one position.
    std::set<u16> seen;
    u32 groups = 0;
    for (u32 i = 0; i < adj.groups.Count();) {
        const u16 count = adj.groups[i++];
        EXPECT_EQ(count, 3);
        for (u16 k = 0; k < count; ++k, ++i) {
            EXPECT_TRUE(seen.insert(adj.groups[i]).second);
            const Vertex& a = v[adj.groups[i]];
            const Vertex& first = v[adj.groups[i - k]];
            EXPECT_EQ(a.x + 2 * a.y + 4 * a.z, first.x + 2 * first.y + 4 * first.z);
        }
        ++groups;
    }
    EXPECT_EQ(groups, 8u);
    EXPECT_EQ(seen.size(), 24u);

    for (u32 t = 0; t < 12; ++t) {
        for (u32 s = 0; s < 3; ++s) {
            const s32 w = adj.welded[3 * t + s];
            ASSERT_GE(w, 0);
            EXPECT_NE(w, s32(t));
            // The diagonal is side 2 of a face's first triangle and side 0 of its second.
            if (s == (t % 2 == 0 ? 2u : 0u)) {
                EXPECT_EQ(adj.exact[3 * t + s], s32(t ^ 1));
                EXPECT_EQ(w, s32(t ^ 1));
            } else {
                EXPECT_EQ(adj.exact[3 * t + s], -1);
                EXPECT_NE(w / 2, s32(t / 2));  // a triangle of another face
            }
        }
    }
}

TEST(MeshReduceAdj, ToleranceAndOpenSides) {
    struct Case {
        float gap;
        bool welds;
    };
    for (const Case& c : {Case{0.05f, true}, Case{0.2f, false}}) {
        // Two triangles meeting along x = 1, the second with its own copies of the shared corners.
        const std::vector<Vertex> v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1 + c.gap, 0, 0}, {2, 0, 0}, {1 + c.gap, 1, 0}};
        const std::vector<u16> idx = {0, 1, 2, 3, 4, 5};
        MeshAdjacency adj;
        Build(v, idx, 0.1f, adj);
        EXPECT_EQ(adj.groups.Count(), c.welds ? 6u : 0u) << c.gap;
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(adj.exact[i], -1);
        EXPECT_EQ(adj.welded[1], c.welds ? 1 : -1) << c.gap;  // side (1, 2)
        EXPECT_EQ(adj.welded[5], c.welds ? 0 : -1) << c.gap;  // side (5, 3)
    }

    // An open quad: four outer sides without neighbours, the diagonal shared.
    const std::vector<Vertex> quad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<u16> idx = {0, 1, 2, 0, 2, 3};
    MeshAdjacency adj;
    EXPECT_EQ(Build(quad, idx, 0.1f, adj), 0u);
    const s32 expected[6] = {-1, -1, 1, 0, -1, -1};
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(adj.exact[i], expected[i]) << i;
        EXPECT_EQ(adj.welded[i], expected[i]) << i;
    }
}

TEST(MeshReduceAdj, RepeatedDirectedSideKeepsTheFirstTriangle) {
    const std::vector<Vertex> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 2, 0}};
    // Triangles 0 and 1 both hold side 0->1; triangle 2 holds 1->0.
    const std::vector<u16> idx = {0, 1, 2, 0, 1, 4, 1, 0, 3};
    MeshAdjacency adj;
    EXPECT_EQ(Build(v, idx, 0.1f, adj), 1u);
    EXPECT_EQ(adj.welded[6], 0);
    EXPECT_EQ(adj.exact[6], 0);
    EXPECT_EQ(adj.welded[0], 2);
    EXPECT_EQ(adj.welded[3], 2);
}

TEST(MeshReduceAdj, UnreadableMeshesGetNoNeighbours) {
    const std::vector<Vertex> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}};
    MeshAdjacency adj;
    // An index past the vertices.
    EXPECT_EQ(Build(v, {0, 1, 2, 2, 1, 9}, 0.1f, adj), 0u);
    ASSERT_EQ(adj.exact.Count(), 6u);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(adj.welded[i] + adj.exact[i], -2);
    EXPECT_EQ(adj.groups.Count(), 0u);
    // An index count that is not a multiple of 3, and a short stride.
    EXPECT_EQ(Build(v, {0, 1, 2, 2}, 0.1f, adj), 0u);
    EXPECT_EQ(adj.exact.Count(), 3u);
    const u16 idx[3] = {0, 1, 2};
    EXPECT_EQ(MeshReduceAdjBuild(8, 4, v.data(), 3, idx, 0.1f, &adj), 0u);
}

TEST(MeshReduceAdj, CellKeySaturates) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(MeshReduceAdjCellKey(2.5f, 1.0f), 2);
    EXPECT_EQ(MeshReduceAdjCellKey(-2.5f, 1.0f), -2);
    EXPECT_EQ(MeshReduceAdjCellKey(3e30f, 1.0f), 2147483647);
    EXPECT_EQ(MeshReduceAdjCellKey(-inf, 1.0f), -2147483647 - 1);
    EXPECT_EQ(MeshReduceAdjCellKey(std::nanf(""), 1.0f), 0);
    EXPECT_EQ(MeshReduceAdjCellKey(1.0f, 0.0f), 2147483647);

    // Far-away and broken positions weld without overflow.
    const std::vector<Vertex> v = {{3e38f, 3e38f, 3e38f}, {3e38f, 3e38f, 3e38f}, {std::nanf(""), 0, 0}, {std::nanf(""), 0, 0}};
    MeshAdjacency adj;
    Build(v, {0, 1, 2, 1, 3, 2}, 0.1f, adj);
    // The two far points weld (their sum overflows to infinity); the NaN ones reach nothing.
    EXPECT_EQ(adj.groups.Count(), 3u);
    const std::vector<Vertex> w = {{-3e30f, 0, 0}, {-3e30f, 0, 0}, {0, 0, 0}};
    Build(w, {0, 1, 2}, 0.1f, adj);
    EXPECT_EQ(adj.groups.Count(), 3u);
}

TEST(MeshReduceAdj, WeldPicksByCellKeyThenCreation) {
    // Tolerance 0.1: cell keys are trunc(x + y + z) - 1, and a vertex looks in
    // keys k, k + 1, k + 2 in that order, each key's points oldest first. The
    // large scale takes the plain walk through each key's points, the unit
    // scale the box grid; both must pick the same point.
    const float xs[][2] = {
        {1.07f, 0},     // new point 0, key 0
        {0.93f, 0},     // 0.14 from point 0: new point 1, key -1
        {0.99f, 0},     // key -1 first: point 1, though point 0 is older and near too
        {1.0f, 0},      // k = 0: key -1 is not searched, so point 0
        {1.0f, 0.05f},  // point 0
        {2.45f, 0},     // new point 2, key 1
        {2.6f, 0},      // 0.15 from point 2: new point 3, key 1
        {2.53f, 0},     // both near in key 1: the older, point 2
    };
    const u32 expected[] = {0, 1, 1, 0, 0, 2, 3, 2};
    for (float scale : {1.0f, 1e17f}) {
        std::vector<Vertex> v;
        for (const auto& x : xs) v.push_back({x[0] * scale, x[1] * scale, 0});
        MeshAdjacency adj;
        Build(v, {0, 1, 2}, 0.1f * scale, adj);
        const TArray<u32>& weld = MeshReduceAdjWeldPoints();
        ASSERT_EQ(weld.Count(), v.size());
        for (u32 i = 0; i < v.size(); ++i) EXPECT_EQ(weld[i], expected[i]) << "vertex " << i << " scale " << scale;
    }
}

TEST(MeshReduceAdj, BoxSearchMatchesTheSliceWalk) {
    // A cloud of close points welded at unit scale (box search) and scaled by
    // 2^60 (the slice walk): the scale is exact in floats, so both must weld
    // every vertex to the same point.
    std::vector<Vertex> cloud;
    u32 state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 400; ++i) {
        const float x = 4 * next(), y = 4 * next(), z = 0.5f * next();
        cloud.push_back({x, y, z});
        for (int j = 0; j < 2; ++j) cloud.push_back({x + 0.12f * next(), y + 0.12f * next(), z + 0.12f * next()});
    }
    const std::vector<u16> triangle = {0, 1, 2};
    MeshAdjacency adj;
    Build(cloud, triangle, 0.1f, adj);
    const std::vector<u32> boxed(MeshReduceAdjWeldPoints().begin(), MeshReduceAdjWeldPoints().end());
    const float scale = std::ldexp(1.0f, 60);
    for (Vertex& v : cloud) v.x *= scale, v.y *= scale, v.z *= scale;
    Build(cloud, triangle, 0.1f * scale, adj);
    const std::vector<u32> walked(MeshReduceAdjWeldPoints().begin(), MeshReduceAdjWeldPoints().end());
    EXPECT_EQ(boxed, walked);
    EXPECT_LT(std::set<u32>(boxed.begin(), boxed.end()).size(), cloud.size() * 9 / 10);  // many welds
}
