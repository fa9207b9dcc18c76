#include "graphics/mesh/MeshReduce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Vertex {
    float x, y, z, u, v;
};
constexpr GrFvf kFormat = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<u16> indices;
    MeshAdjacency adj;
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
    std::vector<std::vector<u16>> left(h + 1, std::vector<u16>(w + 1)), right = left;
    for (int y = 0; y <= h; ++y) {
        for (int x = 0; x <= w; ++x) {
            left[y][x] = right[y][x] = u16(m.vertices.size());
            m.vertices.push_back({float(x), float(y), 0, float(x) / float(w), float(y) / float(h)});
            if (x == seam) {
                right[y][x] = u16(m.vertices.size());
                m.vertices.push_back({float(x), float(y), 0, 5 + float(x) / float(w), float(y) / float(h)});
            }
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto& row = left;
            const u16 a = right[y][x], b = row[y][x + 1], c = row[y + 1][x + 1], d = right[y + 1][x];
            for (u16 i : {a, b, c, a, c, d}) m.indices.push_back(i);
        }
    }
    m.Weld();
    return m;
}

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
    EXPECT_EQ(cube.ByCost(1e30f, all), cube.indices);
    EXPECT_EQ(cube.ByCount(0, all), cube.indices);
    EXPECT_EQ(cube.ByCost(0, {}), cube.indices);

    Mesh grid = Grid(4, 4);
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
    ASSERT_LT(out.size(), m.indices.size());
    // By position, every side inside the square is shared by two triangles:
    // the seam stays closed and only the rim is open.
    std::map<std::pair<std::pair<float, float>, std::pair<float, float>>, int> sides;
    for (size_t t = 0; t < out.size(); t += 3) {
        for (int s = 0; s < 3; ++s) {
            const Vertex& a = m.vertices[out[t + s]];
            const Vertex& b = m.vertices[out[t + (s + 1) % 3]];
            auto pa = std::make_pair(a.x, a.y), pb = std::make_pair(b.x, b.y);
            ++sides[pa < pb ? std::make_pair(pa, pb) : std::make_pair(pb, pa)];
        }
    }
    for (const auto& [side, count] : sides) {
        const auto [p, q] = side;
        const bool rim = (p.first == q.first && (p.first == 0 || p.first == 6)) ||
                         (p.second == q.second && (p.second == 0 || p.second == 6));
        EXPECT_EQ(count, rim ? 1 : 2) << p.first << "," << p.second << " - " << q.first << "," << q.second;
    }
    std::set<float> seamRows;
    // Texture coordinates never mix across the seam: a triangle right of it
    // uses the right copies of the seam's vertices.
    for (size_t t = 0; t < out.size(); t += 3) {
        const float cx = (m.vertices[out[t]].x + m.vertices[out[t + 1]].x + m.vertices[out[t + 2]].x) / 3;
        for (int s = 0; s < 3; ++s) {
            const Vertex& v = m.vertices[out[t + s]];
            if (v.x == 3) {
                EXPECT_EQ(v.u >= 5, cx > 3) << t;
                seamRows.insert(v.y);
            }
        }
    }
    EXPECT_LT(seamRows.size(), 7u);  // the seam itself was collapsed along
}

TEST(MeshReduce, UnreadableMeshesStayWhole) {
    Mesh m = Grid(2, 2);
    std::vector<u16> broken = m.indices;
    broken[4] = 200;
    TArray<u16> out;
    MeshReduceByCount(kFormat, u32(m.vertices.size()), m.vertices.data(), u32(broken.size()),
                      broken.data(), 0, nullptr, m.adj, 0, 100, 100, &out);
    EXPECT_EQ(std::vector<u16>(out.begin(), out.end()), broken);
    // Adjacency of another mesh.
    Mesh other = Grid(1, 1);
    MeshReduceByCount(kFormat, u32(m.vertices.size()), m.vertices.data(), u32(m.indices.size()),
                      m.indices.data(), 0, nullptr, other.adj, 0, 100, 100, &out);
    EXPECT_EQ(std::vector<u16>(out.begin(), out.end()), m.indices);
}

