// Decimation and stitching: on a terrain of 4 x 4 chunks with random heights
// and random cameras, the emitted index lists cover every chunk once and
// leave no vertex inside another triangle's edge, within or across chunks.

#include "base/rtl/Heap.h"
#include "terrain/TrnChunkLod.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnDataKit.h"
#include "terrain/TrnLodKit.h"
#include "terrain/TrnQuery.h"
#include "terrain/TrnTable.h"
#include "terrain/TrnUpdateGeo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>

using trnkit::Driver;

namespace {

using Point = std::pair<s32, s32>;

// Corners are in grid units of the whole terrain, not of one chunk, so a vertex on a shared chunk
// border compares equal from both sides.
struct Tri {
    Point p[3];
};

// Looks up each index's position inside the chunk, 0 to 32 on both axes, and moves it by 32 per
// chunk. In chunk (2, 1) the local vertex (16, 0) becomes (80, 32).
std::vector<Tri> Triangles(const TrnChunk* c) {
    std::vector<Tri> out;
    for (u32 i = 0; i + 2 < c->indexCount; i += 3) {
        Tri t;
        for (u32 k = 0; k < 3; ++k) {
            const TrnPoint v = TrnBtVertex[c->indices[i + k]];
            t.p[k] = {s32(32 * c->cx + v.x), s32(32 * c->cy + v.y)};
        }
        out.push_back(t);
    }
    return out;
}

// Twice the signed area of a, b and (x, y): the sign tells the side of the line a-b, and 0 means
// on it.
double Cross(const Point& a, const Point& b, double x, double y) {
    return (b.first - a.first) * (y - a.second) - (b.second - a.second) * (x - a.first);
}

// Accepts either winding. The comparisons are strict, so a point on an edge belongs to neither
// neighbour and would be counted as a hole; callers must sample off the edges.
bool Inside(const Tri& t, double x, double y) {
    const double a = Cross(t.p[0], t.p[1], x, y), b = Cross(t.p[1], t.p[2], x, y), c = Cross(t.p[2], t.p[0], x, y);
    return (a > 0 && b > 0 && c > 0) || (a < 0 && b < 0 && c < 0);
}

// Every chunk's square is covered once; no used vertex lies inside an edge.
void Check(const Driver& d, u32 run) {
    // Both collections span the chunks, since a T-junction on a chunk border shows only when one
    // chunk's edges meet the other's vertices.
    std::set<Point> used;
    std::vector<Tri> all;
    for (u32 cy = 0; cy < d.grid.y; ++cy)
        for (u32 cx = 0; cx < d.grid.x; ++cx) {
            const TrnChunk* c = d.At(cx, cy);
            ASSERT_NE(c->indices, nullptr);
            // Nothing is asked of chunks past the map edge.
            const bool edge[4] = {cx == 0, cx + 1 == d.grid.x, cy == 0, cy + 1 == d.grid.y};
            for (u32 side = 0; side < 4; ++side)
                ASSERT_TRUE(!edge[side] || c->requests[side].count == 0) << cx << "," << cy << " side " << side;
            // vertexCount is a bound on the vertex ids, not a count of different vertices: a list
            // whose largest id is 9 needs 10, however few ids it uses.
            u32 largest = 0;
            for (u32 i = 0; i < c->indexCount; ++i) largest = std::max<u32>(largest, c->indices[i]);
            ASSERT_EQ(c->vertexCount, largest + 1);
            const std::vector<Tri> tris = Triangles(c);
            std::vector<u8> cover(32 * 32 * 4, 0);
            // One sample in each of the four quarters that a cell's two diagonals cut out. They
            // lie off the grid lines and off both diagonals, where the triangle edges run, so
            // Inside gives a clear answer for a half cell of either diagonal.
            const double samples[4][2] = {{0.5, 0.2}, {0.8, 0.5}, {0.5, 0.8}, {0.2, 0.5}};
            for (const Tri& t : tris) {
                s32 x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
                for (const Point& p : t.p) {
                    used.insert(p);
                    x0 = std::min(x0, p.first), x1 = std::max(x1, p.first);
                    y0 = std::min(y0, p.second), y1 = std::max(y1, p.second);
                }
                // Walks the cells of the triangle's bounding box. Positions are terrain-wide, so
                // the chunk's corner is subtracted to index its 32 x 32 cells.
                for (s32 y = y0; y < y1; ++y)
                    for (s32 x = x0; x < x1; ++x)
                        for (u32 k = 0; k < 4; ++k)
                            if (Inside(t, x + samples[k][0], y + samples[k][1]))
                                ++cover[((y - 32 * cy) * 32 + (x - 32 * cx)) * 4 + k];
                all.push_back(t);
            }
            // A count of 0 is a hole and 2 or more an overlap.
            for (size_t i = 0; i < cover.size(); ++i)
                ASSERT_EQ(cover[i], 1) << "run " << run << " chunk " << cx << "," << cy << " cell " << i / 4;
        }
    // Runs after the loop over the chunks, because a chunk visited later can still add a vertex to
    // an earlier chunk's edge.
    for (const Tri& t : all)
        for (u32 k = 0; k < 3; ++k) {
            const Point a = t.p[k], b = t.p[(k + 1) % 3];
            const s32 dx = b.first - a.first, dy = b.second - a.second;
            // Edges run along an axis or a 45 degree diagonal, so this many steps visits the grid
            // points between the ends and the divisions below are exact. From (0, 32) to (32, 0),
            // step 1 is (1, 31).
            const s32 steps = std::max(std::abs(dx), std::abs(dy));
            for (s32 i = 1; i < steps; ++i) {
                const Point m = {a.first + dx * i / steps, a.second + dy * i / steps};
                ASSERT_EQ(used.count(m), 0u) << "run " << run << ": T-junction at " << m.first << "," << m.second;
            }
        }
}

TrnTerrain* HillsTerrain(std::mt19937& rng) {
    std::uniform_int_distribution<int> noise(-40, 40);
    TrnTerrain* t = TrnCreate({0, 0, 4 * 3072.0f, 4 * 3072.0f}, 0);
    // Broad hills, with rough patches in some chunks: cuts of every depth.
    for (u32 y = 0; y <= 128; ++y)
        for (u32 x = 0; x <= 128; ++x) {
            // Picks chunks (0, 1), (1, 2), (2, 3) and (3, 0), and about four in eleven of their
            // vertices. The generator is drawn from for those vertices alone, so changing this
            // condition also changes the cameras that follow from the same seed.
            const bool rough = ((x / 32) * 3 + (y / 32)) % 4 == 1 && (x * 7 + y * 3) % 11 < 4;
            TrnBlockGridAt(t->map.heights, x, y) =
                float(std::round(300 * std::sin(x * 0.09) * std::cos(y * 0.07))) + (rough ? float(noise(rng) * 4) : 0);
        }
    TrnTexSetQuality(&t->tex, 1);
    return t;
}

// z at (gx, gy) in grid units on the emitted triangles, or NaN outside them.
double OnTriangles(const TrnTerrain* t, const std::vector<Tri>& tris, double gx, double gy) {
    auto h = [&](const Point& p) { return double(TrnHeightAt(t->map.heights, u32(p.first), u32(p.second))); };
    for (const Tri& tri : tris) {
        const Point &a = tri.p[0], &b = tri.p[1], &c = tri.p[2];
        const double det = double(b.first - a.first) * (c.second - a.second) - double(c.first - a.first) * (b.second - a.second);
        const double u = ((gx - a.first) * (c.second - a.second) - (c.first - a.first) * (gy - a.second)) / det;
        const double v = ((b.first - a.first) * (gy - a.second) - (gx - a.first) * (b.second - a.second)) / det;
        if (u >= -1e-9 && v >= -1e-9 && u + v <= 1 + 1e-9) return h(a) + u * (h(b) - h(a)) + v * (h(c) - h(a));
    }
    return NAN;
}

}  // namespace

