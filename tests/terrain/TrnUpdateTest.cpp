// The camera window, the task queue and its handlers, the commit and a camera
// flight over a writer terrain.

#include "graphics/core/GrGeoset.h"
#include "net/LogCapture.h"
#include "graphics/core/GrModel.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrImage.h"
#include "graphics/texture/GrTexture.h"
#include "graphics/material/GrMaterial.h"
#include "terrain/TrnChunkLod.h"
#include "terrain/TrnDataKit.h"
#include "terrain/TrnTable.h"
#include "terrain/TrnTask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// An empty terrain of n x n chunks (flat, one texture: the substitute).
TrnTerrain* Flat(u32 n) {
    const float side = 3072.0f * float(n);
    return TrnCreate(TrnRect{0, 0, side, side}, 0);
}

// The centre of chunk (cx, cy) in world units.
Vec3 Centre(const TrnTerrain* t, u32 cx, u32 cy) {
    return {t->rect.x0 + 3072.0f * float(cx) + 1536.0f - 1.0f, t->rect.y1 - 3072.0f * float(cy) - 1536.0f + 1.0f,
            -500.0f};
}

u32 Held(const TrnTerrain* t) {
    u32 n = 0;
    for (const TrnChunk* c : t->chunks.slots) n += c != nullptr;
    return n;
}

// Runs frames at one camera until the queue is empty; the frames it took.
u32 Settle(TrnTerrain* t, const Vec3& camera, u32 limit = 20000) {
    u32 frames = 0;
    do {
        TrnUpdate(t, camera, camera, 1);
        ++frames;
    } while (t->tasks.total && frames < limit);
    TrnUpdate(t, camera, camera, 1);  // commits what the last priority left
    return frames;
}

// Grid vertices on one chunk edge used by the chunk's committed triangles.
std::set<u32> EdgeUse(const TrnChunk* c, u32 edge) {
    std::set<u32> use;
    if (c->flags & TRN_CHUNK_MODEL_QUAD) {
        for (u32 i = 0; i <= 32; ++i) use.insert(i);
        return use;
    }
    const CIGrGeoset* g = GrGeosetFromHandle(c->geoset);
    for (u16 id : g->m_indices) {
        const s32 x = TrnBtVertex[id].x, y = TrnBtVertex[id].y;
        if (edge == 0 && x == 0) use.insert(u32(y));
        if (edge == 1 && x == 32) use.insert(u32(y));
        if (edge == 2 && y == 0) use.insert(u32(x));
        if (edge == 3 && y == 32) use.insert(u32(x));
    }
    return use;
}

}  // namespace

TEST(TrnUpdateTest, WindowAndCameraCells) {
    TrnTerrain* t = Flat(12);
    EXPECT_EQ(t->update.viewRadius, 8u);  // a created terrain keeps radius 8
    const TrnWindow w = TrnWindowRect(t, 6, 6);
    EXPECT_EQ(w.x1 - w.x0, 12u);  // clipped: 17 wanted
    t->update.viewRadius = 3;
    const TrnWindow corner = TrnWindowRect(t, 0, 0);
    EXPECT_EQ(corner.x0, 0u);
    EXPECT_EQ(corner.y0, 0u);
    EXPECT_EQ(corner.x1, 4u);
    EXPECT_EQ(corner.y1, 4u);

    // Inside one 1536-unit cell the generation and the window stay.
    Vec3 cam = Centre(t, 5, 5);
    TrnUpdate(t, cam, cam, 0);
    const u32 generation = t->update.generation;
    const TrnWindow before = t->update.window;
    cam.x -= 200;
    cam.y += 200;
    TrnUpdate(t, cam, cam, 0);
    EXPECT_EQ(t->update.generation, generation);
    EXPECT_EQ(t->update.window.x0, before.x0);
    EXPECT_EQ(Held(t), 49u);

    // One chunk east: one column released, one queued.
    std::set<u32> was;
    for (u32 i = 0; i < t->chunks.slots.Count(); ++i)
        if (t->chunks.slots[i]) was.insert(i);
    cam = Centre(t, 6, 5);
    TrnUpdate(t, cam, cam, 0);
    std::set<u32> now;
    for (u32 i = 0; i < t->chunks.slots.Count(); ++i)
        if (t->chunks.slots[i]) now.insert(i);
    u32 gone = 0, added = 0;
    for (u32 i : was) gone += !now.count(i);
    for (u32 i : now) added += !was.count(i);
    EXPECT_EQ(gone, 7u);
    EXPECT_EQ(added, 7u);
    for (u32 i : was) {
        if (!now.count(i)) {
            EXPECT_EQ(i % 12, 2u);  // the westmost column
        }
    }
    TrnDestroy(t);
}

