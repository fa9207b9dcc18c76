/*
 * Tests how a model instance moves through time: sampling keyed tracks, blending two sequences
 * into a pose, advancing play states with their sound and spawn events, and driving visibility,
 * shader constants and lights from the current time. Most tests build an MwModel, turn it into an
 * instance with Make, set the primary or secondary play state by hand and call a single step, so
 * no clock is involved. Times are whole ticks, 100000 to the second. The pose is checked against a
 * second implementation written with glm, made of the Glm helpers below.
 */
#include "models/MdlSeq.h"
#include "graphics/material/GrLight.h"

#include "MdlPoseKit.h"
#include "net/LogCapture.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>

using namespace mdltest;

namespace {

// A track stores all its times first and then all its values, so the values start 4 bytes per key
// into the data.
Bytes Keys(const std::vector<s32>& times, const std::vector<float>& values) {
    Bytes b;
    for (s32 t : times) PutU32(b, u32(t));
    for (float v : values) PutF32(b, v);
    return b;
}

// At 150 the value lies half way between keys 1 and 2, so 1.5. At 200 two keys share the time and
// the later one wins, which makes the track jump from 2 to 3; the blend towards 300 then starts
// from 3 and gives 3.5 at 250.
TEST(MdlAnimKeys, SamplesClampAtTheEndsAndTakeTheLaterOfEqualTimes) {
    const Bytes k = Keys({100, 200, 200, 300}, {1, 2, 3, 4});
    struct Case {
        s64 t;
        float want;
    };
    for (const Case& c : {Case{50, 1}, Case{100, 1}, Case{150, 1.5f}, Case{200, 3}, Case{250, 3.5f}, Case{300, 4},
                          Case{400, 4}}) {
        float v = 0;
        ModelTrackSampleFloats(k.data(), 4, 1, c.t, &v);
        EXPECT_FLOAT_EQ(v, c.want) << c.t;
    }
    const Bytes one = Keys({100}, {7});
    // With a single key there is no pair to blend, so its value holds before, at and after its
    // time.
    for (s64 t : {0, 100, 500}) {
        float v = 0;
        ModelTrackSampleFloats(one.data(), 1, 1, t, &v);
        EXPECT_EQ(v, 7) << t;
    }
}

TEST(MdlAnimKeys, QuaternionBlendTakesTheShorterWay) {
    // q and -q are one rotation: blending towards either lands on the same side.
    const float identity[4] = {0, 0, 0, 1};
    const float q[4] = {0, 0, 0.6f, 0.8f}, negated[4] = {0, 0, -0.6f, -0.8f};
    float a[4], b[4];
    ModelQuatBlend(identity, q, 0.5f, a);
    ModelQuatBlend(identity, negated, 0.5f, b);
    for (u32 k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1e-6f) << k;
    // The glm constructor takes w first while the arrays hold x, y, z, w. The plain mix is z 0.3,
    // w 0.9 with squared length 0.9; normalised it is about 0.316 and 0.949.
    const glm::quat want = glm::normalize(glm::quat(1, 0, 0, 0) * 0.5f + glm::quat(0.8f, 0, 0, 0.6f) * 0.5f);
    EXPECT_NEAR(a[2], want.z, 1e-4f);
    EXPECT_NEAR(a[3], want.w, 1e-4f);
}

class MdlAnimTest : public ModelFixture {
protected:
    // A failed check here doesn't stop the test, but it tells a model that didn't load from a
    // wrong animation result.
    HModel Make(const MwModel& m, u32 id = 0x900) {
        HModel h = ModelCreateSimple(Store(id, m).c_str(), nullptr);
        EXPECT_TRUE(ModelFromHandle(h)->flags & MDL_VALID);
        return h;
    }
    void TearDown() override {
        // The model clock outlives the fixture, so it goes back to 0 for the next test.
        ModelSetClock(0);
        ModelFixture::TearDown();
    }
};

// The bone's translation, rotation and scale keys, read back for glm.
struct GlmBone {
    glm::vec3 pivot;
    const ModelBoneTrack* track;
    u32 p, r, s;
    const u8 *pos, *rot, *scl;
};

// The key block opens with three 16-bit counts, then come the position, rotation and scale tracks
// back to back. A position or scale key takes 4 + 12 bytes, a rotation key 4 + 16. With 2
// positions and 3 rotations the rotations start at 6 + 32 = 38 and the scales at 38 + 60 = 98.
GlmBone GlmRead(const ModelBoneTrack& t) {
    GlmBone b{{t.pivot[0], t.pivot[1], t.pivot[2]}, &t, LeGet16(t.keys), LeGet16(t.keys + 2), LeGet16(t.keys + 4),
              nullptr, nullptr, nullptr};
    b.pos = t.keys + 6;
    b.rot = b.pos + 16 * b.p;
    b.scl = b.rot + 20 * b.r;
    return b;
}

// Finds the key at or before t and returns how far t is towards the next one, from 0 up to but not
// including 1. Needs at least one key, since n - 1 would wrap; the callers test the count first.
// Having left at both ends, the search is bound to meet a later key, so k + 1 stays in range and
// the divisor is above 0.
float GlmTime(const u8* keys, u32 n, s64 t, u32* k) {
    *k = 0;
    if (t <= s32(LeGet32(keys))) return 0;
    if (t >= s32(LeGet32(keys + 4 * (n - 1)))) {
        *k = n - 1;
        return 0;
    }
    while (s32(LeGet32(keys + 4 * (*k + 1))) <= t) ++*k;
    const float a = float(s32(LeGet32(keys + 4 * *k))), c = float(s32(LeGet32(keys + 4 * (*k + 1))));
    return (float(t) - a) / (c - a);
}

glm::vec3 GlmVec(const u8* keys, u32 n, s64 t) {
    u32 k;
    const float f = GlmTime(keys, n, t, &k);
    const u8* v = keys + 4 * n + 12 * k;
    const glm::vec3 a(F32(v), F32(v + 4), F32(v + 8));
    // A fraction of 0 also means the last key, which has no following value to read.
    if (f == 0) return a;
    const glm::vec3 b(F32(v + 12), F32(v + 16), F32(v + 20));
    return glm::mix(a, b, f);
}

// The blend's own normalisation: exact far from 1, two Newton steps near it.
glm::quat GlmNormalise(glm::quat q) {
    const float e = glm::dot(q, q);
    if (e > 1.1f || e < 0.9f) return q * glm::inversesqrt(e);
    // Two Newton steps for 1 / sqrt(e) from the guess 1, folded into one expression: the first
    // gives (3 - e) / 2, and the second leaves the factor 1/16. For e = 1 it is 2 * (12 - 4) / 16
    // = 1; for e = 0.9 about 1.05407, where the exact value is 1.05409. The test's tolerance is
    // small enough for the choice of formula to matter.
    return q * ((3 - e) * (12 - e * (3 - e) * (3 - e)) * 0.0625f);
}

glm::quat GlmShortBlend(glm::quat a, glm::quat b, float f) {
    // A negative dot product means the two lie on opposite sides, so b is negated to blend along
    // the shorter arc.
    const float s = glm::dot(a, b) >= 0 ? 1.0f : -1.0f;
    return GlmNormalise(a * (1 - f) + b * (s * f));
}

glm::quat GlmQuat(const u8* keys, u32 n, s64 t) {
    u32 k;
    const float f = GlmTime(keys, n, t, &k);
    const u8* v = keys + 4 * n + 16 * k;
    // The keys store x, y, z, w, hence w comes from offset 12.
    const glm::quat a(F32(v + 12), F32(v), F32(v + 4), F32(v + 8));
    if (f == 0) return a;
    const glm::quat b(F32(v + 28), F32(v + 16), F32(v + 20), F32(v + 24));
    return GlmShortBlend(a, b, f);
}

// One bone's local matrix blended between times a and b by w.
glm::mat4 GlmBoneMatrix(const GlmBone& bone, s64 a, s64 b, float w) {
    glm::vec3 t = bone.pivot;
    if (bone.p) t += (1 - w) * GlmVec(bone.pos, bone.p, a) + w * GlmVec(bone.pos, bone.p, b);
    glm::quat q(1, 0, 0, 0);
    if (bone.r) q = GlmShortBlend(GlmQuat(bone.rot, bone.r, a), GlmQuat(bone.rot, bone.r, b), w);
    glm::vec3 s(1);
    if (bone.s) s = (1 - w) * GlmVec(bone.scl, bone.s, a) + w * GlmVec(bone.scl, bone.s, b);
    // The rows of the pose matrix are the conjugate's rotation.
    glm::mat4 m = glm::translate(glm::mat4(1), t) * glm::mat4_cast(glm::conjugate(q));
    m = m * glm::scale(glm::mat4(1), s);
    return m * glm::translate(glm::mat4(1), -bone.pivot);
}

TEST_F(MdlAnimTest, TwoBonePoseMatchesGlmAtACrossFade) {
    HModel h = Make(PoseModel());
    ModelInstance* inst = ModelFromHandle(h);
    ASSERT_GE(GrModelTransformCount(GrModelFromHandle(inst->model)), 2u);
    const ModelSkeleton* s = inst->skeleton;
    // The two play states sit in different sequences; 0.3 is the share of the secondary one,
    // matching w in GlmBoneMatrix.
    inst->primary = {0, 130000, &s->sequences[1]};
    inst->secondary = {0, 40000, &s->sequences[0]};
    GrTransPush(GR_TRANS_MODEL);
    // An identity transform is put in place for the pose, so the slots can be compared with the
    // bare bone matrices.
    GrTransIdentity(GR_TRANS_MODEL);
    ModelComputePose(inst, 0.3f);
    GrTransPop(GR_TRANS_MODEL, 1);
    const glm::mat4 m0 = GlmBoneMatrix(GlmRead(s->boneTracks[0]), 130000, 40000, 0.3f);
    // Bone 1 hangs on bone 0, so its matrix is the parent's times its own.
    const glm::mat4 m1 = m0 * GlmBoneMatrix(GlmRead(s->boneTracks[1]), 130000, 40000, 0.3f);
    for (u32 j = 0; j < 2; ++j) {
        const glm::mat4& want = j ? m1 : m0;
        const GrMatrix* got = Slot(inst, j);
        // A GrMatrix slot is read as three rows of four, while glm indexes the column first, hence
        // want[c][r].
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(got->m[4 * r + c], want[c][r], 1e-5f) << j << " " << r << c;
    }
    HandleClose(h);
}

TEST_F(MdlAnimTest, AChildAtAnAttachPointOfARotatingBoneFollowsIt) {
    HModel parent = Make(PoseModel());
    HModel child = Make(InstModel(), 0x901);
    ModelLinkByHandle(parent, 0x100, child, 0);
    ModelInstance* inst = ModelFromHandle(parent);
    // At 1 s bone 0 stands at (10, 0, 0) turned by about 90 degrees about z.
    inst->primary = {MDL_STATE_PAUSED | 0x02, 100000, &inst->skeleton->sequences[0]};
    // A switch shared by all models, so it is turned back off right after the render.
    ModelSkipTextureWait(1);
    ModelRenderList list;
    ModelRender(parent, &list, 0, 0);
    ModelSkipTextureWait(0);
    std::vector<Vec3> points, directions;
    ModelGetAttachPoints(parent, 0x100, &points, &directions);
    ASSERT_EQ(points.size(), 1u);
    // The local (0, 4, 0) turned a quarter: along the bone's rotated y axis.
    const GrMatrix* bone = Slot(inst, 0);
    const Vec3 want = GrMatrixTransformPoint(bone, {0, 4, 0});
    EXPECT_NEAR(points[0].x, want.x, 1e-4f);
    EXPECT_NEAR(points[0].y, want.y, 1e-4f);
    // The absolute value accepts 6 or 14: a quarter turn either way passes here, and the
    // comparison with the bone's matrix above settles which.
    EXPECT_NEAR(std::fabs(points[0].x - 10), 4.0f, 1e-2f);
    EXPECT_NEAR(points[0].y, 0.0f, 1e-2f);
    // The child's own slot 0 carries it there.
    const Vec3 at = GrMatrixTransformPoint(Slot(ModelFromHandle(child), 0), {0, 0, 0});
    EXPECT_NEAR(at.x, points[0].x, 1e-4f);
    EXPECT_NEAR(at.y, points[0].y, 1e-4f);
    EXPECT_EQ(std::count(list.begin(), list.end(), ModelFromHandle(child)->model), 1);
    HandleClose(child);
    HandleClose(parent);
}

// Three sequences lie one after another, the third just 20000 ticks long; the fourth covers the
// first one's span again but differs in its sixth value. The sounds at 20000 and 70000 carry the
// values 5 and 6, so the recorded calls show which events fired and in what order.
MwModel EventModel() {
    MwModel m = PoseModel();
    m.sequences = {{1, 0, 100000, 0, 0, 0, 0},       {2, 100000, 200000, 0, 0, 0, 0},
                   {3, 200000, 220000, 0, 0, 0, 0},  {4, 0, 100000, 0, 0, 10000, 0}};
    m.sounds = {{20000, 1, 0, 0, 5, 0, 0, 0}, {70000, 1, 0, 0, 6, 0, 0, 0}};
    m.soundNames = {u"step"};
    return m;
}

std::vector<u32> SoundValues() {
    std::vector<u32> v;
    for (const SoundCall& c : SoundCalls()) v.push_back(c.value);
    return v;
}

TEST_F(MdlAnimTest, ALoopWrapsAndFiresTheEventsOfBothWindows) {
    HModel h = Make(EventModel());
    ModelInstance* inst = ModelFromHandle(h);
    ModelPlayState st{0, 0, &inst->skeleton->sequences[0]};
    // 0 + 150000 runs past the end at 100000 and wraps to 50000. The window up to the end fires 5
    // and 6, the one from the start to 50000 fires 5 again.
    EXPECT_EQ(ModelAdvancePlayState(inst, &st, 150000), 1u);
    EXPECT_EQ(st.time, 50000);
    EXPECT_EQ(SoundValues(), (std::vector<u32>{5, 6, 5}));
    EXPECT_EQ(SoundCalls()[0].flags, 2049u);
    // Landing exactly on the end gives the start.
    st.time = 60000;
    // 60000 + 40000 hits the end exactly; a loop never rests on its end time, unlike a sequence
    // played once.
    ModelAdvancePlayState(inst, &st, 40000);
    EXPECT_EQ(st.time, 0);
    HandleClose(h);
}

TEST_F(MdlAnimTest, PlayOnceStopsAtTheEndAndPauseHolds) {
    HModel h = Make(EventModel());
    ModelInstance* inst = ModelFromHandle(h);
    ModelPlayState once{MDL_STATE_ONCE, 60000, &inst->skeleton->sequences[0]};
    // 150000 is held at 100000. The window starts at 60000, so the sound at 20000 isn't fired, and
    // nothing wraps around to it.
    EXPECT_EQ(ModelAdvancePlayState(inst, &once, 90000), 1u);
    EXPECT_EQ(once.time, 100000);
    EXPECT_EQ(SoundValues(), (std::vector<u32>{6}));
    // The return value is 0 once the sequence already stands at its end, while a paused state
    // returns 1 although its time doesn't move. So 0 means finished, not unchanged.
    EXPECT_EQ(ModelAdvancePlayState(inst, &once, 10000), 0u);
    EXPECT_EQ(SoundCalls().size(), 1u);
    ModelPlayState paused{MDL_STATE_PAUSED, 30000, &inst->skeleton->sequences[0]};
    EXPECT_EQ(ModelAdvancePlayState(inst, &paused, 50000), 1u);
    EXPECT_EQ(paused.time, 30000);
    HandleClose(h);
}

// Near the seam the other end of the loop is mixed in as the secondary state. Both weights fit
// (10000 - distance) / 20000: 5000 ticks after the start gives 0.25 against the end time, 2000
// before the end gives 0.4 against the start time. In the middle, for a sequence played once, for
// the short third sequence and for the fourth one there is no blend.
TEST_F(MdlAnimTest, TheLoopSeamBlendsOnlyLongLoopsFromTheStart) {
    HModel h = Make(EventModel());
    ModelInstance* inst = ModelFromHandle(h);
    struct Case {
        u32 sequence, flags;
        s32 offset;  // from the start; negative from the end
        float weight;
        s32 secondary;
    };
    for (const Case& c : {Case{0, 0, 5000, 0.25f, 100000}, Case{0, 0, -2000, 0.4f, 0}, Case{0, 0, 50000, 0, -1},
                          Case{0, MDL_STATE_ONCE, 5000, 0, -1}, Case{2, 0, 5000, 0, -1}, Case{3, 0, 5000, 0, -1}}) {
        const ModelSequence* q = &inst->skeleton->sequences[c.sequence];
        inst->primary = {c.flags, s32(c.offset >= 0 ? q->start + c.offset : q->end + c.offset), q};
        // A time of -1 marks a secondary state that nobody has set, so a case without a blend is
        // recognised by finding it untouched.
        inst->secondary = {0, -1, nullptr};
        // The instance is shared by all cases, so a running fade or overlay has to be cleared or
        // its weight would take the place of the seam's.
        inst->fadeDuration = 0;
        inst->flags &= ~MDL_TIMED_OVERLAY;
        EXPECT_NEAR(ModelAdvanceSequences(inst, 0), c.weight, 1e-6f) << c.sequence << " " << c.offset;
        EXPECT_EQ(inst->secondary.time, c.secondary) << c.sequence << " " << c.offset;
    }
    HandleClose(h);
}

TEST_F(MdlAnimTest, ASpawnEventFiresOnceAndLinksItsModel) {
    MwModel spawned = InstModel();
    // The spawned model's link key matches the pose model's attach key 0x100, and that is why it
    // turns up under attach[0] without the test linking it.
    SetLinkKey(spawned, 0x100);
    Store(0x902, spawned);
    MwModel m = PoseModel();
    m.spawns = {{0, 0, 0}, {5000, 0, 0}};
    m.spawnModels = {Name(0x902)};
    HModel h = Make(m);
    ModelInstance* inst = ModelFromHandle(h);
    const u32 before = ModelGetInstanceCount();
    ModelPlayState st{0, 4900, &inst->skeleton->sequences[0]};
    // 4900 + 200 passes the event at 5000. The next step runs from 5100 to 5300 and must not fire
    // it a second time.
    ModelAdvancePlayState(inst, &st, 200);
    EXPECT_EQ(ModelGetInstanceCount(), before + 1);
    ASSERT_EQ(inst->attach[0].children.size(), 1u);
    EXPECT_TRUE(inst->attach[0].children[0]->flags & MDL_UNTIL_FINISHED);
    ModelAdvancePlayState(inst, &st, 200);
    EXPECT_EQ(ModelGetInstanceCount(), before + 1);
    HandleClose(h);
}

TEST_F(MdlAnimTest, VisibilityGroupsShowAndHideByTheirChannels) {
    MwModel m = PoseModel();
    // Group 0 on channel 5 (never cleared) flips at 0.5 s; group 1 listens
    // to group 0's bit and flips with it.
    Bytes channels;
    // Each channel holds two keys, at times 0 and 50000.
    for (u32 channel : {5u, 0u}) {
        PutU32(channels, channel);
        PutU32(channels, 2);
        PutU32(channels, 0);
        PutU32(channels, 0);
        PutU32(channels, 50000);
    }
    m.skeletonRaw[0x80] = {2, channels};
    Bytes lists;
    for (u32 part : {0u, 1u}) {
        PutU32(lists, 1);
        PutU32(lists, 0);
        PutU32(lists, part);
    }
    m.geometryRaw[0x100] = lists;
    m.geometryRawCount = 2;
    HModel h = Make(m);
    ModelInstance* inst = ModelFromHandle(h);
    GrModel* gm = GrModelFromHandle(inst->model);
    struct Case {
        s32 time;
        u32 shown0, shown1;
    };
    // The time goes back to 20000 at the end, so parts shown at 60000 have to be hidden again.
    for (const Case& c : {Case{10000, 0, 0}, Case{60000, 1, 1}, Case{20000, 0, 0}}) {
        inst->primary.time = c.time;
        ModelUpdateVisibility(inst);
        EXPECT_EQ(gm->parts[0].drawFlag, c.shown0) << c.time;
        EXPECT_EQ(gm->parts[1].drawFlag, c.shown1) << c.time;
    }
    HandleClose(h);
}

// Only the parent is told to play sequence 2; the child has to pick it up through the link at key
// 36543, and it carries the flag 0x10 in its play state.
TEST_F(MdlAnimTest, AFollowingChildUnderTheFollowKeyKeepsItsTime) {
    MwModel m = PoseModel();
    m.attachPoints = AttachPoint(36543, 0, 0, 0);
    HModel parent = Make(m);
    HModel child = Make(PoseModel(), 0x901);
    ModelLinkByHandle(parent, 36543, child, 0);
    ModelPlaySequence(parent, 2, 0);
    const ModelInstance* c = ModelFromHandle(child);
    ASSERT_NE(c->primary.sequence, nullptr);
    EXPECT_EQ(c->primary.sequence->id, 2u);
    EXPECT_TRUE(c->primary.flags & 0x10);
    HandleClose(child);
    HandleClose(parent);
}

TEST_F(MdlAnimTest, BrokenBoneDataTakesTheSafePathOnce) {
    MwModel m = PoseModel();
    // The low byte is the parent's index and the byte above it the number of attach points. Bone 0
    // gives up its attach points below, so bone 1 claims three where the model has one.
    m.tracks[1].values[3] = 7 | (3 << 8);  // a parent past the top, three attach points of one
    m.tracks[0].values[3] = 0;
    HModel h = Make(m);
    ModelInstance* inst = ModelFromHandle(h);
    kvtest::LogCapture log;
    // The pose is computed twice, yet each message may appear just once: a broken model mustn't
    // fill the log on each frame.
    for (int k = 0; k < 2; ++k) {
        GrTransPush(GR_TRANS_MODEL);
        GrTransIdentity(GR_TRANS_MODEL);
        ModelComputePose(inst, 0);
        GrTransPop(GR_TRANS_MODEL, 1);
    }
    EXPECT_EQ(log.Count("a parent past the bones above it"), 1u);
    EXPECT_EQ(log.Count("more attach points than it has"), 1u);
    HandleClose(h);
}

}  // namespace

