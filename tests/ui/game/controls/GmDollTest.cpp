// The 3-D doll: its smoothers, framing presets and zoom, the orbit camera,
// mouse turning and flags, hidden parts and the floor, the slots it dresses
// with the display bits, and item models. The figures are writer-made model
// files and composite data, drawn on the UI test scene.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "avatars/CpsApi.h"
#include "avatars/CpsBase.h"
#include "avatars/CpsData.h"
#include "client/CharData.h"
#include "client/ItCliApi.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "graphics/core/GrTrans.h"
#include "kvcontent/KcWriters.h"
#include "models/MdlApi.h"
#include "models/MdlBuild.h"
#include "models/MdlPoseKit.h"
#include "models/ModelApi.h"
#include "net/LogCapture.h"
#include "platform/storage/File.h"
#include "ui/game/controls/GmDoll.h"

namespace kvtest {
namespace {

// Every render of the doll's pass (flags 0): how many models.
std::vector<u32> g_renders;
// Counts device clears made with flags 2 alone; clears with other flags pass through uncounted.
// SetUp resets it for each test.
u32 g_clears = 0;
// The graphics services as they stood before SetUp put the recorders in. The recorders forward
// every call here, so the scene still draws while it is being counted.
FrGraphicsServices g_inner;

void RecordClear(HHandle device, u32 flags, const u32* rgba) {
    if (flags == 2) ++g_clears;
    g_inner.GrDeviceClear(device, flags, rgba);
}
// While set, each render that holds this floor records how far its rim
// reaches from the middle of the frame (1 at the frame's edge).
HGrModel g_floor = nullptr;
// One entry per render that holds g_floor, in draw order. SetUp does not empty it, so a test that
// reads it clears it first.
std::vector<float> g_floorReach;
// Must run while the pass's own transforms are set, because it measures with whatever view and
// projection are current. Four points at kRim on the x and z axes go through both in place, and
// the largest |x| or |y| afterwards is the reach: a point ending at (0.03, -0.04) gives 0.04.
// Without a floor set, or with a render that lacks it, nothing is recorded.
void RecordFloorReach(u32 count, const HHandle* models) {
    if (!g_floor || std::find(models, models + count, g_floor) == models + count) return;
    constexpr float kRim = 184.36874f;
    float rim[4][3] = {{kRim, 0, 0}, {-kRim, 0, 0}, {0, 0, kRim}, {0, 0, -kRim}};
    GrTransTransformPoints(GR_TRANS_VIEW, 0, 4, rim[0]);
    GrTransTransformPoints(GR_TRANS_PROJECTION, 0, 4, rim[0]);
    float reach = 0;
    for (const auto& p : rim) reach = std::max({reach, std::fabs(p[0]), std::fabs(p[1])});
    g_floorReach.push_back(reach);
}
// The model count is kept for flags 0 alone, but the floor is looked for whatever the flags are,
// so a floor drawn in another pass is still measured. Recording comes before the forwarded call.
void RecordRender(HHandle device, u32 count, const HHandle* models, u32 flags) {
    if (flags == 0) g_renders.push_back(count);
    RecordFloorReach(count, models);
    g_inner.GrDeviceRender(device, count, models, flags);
}

std::vector<u32> g_notes;
// Sits on the parent of the dolls and notes the two mouse notifications in the order they arrive.
// Every message, noted or not, still goes on to the default handler.
u32 ParentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->code == GmDollNotifyMouseDown || n->code == GmDollNotifyMouseHover) g_notes.push_back(n->code);
    }
    return FrameDefProc(info, w, l);
}

// First of ten consecutive file ids, 14500 to 14509. Data() names them as geometry and SetUp
// stores a figure under each, so the two loops must keep the same count.
constexpr u32 kSkeleton = 14500;
constexpr u32 kFigureFile = 0x7401;
// Framing points of the figure file.
constexpr u32 kHeadKey = 0x8ebf, kChestKey = 0x9a20;

