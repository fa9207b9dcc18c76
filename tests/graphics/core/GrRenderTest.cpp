#include "graphics/core/GrRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "graphics/FakeServices.h"
#include "graphics/RecordingBackEnd.h"
#include "graphics/TestScene.h"
#include "graphics/core/GrDev.h"
#include "graphics/material/GrLight.h"
#include "graphics/core/GrPerf.h"
#include "graphics/core/GrTrans.h"

namespace {

class GrRenderTest : public testing::Test {
protected:
    void SetUp() override {
        device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        back.Clear();
    }
    void TearDown() override { HandleFree(device); }

    std::string Render(const TestScene& scene, u32 flags = 0) {
        back.Clear();
        GrDeviceRender(device, u32(scene.models.size()), scene.models.data(), flags);
        GrDeviceFlush(device);
        return scene.Describe(back);
    }

    RecordingBackEnd back;
    FakeServices fakes;
    HGrDevice device = nullptr;
};

}  // namespace

TEST_F(GrRenderTest, BatchesFollowBucketsSortsMaterialChangesAndLightSlots) {
    const struct {
        const char* name;
        std::vector<SceneModel> models;
        u32 slotLimit;
        const char* batches;
    } scenes[] = {
        {"bucket order and groups",
         {{'A', 3, 1, 1, 10}, {'B', 4, 1, 1, 20}, {'C', 5, 1, 1, 10}, {'D', 5, 1, 1, 30}},
         32,
         "M1 D1 A1 B2 D3 C4"},
        {"kinds grouped nearest first, then data ids nearest first",
         {{'P', 1, 2, 5, 30}, {'Q', 1, 1, 6, 50}, {'R', 1, 2, 7, 10}, {'S', 1, 1, 8, 20}},
         32,
         "M2 D7 R1 D5 P1 M1 D8 S1 D6 Q1"},
        {"by material only",
         {{'X', 12, 3, 2, 10}, {'Y', 12, 1, 9, 20}, {'Z', 12, 1, 4, 30}},
         32,
         "M1 D4 Z1 D9 Y1 M3 D2 X1"},
        {"equal depths by kind, then data id",
         {{'E', 6, 2, 1, 10}, {'F', 6, 1, 3, 10}, {'G', 6, 1, 2, 10}},
         32,
         "M1 D2 G1 D3 F2 M2 D1 E3"},
        {"a refused light selection ends the batch",
         {{'a', 5, 1, 1, 10, 1}, {'b', 5, 1, 1, 20, 1}, {'c', 5, 1, 1, 30, 1}, {'u', 2, 1, 1, 40}},
         2,
         "M1 D1 u1 c2/1 b3/2 | M1 D1 a1/1"},
        {"a refused first part still starts its batch",
         {{'a', 5, 1, 1, 10, 1}, {'b', 5, 1, 1, 20, 1}},
         0,
         "M1 D1 b1 | M1 D1 a1"},
        {"layers past the device's counts and sort value 16",
         {{'L', 7, 1, 1, 10, 0, 20}, {'H', 16, 1, 1, 10}},
         32,
         "M1 D1 L1"},
    };
    for (const auto& s : scenes) {
        SCOPED_TRACE(s.name);
        fakes.slotLimit = s.slotLimit;
        TestScene scene(fakes, s.models);
        EXPECT_EQ(Render(scene), s.batches);
    }
}

TEST_F(GrRenderTest, RealLightsAreSentBeforeTheirBatchAndEndItWhenSlotsRunOut) {
    fakes.realLights = 1;
    TestScene scene(fakes, {{'a', 5, 1, 1, 10, 1}, {'b', 5, 1, 1, 20, 1}, {'u', 5, 1, 1, 30}});
    // Twenty lights for each lit model: the second model needs a batch of its own.
    const u8 white[3] = {255, 255, 255};
    std::vector<HHandle> handles;
    for (u32 m = 0; m < 2; ++m) {
        const HGrLightZone zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
        handles.push_back(zone);
        for (u32 i = 0; i < 20; ++i)
            handles.push_back(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, white, 1));
        GrModelsSetLightZone(1, &scene.models[m], zone);
    }
    back.Clear();
    GrDeviceRender(device, u32(scene.models.size()), scene.models.data(), 0);
    GrDeviceFlush(device);

    std::vector<u32> runs;  // lights sent, then -1 for each batch
    for (const RecordedCommand& c : back.commands) {
        if (c.opcode == DDI_DRAW_BATCH) runs.push_back(0xFFFFFFFF);
        else if (c.opcode == DDI_SET_LIGHTS) {
            if (runs.empty() || runs.back() == 0xFFFFFFFF) runs.push_back(0);
            ++runs.back();
        }
    }
    // The refused selection already sent 12 of the second model's lights; they
    // keep their slots, so its own batch sends only the other 8.
    EXPECT_EQ(runs, (std::vector<u32>{32, 0xFFFFFFFF, 8, 0xFFFFFFFF}));
    const std::string batches = scene.Describe(back);
    EXPECT_EQ(batches.find('|'), batches.rfind('|')) << batches;
    // The unlit model asks for no lights and draws with light set 0.
    EXPECT_NE(batches.find("u1 "), std::string::npos) << batches;

    for (HGrModel m : scene.models) GrModelsSetLightZone(1, &m, nullptr);
    for (HHandle h : handles) HandleFree(h);
}