namespace {

TEST_F(MdlAnimTest, ShaderConstantsFollowTheirTracks) {
    MwModel m = PoseModel();
    MwShaderMaterial shader;
    shader.args = {{0x03, 7, "glow"}};  // a float track at the primary time
    m.shaderMaterials = {shader};
    m.shaders = {u"glow.fx"};
    m.parts[1].material = 2;
    Bytes track;
    // The track carries the same key 7 as the shader argument, which ties the two together. Its
    // values run from 0 to 10 over 100000 ticks, so 50000 gives 5.
    PutU32(track, 7);
    PutU32(track, 2);
    PutU32(track, 0), PutU32(track, 100000);
    PutF32(track, 0), PutF32(track, 10);
    m.skeletonRaw[0x800] = {1, track};
    HModel h = Make(m);
    ModelInstance* inst = ModelFromHandle(h);
    ASSERT_TRUE(inst->flags & 0x80000000);
    inst->primary.time = 50000;
    ModelUpdateShaderConstants(inst);
    const GrModelPart& part = GrModelFromHandle(inst->model)->parts[1];
    ASSERT_EQ(part.keyedValues.Count(), 1u);
    EXPECT_EQ(part.keyedValues[0].key, inst->geometry->args[0].constant);
    float v[4];
    std::memcpy(v, part.keyedValues[0].words, sizeof v);
    // A single float is spread over all four components of the constant.
    for (float x : v) EXPECT_FLOAT_EQ(x, 5.0f);
    // Part 0 doesn't use the shader material and so receives no constants.
    EXPECT_EQ(GrModelFromHandle(inst->model)->parts[0].keyedValues.Count(), 0u);
    HandleClose(h);
}

}  // namespace