TEST(MeshReduce, CentreOfAWideFanCollapsesOntoItsRim) {
    // A flat fan of 40 triangles around a free centre with a locked rim: the
    // centre has 40 neighbours, more than a short search is kept for. One
    // collapse moves it onto a rim vertex k: the two triangles on that edge
    // die and every other one keeps its place with k for the centre.
    constexpr int kRim = 40;
    Mesh m;
    m.vertices.push_back({0, 0, 0, 0.5f, 0.5f});
    for (int i = 0; i < kRim; ++i) {
        const float a = 6.2831853f * float(i) / kRim;
        m.vertices.push_back({10 * std::cos(a), 10 * std::sin(a), 0, 0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
    }
    for (int i = 0; i < kRim; ++i)
        for (int v : {0, 1 + i, 1 + (i + 1) % kRim}) m.indices.push_back(u16(v));
    m.Weld();
    std::vector<u16> rim;
    for (u16 i = 1; i <= kRim; ++i) rim.push_back(i);
    const std::vector<u16> out = m.ByCount(kRim - 2, rim);
    ASSERT_EQ(out.size(), 3u * (kRim - 2));
    const u16 k = out[0] != 0 ? out[0] : out[1];
    size_t at = 0;
    for (size_t t = 0; t < m.indices.size(); t += 3) {
        std::vector<u16> moved(m.indices.begin() + long(t), m.indices.begin() + long(t) + 3);
        if (std::find(moved.begin(), moved.end(), k) != moved.end()) continue;  // died
        std::replace(moved.begin(), moved.end(), u16(0), k);
        ASSERT_LT(at, out.size());
        EXPECT_TRUE(std::equal(moved.begin(), moved.end(), out.begin() + long(at))) << t;
        at += 3;
    }
    EXPECT_EQ(at, out.size());
}

TEST(MeshReduce, MeshWithoutTrianglesOutputsNone) {
    // No edges, so an empty queue: nothing to order or pop.
    const Vertex vertices[3] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
    const MeshAdjacency none;
    TArray<u16> out;
    out.Add(7);
    MeshReduceByCount(kFormat, 3, vertices, 0, nullptr, 0, nullptr, none, 0, 100, 100, &out);
    EXPECT_EQ(out.Count(), 0u);
    out.Add(7);
    MeshReduceByCost(kFormat, 3, vertices, 0, nullptr, 0, nullptr, none, 1e30f, 100, 100, &out);
    EXPECT_EQ(out.Count(), 0u);
}

namespace {

// A rolling n x n grid, its heights jittered by a fixed generator, with
// texture seams every `seams` columns (their vertices doubled).
Mesh Rolling(int n, int seams, u32 seed) {
    Mesh m;
    u32 state = seed;
    auto jitter = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) - 0.5f;
    };
    std::vector<u16> left((n + 1) * (n + 1)), right(left.size());
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            const float z = 2 * std::sin(x * 0.13f) * std::cos(y * 0.07f) + (seed ? 0.3f * jitter() : 0);
            const int at = y * (n + 1) + x;
            left[at] = right[at] = u16(m.vertices.size());
            m.vertices.push_back({float(x), float(y), z, x / 40.0f, y / 40.0f});
            if (seams && x % seams == 0 && x > 0 && x < n) {
                right[at] = u16(m.vertices.size());
                m.vertices.push_back({float(x), float(y), z, 7 + x / 40.0f, y / 40.0f});
            }
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int at = y * (n + 1) + x;
            const u16 a = right[at], b = left[at + 1], c = left[at + n + 2], d = right[at + n + 1];
            for (u16 i : {a, b, c, a, c, d}) m.indices.push_back(i);
        }
    }
    m.Weld();
    return m;
}

// A closed box of six n x n faces, each with its own vertices and texture
// coordinates: its edges weld in pairs, its corners in threes.
Mesh Box(int n) {
    Mesh m;
    for (int f = 0; f < 6; ++f) {
        const int axis = f / 2;
        const float side = (f % 2) ? float(n) : 0;
        const u16 base = u16(m.vertices.size());
        for (int j = 0; j <= n; ++j) {
            for (int i = 0; i <= n; ++i) {
                float p[3];
                p[axis] = side;
                p[(axis + 1) % 3] = float(i);
                const bool inner = i > 0 && j > 0 && i < n && j < n;
                p[(axis + 2) % 3] = float(j) + (inner ? 0.25f * std::sin(float(i + f)) : 0);
                m.vertices.push_back({p[0], p[1], p[2], float(f) + float(i) / float(n), float(j) / float(n)});
            }
        }
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const u16 a = u16(base + j * (n + 1) + i), b = u16(a + 1), c = u16(a + n + 2), d = u16(a + n + 1);
                if (f % 2)
                    for (u16 x : {a, b, c, a, c, d}) m.indices.push_back(x);
                else
                    for (u16 x : {a, c, b, a, d, c}) m.indices.push_back(x);
            }
        }
    }
    m.Weld();
    return m;
}

