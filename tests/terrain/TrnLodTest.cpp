// Chunk geometry and level of detail: vertices, normals, roughness and top
// points; the distance class and the quadtree cut.

#include "graphics/core/GrFvf.h"
#include "terrain/TrnChunkLod.h"
#include "terrain/TrnDataKit.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnQuery.h"
#include "terrain/TrnTable.h"
#include "terrain/TrnUpdateGeo.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using HeightFn = std::function<float(u32, u32)>;

// Fills every vertex, the last row and column included, before the chunk height ranges are
// computed, since those derive from the heights. The caller destroys the terrain.
TrnTerrain* Terrain(u32 w, u32 h, const HeightFn& f) {
    TrnTerrain* t = TrnCreate({0, 0, 96.0f * float(w), 96.0f * float(h)}, 0);
    for (u32 y = 0; y <= h; ++y)
        for (u32 x = 0; x <= w; ++x) TrnBlockGridAt(t->map.heights, x, y) = f(x, y);
    TrnHeightRangesAll(&t->map);
    return t;
}

TrnChunk* Hold(TrnTerrain* t, u32 cx, u32 cy) { return trnkit::HoldChunk(t, cx, cy); }

}  // namespace

// The size computed from a format and the size of its struct must stay equal, or vertices would be
// read at the wrong stride. The smaller one is eight floats: position, normal and one pair of
// texture coordinates.
TEST(TrnGeoTest, VertexFormatsHaveTheirSizes) {
    EXPECT_EQ(GrFvfGetSize(0x105), 32u);
    EXPECT_EQ(GrFvfGetSize(0x0F05), 56u);
    EXPECT_EQ(sizeof(TrnVertex), 32u);
    EXPECT_EQ(sizeof(TrnQuadVertex), 56u);
}

TEST(TrnGeoTest, EdgesUseTheirOwnHeightAndFlatGroundIsLevel) {
    // Rows of equal heights: no x slope anywhere, the west and east edges included.
    TrnTerrain* t = Terrain(64, 32, [](u32, u32 y) { return float(y * 48); });
    // Both border columns and the columns next to them, so a height taken from beyond the map
    // would show as an x slope.
    for (u32 x : {0u, 1u, 63u, 64u}) {
        const Vec3 n = TrnVertexNormal(t, x, 5);
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_NEAR(n.y, -96.0f / 96, 1e-5);  // (h(y - 1) - h(y + 1)) / 96
        // The normal is not of unit length: z is fixed at -2 and x and y are height differences
        // over 96. It is negative because smaller heights are higher ground.
        EXPECT_EQ(n.z, -2.0f);
    }
    // At the north edge the difference spans one cell.
    EXPECT_NEAR(TrnVertexNormal(t, 3, 0).y, -48.0f / 96, 1e-5);
    TrnDestroy(t);

    TrnTerrain* flat = Terrain(32, 32, [](u32, u32) { return -300.0f; });
    TrnChunk* c = Hold(flat, 0, 0);
    TrnQuadRoughness(flat, 0, 0);
    // Level ground at -300 must be as smooth as ground at 0: roughness measures departure from a
    // plane, not height.
    for (u32 q = 0; q < TRN_QT_INNER; ++q) ASSERT_EQ(c->roughness[q], 0) << q;
    TrnStageVertices(&flat->update, flat, 0, 0);
    for (const TrnVertex& v : flat->update.vertices) {
        ASSERT_EQ(v.normal[0], 0.0f);
        ASSERT_EQ(v.normal[1], 0.0f);
        ASSERT_EQ(v.normal[2], -2.0f);
    }
    TrnDestroy(flat);
}

TEST(TrnGeoTest, RoughnessIsZeroOnAPlaneAndGrowsWithNoise) {
    // The heights are whole numbers a float holds exactly, so no rounding can pass for roughness
    // on the slope.
    TrnTerrain* t = Terrain(32, 32, [](u32 x, u32) { return -37.0f * float(x); });
    TrnChunk* c = Hold(t, 0, 0);
    TrnQuadRoughness(t, 0, 0);
    for (u32 q = 0; q < TRN_QT_INNER; ++q) ASSERT_EQ(c->roughness[q], 0) << q;
    TrnDestroy(t);

    std::mt19937 rng(5);
    TrnTerrain* rough = Terrain(32, 32, [&](u32, u32) { return float(rng() % 400); });
    // The earlier pointer belonged to the terrain just destroyed, so the chunk is fetched again.
    c = Hold(rough, 0, 0);
    TrnQuadRoughness(rough, 0, 0);
    for (u32 q = 0; q < TRN_QT_INNER; ++q) ASSERT_GT(c->roughness[q], 0) << q;
    TrnDestroy(rough);
}