TEST_F(GrRenderTest, SortValue16IsDrawnOnlyInItsOwnPass) {
    TestScene scene(fakes, {{'H', 16, 1, 1, 10}, {'N', 4, 1, 1, 10}});
    EXPECT_EQ(Render(scene, GR_RENDER_SORT16_PASS), "M1 D1 H1");
    EXPECT_EQ(Render(scene), "M1 D1 N1");
    // Nothing visible writes nothing.
    TestScene behind(fakes, {{'B', 4, 1, 1, -50}});
    EXPECT_EQ(Render(behind), "");
    back.Clear();
    GrDeviceRender(device, 0, nullptr, 0);
    GrDeviceFlush(device);
    EXPECT_TRUE(back.Find(DDI_DRAW_BATCH).empty());
}

TEST_F(GrRenderTest, QueuedModelsAreCountedUntilTheBatchEnds) {
    TestScene scene(fakes, {{'A', 4, 1, 1, 10}});
    HGrModel twice[2] = {scene.models[0], scene.models[0]};
    const u32 renders = GrPerfCounterGet(GR_PERF_RENDER_CALLS, GR_PERF_THIS_FRAME);
    GrDeviceRender(device, 2, twice, 0);
    EXPECT_EQ(GrPerfCounterGet(GR_PERF_RENDER_CALLS, GR_PERF_THIS_FRAME), renders + 1);
    GrModel* model = GrModelFromHandle(scene.models[0]);
    EXPECT_EQ(model->queueCount, 2u);
    EXPECT_EQ(model->parts[0].viewId, GrViewGetId(model->view));
    ASSERT_FALSE(fakes.requests.empty());
    EXPECT_EQ(fakes.requests.back().parameterIndex, 3u);  // the device's material detail
    EXPECT_GT(fakes.requests.back().priority, 0);
    // A queued model can neither be destroyed nor change its view.
    EXPECT_EXIT(HandleFree(scene.models[0]), testing::ExitedWithCode(1),
                "Model closed while in render queue");
    EXPECT_EXIT(GrModelSetView(scene.models[0]), testing::ExitedWithCode(1), "queued");
    GrDeviceFlush(device);
    EXPECT_EQ(model->queueCount, 0u);
    GrModelQueueClear(12345);  // a device without a row
}

TEST_F(GrRenderTest, APartWhoseMaterialIsNotReadyIsSkippedWithoutARequest) {
    TestScene scene(fakes, {{'A', 4, 1, 1, 10}, {'B', 4, 1, 2, 20}});
    GrModel* b = GrModelFromHandle(scene.Model('B'));
    static_cast<FakeMaterial*>(b->parts[0].materialObject)->ready = 0;
    fakes.requests.clear();
    EXPECT_EQ(Render(scene), "M1 D1 A1");
    ASSERT_EQ(fakes.requests.size(), 1u);
    EXPECT_NE(fakes.requests[0].material, b->parts[0].materialObject);
}

TEST_F(GrRenderTest, KeptDepthsSteerTheGroupedBucketsOfTheNextCall) {
    TestScene scene(fakes, {{'P', 1, 2, 5, 30}, {'Q', 1, 1, 6, 10}});
    EXPECT_EQ(Render(scene), "M1 D6 Q1 M2 D5 P1");  // kind 1 is nearer
    // Kind 1 moves behind kind 2; a call that keeps the depths still puts it first.
    GrTransIdentity(GR_TRANS_MODEL);
    const float far[3] = {0, 0, 60};
    GrTransTranslate(GR_TRANS_MODEL, far);
    GrModelSetTransform(scene.Model('Q'), 0);
    GrTransIdentity(GR_TRANS_MODEL);
    EXPECT_EQ(Render(scene, GR_RENDER_KEEP_DEPTHS), "M1 D6 Q1 M2 D5 P1");
    EXPECT_EQ(Render(scene), "M2 D5 P1 M1 D6 Q1");
}

