/*
 * Runs the mesh reducer on small generated grids and a cube and checks the index lists it returns.
 * Each mesh is filled, then welded once to build its adjacency, and after that can be reduced
 * repeatedly, because the results go to a fresh list and the mesh keeps its own indices. The tests
 * cover locked vertices, cost and count limits, a texture seam, and input the reducer has to hand
 * back unchanged.
 */
#include "graphics/MeshReduce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

// The reducers receive raw vertex memory and kFormat but no stride, so the fields must stay packed
// in the order the format describes: position, then one texture coordinate pair.
struct Vertex {
    float x, y, z, u, v;
};
constexpr GrFvf kFormat = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<u16> indices;
    MeshAdjacency adj;
    // Must run after the vertices and indices are final, since both reducers read adj. Editing the
    // lists later needs another call.
    void Weld() {
        MeshReduceAdjBuild(sizeof(Vertex), u32(vertices.size()), vertices.data(), u32(indices.size()),
                           indices.data(), 0.1f, &adj);
    }
    std::vector<u16> ByCost(float maxCost, const std::vector<u16>& locked = {}) {
        TArray<u16> out;
        MeshReduceByCost(kFormat, u32(vertices.size()), vertices.data(), u32(indices.size()),
                         indices.data(), u32(locked.size()), locked.data(), adj, maxCost, 100, 100, &out);
        return {out.begin(), out.end()};
    }
    // The target counts triangles, not indices. The returned indices refer to the unchanged vertex
    // list.
    std::vector<u16> ByCount(u32 target, const std::vector<u16>& locked = {}) {
        TArray<u16> out;
        MeshReduceByCount(kFormat, u32(vertices.size()), vertices.data(), u32(indices.size()),
                          indices.data(), u32(locked.size()), locked.data(), adj, target, 100, 100, &out);
        return {out.begin(), out.end()};
    }
};

// A flat grid of w x h quads over [0, w] x [0, h]; with a seam, the column
// x = seam is doubled, the right copies carrying their own texture coordinates.
Mesh Grid(int w, int h, int seam = -1) {
    Mesh m;
    // Two index tables, one for each side of the seam. They agree everywhere except in the seam
    // column, where right is overwritten with the index of the second copy.
    std::vector<std::vector<u16>> left(h + 1, std::vector<u16>(w + 1)), right = left;
    for (int y = 0; y <= h; ++y) {
        for (int x = 0; x <= w; ++x) {
            left[y][x] = right[y][x] = u16(m.vertices.size());
            m.vertices.push_back({float(x), float(y), 0, float(x) / float(w), float(y) / float(h)});
            if (x == seam) {
                right[y][x] = u16(m.vertices.size());
                // The added 5 keeps the two copies apart by u alone: with w = 6 and the seam at 3,
                // the left copy has 0.5 and the right copy 5.5.
                m.vertices.push_back({float(x), float(y), 0, 5 + float(x) / float(w), float(y) / float(h)});
            }
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto& row = left;
            // A quad takes its left edge from the right table and its right edge from the left
            // one. The quad that starts at the seam thus uses the right copies and the quad that
            // ends there the left copies, with no special case.
            const u16 a = right[y][x], b = row[y][x + 1], c = row[y + 1][x + 1], d = right[y + 1][x];
            for (u16 i : {a, b, c, a, c, d}) m.indices.push_back(i);
        }
    }
    m.Weld();
    return m;
}

// Each face gets its own four vertices, 24 in all, so that every corner position occurs three
// times with separate texture coordinates.
void MakeCube(Mesh& m) {
    const int faces[6][4][3] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
    };
    for (int f = 0; f < 6; ++f) {
        const u16 base = u16(m.vertices.size());
        for (int c = 0; c < 4; ++c)
            m.vertices.push_back({float(faces[f][c][0]), float(faces[f][c][1]), float(faces[f][c][2]),
                                  float(c & 1), float(c >> 1)});
        for (u16 i : {0, 1, 2, 0, 2, 3}) m.indices.push_back(u16(base + i));
    }
    m.Weld();
}

}  // namespace

TEST(MeshReduce, LockedOrFreeOfCostMeshesKeepTheirTriangles) {
    Mesh cube;
    MakeCube(cube);
    std::vector<u16> all;
    for (u16 i = 0; i < 24; ++i) all.push_back(i);
    // With all 24 vertices locked, neither an enormous cost limit nor a target of 0 may remove
    // anything.
    EXPECT_EQ(cube.ByCost(1e30f, all), cube.indices);
    EXPECT_EQ(cube.ByCount(0, all), cube.indices);
    EXPECT_EQ(cube.ByCost(0, {}), cube.indices);

    Mesh grid = Grid(4, 4);
    // Even on a flat grid, a cost limit of 0 must leave every triangle in place.
    EXPECT_EQ(grid.ByCost(0), grid.indices);
    EXPECT_LT(grid.ByCost(1e30f).size(), grid.indices.size());
}