// Chunk (1, 1) starts at vertex (32, 32), so forgetting the chunk offset would give wrong answers
// here, which chunk (0, 0) would hide.
TEST(TrnGeoTest, TopPointsAndTheHeightRangeEqualABruteForceSearch) {
    std::mt19937 rng(9);
    TrnTerrain* t = Terrain(64, 64, [&](u32, u32) { return float(int(rng() % 1000) - 500); });
    // The test itself reads TrnBtVertex, so the tables are built before that.
    TrnTableBuild();
    TrnChunk* c = Hold(t, 1, 1);
    TrnQuadTop(t, 1, 1);
    const u16* ids = TrnChunkTopIds(c);
    float smallest = 1e9f, largest = -1e9f;
    for (u32 q = 0; q < TRN_QT_INNER; ++q) {
        const u32 s = TrnQtSize[q];
        float best = 1e9f;
        // The bounds are inclusive: a quad of size s has s + 1 vertices per side and shares its
        // border with its neighbours. The top is the smallest height.
        for (u32 j = 0; j <= s; ++j)
            for (u32 i = 0; i <= s; ++i)
                best = std::min(best, TrnHeightAt(t->map.heights, 32 + TrnQtPos[q].x + i, 32 + TrnQtPos[q].y + j));
        const TrnPoint v = TrnBtVertex[ids[q]];
        // Heights are compared, not vertex ids, because several vertices may tie for the top and
        // any of them is right.
        EXPECT_EQ(TrnHeightAt(t->map.heights, 32 + v.x, 32 + v.y), best) << q;
    }
    for (u32 y = 32; y <= 64; ++y)
        for (u32 x = 32; x <= 64; ++x) {
            smallest = std::min(smallest, TrnHeightAt(t->map.heights, x, y));
            largest = std::max(largest, TrnHeightAt(t->map.heights, x, y));
        }
    EXPECT_EQ(c->smallest, smallest);
    EXPECT_EQ(c->largest, largest);
    TrnDestroy(t);
}

TEST(TrnGeoTest, StagingIsReusedOnlyForTheSameChunk) {
    TrnTerrain* t = Terrain(64, 32, [](u32 x, u32 y) { return float(x + y); });
    TrnUpdateState& s = t->update;
    // TrnBtGrid turns a row-by-row grid position into a vertex id; here the position is 5 * 33 + 7
    // = 172.
    const u32 id = TrnBtGrid[5 * 33 + 7];  // vertex (7, 5) of chunk 0
    TrnStageVertices(&s, t, 0, 0);
    EXPECT_EQ(s.vertices[id].position[2], 12.0f);
    EXPECT_EQ(s.vertices[id].position[0], 7 * 96.0f);
    // World y runs against the row number: row 5 lies at 3072 - 480 = 2592.
    EXPECT_EQ(s.vertices[id].position[1], 32 * 96.0f - 5 * 96.0f);
    EXPECT_EQ(s.vertices[id].uv[0], TrnChunkTexCoord(7));
    // Changing a height does not mark the staged vertices as stale, so the repeated call below
    // still shows 7 + 5 = 12. Only staging another chunk in between brings the 99 in.
    TrnBlockGridAt(t->map.heights, 7, 5) = 99;
    TrnStageVertices(&s, t, 0, 0);  // A, A: kept
    EXPECT_EQ(s.vertices[id].position[2], 12.0f);
    TrnStageVertices(&s, t, 1, 0);  // A, B, A: staged again
    TrnStageVertices(&s, t, 0, 0);
    EXPECT_EQ(s.vertices[id].position[2], 99.0f);
    // The coordinates are inset by 1/2048 at both ends instead of running from 0 to 1.
    EXPECT_EQ(TrnChunkTexCoord(0), 1.0f / 2048);
    EXPECT_EQ(TrnChunkTexCoord(32), 2047.0f / 2048);
    TrnDestroy(t);
}

