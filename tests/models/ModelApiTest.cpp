/*
 * Renders and preloads small in-memory models and checks the results through handles, instance
 * fields and the render list. A test stores a model under an id, creates an instance from the
 * stored name, steps it with ModelRender and reads its flags, opacity and part draw flags. Two
 * globals, g_texturesReady and g_stall, feed hooks that the fixtures install, so a test decides
 * between two calls whether textures or preloaded data count as ready. Hooks, clock and view
 * belong to the whole process, so each TearDown removes its hooks before the base fixture's own
 * clean-up runs.
 */
#include "models/MdlPreload.h"
#include "models/MdlSeq.h"

#include "MdlPoseKit.h"
#include "net/LogCapture.h"

#include <climits>
#include <cmath>

using namespace mdltest;

namespace {

// Bounds triple 0 of radius 36 and height 72: distances count as they are.
MwModel DrawModel() {
    MwModel m = PoseModel();
    m.bounds = Bytes(16, 0);
    // The three floats fill bytes 4 to 15; the leading word stays 0.
    const float v[3] = {36, 72, 0};
    std::memcpy(&m.bounds[4], v, 12);
    return m;
}

// One still bone and one sequence of no length: nothing animates.
MwModel StaticModel() {
    MwModel m = InstModel();
    m.lights.clear();
    m.sequences = {{3, 0, 0, 0, 0, 0, 0}};
    return m;
}

// Global because the hook lambda captures nothing; flipping it takes effect at the next readiness
// check.
u32 g_texturesReady = 1;

class ModelDrawTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // Textures start out missing, so a test that expects something drawn either creates its
        // model with MDL_TEXTURES_READY or sets this to 1 itself.
        g_texturesReady = 0;
        MdlDrawSetReadyCall([](ModelInstance*) { return g_texturesReady; });
        ModelSetClock(1000);
        ModelViewChanged(0, 0, 0, 0, 1, 0);
    }
    void TearDown() override {
        MdlDrawSetReadyCall(nullptr);
        ModelSetClock(0);
        ModelFixture::TearDown();
    }
    HModel Make(const MwModel& m, u32 id, u32 flags = 0) {
        return ModelCreate(Store(id, m).c_str(), nullptr, flags, nullptr);
    }
    // Reads what the last ModelRender left in the graphics model. In EmittingModel parts 0 and 1
    // are the geosets and part 2 is the emitter.
    static u32 Shown(const ModelInstance* inst, u32 part) {
        return GrModelFromHandle(inst->model)->parts[part].drawFlag;
    }
};

// A render without a list still advances time and poses, but has nowhere to append the model, so
// the dirty flag must survive for the next call. That second call passes 0 seconds and still has
// to append. The clock runs at 100000 ticks a second, so 0.25 s gives 25000.
TEST_F(ModelDrawTest, ANullListPosesButKeepsTheModelDirty) {
    HModel h = Make(DrawModel(), 0x930, MDL_TEXTURES_READY);
    ModelInstance* inst = ModelFromHandle(h);
    const u32 answer = ModelRender(h, nullptr, 0.25f, 0);
    EXPECT_TRUE(answer & MDL_DIRTY);
    EXPECT_TRUE(inst->flags & MDL_POSED);
    EXPECT_EQ(inst->primary.time, 25000);
    ModelRenderList list;
    ModelRender(h, &list, 0, 0);
    EXPECT_EQ(list, ModelRenderList{inst->model});
    HandleClose(h);
}