u32 Fnv(const std::vector<u16>& v) {
    u32 h = 2166136261u;
    for (u16 i : v) h = (h ^ i) * 16777619u;
    return h;
}

}  // namespace

// Pins the exact result (triangle count and a hash of the index list) of
// larger meshes, so that work on the reducer's speed cannot change what it
// outputs: grids with seams, jitter and locks, and a closed box whose edges
// and corners weld into groups of two and three.
TEST(MeshReduce, LargerMeshesReduceAsPinned) {
    struct Case {
        bool box;
        int n, seams;
        u32 seed;
        bool byCost;
        float maxCost;
        int lockEvery;
        size_t triangles;
        u32 hash;
    };
    const Case cases[] = {
        {false, 40, 10, 0, false, 0, 0, 1683, 0x4C664946},
        {false, 40, 10, 7, false, 0, 0, 1676, 0x1BFB2569},
        {false, 40, 0, 3, false, 0, 5, 1677, 0x1DCE8049},
        {false, 40, 10, 9, true, 0.05f, 0, 3179, 0x657A3ACE},
        {false, 40, 8, 11, true, 1e30f, 7, 496, 0xF37E9DB6},
        {true, 12, 0, 0, false, 0, 0, 864, 0xA6A1F9D9},
        {true, 12, 0, 0, true, 0.5f, 0, 468, 0x3E3040D0},
        {true, 12, 0, 0, false, 0, 9, 864, 0x38ED8849},
    };
    // Both the wide costs (where the processor has them) and the four-lane ones.
    for (bool wide : {true, false}) {
        MeshReduceSetWideCosts(wide);
        SCOPED_TRACE(wide ? "wide costs" : "four-lane costs");
        for (const Case& c : cases) {
            Mesh m = c.box ? Box(c.n) : Rolling(c.n, c.seams, c.seed);
            std::vector<u16> locked;
            for (size_t i = 0; c.lockEvery && i < m.vertices.size(); i += size_t(c.lockEvery))
                locked.push_back(u16(i));
            const std::vector<u16> out =
                c.byCost ? m.ByCost(c.maxCost, locked) : m.ByCount(u32(m.indices.size() / 6), locked);
            EXPECT_EQ(out.size() / 3, c.triangles) << (c.box ? "box " : "grid ") << c.n << " seed " << c.seed;
            EXPECT_EQ(Fnv(out), c.hash) << (c.box ? "box " : "grid ") << c.n << " seed " << c.seed;
        }
    }
    MeshReduceSetWideCosts(true);
}

// The reducer keeps its working room between calls; reductions on other
// threads must neither share it nor see each other's meshes.
TEST(MeshReduce, ReductionsOnSeveralThreadsKeepTheirOwnMeshes) {
    Mesh a = Rolling(30, 6, 1), b = Box(10);
    const std::vector<u16> wantA = a.ByCount(u32(a.indices.size() / 6)), wantB = b.ByCost(0.5f);
    std::vector<u16> gotA[4], gotB[4];
    std::thread ta([&] {
        for (auto& out : gotA) out = a.ByCount(u32(a.indices.size() / 6));
    });
    std::thread tb([&] {
        for (auto& out : gotB) out = b.ByCost(0.5f);
    });
    ta.join();
    tb.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gotA[i], wantA) << i;
        EXPECT_EQ(gotB[i], wantB) << i;
    }
}

TEST(MeshReduce, DegenerateTriangleDoesNotOpenAHole) {
    // A triangle naming the inner vertex twice makes an "edge" from that
    // vertex to itself. One collapse may take at most the two triangles of
    // one edge, never the whole fan around the vertex.
    Mesh m = Grid(4, 4);
    const u16 centre = 2 * 5 + 2, next = centre + 1;
    for (u16 i : {centre, centre, next}) m.indices.push_back(i);
    m.Weld();
    const size_t triangles = m.indices.size() / 3;
    const std::vector<u16> out = m.ByCount(u32(triangles - 2));
    EXPECT_GE(out.size() / 3, triangles - 2);
    EXPECT_NE(std::find(out.begin(), out.end(), centre), out.end());
}