TEST(TrnStitchTest, RandomDetailLeavesNoTJunctionAndCoversEveryChunkOnce) {
    std::mt19937 rng(21);
    TrnTerrain* t = HillsTerrain(rng);
    // One terrain and one Driver serve the 24 cameras, so a run starts from the chunk state the
    // previous one left.
    Driver d(t);
    std::uniform_real_distribution<float> place(-20000, 4 * 3072 + 20000), height(-30000, -100);
    for (u32 run = 0; run < 24; ++run) {
        d.Run({place(rng), place(rng), height(rng)});
        Check(d, run);
        // An ASSERT inside Check returns from Check alone. Breaking here stops the later runs but
        // still reaches TrnDestroy.
        if (HasFatalFailure()) break;
    }
    TrnDestroy(t);
}

TEST(TrnStitchTest, TheDrawnAltitudeSamplesTheEmittedTriangles) {
    std::mt19937 rng(33);
    TrnTerrain* t = HillsTerrain(rng);
    Driver d(t);
    d.Run({5000, 7000, -2500});
    std::vector<std::vector<Tri>> tris(16);
    for (u32 i = 0; i < 16; ++i) tris[i] = Triangles(d.At(i % 4, i / 4));
    const double slope = 12;  // units of height per unit of distance, at most
    for (float r : {1.0f, 96.0f, 480.0f}) {
        std::uniform_real_distribution<float> at(r, 4 * 3072 - r);
        const u32 rim = 1024;
        for (int i = 0; i < 12; ++i) {
            const float x = at(rng), y = at(rng);
            float z = 0;
            ASSERT_EQ(TrnQueryAltitudeDrawn(t, x, y, r, &z), 1u);
            // The surface is flat on each triangle, so its lowest value over the disc lies on the
            // rim or at a vertex inside. The two loops below sample just those.
            double want = INFINITY;
            for (u32 k = 0; k < rim; ++k) {
                const double a = 2 * M_PI * k / rim;
                // Grid rows count downward from the north edge while world y grows northward,
                // hence 4 * 3072 minus y.
                const double gx = (x + r * std::cos(a)) / 96, gy = (4 * 3072 - (y + r * std::sin(a))) / 96;
                // A point on the far edge has gx = 128 and 128 / 32 = 4, which is held to the last
                // chunk, 3.
                const u32 cx = std::min(3u, u32(gx / 32)), cy = std::min(3u, u32(gy / 32));
                // fmin returns its other operand for a NaN, so a rim point that no triangle
                // accepts leaves the minimum as it was.
                want = std::fmin(want, OnTriangles(t, tris[cy * 4 + cx], gx, gy));
            }
            for (const auto& list : tris)
                for (const Tri& tri : list)
                    for (const Point& p : tri.p) {
                        const double dx = 96.0 * p.first - x, dy = 4 * 3072 - 96.0 * p.second - y;
                        if (dx * dx + dy * dy < double(r) * r)
                            want = std::fmin(want, double(TrnHeightAt(t->map.heights, p.first, p.second)));
                    }
            EXPECT_LE(z, want + 0.05) << r << " at " << x << "," << y;
            // Rim samples can miss the true minimum, so z may be lower by the slope times their
            // spacing: for r = 480 that is 12 * 2.95, about 35. The bound above needs no such
            // room.
            EXPECT_GE(z, want - slope * 2 * M_PI * r / rim - 0.05) << r << " at " << x << "," << y;
        }
    }
    float z = 5;
    EXPECT_EQ(TrnQueryAltitudeDrawn(t, NAN, 100, 1, &z), 0u);
    EXPECT_EQ(z, 0.0f);
    TrnDestroy(t);
}