TEST(TrnUpdateTest, BudgetFromMotion) {
    TrnTerrain* t = Flat(8);
    Vec3 cam = Centre(t, 3, 3);
    Settle(t, cam);
    struct Case {
        float dx;
        s32 first, second;  // budgets of the next two calls
    };
    const Case cases[] = {
        {1600, 5000 * 1000, 3 * 1000},  // a jump, then straight back to 3
        {1536, 3 * 1000, 3 * 1000},     // exactly 1536 is no jump
    };
    for (const Case& k : cases) {
        cam.x += k.dx;
        t->update.flags &= ~TRN_UPDATE_NEAR_PENDING;
        TrnUpdate(t, cam, cam, 1);
        EXPECT_EQ(t->update.runBudget, k.first) << k.dx;
        Settle(t, cam);
        TrnUpdate(t, cam, cam, 1);
        cam.x -= k.dx;
        Settle(t, cam);
    }
    EXPECT_EQ(TrnBudget(5000000), 705032704);  // budget mode 2 wraps as a signed product
    TrnSetBudgetMode(t, 2);
    EXPECT_EQ(t->update.minimumFactor, 5000000u);
    TrnSetBudgetMode(t, 0);
    EXPECT_EQ(t->update.minimumFactor, 3000u);
    TrnDestroy(t);
}

TEST(TrnUpdateTest, CamerasOutsideOrNotFinite) {
    trnkit::LogLines log;
    TrnTerrain* t = Flat(4);
    const Vec3 good = Centre(t, 1, 1);
    TrnUpdate(t, good, good, 1);
    const Vec3 bad = {NAN, 0, 0};
    TrnUpdate(t, bad, bad, 1);
    EXPECT_EQ(t->update.camera[0], good.x);
    EXPECT_TRUE(log.Has("camera position not usable"));
    // West of the terrain: no near chunk, and nothing held there.
    const Vec3 west = {-20000, t->rect.y1 + 20000, -500};
    TrnUpdate(t, west, west, 1);
    EXPECT_EQ(t->update.flags & TRN_UPDATE_NEAR_PENDING, 0u);
    TrnDestroy(t);
}

TEST(TrnUpdateTest, TaskCosts) {
    struct Case {
        u32 kind, a;
        s32 cost;
    };
    const Case cases[] = {
        {2, 1, 1000}, {2, 0, 120}, {3, 3, 1000}, {3, 2, 970}, {3, 1, 130}, {3, 0, 100},
        {4, 1024, 1000}, {4, 1, 201}, {5, 0, 5}, {6, 1024, 1000}, {6, 4, 104}, {7, 0, 1000},
    };
    for (const Case& k : cases) {
        s32 budget = 5000;
        EXPECT_EQ(TrnTaskCost(k.kind, k.a, &budget), 1u);
        EXPECT_EQ(5000 - budget, k.cost) << k.kind << " " << k.a;
        budget = k.cost - 1;
        EXPECT_EQ(TrnTaskCost(k.kind, k.a, &budget), 0u);
        EXPECT_EQ(budget, k.cost - 1);
    }
}