TEST(MeshReduce, VertexNamedTwiceByATriangleCollapses) {
    // The triangle (centre, centre, corner) lies twice on the centre's list.
    // Only the centre is free, and it moves onto a grid neighbour, not onto
    // the far corner: the triangle is moved once, then met again holding the
    // kept vertex, and dies.
    Mesh m = Grid(4, 4);
    const u16 centre = 2 * 5 + 2, corner = 0;
    for (u16 i : {centre, centre, corner}) m.indices.push_back(i);
    m.Weld();
    std::vector<u16> locked;
    for (u16 i = 0; i < m.vertices.size(); ++i)
        if (i != centre) locked.push_back(i);
    const size_t triangles = m.indices.size() / 3;
    const std::vector<u16> out = m.ByCount(u32(triangles - 2), locked);
    EXPECT_EQ(std::find(out.begin(), out.end(), centre), out.end());
    EXPECT_EQ(out.size() / 3, triangles - 3);  // its two triangles on the edge, and the named-twice one
    for (size_t t = 0; t < out.size(); t += 3) EXPECT_FALSE(out[t] == out[t + 1] && out[t + 2] == corner) << t;
}

namespace {

struct Point {
    float x, y, z;
};

// A closed pyramid: a base ring fanned from a centre vertex (facing down) and
// an apex above it. Vertex 0 is the centre, 1..n the ring, n + 1 the apex.
void AddPyramid(std::vector<Point>& points, std::vector<u16>& indices, const Point& centre,
                const std::vector<Point>& ring, const Point& apex) {
    const u16 base = u16(points.size()), n = u16(ring.size()), top = u16(base + n + 1);
    points.push_back(centre);
    for (const Point& p : ring) points.push_back(p);
    points.push_back(apex);
    for (u16 i = 0; i < n; ++i) {
        const u16 a = u16(base + 1 + i), b = u16(base + 1 + (i + 1) % n);
        for (u16 v : {base, b, a, top, a, b}) indices.push_back(v);
    }
}

// The quadric error of moving x onto y in a closed mesh without texture
// coordinates: the area-weighted squared distances of y from the planes of
// x's triangles, over the area around both.
double PlainCost(const std::vector<Point>& p, const std::vector<u16>& indices, u16 x, u16 y) {
    double error = 0, weight = 0;
    for (size_t t = 0; t < indices.size(); t += 3) {
        const Point &a = p[indices[t]], &b = p[indices[t + 1]], &c = p[indices[t + 2]];
        const bool hasX = indices[t] == x || indices[t + 1] == x || indices[t + 2] == x;
        const bool hasY = indices[t] == y || indices[t + 1] == y || indices[t + 2] == y;
        if (!hasX && !hasY) continue;
        const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        weight += length / 2;
        if (hasX) {
            const Point& q = p[y];
            const double distance = (n[0] * (q.x - a.x) + n[1] * (q.y - a.y) + n[2] * (q.z - a.z)) / length;
            error += length / 2 * distance * distance;
        }
    }
    return std::sqrt(error / weight);
}

bool Uses(const std::vector<u16>& out, u16 v) { return std::find(out.begin(), out.end(), v) != out.end(); }

}  // namespace