TEST(TrnGeoTest, QuadModeCellsHaveTheirCornersNormalsAndChunkCoordinates) {
    TrnTerrain* t = Terrain(64, 64, [](u32 x, u32 y) { return float(x * 3 + y * 7); });
    TrnBuildQuadVertices(&t->update, t, 1, 0);
    // Cell (c, r) = (2, 3) of chunk (1, 0): vertices 4 (32 r + c) .. + 3.
    const TrnQuadVertex* v = t->update.quadVertices + 4 * (32 * 3 + 2);
    const u32 gx = 32 + 2, gy = 3;
    // The corners go row by row: the two of row 3, then the two of row 4.
    const u32 corners[4][2] = {{gx, gy}, {gx + 1, gy}, {gx, gy + 1}, {gx + 1, gy + 1}};
    for (u32 k = 0; k < 4; ++k) {
        const u32 x = corners[k][0], y = corners[k][1];
        EXPECT_EQ(v[k].position[0], 96.0f * float(x));
        EXPECT_EQ(v[k].position[1], 64 * 96.0f - 96.0f * float(y));
        EXPECT_EQ(v[k].position[2], float(x * 3 + y * 7));
        const Vec3 n = TrnVertexNormal(t, x, y);
        EXPECT_EQ(v[k].normal[0], n.x);
        EXPECT_EQ(v[k].normal[1], n.y);
        // These coordinates run the full 0 to 1 across the chunk, without the inset of
        // TrnChunkTexCoord: x = 34 gives 2 / 32 = 0.0625.
        EXPECT_EQ(v[k].uv[0], float(x - 32) / 32);
        EXPECT_EQ(v[k].uv[1], float(y) / 32);
    }
    TrnDestroy(t);
}

TEST(TrnLodTest, DistanceClass) {
    TrnTerrain* t = Terrain(96, 96, [](u32, u32) { return 0.0f; });
    TrnChunk* c = Hold(t, 1, 1);  // x 3072..6144, y 3072..6144
    struct Case {
        u32 quality;
        float x;  // camera x, y inside the chunk's range
        s32 distanceClass;
    };
    // Distance counts from the chunk's edge at 6144. At quality 1 class 0 ends at 1536, at quality
    // 3 at 3072; a camera inside the chunk or on its edge is at class 0. The class stops at 3,
    // even for a camera 1e11 away.
    const Case cases[] = {
        {0, 4000, 0}, {2, 4000, 0}, {4, 6144, 0},
        {1, 6144 + 1535, 0}, {1, 6144 + 1536, 1}, {1, 6144 + 20000, 3},
        {3, 6144 + 3071, 0}, {3, 6144 + 3072, 1}, {1, 1e11f, 3},
    };
    for (const Case& k : cases) {
        TrnTexSetQuality(&t->tex, k.quality);
        TrnChunkLodClassify(c, t, {k.x, 4000, -500});
        EXPECT_EQ(c->distanceClass, k.distanceClass) << k.quality << " " << k.x;
    }
    // Quality 2 and more: class 0 is the quad mode; leaving it asks for a rebuild.
    TrnTexSetQuality(&t->tex, 3);
    // The loop above leaves flags behind; clearing them lets the next call show the entry into
    // quad mode.
    c->flags &= ~(TRN_CHUNK_FULL_DETAIL | TRN_CHUNK_QUAD_MODE | TRN_CHUNK_ENTER_HQ);
    EXPECT_EQ(TrnChunkLodClassify(c, t, {4000, 4000, 0}), 1u);
    EXPECT_EQ(c->flags & (TRN_CHUNK_FULL_DETAIL | TRN_CHUNK_QUAD_MODE | TRN_CHUNK_ENTER_HQ),
              TRN_CHUNK_FULL_DETAIL | TRN_CHUNK_QUAD_MODE | TRN_CHUNK_ENTER_HQ);
    // The same camera again changes nothing, so the result is 0. Entering or leaving class 0
    // returns 1, while a move between two farther classes returns 2.
    EXPECT_EQ(TrnChunkLodClassify(c, t, {4000, 4000, 0}), 0u);
    EXPECT_EQ(TrnChunkLodClassify(c, t, {20000, 4000, 0}), 1u);
    EXPECT_EQ(c->flags & TRN_CHUNK_FULL_DETAIL, 0u);
    EXPECT_EQ(TrnChunkLodClassify(c, t, {30000, 4000, 0}), 0u);  // still class 3
    // The camera is 12288 - 6144 = 6144 from the edge, two steps of 3072.
    EXPECT_EQ(TrnChunkLodClassify(c, t, {12288, 4000, 0}), 2u);  // class 3 to 2
    TrnDestroy(t);
}