TEST(TrnUpdateTest, TasksOfReleasedChunks) {
    TrnTerrain* t = Flat(4);
    // A light task costs 1000 even without its chunk.
    TrnQueueChunkTask(t, TRN_TASK_LIGHT, 2, 2);
    s32 budget = 999;
    EXPECT_EQ(TrnDoLight(&t->update, t, &budget), 0u);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_LIGHT].count, 1u);
    budget = 1000;
    EXPECT_EQ(TrnDoLight(&t->update, t, &budget), 1u);
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(t->tasks.total, 0u);
    // A texture task whose chunk went is removed without effect.
    TrnQueueChunkTask(t, TRN_TASK_TEXTURE, 1, 1);
    budget = 100;
    EXPECT_EQ(TrnDoTexture(&t->update, t, &budget), 1u);
    EXPECT_EQ(t->tasks.total, 0u);

    // A build needs two steps; releasing the chunk between them, or with its
    // light task queued, removes those tasks.
    TrnQueueRect(t, TrnWindow{0, 0, 2, 1}, 2);
    t->update.window = TrnWindow{0, 0, 2, 1};
    TrnUpdateRun(t, 1);  // 1000 units: phase 0 (120) but not phase 1 (970)
    const TrnChunk* c = TrnChunkGet(&t->chunks, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->flags & TRN_CHUNK_GEOMETRY);
    EXPECT_EQ(static_cast<ITerrain::BuildTask*>(TrnTaskHead(&t->tasks, TRN_TASK_BUILD))->phase, 1u);
    const u32 builds = t->tasks.lists[TRN_TASK_BUILD].count;
    TrnDropRect(t, TrnWindow{0, 0, 1, 1});
    EXPECT_EQ(t->tasks.lists[TRN_TASK_BUILD].count, builds - 1);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_LIGHT].count, 1u);  // only chunk (1, 0)'s
    EXPECT_EQ(t->tasks.lists[TRN_TASK_TEXTURE].count, 1u);
    EXPECT_EQ(TrnChunkGet(&t->chunks, 0, 0), nullptr);
    TrnDestroy(t);
}

TEST(TrnUpdateTest, AnEmptyQueueStillCommitsOnItsFirstStep) {
    TrnTerrain* t = Flat(4);
    TrnChunk* c = trnkit::HoldChunk(t, 1, 1);
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    HHandle geoset = GrGeosetCreateBox(lo, hi);
    const u8 grey[4] = {128, 128, 128, 255};
    HHandle material = GrMaterialCreateColorDefault(grey);
    TrnChunkSetGeoset(c, geoset);
    TrnChunkSetMaterial(c, material);
    HandleClose(geoset);
    HandleClose(material);
    TrnMarkPending(t, 1, 1);
    t->update.lastPriority = 7;
    t->update.flags &= ~TRN_UPDATE_WINDOW_MOVED;
    TrnUpdateRun(t, 3);
    EXPECT_EQ(t->update.pending.Count(), 0u);
    EXPECT_NE(c->model, nullptr);
    EXPECT_EQ(c->pendingGeoset, nullptr);
    TrnDestroy(t);
}

TEST(TrnUpdateTest, CommitWaitsForMatchingParts) {
    TrnTerrain* t = Flat(4);
    TrnChunk* c = trnkit::HoldChunk(t, 0, 0);
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    const u8 grey[4] = {128, 128, 128, 255};
    auto give = [&](bool quad, bool geo, bool mat) {
        if (quad) c->flags |= TRN_CHUNK_QUAD_MODE;
        else c->flags &= ~TRN_CHUNK_QUAD_MODE;
        if (geo) {
            HHandle g = GrGeosetCreateBox(lo, hi);
            TrnChunkSetGeoset(c, g);
            HandleClose(g);
        }
        if (mat) {
            HHandle m = GrMaterialCreateColorDefault(grey);
            TrnChunkSetMaterial(c, m);
            HandleClose(m);
        }
    };
    give(false, true, true);
    TrnChunkLodCommitModel(c, t);
    HHandle model = c->model;
    ASSERT_NE(model, nullptr);
    // A quad-mode geoset waits while the model is in the other mode...
    give(true, true, false);
    TrnChunkLodCommitModel(c, t);
    EXPECT_NE(c->pendingGeoset, nullptr);
    EXPECT_EQ(c->model, model);
    // ... until a quad-mode material arrives: then both make a new model.
    give(true, false, true);
    TrnChunkLodCommitModel(c, t);
    EXPECT_EQ(c->pendingGeoset, nullptr);
    EXPECT_EQ(c->pendingMaterial, nullptr);
    EXPECT_TRUE(c->flags & TRN_CHUNK_MODEL_QUAD);
    // An index list for a quad-mode chunk is dropped.
    c->indices = static_cast<u16*>(MemAlloc(6, 0, __FILE__, __LINE__));
    c->indexCount = 3;
    TrnChunkLodCommitModel(c, t);
    EXPECT_EQ(c->indices, nullptr);
    EXPECT_EQ(c->triangleCount, 0u);
    TrnDestroy(t);
}