TEST(MeshReduce, FlippingCollapseWaitsForEveryCheaperOne) {
    // Four closed pyramids, each with one free vertex (its base centre) and
    // so one collapse to make. In the first, the notched base makes the
    // cheapest move of the centre, onto ring vertex 1, turn the sliver
    // triangle (centre, 3, 2) over. The other three are one convex pyramid
    // scaled so that their moves cost 2, 3 and 6 times that flip's error:
    // cheaper and dearer than its four-fold penalty.
    std::vector<Point> p;
    std::vector<u16> indices;
    AddPyramid(p, indices, {0, 0, -0.9f},
               {{0.3f, 0.3f, -1}, {-0.4f, 0.3f, -0.7f}, {-3, 0.6f, 0}, {-3.4f, -3.7f, 0.3f}, {2.9f, -2.4f, 0.1f}},
               {0, -1, 3});
    const u16 flipCentre = 0, flipTarget = 1;
    const double flip = PlainCost(p, indices, flipCentre, flipTarget);
    for (u16 y = 2; y <= 5; ++y) ASSERT_GT(PlainCost(p, indices, flipCentre, y), 6 * flip) << y;

    auto convex = [&](float scale, float at) {
        std::vector<Point> ring;
        for (int k = 0; k < 5; ++k)
            ring.push_back({at + 2 * scale * std::cos(1.2566371f * float(k)), 2 * scale * std::sin(1.2566371f * float(k)), 6});
        AddPyramid(p, indices, {at, 0, 6 - 0.3f * scale}, ring, {at, 0, 6 + 2 * scale});
    };
    // The convex pyramid of scale 1 costs about 0.307 for any move.
    const u16 cheap = u16(p.size());
    convex(float(2 * flip / 0.307), 0);
    const u16 dearer = u16(p.size());
    convex(float(3 * flip / 0.307), 2);
    const u16 dearest = u16(p.size());
    convex(float(6 * flip / 0.307), 4);
    for (u16 y = 1; y <= 5; ++y) {
        ASSERT_NEAR(PlainCost(p, indices, cheap, u16(cheap + y)), 2 * flip, 0.1 * flip);
        ASSERT_NEAR(PlainCost(p, indices, dearer, u16(dearer + y)), 3 * flip, 0.1 * flip);
        ASSERT_NEAR(PlainCost(p, indices, dearest, u16(dearest + y)), 6 * flip, 0.1 * flip);
    }

    std::vector<u16> locked;
    for (u16 i = 0; i < p.size(); ++i)
        if (i != flipCentre && i != cheap && i != dearer && i != dearest) locked.push_back(i);
    MeshAdjacency adj;
    MeshReduceAdjBuild(sizeof(Point), u32(p.size()), p.data(), u32(indices.size()), indices.data(), 0.001f, &adj);
    auto reduce = [&](bool byCost, float maxCost, u32 collapses) {
        TArray<u16> out;
        if (byCost)
            MeshReduceByCost(GR_FVF_POSITION, u32(p.size()), p.data(), u32(indices.size()), indices.data(),
                             u32(locked.size()), locked.data(), adj, maxCost, 100, 100, &out);
        else
            MeshReduceByCount(GR_FVF_POSITION, u32(p.size()), p.data(), u32(indices.size()), indices.data(),
                              u32(locked.size()), locked.data(), adj, u32(indices.size() / 3 - 2 * collapses), 100,
                              100, &out);
        return std::vector<u16>(out.begin(), out.end());
    };

    // One collapse at a time: which free vertices are gone after k collapses.
    const u16 order[] = {cheap, dearer, flipCentre, dearest};
    for (u32 k = 0; k <= 4; ++k) {
        const std::vector<u16> out = reduce(false, 0, k);
        EXPECT_EQ(out.size(), indices.size() - 6 * k) << k;
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(Uses(out, order[i]), i >= k) << "after " << k << " collapses, " << i;
    }
    // The flip is taken when its turn comes: the sliver now faces the other way.
    const std::vector<u16> out = reduce(false, 0, 3);
    bool turned = false;
    for (size_t t = 0; t < out.size(); t += 3) turned |= out[t] == flipTarget && out[t + 1] == 3 && out[t + 2] == 2;
    EXPECT_TRUE(turned);

    // By cost: a limit above the flip's error but below its penalised cost
    // leaves the flip undone; one above four times its error takes it.
    const std::vector<u16> below = reduce(true, float(3.5 * flip), 0);
    EXPECT_TRUE(Uses(below, flipCentre));
    EXPECT_FALSE(Uses(below, cheap));
    EXPECT_FALSE(Uses(below, dearer));
    const std::vector<u16> above = reduce(true, float(5 * flip), 0);
    EXPECT_FALSE(Uses(above, flipCentre));
    EXPECT_TRUE(Uses(above, dearest));
}