// The interface draws with kept depths while a scene drawn between its calls
// sets them anew: parts the scene never drew must still come in the same
// order every frame, or equal-depth quads flicker.
TEST_F(GrRenderTest, KeptDepthsOrderPartsNoCallDrewTheSameEveryFrame) {
    TestScene world(fakes, {{'W', 2, 1, 12, 40}});
    TestScene ui(fakes, {{'U', 2, 1, 8, 10}, {'V', 2, 1, 20, 10}});
    std::string first;
    for (u32 frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        Render(world);
        const std::string drawn = Render(ui, GR_RENDER_KEEP_DEPTHS);
        if (frame == 0) first = drawn;
        EXPECT_EQ(drawn, first);
    }
    EXPECT_EQ(first, "M1 D8 U1 D20 V1") << "equal depths: by data id";
}

// A data id's entry in the batch carries the nearest depth of its parts in
// the call, or the kept one when the call keeps the depths.
TEST_F(GrRenderTest, ADataIdCarriesTheNearestDepthOfItsParts) {
    auto nearest = [&](const TestScene& scene, u32 flags) {
        Render(scene, flags);
        std::vector<float> out;
        for (const RecordedCommand& batch : back.Find(DDI_DRAW_BATCH)) {
            const GrDdiDrawBatch header = batch.As<GrDdiDrawBatch>();
            for (u32 at = sizeof(GrDdiDrawBatch); at < header.batchSize;) {
                GrDdiCommand cmd;
                std::memcpy(&cmd, batch.bytes.data() + at, sizeof cmd);
                if (cmd.opcode == DDI_BATCH_SET_DATA)
                    out.push_back(GrDdiRead<GrDdiBatchSetData>(batch.bytes.data() + at).nearestDepth);
                at += cmd.size;
            }
        }
        return out;
    };
    TestScene nearOnly(fakes, {{'A', 5, 1, 3, 10}});
    TestScene farOnly(fakes, {{'B', 5, 1, 3, 30}});
    TestScene both(fakes, {{'B', 5, 1, 3, 30}, {'A', 5, 1, 3, 10}});
    const std::vector<float> a = nearest(nearOnly, 0), b = nearest(farOnly, 0);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_LT(a[0], b[0]);
    EXPECT_EQ(nearest(both, 0), a);
    // The far part alone, in a call that keeps the depths of the last.
    EXPECT_EQ(nearest(farOnly, GR_RENDER_KEEP_DEPTHS), a);
    EXPECT_EQ(nearest(farOnly, 0), b);
}

TEST_F(GrRenderTest, TheLayerMaskAndTheHalvedColour) {
    TestScene scene(fakes, {{'A', 4, 1, 1, 10, 0, 3}});
    GrModel* model = GrModelFromHandle(scene.models[0]);
    TArray<GrModelPart*> buckets[GR_RENDER_BUCKETS];
    float layers[GR_RENDER_LAYER_COUNTS] = {};
    GrModelQueue(GrDeviceDefaultId(), model, layers, ~(1u << 3), 0, buckets);
    EXPECT_EQ(model->queueCount, 1u);  // in the row, but no part queued
    EXPECT_EQ(buckets[4].Count(), 0u);
    GrModelQueue(GrDeviceDefaultId(), model, layers, 0xFFFFFFFF, 0, buckets);
    EXPECT_EQ(buckets[4].Count(), 1u);
    EXPECT_EQ(layers[3], 1);
    GrModelQueueClear(GrDeviceDefaultId());
    EXPECT_EQ(model->queueCount, 0u);

    // Material flag 0x2000 halves every byte of the colour in the draw record.
    HGrMaterial material = fakes.Material(1, 0, 1, 4);
    FakeServices::Object(material)->info.materialFlags = 0x2000;
    GrModelSetMaterial(scene.models[0], 0, material);
    const u32 color = 0xFF8040FF;
    GrModelSetPartColor(scene.models[0], 0, &color);
    Render(scene);
    const auto batches = back.Find(DDI_DRAW_BATCH);
    ASSERT_EQ(batches.size(), 1u);
    GrDdiBatchDraw draw;
    std::memcpy(&draw, batches[0].bytes.data() + batches[0].bytes.size() - sizeof draw,
                sizeof draw);
    EXPECT_EQ(draw.color, 0x7F40207Fu);
    EXPECT_EQ(draw.header.opcode, u32(DDI_BATCH_DRAW_GEOSET));
}