// The type sits from bit 22 up, above the fixed low bits: type 3 gives 0xC00021. The same geometry
// file id goes into words 1 and 6.
kvcontent::CompositeRecord Record(u32 type, u32 geometry) {
    kvcontent::CompositeRecord r;
    r.words[0] = type << 22 | 0x21;
    r.words[1] = r.words[6] = geometry;
    return r;
}

// The body of race 0, profession 1, both sexes, with both skeletons.
kvcontent::CompositeData Data() {
    kvcontent::CompositeData d;
    d.races = 1;
    // Record 0 is an empty filler, which makes the list values i + 1 below point at the right
    // records. Type 10, for example, is at i = 6: its list holds 7, and record 7 carries geometry
    // 14506.
    d.records.push_back(kvcontent::CompositeRecord{});
    const u32 types[] = {1, 2, 3, 4, 5, 6, 10, 11, 12, 13};
    for (u32 i = 0; i < 10; ++i) {
        d.lists[{0, 1, types[i]}] = {u16(i + 1)};
        d.records.push_back(Record(types[i], kSkeleton + i));
    }
    return d;
}

std::map<u32, ItemInfo>& Items() {
    static std::map<u32, ItemInfo> items;
    return items;
}
// The pointer leads into the map itself. Adding items leaves it valid, since map nodes do not
// move, but Items().clear() ends it. An id the table lacks gives null, which is how kUnknown
// behaves as an item that does not exist.
const ItemInfo* Source(u32 item) {
    auto it = Items().find(item);
    return it == Items().end() ? nullptr : &it->second;
}
// kUnknown is deliberately absent from the table SetUp fills; the others each have an entry there.
enum : u32 { kHelm = 601, kCape = 602, kBoots = 603, kGloves = 604, kUnknown = 999 };

// A figure of one still bone carrying the framing points the presets read.
MwModel Figure() {
    MwModel m;
    m.parts = {mdltest::Quad(0)};
    MwMaterial plain;
    plain.stages = {MwStage{}};
    m.materials = {plain};
    m.textures = {u"a.dds"};
    m.sequences = {{3, 0, 100000, 0, 0, 0, 0}};
    m.bounds = mdltest::Bytes(16, 0);
    MwBoneTrack bone;
    bone.values = {mdltest::Bits(0), mdltest::Bits(0), mdltest::Bits(0), 2 << 8};  // two attach points
    bone.positionTimes = {0};
    bone.positions = {0, 0, 0};
    bone.rotationTimes = {0};
    bone.rotations = {{32767, 32767, 32767}};
    m.tracks = {bone};
    m.trackWord = 2;
    // Up is towards negative z, so the head point at -60 lies above the chest point at -45. Both
    // records are joined into one run of bytes, and their number has to agree with the two
    // announced in the bone's values above.
    m.attachPoints = mdltest::AttachPoint(kHeadKey, 0, 0, -60);
    const mdltest::Bytes chest = mdltest::AttachPoint(kChestKey, 0, 0, -45);
    m.attachPoints.insert(m.attachPoints.end(), chest.begin(), chest.end());
    return m;
}