TEST(TrnUpdateTest, TextureTransformAndBorderSegment) {
    TrnTerrain* t = Flat(4);
    TrnChunk* c = trnkit::HoldChunk(t, 0, 0);
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    HHandle g = GrGeosetCreateBox(lo, hi);
    const u8 grey[4] = {128, 128, 128, 255};
    HHandle m = GrMaterialCreateColorDefault(grey);
    HHandle model = GrModelCreate(1, &g, &m, nullptr, nullptr);
    t->tex.mode = 1;
    TrnChunkLodTexTransform(c, t, model);
    const GrModel* object = GrModelFromHandle(model);
    ASSERT_GE(object->textureSlots.Count(), 1u);
    const float* f = object->textureSlots[0].m;
    EXPECT_FLOAT_EQ(f[3], -1.0f / 256.0f);
    EXPECT_FLOAT_EQ(f[7], -1.0f / 256.0f);
    EXPECT_FLOAT_EQ(f[0], 0.25f);
    t->tex.mode = 0;
    HandleClose(model);
    HandleClose(g);
    HandleClose(m);

    const float a[3] = {0, 100, -10}, b[3] = {96, 100, -20};
    float v[6][3];
    u16 idx[12];
    TrnBorderSegment(a, b, true, v, idx, 6);
    const float want[6][3] = {{0, 112, -60}, {0, 88, -60}, {96, 88, -70}, {96, 112, -70}, {0, 100, -10},
                              {96, 100, -20}};
    for (u32 i = 0; i < 6; ++i)
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(v[i][k], want[i][k]) << i << " " << k;
    const u16 wantIdx[12] = {10, 8, 7, 10, 11, 8, 10, 9, 11, 10, 6, 9};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(idx[i], wantIdx[i]);
    TrnDestroy(t);
}

TEST(TrnUpdateTest, UntilReadyLeavesTheChunkDecimated) {
    TrnTerrain* t = Flat(4);
    const Vec3 cam = Centre(t, 1, 1);
    TrnUpdate(t, cam, cam, 0);  // queue the window, run nothing
    const TrnChunk* c = TrnChunkGet(&t->chunks, 2, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->flags & TRN_CHUNK_ALL_EDGES);
    TrnUpdateUntilReady(t, c, 3);
    EXPECT_FALSE(c->flags & TRN_CHUNK_ALL_EDGES);
    TrnDestroy(t);
}

// A chunk still flagged for its decimation with none queued: the wait ends
// once no task is left to run, with one log line, and the chunk is read as
// it is.
TEST(TrnUpdateTest, UntilReadyEndsWhenNoTaskCanClearTheFlag) {
    kvtest::LogCapture log;
    TrnTerrain* t = Flat(4);
    const Vec3 cam = Centre(t, 1, 1);
    TrnUpdate(t, cam, cam, 0);
    TrnChunk* c = TrnChunkGet(&t->chunks, 2, 2);
    ASSERT_NE(c, nullptr);
    TrnUpdateUntilReady(t, c, 3);
    ASSERT_FALSE(c->flags & TRN_CHUNK_ALL_EDGES);
    c->flags |= TRN_CHUNK_ALL_EDGES;
    TrnUpdateUntilReady(t, c, 3);
    EXPECT_TRUE(c->flags & TRN_CHUNK_ALL_EDGES);
    EXPECT_EQ(t->tasks.total, 0u);
    EXPECT_EQ(log.Count("still waits for its decimation"), 1u);
    TrnDestroy(t);
}