TEST(TrnLodTest, CutByMetricAndRoughness) {
    TrnTerrain* t = Terrain(32, 32, [](u32, u32) { return 0.0f; });
    TrnChunk* c = Hold(t, 0, 0);
    // The squared distance of the last camera is about 2e22, more than a 64-bit integer holds but
    // well inside a float.
    const Vec3 nearCamera = {1536, 1536, -100}, farCamera = {1e5f, 1536, 0}, veryFar = {1e11f, 1e11f, 0};
    struct Case {
        const char* name;
        std::function<void(u8*)> roughness;
        Vec3 camera;
        // Zero means the leaf count is not checked.
        u32 leaves;
        std::function<void(const TrnChain&)> check;
    };
    const Case cases[] = {
        {"near and smooth: the bare root", [](u8* r) { std::fill(r, r + 341, 0); }, nearCamera, 1, nullptr},
        {"near and rough: every cell", [](u8* r) { std::fill(r, r + 341, 7); }, nearCamera, 1024, nullptr},
        {"far with a rough root: split once",
         [](u8* r) {
             std::fill(r, r + 341, 0);
             r[0] = 41;
         },
         farCamera, 4, nullptr},
        {"siblings no rougher than their parent merge",
         [](u8* r) {
             std::fill(r, r + 341, 0);
             r[0] = r[1] = 4;
         },
         nearCamera, 1, nullptr},
        {"a rougher child keeps its parent split",
         [](u8* r) {
             std::fill(r, r + 341, 0);
             r[0] = r[1] = 4;
             // Quad 5 is the first child of quad 1, which is the first child of the root. Its
             // roughness of 11 keeps both ancestors split, though the same values without it merge
             // back to the root.
             r[5] = 11;
         },
         nearCamera, 0,
         [](const TrnChain& cut) {
             EXPECT_TRUE(TrnChainQuadSplit(&cut, 0));
             EXPECT_TRUE(TrnChainQuadSplit(&cut, 1));
         }},
        {"a camera 1e11 away", [](u8* r) { std::fill(r, r + 341, 0); }, veryFar, 1, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case rewrites all 341 values, so none depends on the one before.
        k.roughness(c->roughness);
        u32 mask = 0, changed = 0;
        TrnChunkLodCut(c, k.camera, &mask, &changed);
        if (k.leaves) {
            EXPECT_EQ(c->newCut.leafCount, k.leaves);
        }
        if (k.check) k.check(c->newCut);
    }
    TrnDestroy(t);
}

TEST(TrnLodTest, PredecimateQueuesChangedChunksAndTheirNeighbours) {
    TrnTerrain* t = Terrain(96, 32, [](u32, u32) { return 0.0f; });
    TrnChunk* west = Hold(t, 0, 0);
    TrnChunk* mid = Hold(t, 1, 0);
    TrnChunk* east = Hold(t, 2, 0);
    // Only the middle chunk's own links are set, because predecimation looks for neighbours to
    // queue from there.
    mid->neighbours[TRN_SIDE_MX] = west;
    mid->neighbours[TRN_SIDE_PX] = east;
    for (TrnChunk* c : {west, mid, east}) c->flags &= ~(TRN_CHUNK_ALL_EDGES | TRN_CHUNK_QUAD_METRICS);
    // Uniform roughness with a camera above the chunk's centre, 3072 + 1536 = 4608, splits down to
    // every cell, so all edges change.
    std::fill(mid->roughness, mid->roughness + 341, 7);
    TArray<TrnChunkPos> list;
    const Vec3 camera = {4608, 1536, -100};
    TrnChunkLodPredecimate(mid, camera, &list);
    // Every cell: every edge of the chunk changed.
    ASSERT_EQ(list.Count(), 3u);
    // The order counts too: the changed chunk first, then its west and east neighbours.
    EXPECT_EQ(list[0].x, 1u);
    EXPECT_EQ(list[1].x, 0u);
    EXPECT_EQ(list[2].x, 2u);
    EXPECT_EQ(mid->drawState, &mid->prevCut);
    // The same camera again: nothing changes and nobody is queued.
    for (TrnChunk* c : {west, mid, east}) c->flags &= ~TRN_CHUNK_QUEUED;
    list.SetCount(0);
    // Puts the chunk back as if its new cut had been built and were being drawn, so the second
    // call has a finished cut to compare with and must leave it alone.
    mid->drawState = &mid->newCut;
    TrnChainRebuild(&mid->newCut);
    TrnChunkLodPredecimate(mid, camera, &list);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(mid->flags & TRN_CHUNK_QUEUED, 0u);
    EXPECT_EQ(mid->drawState, &mid->newCut);
    EXPECT_EQ(mid->newCut.valueCount, 1024u);  // the list came back
    TrnDestroy(t);
}