// Fixture for all the doll tests that need a scene. SetUp puts recording graphics hooks, stored
// figures, composite data and an item table in place; the helpers create dolls and drive them
// through messages, as a real user of the control would; TearDown undoes it all and checks that no
// model instance is left.
class GmDollTest : public UiTextScene {
protected:
    void SetUp() override {
        UiTextScene::SetUp();
        // Has to be taken before the hooks are set. Read afterwards it would hold the recorders
        // themselves, and each would call itself without end.
        g_inner = FrGr();
        FrGraphicsServices recording = g_inner;
        recording.GrDeviceClear = RecordClear;
        recording.GrDeviceRender = RecordRender;
        FrSetGraphicsHooksForTest(&recording);
        g_renders.clear();
        g_notes.clear();
        g_clears = 0;
        // Reports every model instance as ready, so that a doll with a model does not have to wait
        // before its first ready draw.
        MdlDrawSetReadyCall([](ModelInstance*) { return 1u; });
        Store(kFigureFile, Figure());
        for (u32 i = 0; i < 10; ++i) Store(kSkeleton + i, Figure());
        const std::vector<u8> bytes = kvcontent::CompositeWrite(Data());
        ASSERT_EQ(CpsDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
        Items().clear();
        Items()[kHelm] = {7101, 11, 0, 0, 0, 0, 0};
        Items()[kCape] = {7102, 10, 0, 0, 0, 0, 0};
        Items()[kBoots] = {7103, 12, 0, 0, 0, 0, 0};
        Items()[kGloves] = {7104, 13, 0, 0, 0, 0, 0};
        CpsBaseSetItemSourceForTest(Source);
        parent = Dialog(100, 100, 200, 300);
        FramePushHandler(parent, ParentProc, 0);
    }
    void TearDown() override {
        for (HComposite c : outside) HandleClose(c);
        // Some tests destroy their dolls themselves, so each id is checked before it is destroyed
        // here.
        for (u32 d : dolls)
            if (FrameIdIsLive(d)) FrameDestroy(d);
        Frame();
        CpsSetDefault(nullptr);
        CpsBaseSetItemSourceForTest(nullptr);
        CpsDataClear();
        FrSetGraphicsHooksForTest(nullptr);
        UiTextScene::TearDown();
        // Counted after the base teardown and before the caches are flushed, so it is the
        // instances still held that show up, not cached model data.
        EXPECT_EQ(ModelGetInstanceCount(), 0u) << "a destroyed doll keeps no model";
        MdlDrawSetReadyCall(nullptr);
        ModelFlushCaches();
    }
    // Writes the model under a file id, where later loads find it. A failed open ends this helper
    // alone, not the SetUp that called it, because ASSERT returns from the function it stands in.
    static void Store(u32 id, const MwModel& m) {
        const mdltest::Bytes bytes = MwWriteModel(m);
        HFile f = FileOpenId(id, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    // The child covers its 200 x 300 parent completely and is remembered for TearDown.
    u32 Doll(u32 style = 0) {
        const u32 d = Child(parent, GmDollProc, style, 0, 0, 200, 300);
        dolls.push_back(d);
        return d;
    }
    // A doll showing the figure file as an outside composite.
    u32 FigureDoll(u32 style = 0) {
        // The test keeps its own handle to the composite in outside until TearDown. The message
        // carries the address of the handle, not the handle itself.
        const u32 d = Doll(style);
        const float origin[3] = {};
        HComposite c = CpsCreate(kFigureFile, 0, origin, nullptr, nullptr);
        outside.push_back(c);
        FrameSendMessage(d, GmDollAttachComposite, uintptr_t(&c), 0);
        return d;
    }
    // Gives the doll's live state, not a snapshot: tests hold the reference across later messages
    // and read the changed values through it. It must not be used once the doll is destroyed.
    static const GmDollState& S(u32 doll) {
        const GmDollState* s = GmDollGetState(doll);
        EXPECT_NE(s, nullptr);
        return *s;
    }
    static void Mode(u32 doll, u32 rotate, u32 preset) {
        const GmDollMouseModeMsg m{rotate, 0, preset};
        FrameSendMessage(doll, GmDollSetMouseMode, uintptr_t(&m), 0);
    }
    static void Framing(u32 doll, u32 preset, u32 immediate = 0) {
        const GmDollFrameMsg m{preset, immediate};
        FrameSendMessage(doll, GmDollFrame, uintptr_t(&m), 0);
    }
    // Sends the movement straight to the doll as a delta, with held as the mask of pressed
    // buttons. One unit of dx turns the figure by -4, and one unit of dy changes the zoom by 2,
    // which is what the drag tests count on.
    static void Drag(u32 doll, float dx, float dy, u32 held = 1) {
        FrMouseMsg m{};
        m.x = dx, m.y = dy, m.pressed = held;
        FrMsgSend(FrFrameFromId(doll), FrMsgMouseDelta, uintptr_t(&m), 0);
    }
    // The message wants the item before the slot, the reverse of this helper's parameters.
    static void Slot(u32 doll, u32 slot, u32 item, u32 dye = 0) {
        const GmDollSlotMsg m{item, slot, dye};
        FrameSendMessage(doll, GmDollSetSlot, uintptr_t(&m), 0);
    }
    // The point a preset frames on the figure: its attachment point less
    // the row's height correction.
    static Vec3 PointOf(u32 doll, u32 key, float correction) {
        // Reads the point from the doll's current model instead of repeating the figure's numbers.
        // The correction is subtracted: a point at z -45 with correction -9.5 gives -35.5, which
        // is lower on the figure. A missing point fails the test and carries on from the origin.
        std::vector<Vec3> positions;
        ModelGetAttachPoints(S(doll).model, key, &positions, nullptr);
        EXPECT_FALSE(positions.empty());
        Vec3 p = positions.empty() ? Vec3{} : positions[0];
        p.z -= correction;
        return p;
    }
    u32 parent = 0;
    std::vector<u32> dolls;
    std::vector<HComposite> outside;
};

// The expected numbers follow from omega = 2 / time, x = omega * dt and decay = 1 / (1 + x + x²/2
// + x³/6). In the first row the distance to the goal is 1 and temp = (0 + 8 * 1) * 0.1 = 0.8, so
// the value is (1 + 0.8) / 2.2053333 = 0.8162 and the velocity (0 - 8 * 0.8) / 2.2053333 = -2.902.
// The second row is its mirror image, approaching 1 from 0.
TEST(GmDollSmoothTest, OneStepIsCriticallyDamped) {
    struct Case {
        float time, dt, value, velocity, goal;
        float wantValue, wantVelocity;
    } cases[] = {
        // omega 8, x 0.8: decay 1 / 2.2053333
        {0.25f, 0.1f, 1, 0, 0, 0.8162031f, -2.9020555f},
        {0.25f, 0.1f, 0, 0, 1, 0.1837969f, 2.9020555f},
        // a moving value: omega 4, x 0.2, decay 1 / 1.2213333
        {0.5f, 0.05f, 0.5f, 1, 0.5f, 0.5409389f, 0.6549673f},
        {0.25f, 0, 0.3f, 0, 1, 0.3f, 0},  // no time: no change
    };
    for (const Case& c : cases) {
        float value = c.value, velocity = c.velocity;
        GmDollSmoothStep(c.time, c.dt, &value, &velocity, c.goal);
        EXPECT_NEAR(value, c.wantValue, 1e-5f) << c.time << " " << c.dt;
        EXPECT_NEAR(velocity, c.wantVelocity, 1e-4f) << c.time << " " << c.dt;
    }
}

TEST_F(GmDollTest, WithoutAModelNothingIsDrawnAndTheCameraStandsStill) {
    const u32 doll = Doll();
    Framing(doll, 2);
    // Several frames, to show that passing time alone neither moves the camera nor uses up the
    // waiting preset.
    Frames(3);
    EXPECT_TRUE(g_renders.empty());
    EXPECT_EQ(g_clears, 0u);
    const GmDollState& s = S(doll);
    EXPECT_EQ(s.model, nullptr);
    // The starting camera: yaw a quarter turn, field of view 52 degrees in radians, zoom fully
    // out.
    EXPECT_FLOAT_EQ(s.yaw.value, 1.5707964f);
    EXPECT_FLOAT_EQ(s.fov.value, 0.9075712f);
    EXPECT_FLOAT_EQ(s.zoom.value, 0);
    EXPECT_FLOAT_EQ(s.target[2], -34);
    EXPECT_EQ(s.pendingPreset, 2u) << "kept until a model is ready";
    EXPECT_EQ(s.lastPreset, kGmDollNoPreset);
}

TEST_F(GmDollTest, AFramingAskedForEarlyIsAppliedOnTheFirstReadyDraw) {
    const u32 doll = Doll();
    Framing(doll, 2, 1);
    const float origin[3] = {};
    HComposite c = CpsCreate(kFigureFile, 0, origin, nullptr, nullptr);
    outside.push_back(c);
    FrameSendMessage(doll, GmDollAttachComposite, uintptr_t(&c), 0);
    ASSERT_NE(S(doll).model, nullptr);
    EXPECT_EQ(S(doll).lastPreset, kGmDollNoPreset) << "not before a draw";
    Frame();
    const GmDollState& s = S(doll);
    EXPECT_EQ(s.pendingPreset, kGmDollNoPreset);
    EXPECT_EQ(s.lastPreset, 2u);
    // Preset 2 aims at the chest point with a correction of -9.5, and its own field of view is
    // 0.53.
    const Vec3 p = PointOf(doll, kChestKey, -9.5f);
    EXPECT_NEAR(s.targetGoal[2], p.z, 1e-3f);
    EXPECT_NEAR(s.fov.target, 0.53f, 1e-6f);
    EXPECT_FALSE(g_renders.empty());
}

TEST_F(GmDollTest, FramingSetsTheZoomGoalByTheConfiguredPreset) {
    struct Case {
        u32 configured;  // the mouse mode's preset
        float zoomBefore;
        u32 asked;
        float wantZoomGoal;
        bool framed;  // the target goal moved to the asked preset's point
    } cases[] = {
        {2, 0, 2, 1, true},
        {2, 0, 0, 0, true},
        {kGmDollNoPreset, 0, 2, 0, true},
        {kGmDollNoPreset, 0, 6, 0, true},  // no preset configured: 6 frames like any other
        {2, 1, 6, 0, false},               // 6 while 2 is configured: only a close zoom goes back
        {2, 0.5f, 6, 0.5f, false},
    };
    // The zoom goal becomes 1 when the asked preset is the configured one and 0 when it is another
    // or none is configured. Preset 6 is the exception while one is configured: it takes a goal of
    // 1 back to 0, leaves 0.5 as it is and does not move the target. A fresh doll per row keeps
    // zoom and presets from carrying over.
    for (const Case& c : cases) {
        const u32 doll = FigureDoll();
        Mode(doll, 1, c.configured);
        // Zoom moves by twice the vertical drag, so half the wanted zoom is dragged: 0.25 for 0.5.
        if (c.zoomBefore > 0) Drag(doll, 0, c.zoomBefore / 2);
        ASSERT_FLOAT_EQ(S(doll).zoom.target, c.configured == kGmDollNoPreset ? 0 : c.zoomBefore);
        // Read after the drag, so that the comparison below sees the effect of the framing message
        // alone.
        const float goalBefore = S(doll).targetGoal[2];
        Framing(doll, c.asked);
        const GmDollState& s = S(doll);
        EXPECT_FLOAT_EQ(s.zoom.target, c.wantZoomGoal) << c.configured << " " << c.asked;
        EXPECT_EQ(s.lastPreset, c.asked);
        // The point is worked out for presets 0 (head, 8.7) and 2 (chest, -9.5). Preset 6 is
        // checked by its zoom goal and last preset only.
        if (c.framed && c.asked != 6) {
            const Vec3 want = PointOf(doll, c.asked == 0 ? kHeadKey : kChestKey, c.asked == 0 ? 8.7f : -9.5f);
            EXPECT_NEAR(s.targetGoal[2], want.z, 1e-3f) << c.asked;
        } else if (!c.framed) {
            EXPECT_FLOAT_EQ(s.targetGoal[2], goalBefore) << "the camera stays";
        }
        FrameDestroy(doll);
    }
}

TEST_F(GmDollTest, ZoomClampsAndTheEyeMovesFromTheWholeFigureToTheCloseUp) {
    const u32 doll = FigureDoll(GM_DOLL_STYLE_FIT);
    Mode(doll, 1, 5);  // preset 5 lifts the far eye by 27.7
    Framing(doll, 5, 1);
    // Would take the zoom 6 down, far past the end of its range. The drag changes the zoom's value
    // at once, so no frame is needed before reading it.
    Drag(doll, 0, -3);
    const GmDollState& s = S(doll);
    EXPECT_FLOAT_EQ(s.zoom.value, 0) << "clamped at 0";
    EXPECT_FLOAT_EQ(s.target[2], -34) << "the whole figure, fitted";
    float eye[3];
    GmDollComputeEye(s, eye);
    // Target minus eye, because a smaller z is higher: the result is positive when the eye is
    // above the target. At distance 110 and 7 degrees it comes to about 13.4.
    const float dx = eye[0] - s.target[0], dy = eye[1] - s.target[1], up = s.target[2] - eye[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + up * up), 110, 1e-3f);
    EXPECT_NEAR(std::atan2(up, std::hypot(dx, dy)), 7 * 3.14159265f / 180, 1e-4f) << "7 degrees above";
    EXPECT_NEAR(s.fov.value, 0.9075712f, 1e-6f);
    Drag(doll, 0, 5);
    EXPECT_FLOAT_EQ(s.zoom.value, 1) << "clamped at 1";
    const Vec3 p = PointOf(doll, kChestKey, 0.1f);
    EXPECT_NEAR(s.target[2], p.z, 1e-3f) << "the preset's point";
    EXPECT_NEAR(s.fov.value, 0.18f, 1e-6f);
    GmDollComputeEye(s, eye);
    // Close up, 110 is the horizontal distance and the eye offset comes on top of it, whereas in
    // the far view 110 is the full distance to the eye.
    EXPECT_NEAR(std::hypot(eye[0] - s.target[0], eye[1] - s.target[1]), 110, 1e-3f);
    EXPECT_NEAR(eye[2] - s.target[2], -27.7f, 1e-3f) << "the preset's eye offset";
    // Half way: field of view and target between the two.
    Drag(doll, 0, -0.25f);
    EXPECT_FLOAT_EQ(s.zoom.value, 0.5f);
    EXPECT_NEAR(s.fov.value, (0.18f + 0.9075712f) / 2, 1e-6f);
    // Plain averages at zoom 0.5: a preset point at -45.1 and the whole figure's -34 give -39.55.
    EXPECT_NEAR(s.target[2], (p.z - 34) / 2, 1e-3f);
}

TEST_F(GmDollTest, DragTurnsTheFigureExceptWithTheSecondButtonHeld) {
    struct Case {
        u32 held;
        float dx;
        float turn;
    } cases[] = {{1, 0.1f, -0.4f}, {4, -0.05f, 0.2f}, {2, 0.1f, 0}, {3, 0.1f, 0}};
    // held is a mask: 2 and 3 both contain the second button and stop the turn, while 1 and 4 let
    // it through. The turn is -4 * dx, so 0.1 gives -0.4. Value and target must move together, or
    // the smoother would go on turning the figure after the drag. The vertical 0.3 is there to
    // prove that no zoom happens without a preset.
    for (const Case& c : cases) {
        const u32 doll = FigureDoll();
        Mode(doll, 1, kGmDollNoPreset);
        const float before = S(doll).yaw.value;
        Drag(doll, c.dx, 0.3f, c.held);
        EXPECT_NEAR(S(doll).yaw.value, before + c.turn, 1e-6f) << c.held;
        EXPECT_NEAR(S(doll).yaw.target, before + c.turn, 1e-6f) << c.held;
        EXPECT_FLOAT_EQ(S(doll).zoom.value, 0) << "no preset: no zoom";
        FrameDestroy(doll);
    }
}

TEST_F(GmDollTest, MouseFlagsFollowRotateAndPreset) {
    struct Case {
        u32 rotate, preset, flags;
    } cases[] = {{0, kGmDollNoPreset, 0x11}, {1, kGmDollNoPreset, 0x15}, {0, 3, 0x33}, {1, 0, 0x37}};
    const u32 doll = Doll();
    EXPECT_EQ(FrFrameFromId(doll)->mouse.flags, 0x11u);
    // The flags are 0x11, plus 0x04 for rotating, plus 0x22 for a configured preset; preset 0
    // counts as configured. One doll serves all the rows, so going from 0x15 to 0x33 also shows
    // that the rotate bit is taken away again.
    for (const Case& c : cases) {
        FrameSetMouseFlags(doll, 0x100, 0);  // bits of no meaning to the doll go
        Mode(doll, c.rotate, c.preset);
        EXPECT_EQ(FrFrameFromId(doll)->mouse.flags, c.flags) << c.rotate << " " << c.preset;
    }
}

TEST_F(GmDollTest, APressTurnsOnlyWhenRotatingAndAlwaysTellsTheParent) {
    const u32 doll = FigureDoll();
    // The first press comes with rotating off and the second with it on, and each must give one
    // notification.
    Press(doll, 0);
    Release(doll, 0);
    Mode(doll, 1, kGmDollNoPreset);
    Press(doll, 0);
    Release(doll, 0);
    std::vector<u32> downs;
    // g_notes also collects hover notifications, whose number is not under test, so the presses
    // are picked out.
    for (u32 n : g_notes)
        if (n == GmDollNotifyMouseDown) downs.push_back(n);
    EXPECT_EQ(downs.size(), 2u);
}

TEST_F(GmDollTest, HiddenPartsAllStopTheFigureButNotTheFloor) {
    const u32 doll = FigureDoll(GM_DOLL_STYLE_FLOOR);
    Frame();
    ASSERT_FALSE(g_renders.empty());
    const u32 withFigure = g_renders.back();
    const s32 clockBefore = ModelFromHandle(S(doll).model)->primary.time;
    FrameSendMessage(doll, GmDollSetHiddenParts, 0xFFFFFFFFu, 0);
    // Drops the renders made with the figure showing, so that exactly one per frame is expected
    // from here on.
    g_renders.clear();
    Frames(3);
    ASSERT_EQ(g_renders.size(), 3u);
    ASSERT_NE(S(doll).floor, nullptr);
    ASSERT_NE(S(doll).floor->model, nullptr) << "a floor without its art still draws its colour";
    EXPECT_EQ(g_renders.back(), 1u) << "the floor alone";
    EXPECT_LT(g_renders.back(), withFigure);
    EXPECT_EQ(ModelFromHandle(S(doll).model)->primary.time, clockBefore) << "the animation stands";
}

// The floor draws after the figure and over it, see-through and without
// depth: its own view keeps the disc to a spot at the doll's middle, so the
// figure stays clear in either pass.
TEST_F(GmDollTest, TheFloorIsASpotThatLeavesTheFigureClear) {
    for (const u32 style : {u32(GM_DOLL_STYLE_FLOOR), u32(GM_DOLL_STYLE_FLOOR | GM_DOLL_STYLE_FLOOR_PASS)}) {
        const u32 doll = FigureDoll(style);
        g_floorReach.clear();
        // Set for the two measured frames only. It is reset before the assertion below, which
        // could otherwise leave the test early with the pointer still aimed at this doll's floor.
        g_floor = S(doll).floor->model;
        Frames(2);
        g_floor = nullptr;
        ASSERT_EQ(g_floorReach.size(), 2u) << style;
        // A reach above 0 shows that the disc has not collapsed to a point. The limit of 0.05 is 5
        // units sideways or 7.5 up and down on a 200 x 300 doll.
        for (const float reach : g_floorReach) {
            EXPECT_GT(reach, 0.0f) << style;
            EXPECT_LT(reach, 0.05f) << "the rim's distance from the middle, in halves of the frame; style " << style;
        }
        FrameDestroy(doll);
    }
}

TEST_F(GmDollTest, ItemModelsFromTheLimitOnAreIgnored) {
    // Composites up to 3805, of no profession: one that reaches the player
    // composite is refused there with a line naming it.
    kvcontent::CompositeData d = Data();
    while (d.records.size() < 3806) d.records.push_back(Record(3, 0));
    const std::vector<u8> bytes = kvcontent::CompositeWrite(d);
    ASSERT_EQ(CpsDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
    const u32 doll = Doll(GM_DOLL_STYLE_ALT_KIND);
    // Profession 1 is the one Data() has lists for; setting it makes the doll build its own
    // figure, which the item models would be put on.
    FrameSendMessage(doll, GmDollSetAppearance, CharDataPackField(kCharFieldProfession, 1), 0);
    ASSERT_NE(S(doll).own, nullptr);
    struct Case {
        u32 model;
        u32 reached;
    } cases[] = {{3803, 0}, {3805, 0}, {3802, 1}, {0, 0}};
    for (const Case& c : cases) {
        // A new capture per row keeps the counts apart. The space after the number in the search
        // text stops a short id from matching the start of a longer one. Since the data holds
        // records up to 3805, silence for 3803 and 3805 comes from the doll's limit and not from a
        // missing record.
        LogCapture log;
        const u32 slotData = 0;
        const GmDollItemModelMsg m{c.model, 0, &slotData};
        FrameSendMessage(doll, GmDollPutItemModel, uintptr_t(&m), 0);
        EXPECT_EQ(log.Count("Composite item " + std::to_string(c.model) + " "), c.reached) << c.model;
    }
}

TEST_F(GmDollTest, DisplayBitsReapplyTheirSlotsAtOnceAndUnknownItemsAreEmpty) {
    const u32 doll = Doll(GM_DOLL_STYLE_ALT_KIND);
    Slot(doll, 4, kHelm);
    Slot(doll, 7, kCape);
    Slot(doll, 8, kBoots);
    Slot(doll, 3, kUnknown);
    const GmDollState& s = S(doll);
    ASSERT_NE(s.composite, nullptr) << "the first slot builds the doll's own figure";
    EXPECT_EQ(CpsGetSlotItem(s.composite, 4), kHelm);
    EXPECT_EQ(CpsGetSlotItem(s.composite, 3), 0u) << "an item the table does not hold is no item";
    struct Case {
        u32 clear, set;
        u32 want4, want7, want8;
    } cases[] = {
        {0, GM_DOLL_HIDE_SLOT4, 0, kCape, kBoots},
        {0, GM_DOLL_HIDE_SLOT7 | GM_DOLL_HIDE_SLOT8, 0, 0, 0},
        {GM_DOLL_HIDE_SLOT4 | GM_DOLL_HIDE_SLOT8, 0, kHelm, 0, kBoots},
        {GM_DOLL_HIDE_SLOT7, 0, kHelm, kCape, kBoots},
    };
    // The bits add up from row to row. After the second row slots 4, 7 and 8 are all hidden; the
    // third uncovers 4 and 8 and leaves 7 hidden; the last uncovers 7. The items return without
    // being set again, because the doll remembers them while they are hidden.
    for (const Case& c : cases) {
        const GmDollDisplayFlagsMsg m{c.clear, c.set};
        FrameSendMessage(doll, GmDollSetDisplayFlags, uintptr_t(&m), 0);
        EXPECT_EQ(CpsGetSlotItem(s.composite, 4), c.want4) << c.clear << " " << c.set;
        EXPECT_EQ(CpsGetSlotItem(s.composite, 7), c.want7) << c.clear << " " << c.set;
        EXPECT_EQ(CpsGetSlotItem(s.composite, 8), c.want8) << c.clear << " " << c.set;
    }
    // A new figure refreshes every slot: the unknown item is forgotten.
    FrameSendMessage(doll, GmDollAttachComposite, 0, 0);
    EXPECT_EQ(s.slotItems[3], kUnknown) << "the own figure stays: nothing was attached";
    const float origin[3] = {};
    HComposite c = CpsCreate(kFigureFile, 0, origin, nullptr, nullptr);
    outside.push_back(c);
    FrameSendMessage(doll, GmDollAttachComposite, uintptr_t(&c), 0);
    EXPECT_EQ(s.slotItems[3], 0u);
    EXPECT_EQ(s.slotItems[4], kHelm);
    EXPECT_EQ(s.own, nullptr);
    FrameSendMessage(doll, GmDollAttachComposite, 0, 0);
    EXPECT_NE(s.own, nullptr) << "detaching the outside figure builds the own one again";
}

TEST_F(GmDollTest, LockedSlotsChangeNothing) {
    // Apart from the locked style this is the same doll and the same message as in the display
    // bits test, where the helm is stored. Here the slot must not even be remembered.
    const u32 doll = Doll(GM_DOLL_STYLE_ALT_KIND | GM_DOLL_STYLE_LOCKED);
    Slot(doll, 4, kHelm);
    EXPECT_EQ(S(doll).slotItems[4], 0u);
}

}  // namespace
}  // namespace kvtest