TEST(TrnUpdateTest, CameraFlightBuildsTheWindowWithinItsBudget) {
    trnwrite::Layer l;
    l.width = l.height = 24 * 32;
    l.heights = trnwrite::NoiseHeights(l.width, l.height, 7, 400);
    l.viewChunks = 5;
    float rect[4];
    trnkit::Rect(l, rect);
    TrnTerrain* t = trnkit::Import(trnkit::Bloat(trnkit::Compact(l), rect), rect, 0, trnkit::NameList(1));
    ASSERT_NE(t, nullptr);
    const u32 radius = t->update.viewRadius;
    Vec3 cam = {rect[0] + 5 * 3072.0f, rect[3] - 5 * 3072.0f, -900};
    // Walking pace for 300 frames, then a jump.
    u32 worst = 0;
    for (u32 frame = 0; frame < 300; ++frame) {
        cam.x += 12;
        cam.y -= 7;
        TrnUpdate(t, cam, cam, 1);
        const s32 spent = t->update.runBudget - t->update.runLeft;
        // A low-quality material at level 0 (1300) runs on 1000 units.
        EXPECT_LE(spent, t->update.runBudget + 300) << frame;
        worst = std::max(worst, u32(spent));
    }
    cam.x += 9000;
    cam.y -= 9000;
    const u32 frames = Settle(t, cam);
    RecordProperty("FramesToFillTheWindow", int(frames));
    std::printf("window of radius %u filled in %u frames after the jump\n", radius, frames);
    const TrnWindow& w = t->update.window;
    ASSERT_GT(w.x1, w.x0);
    for (u32 y = w.y0; y < w.y1; ++y)
        for (u32 x = w.x0; x < w.x1; ++x) {
            const TrnChunk* c = TrnChunkGet(&t->chunks, x, y);
            ASSERT_NE(c, nullptr);
            EXPECT_TRUE(c->flags & TRN_CHUNK_BUILT);
            EXPECT_FALSE(c->flags & (TRN_CHUNK_ALL_EDGES | TRN_CHUNK_PENDING | 0x1E00E0u)) << x << "," << y << " " << std::hex << c->flags;
            EXPECT_NE(c->model, nullptr);
            EXPECT_NE(c->texture, nullptr);
            EXPECT_EQ(c->pendingGeoset, nullptr);
            EXPECT_EQ(c->pendingMaterial, nullptr);
            // No T-junction across the chunk borders.
            if (x + 1 < w.x1) {
                const TrnChunk* e = TrnChunkGet(&t->chunks, x + 1, y);
                EXPECT_EQ(EdgeUse(c, 1), EdgeUse(e, 0)) << x << "," << y << " east";
            }
            if (y + 1 < w.y1) {
                const TrnChunk* s = TrnChunkGet(&t->chunks, x, y + 1);
                EXPECT_EQ(EdgeUse(c, 3), EdgeUse(s, 2)) << x << "," << y << " south";
            }
        }
    TArray<HHandle> models;
    TrnCollectModels(t, 0, &models);
    EXPECT_EQ(models.Count(), (w.x1 - w.x0) * (w.y1 - w.y0));
    TrnDestroy(t);
}

TEST(TrnUpdateTest, MaterialModes) {
    TrnTerrain* t = Flat(2);
    TrnChunk* c = trnkit::HoldChunk(t, 0, 0);
    c->textureDistanceClass = 3;
    c->largest = -100;  // 100 units above the zero level
    const u8 red[4] = {255, 0, 0, 255};
    HHandle overlay = GrTextureCreateColor(red);
    // The last stage's texture of the chunk's new material.
    auto last = [&](u32 mode, float strength) {
        t->tex.mode = mode;
        t->tex.shinyStrength = strength;
        t->tex.shinyHeight = 500;
        t->tex.lowImage = GrImageAlloc(DXT1, ImgSize{128, 128}, 0, nullptr);
        t->tex.lightImage = GrImageAlloc(DXT5, ImgSize{32, 32}, 0, nullptr);
        t->tex.lightLevels = GrImageLevelCount(ImgSize{32, 32});
        s32 budget = 1000;
        EXPECT_EQ(TrnBuildChunkMaterial(&t->tex, t, c, &budget), 1u);
        EXPECT_EQ(budget, 1000 - 50);
        const auto& textures = GrMaterialFromHandle(c->pendingMaterial)->textureSet->Textures();
        return static_cast<CRefObject*>(textures.back());
    };
    auto object = [](HHandle h) { return HandleGetObject(h, FourCC("grtx")); };
    CRefObject* got = last(0, 0);
    EXPECT_EQ(got, object(c->texture));  // the light map
    got = last(2, 0);
    EXPECT_EQ(got, object(c->texture));  // no shine: plain in mode 2 too
    got = last(2, 0.5f);
    EXPECT_EQ(got, object(t->tex.blank));  // a shore chunk in mode 2
    got = last(3, 0);
    EXPECT_EQ(got, object(t->tex.blank));
    t->tex.overlay = HandleDuplicate(overlay);
    got = last(1, 0);
    EXPECT_EQ(got, object(overlay));
    t->tex.mode = 0;
    HandleClose(overlay);
    TrnDestroy(t);
}