TEST_F(ModelDrawTest, DetailLevelsFollowTheNormalisedDistance) {
    HModel h = Make(DrawModel(), 0x931);
    ModelInstance* inst = ModelFromHandle(h);
    struct Case {
        float distance;
        u32 forced, level;
    };
    // Both limits belong to the coarser level: 499.9 gives 1 and 500 gives 2, 1249.9 gives 2 and
    // 1250 gives 4. The last case repeats 500 after a forced one, to show that forcing leaves
    // nothing behind once it is switched off.
    for (const Case& c : {Case{499.9f, 0, 1}, Case{500, 0, 2}, Case{1249.9f, 0, 2}, Case{1250, 0, 4},
                          Case{1250, 1, 1}, Case{500, 1, 1}, Case{500, 0, 2}}) {
        const float at[3] = {c.distance, 0, 0};
        ModelSetLocation(h, at);
        if (c.forced) ModelForceFullDetail(1);
        ModelUpdateDetail(inst, 0);
        if (c.forced) ModelForceFullDetail(0);
        EXPECT_EQ(inst->buildFlags & 7, c.level) << c.distance << " " << c.forced;
    }
    HandleClose(h);
}

TEST_F(ModelDrawTest, LateTexturesFadeInAcrossTheClockWrap) {
    HModel h = Make(DrawModel(), 0x932);
    ModelInstance* inst = ModelFromHandle(h);
    ModelRenderList list;
    ModelRender(h, &list, 0, 0);
    EXPECT_TRUE(list.empty()) << "drawn before its textures";
    EXPECT_TRUE(inst->buildFlags & 0x10);
    // The fade starts 10000 ticks before the largest clock value, so the first 0.2 s step, 20000
    // ticks, crosses into negative numbers. A signed comparison of start and now would go wrong
    // here; the elapsed difference has to be used.
    ModelSetClock(INT32_MAX - 10000);
    g_texturesReady = 1;
    ModelRender(h, &list, 0, 0);
    struct Step {
        float seconds;
        u32 opacity;
    };
    // 0.2 s after the wrap-straddling start, half way; 0.4 s, all the way.
    for (const Step& s : {Step{0.2f, 127}, Step{0.1f, 191}, Step{0.1f, 255}}) {
        ModelAdvanceClock(s.seconds);
        list.clear();
        ModelRender(h, &list, s.seconds, 0);
        EXPECT_EQ(inst->opacity, s.opacity) << ModelGetClock();
        EXPECT_EQ(list.size(), 1u);
    }
    EXPECT_LT(ModelGetClock(), 0) << "the clock wrapped";
    EXPECT_FALSE(inst->buildFlags & 0x10);
    HandleClose(h);
}

TEST_F(ModelDrawTest, AStaticModelIsReappendedWithoutChecks) {
    HModel h = Make(StaticModel(), 0x933);
    ModelInstance* inst = ModelFromHandle(h);
    // The test depends on this: an animated model would not take the path for clean, unchanging
    // models.
    ASSERT_FALSE(inst->flags & MDL_ANIMATED);
    ModelRenderList list;
    ModelRender(h, &list, 0, 0);
    EXPECT_TRUE(list.empty());
    g_texturesReady = 1;
    ModelRender(h, &list, 0, 0);
    EXPECT_EQ(list, ModelRenderList{inst->model});
    EXPECT_FALSE(inst->buildFlags & 0x20) << "no readiness check on a clean model";
    // The next dirty update checks again and fades in.
    ModelSetLocation(h, inst->position);
    list.clear();
    ModelRender(h, &list, 0, 0);
    EXPECT_TRUE(inst->buildFlags & 0x20);
    EXPECT_EQ(inst->opacity, 0u);
    HandleClose(h);
}

TEST_F(ModelDrawTest, AnOffLengthForwardAndUpFallBackToTheDefaults) {
    HModel h = Make(DrawModel(), 0x934);
    ModelInstance* inst = ModelFromHandle(h);
    kvtest::LogCapture log;
    // The reported magnitude is the squared length: 1.006 * 1.006 = 1.012036. That is already too
    // far from 1, so forward becomes (0, 1, 0), while the position is still taken over.
    const float at[3] = {1, 2, 3}, forward[3] = {1.006f, 0, 0}, up[3] = {0, 0, -1};
    ModelSetPositionUp(h, at, forward, up);
    EXPECT_EQ(log.Count("ModelSetPosition: Invalid forward(1.006000,0.000000,0.000000) mag 1.012036"), 1u);
    EXPECT_EQ(inst->forward[0], 0);
    EXPECT_EQ(inst->forward[1], 1);
    EXPECT_EQ(inst->up[2], -1);
    EXPECT_EQ(inst->position[2], 3);
    EXPECT_TRUE(inst->flags & MDL_ORIENTED);
    // ModelSetPosition keeps what it is given.
    ModelSetPosition(h, at, forward);
    EXPECT_EQ(inst->forward[0], 1.006f);
    HandleClose(h);
}