TEST(MeshReduce, ClothTakesItsCountOfCollapses) {
    // 10 x 20 quads: 400 triangles, 1200 indices. The rim is locked, so every
    // collapse takes the two triangles of an inner edge.
    Mesh cloth = Grid(10, 20);
    ASSERT_EQ(cloth.indices.size(), 1200u);
    std::vector<u16> locked;
    for (u16 i = 0; i < cloth.vertices.size(); ++i) {
        const Vertex& v = cloth.vertices[i];
        // Exact comparison works because grid coordinates are small whole numbers. This locks 60
        // of the 231 vertices and leaves 171 free, enough for the 100 collapses below.
        if (v.x == 0 || v.y == 0 || v.x == 10 || v.y == 20) locked.push_back(i);
    }
    const std::vector<u16> out = cloth.ByCount(1200 / 6, locked);
    // (400 - 200) / 2 = 100 collapses.
    EXPECT_EQ(out.size(), 3u * 200);
    for (u16 i : out) EXPECT_LT(i, cloth.vertices.size());
    // The locked rim is all still there.
    for (u16 v : locked) EXPECT_NE(std::find(out.begin(), out.end(), v), out.end()) << v;
}

TEST(MeshReduce, WeldedGroupsCollapseTogether) {
    Mesh m = Grid(6, 6, 3);
    const std::vector<u16> out = m.ByCost(3);
    // Without a real reduction the checks below would pass on the untouched grid and show nothing.
    ASSERT_LT(out.size(), m.indices.size());
    // By position, every side inside the square is shared by two triangles:
    // the seam stays closed and only the rim is open.
    std::map<std::pair<std::pair<float, float>, std::pair<float, float>>, int> sides;
    for (size_t t = 0; t < out.size(); t += 3) {
        for (int s = 0; s < 3; ++s) {
            const Vertex& a = m.vertices[out[t + s]];
            const Vertex& b = m.vertices[out[t + (s + 1) % 3]];
            auto pa = std::make_pair(a.x, a.y), pb = std::make_pair(b.x, b.y);
            // The end points are put in order so that both triangles on a side count under one
            // key, whichever way they run along it.
            ++sides[pa < pb ? std::make_pair(pa, pb) : std::make_pair(pb, pa)];
        }
    }
    for (const auto& [side, count] : sides) {
        const auto [p, q] = side;
        // A side is on the rim only if both its ends lie on the same outer line; two rim points on
        // different edges do not qualify.
        const bool rim = (p.first == q.first && (p.first == 0 || p.first == 6)) ||
                         (p.second == q.second && (p.second == 0 || p.second == 6));
        EXPECT_EQ(count, rim ? 1 : 2) << p.first << "," << p.second << " - " << q.first << "," << q.second;
    }
    std::set<float> seamRows;
    // Texture coordinates never mix across the seam: a triangle right of it
    // uses the right copies of the seam's vertices.
    for (size_t t = 0; t < out.size(); t += 3) {
        // The centroid tells the triangle's side of the seam even when one or two of its corners
        // lie exactly on x = 3.
        const float cx = (m.vertices[out[t]].x + m.vertices[out[t + 1]].x + m.vertices[out[t + 2]].x) / 3;
        for (int s = 0; s < 3; ++s) {
            const Vertex& v = m.vertices[out[t + s]];
            if (v.x == 3) {
                EXPECT_EQ(v.u >= 5, cx > 3) << t;
                seamRows.insert(v.y);
            }
        }
    }
    // The full seam has 7 rows, y = 0 to 6.
    EXPECT_LT(seamRows.size(), 7u);  // the seam itself was collapsed along
}

TEST(MeshReduce, UnreadableMeshesStayWhole) {
    Mesh m = Grid(2, 2);
    std::vector<u16> broken = m.indices;
    // The 2 x 2 grid has 9 vertices, so index 200 points past the end. The target of 0 would ask
    // for the greatest reduction if the mesh were accepted.
    broken[4] = 200;
    TArray<u16> out;
    MeshReduceByCount(kFormat, u32(m.vertices.size()), m.vertices.data(), u32(broken.size()),
                      broken.data(), 0, nullptr, m.adj, 0, 100, 100, &out);
    EXPECT_EQ(std::vector<u16>(out.begin(), out.end()), broken);
    // Adjacency of another mesh.
    Mesh other = Grid(1, 1);
    // This adjacency was built for 4 vertices and 6 indices, while the mesh has 9 and 24.
    MeshReduceByCount(kFormat, u32(m.vertices.size()), m.vertices.data(), u32(m.indices.size()),
                      m.indices.data(), 0, nullptr, other.adj, 0, 100, 100, &out);
    EXPECT_EQ(std::vector<u16>(out.begin(), out.end()), m.indices);
}