namespace {

// The exact cost of moving x onto y in a closed mesh without texture
// coordinates: the squared distances of y from the planes of x's triangles,
// weighted by area, over the areas around x and around y (a triangle on both
// counts twice, as the two vertices' sums do).
double CollapseCost(const std::vector<Point>& p, const std::vector<u16>& indices, u16 x, u16 y) {
    double error = 0, weight = 0;
    for (size_t t = 0; t < indices.size(); t += 3) {
        const u16* v = &indices[t];
        const bool hasX = v[0] == x || v[1] == x || v[2] == x;
        const bool hasY = v[0] == y || v[1] == y || v[2] == y;
        const Point &a = p[v[0]], &b = p[v[1]], &c = p[v[2]];
        const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, w[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        weight += (hasX + hasY) * length / 2;
        if (hasX) {
            const Point& q = p[y];
            const double distance = (n[0] * (q.x - a.x) + n[1] * (q.y - a.y) + n[2] * (q.z - a.z)) / length;
            error += length / 2 * distance * distance;
        }
    }
    return std::sqrt(error / weight);
}

// The triangles around x that turn over (or by 90 degrees or more) when x
// moves onto y, each as it is after the move.
std::vector<std::vector<u16>> Turned(const std::vector<Point>& p, const std::vector<u16>& indices, u16 x, u16 y) {
    auto normal = [&p](u16 i0, u16 i1, u16 i2) {
        const Point &a = p[i0], &b = p[i1], &c = p[i2];
        const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, w[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        return std::vector<double>{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    };
    std::vector<std::vector<u16>> turned;
    for (size_t t = 0; t < indices.size(); t += 3) {
        std::vector<u16> v(indices.begin() + long(t), indices.begin() + long(t) + 3);
        if (std::find(v.begin(), v.end(), x) == v.end() || std::find(v.begin(), v.end(), y) != v.end()) continue;
        const std::vector<double> before = normal(v[0], v[1], v[2]);
        std::replace(v.begin(), v.end(), x, y);
        const std::vector<double> after = normal(v[0], v[1], v[2]);
        if (before[0] * after[0] + before[1] * after[1] + before[2] * after[2] < 0.001) turned.push_back(v);
    }
    return turned;
}

}  // namespace

TEST(MeshReduce, PlainCostsChooseTheEndToRemove) {
    // One closed solid with two free vertices, A (0) and B (1). Moving A onto
    // B is the cheaper move, but turns a triangle over; moving B onto A is
    // valid and costs about twice as much, less than A's four-fold penalty.
    // The end to remove is chosen by the plain costs: A goes, at four times
    // its cost, although removing B would be cheaper after the penalty.
    std::vector<Point> p;
    std::vector<u16> indices;
    AddPyramid(p, indices, {-0.4f, -0.5f, -0.3f},
               {{0.6f, -0.5f, -0.3f}, {0.7f, 2.3f, -0.4f}, {-0.2f, 1.6f, -0.4f}, {-3.2f, -0.5f, -0.3f},
                {-0.2f, -0.8f, -0.8f}, {0.4f, -0.1f, 0.1f}},
               {-2.1f, -0.7f, -0.1f});
    const u16 a = 0, b = 1;
    const double costA = CollapseCost(p, indices, a, b), costB = CollapseCost(p, indices, b, a);
    const std::vector<std::vector<u16>> turned = Turned(p, indices, a, b);
    ASSERT_EQ(turned.size(), 1u);
    ASSERT_TRUE(Turned(p, indices, b, a).empty());
    ASSERT_GT(costB, 1.5 * costA);
    ASSERT_LT(costB, 3 * costA);
    // Every other move of A or B, penalised when it turns a triangle, costs
    // more than A's penalised move.
    const u16 apex = u16(p.size() - 1);
    for (u16 y = 2; y < apex; ++y)
        ASSERT_GT(CollapseCost(p, indices, a, y) * (Turned(p, indices, a, y).empty() ? 1 : 4), 5 * costA) << y;
    for (u16 y : {u16(2), u16(apex - 1), apex})
        ASSERT_GT(CollapseCost(p, indices, b, y) * (Turned(p, indices, b, y).empty() ? 1 : 4), 5 * costA) << y;

    std::vector<u16> locked;
    for (u16 i = 2; i < p.size(); ++i) locked.push_back(i);
    MeshAdjacency adj;
    MeshReduceAdjBuild(sizeof(Point), u32(p.size()), p.data(), u32(indices.size()), indices.data(), 0.001f, &adj);
    TArray<u16> out;
    MeshReduceByCount(GR_FVF_POSITION, u32(p.size()), p.data(), u32(indices.size()), indices.data(),
                      u32(locked.size()), locked.data(), adj, u32(indices.size() / 3 - 2), 100, 100, &out);
    const std::vector<u16> once(out.begin(), out.end());
    EXPECT_EQ(once.size(), indices.size() - 6);
    EXPECT_FALSE(Uses(once, a));
    EXPECT_TRUE(Uses(once, b));
    bool found = false;
    for (size_t t = 0; t < once.size(); t += 3)
        found |= std::equal(turned[0].begin(), turned[0].end(), once.begin() + long(t));
    EXPECT_TRUE(found) << "the turned triangle";

    // Its cost is the penalised one: a limit between B's cost and four
    // times A's keeps the solid whole.
    MeshReduceByCost(GR_FVF_POSITION, u32(p.size()), p.data(), u32(indices.size()), indices.data(),
                     u32(locked.size()), locked.data(), adj, float(3.5 * costA), 100, 100, &out);
    EXPECT_EQ(std::vector<u16>(out.begin(), out.end()), indices);
}