MwModel EmittingModel() {
    MwModel m = DrawModel();
    m.emitters = {Emitter(0)};
    return m;
}

TEST_F(ModelDrawTest, RenderFlagsHideAndShowGeosetsAndEmitters) {
    HModel h = Make(EmittingModel(), 0x935, MDL_TEXTURES_READY);
    ModelInstance* inst = ModelFromHandle(h);
    ASSERT_EQ(inst->emitters.size(), 1u);
    ModelRenderList list;
    struct Case {
        u32 flags, geosets, emitters;
    };
    // The plain cases between the hiding ones prove that the flags hold for one render only:
    // whatever was hidden must come back without any other call.
    for (const Case& c : {Case{MDL_RENDER_HIDE_GEOSETS, 0, 1}, Case{0, 1, 1}, Case{MDL_RENDER_HIDE_EMITTERS, 1, 0},
                          Case{0, 1, 1}}) {
        ModelRender(h, &list, 0, c.flags);
        EXPECT_EQ(Shown(inst, 0), c.geosets) << c.flags;
        EXPECT_EQ(Shown(inst, 1), c.geosets) << c.flags;
        EXPECT_EQ(Shown(inst, 2), c.emitters) << c.flags;
    }
    HandleClose(h);
}

TEST_F(ModelDrawTest, StoppedEmittersLetTheirParticlesFinish) {
    HModel h = Make(EmittingModel(), 0x938, MDL_TEXTURES_READY);
    ModelInstance* inst = ModelFromHandle(h);
    ModelRenderList list;
    // Three frames of 0.3 s give the emitter time to have live particles, otherwise the remaining
    // life returned below could be 0.
    for (int frame = 0; frame < 3; ++frame) ModelRender(h, &list, 0.3f, 0);
    const float life = ModelStopEmitters(h, 1);
    EXPECT_GT(life, 0.0f);
    EXPECT_LE(life, 2.0f);
    ModelRender(h, &list, 0.01f, 0);
    EXPECT_EQ(Shown(inst, 0), 0u) << "the geosets go";
    EXPECT_TRUE(inst->flags & MDL_EMITTERS_ACTIVE) << "the particles live on";
    HandleClose(h);
}

// Puts emitters, cloth, lightning, streaks and two attachment points into one model and runs them
// together for half a second. It looks for finite positions and a single list entry per frame, not
// for exact values.
TEST_F(ModelDrawTest, EveryEffectKindRunsWithTheFrame) {
    MwModel m = DrawModel();
    m.attachPoints = AttachPoint(0x100, 0, 4, 0);
    const Bytes second = AttachPoint(0x101, 2, 0, 0);
    // Attachment points are one run of raw bytes, so a second record is simply appended to the
    // first.
    m.attachPoints.insert(m.attachPoints.end(), second.begin(), second.end());
    m.tracks[0].values[3] = 2 << 8;
    m.emitters = {Emitter(1)};
    m.cloth = {Cloth()};
    m.lightning = {Bolt(1)};
    m.streaks = Streak(0);
    HModel h = Make(m, 0x939, MDL_TEXTURES_READY);
    ModelInstance* inst = ModelFromHandle(h);
    ASSERT_TRUE(inst->flags & MDL_VALID);
    ASSERT_EQ(inst->lightning.size(), 1u);
    ASSERT_EQ(inst->streaks.size(), 1u);
    ModelRenderList list;
    for (int frame = 0; frame < 5; ++frame) {
        list.clear();
        ModelRender(h, &list, 0.1f, 0);
    }
    EXPECT_TRUE(inst->flags & MDL_EMITTERS_ACTIVE);
    for (const ModelAttachPoint& a : inst->attach) EXPECT_TRUE(std::isfinite(a.position[0]));
    EXPECT_EQ(list, ModelRenderList{inst->model});
    HandleClose(h);
}