namespace {

TEST_F(MdlAnimTest, LightAnimationsSetColourIntensityAndRange) {
    MwModel m = PoseModel();
    m.lights = Light(0, 2, 8);
    MwLightAnim a;
    // The times of a light animation are in seconds: the key at 1 belongs to 100000 ticks, so
    // 50000 is half way.
    a.colorTimes = {0, 1};
    a.colors = {0, 0, 0, 200, 100, 50};
    a.intensityTimes = {0, 1};
    a.intensities = {0, 255};
    a.outerTimes = {0, 1};
    a.outer = {10, 20};
    m.lightAnims = {a};
    HModel h = Make(m);
    ModelInstance* inst = ModelFromHandle(h);
    inst->primary.time = 50000;
    ModelUpdateLights(inst);
    const CIGrLight* light = GrLightFromHandle(inst->lights[0]);
    // Half way: colour (100, 50, 25) at intensity 127.5, range 2 to 15.
    EXPECT_NEAR(light->colourA[0], 100 * 127.5f / 255, 0.6f);
    EXPECT_NEAR(light->colourA[1], 50 * 127.5f / 255, 0.6f);
    // No track drives the inner range, so it keeps the 2 the light was made with, while the outer
    // track replaces the 8.
    EXPECT_EQ(light->inner, 2.0f);
    EXPECT_EQ(light->outer, 15.0f);
    HandleClose(h);
}

}  // namespace