// Buckets of a few hundred parts and one of a few dozen: the drawn order must
// be each bucket sorted stably by its comparator (written out here on the
// parts' own fields), so parts whose keys tie stay in queuing order. Ties come
// from shared materials at equal distances; a second camera gives a second
// view id; ids of -1 sort after every other id.
TEST_F(GrRenderTest, LargeBucketsFollowTheComparatorsAndKeepTiesInQueuingOrder) {
    const u32 kinds[] = {2, 1, 7, 0xFFFFFFFF}, datas[] = {5, 1, 0xFFFFFFFF, 9};
    const u32 sortValues[] = {2, 6, 13, 13, 6, 2, 5};  // kinds 1, 2, 3; bucket 5 smaller
    std::vector<SceneModel> specs;
    u32 seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    for (u32 i = 0; i < 700; ++i) {
        const u32 sortValue = sortValues[i % 7 == 6 && i > 280 ? 0 : i % 7];
        specs.push_back({'a', sortValue, kinds[next() % 4], datas[next() % 4],
                         float(10 + 10 * (next() % 6))});
    }
    TestScene scene(fakes, specs);
    // Every third model seen through a second camera, a little to the side.
    GrTransIdentity(GR_TRANS_VIEW);
    const float aside[3] = {0.5f, 0, 0};
    GrTransTranslate(GR_TRANS_VIEW, aside);
    for (size_t i = 0; i < scene.models.size(); i += 3) GrModelSetView(scene.models[i]);
    GrTransIdentity(GR_TRANS_VIEW);

    back.Clear();
    GrDeviceRender(device, u32(scene.models.size()), scene.models.data(), 0);
    GrDeviceFlush(device);
    std::vector<u32> drawn;  // model ids in drawing order
    for (const RecordedCommand& batch : back.Find(DDI_DRAW_BATCH))
        for (u32 at = sizeof(GrDdiDrawBatch); at < batch.bytes.size();) {
            GrDdiCommand cmd;
            std::memcpy(&cmd, batch.bytes.data() + at, sizeof cmd);
            if (cmd.opcode == DDI_BATCH_DRAW_GEOSET)
                drawn.push_back(GrDdiRead<GrDdiBatchDraw>(batch.bytes.data() + at).modelId);
            at += cmd.size;
        }

    std::vector<const GrModelPart*> buckets[GR_RENDER_BUCKETS];
    std::map<u32, float> nearestKind, nearestData;
    for (HGrModel h : scene.models) {
        const GrModelPart& p = GrModelFromHandle(h)->parts[0];
        if (std::find(drawn.begin(), drawn.end(), p.modelId) == drawn.end()) continue;
        buckets[p.sortValue].push_back(&p);
        for (auto [table, id] : {std::pair{&nearestKind, p.material[0]}, {&nearestData, p.material[2]}})
            if (!table->count(id) || p.depth < (*table)[id]) (*table)[id] = p.depth;
    }
    auto before = [&](u32 kind, const GrModelPart* a, const GrModelPart* b) {
        const u32 ak = a->material[0], bk = b->material[0], ad = a->material[2], bd = b->material[2];
        if (kind == 1 && ak != bk)
            return nearestKind[ak] != nearestKind[bk] ? nearestKind[ak] < nearestKind[bk] : ak < bk;
        if (kind == 1 && ad != bd)
            return nearestData[ad] != nearestData[bd] ? nearestData[ad] < nearestData[bd] : ad < bd;
        if (kind == 2 && a->depth != b->depth) return a->depth > b->depth;
        if (ak != bk) return ak < bk;
        if (ad != bd) return ad < bd;
        return a->viewId < b->viewId;
    };
    const u32 sortKind[GR_RENDER_BUCKETS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};
    std::vector<u32> expected;
    size_t ties = 0;
    for (u32 b = 1; b < GR_RENDER_BUCKETS; ++b) {
        std::stable_sort(buckets[b].begin(), buckets[b].end(),
                         [&](const GrModelPart* x, const GrModelPart* y) {
                             return before(sortKind[b], x, y);
                         });
        for (size_t i = 0; i < buckets[b].size(); ++i) {
            expected.push_back(buckets[b][i]->modelId);
            if (i && !before(sortKind[b], buckets[b][i - 1], buckets[b][i])) ++ties;
        }
    }
    EXPECT_GE(buckets[2].size(), 64u);
    EXPECT_GE(buckets[5].size(), 17u);
    EXPECT_GT(ties, 100u);
    EXPECT_EQ(drawn, expected);
}