// A child linked with MDL_LINK_UNTIL_FINISHED lives on the link's reference alone and is destroyed
// when its animation ends, which the instance count shows. The parent has no emitters, so stopping
// it returns 0 and hides its geosets at the next render.
TEST_F(ModelDrawTest, StoppedModelsHideTheirGeosetsAndFinishedChildrenGo) {
    HModel parent = Make(DrawModel(), 0x936, MDL_TEXTURES_READY);
    HModel child = Make(DrawModel(), 0x937, MDL_TEXTURES_READY);
    ModelInstance* p = ModelFromHandle(parent);
    ModelLinkByHandle(parent, 0x100, child, MDL_LINK_UNTIL_FINISHED);
    const u32 count = ModelGetInstanceCount();
    HandleClose(child);  // the link holds the only reference
    EXPECT_EQ(ModelGetInstanceCount(), count);
    ModelRenderList list;
    // Stops as soon as the child is gone; the limit of 8 frames, 2.4 s in all, keeps a child that
    // never finishes from hanging the test.
    for (int frame = 0; frame < 8 && p->linkedCount; ++frame) ModelRender(parent, &list, 0.3f, 0);
    EXPECT_EQ(p->linkedCount, 0u);
    EXPECT_EQ(ModelGetInstanceCount(), count - 1);
    EXPECT_EQ(ModelStopEmitters(parent, 1), 0.0f);
    ModelRender(parent, &list, 0, 0);
    EXPECT_EQ(Shown(p, 0), 0u);
    HandleClose(parent);
}

TEST_F(ModelDrawTest, ViewsKeepTheirBillboardsWhenLookingStraightDown) {
    ModelViewChanged(1, 2, 3, 1, 0, 0);
    // A copy, not a pointer, since the pushed view is about to be changed and compared with this
    // one.
    const ModelViewRecord before = *ModelGetView();
    ModelPushView();
    // The direction (0, 0, 1) has no horizontal part from which to turn the billboards, so the
    // rows of the previous view must stay while the eye still moves.
    ModelViewChanged(4, 5, 6, 0, 0, 1);
    EXPECT_EQ(ModelGetView()->eye[0], 4);
    EXPECT_EQ(std::memcmp(ModelGetView()->full, before.full, sizeof before.full), 0);
    EXPECT_EQ(std::memcmp(ModelGetView()->upright, before.upright, sizeof before.upright), 0);
    ModelPopView();
    EXPECT_EQ(ModelGetView()->eye[0], 1);
    // Looking along +x: the upright rows turn about z.
    EXPECT_FLOAT_EQ(before.upright[0], 0);
    EXPECT_FLOAT_EQ(before.upright[4], 1);
}

TEST_F(ModelDrawTest, TheClockWrapsAndCountersNest) {
    ModelSetClock(INT32_MAX - 5);
    ModelAdvanceClock(0.5f);
    // Half a second is 50000 ticks: 6 of them reach INT32_MIN and the other 49994 count on from
    // there.
    EXPECT_EQ(ModelGetClock(), INT32_MIN + 49994);
    EXPECT_EQ(ModelDisableImpostors(1), 1u);
    EXPECT_EQ(ModelDisableImpostors(1), 2u);
    EXPECT_EQ(ModelDisableImpostors(0), 1u);
    EXPECT_EQ(ModelDisableImpostors(0), 0u);
}

// Preloading.
u32 g_stall = 0;