TEST(TrnStitchTest, Cases) {
    TrnTerrain* t = TrnCreate({0, 0, 3072, 3072}, 0);
    TrnTableBuild();
    const TrnChunkPos grid = {1, 1};
    TArray<TrnChunkPos> decimate;
    TArray<TrnEdgeRequest> requests;
    TrnChunk* c = TrnChunkAcquire(&t->chunks, 0, 0);
    c->flags |= TRN_CHUNK_BUILT | TRN_CHUNK_QUEUED;
    auto rebuild = [&] {
        TrnChunkLodDecimate(c, grid, &decimate, &requests);
        // The old list is released and the pointer cleared before the build, and the build flag is
        // set by hand, so a rebuild does not depend on what the decimation asked for.
        MemFree(c->indices);
        c->indices = nullptr;
        c->flags |= TRN_CHUNK_BUILD_INDICES;
        TrnChunkLodBuildIndices(c);
    };

    // A bare root: two triangles, apex first.
    rebuild();
    ASSERT_EQ(c->indexCount, 6u);
    // TrnBtGrid is indexed by y * 33 + x, so these are (0, 0), (32, 0), (0, 32) and then (32, 32),
    // (0, 32), (32, 0): two halves that share a diagonal.
    const u32 want[6] = {TrnBtGrid[0], TrnBtGrid[32], TrnBtGrid[32 * 33], TrnBtGrid[32 * 33 + 32],
                         TrnBtGrid[32 * 33], TrnBtGrid[32]};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(c->indices[i], want[i]) << i;
    EXPECT_EQ(requests.Count(), 0u);  // nothing past the map edge

    // A leaf of two cells whose -x neighbour is split: five triangles.
    for (u32 q : {0u, 1u, 5u, 21u, 85u}) TrnChainMarkQuad(&c->newCut, q);
    c->flags |= TRN_CHUNK_QUEUED;
    rebuild();
    u32 inside = 0;
    for (u32 i = 0; i < c->indexCount; i += 3) {
        bool all = true;
        for (u32 k = 0; k < 3; ++k) {
            const TrnPoint v = TrnBtVertex[c->indices[i + k]];
            all = all && v.x >= 2 && v.x <= 4 && v.y <= 2;
        }
        inside += all ? 1 : 0;
    }
    EXPECT_EQ(inside, 5u);

    // A quad-mode chunk: the count of its fixed quads and no list.
    MemFree(c->indices);
    c->indices = nullptr;
    c->flags |= TRN_CHUNK_QUAD_MODE | TRN_CHUNK_BUILD_INDICES;
    TrnChunkLodBuildIndices(c);
    // 32 * 32 cells with four indices each.
    EXPECT_EQ(c->indexCount, 4096u);
    EXPECT_EQ(c->indices, nullptr);
    TrnDestroy(t);
}