// Builds the runtime stream once by converting a stored model, then copies its bytes under as many
// ids as a test needs. Preloads of those ids find the stream ready made and need no conversion.
class ModelPreloadTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // A size of 0 means the data has not arrived yet, so g_stall = 1 keeps a record pending
        // and 0 lets it complete.
        MdlPreloadSetSizeCall([](HHandle) -> u32 { return g_stall ? 0 : 1; });
        // One bloated runtime stream, shared by every id of the test.
        Store(0x940, InstModel());
        ASSERT_TRUE(ModelFileRebloat(0x940));
        HFile f = ArchiveFileOpen(nullptr, 0x940, MDL_STREAM_BLOATED_MODEL, kFileRead, nullptr);
        u32 size = 0;
        const void* data = FileRead(f, &size);
        // The bytes are copied before FileFreeData, because they have to outlive the file.
        m_runtime.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
        FileFreeData(f, data);
        HandleClose(f);
    }
    void TearDown() override {
        ModelPreloadFlush();
        MdlPreloadSetSizeCall(nullptr);
        // SetUp does not reset this and one test ends with it set, so the next test would start
        // stalled without this line.
        g_stall = 0;
        ModelFixture::TearDown();
    }
    std::u16string Runtime(u32 id) {
        Put(id, MDL_STREAM_BLOATED_MODEL, m_runtime);
        return Name(id);
    }
    Bytes m_runtime;
};

// An answer of 1 means there is nothing to wait for. It covers a loose path, a model without a
// runtime stream and a model that is already cached, and none of them may leave a record behind.
TEST_F(ModelPreloadTest, NothingToReadAheadAnswersAtOnce) {
    EXPECT_EQ(ModelPreload(u"C:\\loose\\file.mdl"), 1u);
    EXPECT_EQ(ModelPreload(Store(0x941, InstModel()).c_str()), 1u) << "no runtime stream yet";
    HModel h = ModelCreateSimple(Name(0x940).c_str(), nullptr);
    EXPECT_EQ(ModelPreload(Name(0x940).c_str()), 1u) << "already cached";
    HandleClose(h);
    EXPECT_EQ(ModelPreloadGetCount(), 0u);
}

TEST_F(ModelPreloadTest, APendingRecordCompletesLaterAndHoldsItsModel) {
    g_stall = 1;
    const std::u16string name = Runtime(0x950);
    const u32 count = ModelGetInstanceCount();
    EXPECT_EQ(ModelPreload(name.c_str()), 0u);
    u32 pending = 0;
    EXPECT_TRUE(ModelPreloadIsHeld(0x950, &pending) && pending);
    g_stall = 0;
    ModelPreloadUpdate();
    EXPECT_TRUE(ModelPreloadIsHeld(0x950, &pending) && !pending);
    // The finished record keeps its own instance of the model, so the count rises although the
    // test holds no handle.
    EXPECT_EQ(ModelGetInstanceCount(), count + 1);
    EXPECT_EQ(ModelPreload(name.c_str()), 1u);
}

TEST_F(ModelPreloadTest, TrimmingKeepsThirtyTwoAndNeverAPendingRecord) {
    g_stall = 1;
    ModelPreload(Runtime(0x9FF).c_str());
    g_stall = 0;
    // With the pending 0x9FF this makes 41 records, so nine have to go. 0x9FF is the oldest but
    // exempt and 0xA00 is renewed below, which leaves 0xA01 to 0xA09 as the ones dropped.
    for (u32 k = 0; k < 40; ++k) EXPECT_EQ(ModelPreload(Runtime(0xA00 + k).c_str()), 1u);
    // A repeated preload makes a record the youngest.
    ModelPreload(Name(0xA00).c_str());
    // Stalls again before the update, which would otherwise complete 0x9FF and make it an ordinary
    // record that may be trimmed.
    g_stall = 1;
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadGetCount(), 32u);
    u32 pending = 0;
    EXPECT_TRUE(ModelPreloadIsHeld(0x9FF, &pending) && pending);
    EXPECT_TRUE(ModelPreloadIsHeld(0xA00, nullptr));
    for (u32 k = 1; k <= 9; ++k) EXPECT_FALSE(ModelPreloadIsHeld(0xA00 + k, nullptr)) << k;
    for (u32 k = 10; k < 40; ++k) EXPECT_TRUE(ModelPreloadIsHeld(0xA00 + k, nullptr)) << k;
}

}  // namespace
