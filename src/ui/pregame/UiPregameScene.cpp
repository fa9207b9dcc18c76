/*
 * Builds, lights and draws the 3D set in which the character models stand, seen through a camera
 * with four modes. SetUp creates the models and lights and finds the spot where characters are
 * placed; Start then begins sound, music and fog, and TearDown releases it all. OnMessage routes
 * input, draw and timer messages. Camera values come in pairs: mode changes and framing write the
 * targets, DrawStep moves the current values towards them, and Render draws from the current
 * values. Both draw passes fill the same main model list, and each must leave it empty for the
 * other.
 */
#include "ui/pregame/UiPregameScene.h"

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "avatars/CpsApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTimer.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/d3d9/PostProcManager.h"
#include "graphics/material/GrLight.h"
#include "models/MdlApi.h"
#include "models/MdlBuild.h"
#include "models/MdlTex.h"
#include "models/ModelApi.h"
#include "net/dn/DnApi.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"
#include "ui/UiApi.h"
#include "ui/UiPregame.h"
#include "ui/pregame/UiChModel.h"

namespace IUiPregameScene {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kFarDistance = 48000;
constexpr float kWideFov = 1.3089969f;  // 75 degrees
constexpr float kNarrowFov = 0.8726646f;
constexpr float kRaisedPitch = 0.0190058f;
// About -14 and 54 degrees.
constexpr float kPitchMin = -0.24504423f, kPitchMax = 0.9424779f;
constexpr float kZoomMin = 85, kZoomMax = 250;
constexpr float kDefaultHeight = 70;
constexpr u32 kSpotKey = 36543;
constexpr u32 kHighlightKey = 39456;
constexpr u32 kIdleSequence = 0x8985FC38;
constexpr u32 kMusicFile = 134812, kLoginSound = 96693;
// Red 35, green 21, blue 17: the fog and the clear behind the set.
constexpr u32 kBackground = 0xFF231511;

// Input bits of a camera mode.
constexpr u32 kInputPitch = 1, kInputYaw = 2, kInputZoom = 4;
// Indexed by camera mode: 0 takes no input, 1 only turns, 2 and 3 also tilt and zoom.
constexpr u32 kModeInput[4] = {0, kInputYaw, 7, 7};

// The values index both kModels and the models array of the scene, so the rows of kModels must
// keep this order.
enum Model : u32 {
    kScene,
    kHighlight,
    kBackdrop,
    kBackdropAlt,
    kTarget,
    kSpot,
    kSky,
    kSetA,
    kSetB,
    kModelCount,
};
struct ModelRow {
    u32 file, flags;
};
constexpr ModelRow kModels[kModelCount] = {
    {301007, 0x22}, {301072, 0x22}, {300852, 0x22}, {300851, 0x22}, {229360, 0x22},
    {164377, 0x22}, {301069, 0xa2}, {301016, 0x22}, {301026, 0x22},
};

}  // namespace IUiPregameScene

// Owns its models, its lights and the light zone, which UiPregameSceneTearDown closes. The frame
// is only referred to. The two lists live here so that their storage is reused from draw to draw.
struct UiPregameScene {
    u32 frame = 0;
    HGrLight mainLight = nullptr;
    // The texture last bound to kTarget, kept for comparison only; the scene does not close it.
    HHandle cachedTexture = nullptr;
    HModel models[IUiPregameScene::kModelCount] = {};
    UiPregameCamera camera{};
    float windClock = 0;
    HGrLight zoneLightA = nullptr, zoneLightB = nullptr;
    HGrLightZone zone = nullptr;
    ModelRenderList mainList, secondList;
};

namespace IUiPregameScene {

using Scene = UiPregameScene;

// Reads a bit pattern as the float it encodes, for constants that must be exact to the last bit:
// 0x42f00000 is 120, and 0x42f00001 is the next float above it.
float Bits(u32 word) {
    return std::bit_cast<float>(word);
}

// The light direction: elevation e, azimuth 1 rad.
Vec3 LightDirection() {
    // The vector has unit length by construction, about (0.52, 0.81, 0.27), so it needs no
    // normalising.
    const double e = 0.2783089876174927;
    return {float(std::cos(e) * std::cos(1.0)), float(std::cos(e) * std::sin(1.0)), float(std::sin(e))};
}

Vec3 Add(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Mul(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
Vec3 Unit(Vec3 v) {
    Vec3 out;
    Vec3Normalize(out, v);
    return out;
}
// Flattened to the horizontal and normalised; zero stays zero.
Vec3 Flat(Vec3 v) {
    v.z = 0;
    return Unit(v);
}

// Slot getters can yield a negative number for no slot; that becomes null here, so callers test
// only the model.
UiChModel* SlotModel(s32 slot) {
    return slot >= 0 ? UiPregameGetSlotModel(u32(slot)) : nullptr;
}

// The selected character, else the one being created.
UiChModel* Framed() {
    const s32 selected = UiPregameGetSelectedSlot();
    // A selected slot without a model gives null; it does not fall through to the creation slot.
    if (selected >= 0) return SlotModel(selected);
    return SlotModel(UiPregameGetCreationSlot());
}

// Gives the eye and the point it looks at, from the current values when which is 0 and from the
// targets otherwise. The first look offset runs along the horizontal line towards the eye, the
// second upwards. In mode 0, with offset -50 and distance 100, the eye stands 50 to one side of
// the spot and looks at a point 50 beyond it. A positive pitch raises the eye.
void Camera(const Scene& s, u32 which, Vec3* eye, Vec3* target) {
    const UiPregameCamera& c = s.camera;
    auto pick = [which](const SmoothedFloat& f) { return which ? f.target : f.value; };
    const float p = pick(c.pitch), y = pick(c.yaw), d = pick(c.distance);
    const float ox = which ? c.lookOffset.target[0] : c.lookOffset.value[0];
    const float oy = which ? c.lookOffset.target[1] : c.lookOffset.value[1];
    const float sy = std::sin(y), cy = std::cos(y);
    *target = Add(c.spot, Vec3{ox * sy, ox * cy, -oy});
    *eye = Add(*target, Mul(Vec3{sy * std::cos(p), cy * std::cos(p), -std::sin(p)}, d));
}

void LookAt(Vec3 eye, Vec3 target) {
    // Up is negative z, so z grows downwards throughout the scene, and heights are subtracted from
    // z.
    const float up[3] = {0, 0, -1};
    const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z};
    GrTransIdentity(GR_TRANS_VIEW);
    GrTransLookAt(GR_TRANS_VIEW, e, t, up);
}

// Moves a value without a glide: with value and target equal, the smoothing step has nothing left
// to do.
void Both(SmoothedFloat& f, float v) {
    f.value = f.target = v;
}

void Zoom(Scene& s, float delta) {
    if (!(kModeInput[s.camera.mode] & kInputZoom)) return;
    // Works from the current distance, not the target, so zooming during a glide ends the glide
    // where it is.
    Both(s.camera.distance, std::clamp(s.camera.distance.value + delta, kZoomMin, kZoomMax));
}

// Works out how high the camera should look so that the framed character fits the screen, and
// writes it as the look offset target. It computes with the target camera, so the answer holds for
// the view once the glide ends. Outside mode 0 it leaves the perspective and view transforms set
// to that target camera; Render sets its own again before drawing.
void Framing(Scene& s, u32 flush) {
    UiPregameCamera& c = s.camera;
    if (c.mode == 0) {
        c.lookOffset.target[0] = -50, c.lookOffset.target[1] = 75;
        return;
    }
    // A provisional offset that the measurement below looks through; the last line replaces its
    // height.
    c.lookOffset.target[0] = 0, c.lookOffset.target[1] = 35;
    Vec3 eye, target;
    Camera(s, 1, &eye, &target);
    FrameSetPerspective(s.frame, c.fov.target, kFarDistance);
    target.x = c.spot.x, target.y = c.spot.y;
    LookAt(eye, target);
    // The height the screen shows at the spot's distance.
    float a[3], b[3];
    // One ray through the bottom and one through the top of the screen are followed for the
    // horizontal distance to the spot. Since z grows downwards, bottom minus top gives a positive
    // height.
    GrTransScreenToWorld(a, 0, 0, -1);
    GrTransScreenToWorld(b, 0, 0, 1);
    const Vec3 pa{a[0], a[1], a[2]}, pb{b[0], b[1], b[2]};
    const Vec3 da = Unit(Sub(pa, eye)), db = Unit(Sub(pb, eye));
    const float r = std::hypot(pa.x - c.spot.x, pa.y - c.spot.y);
    const float visible = Add(pa, Mul(da, r)).z - Add(pb, Mul(db, r)).z;
    if (UiChModel* framed = Framed()) {
        // Brings pending composites up to date with no time passing, so that the height measured
        // next belongs to the current look.
        if (flush) CpsUpdate(0);
        float range[2] = {}, height = 0;
        framed->MeasureHeight(range, &height);
        // An empty range means the model has nothing to measure yet, so a height of 70 stands in.
        // With no framed character at all, the previous heights stay.
        if (range[0] == 0 && range[1] == 0) c.height = c.heightLow = c.heightHigh = kDefaultHeight;
        else c.height = height, c.heightLow = range[0], c.heightHigh = range[1];
    }
    float h;
    if (c.mode == 1) {
        const float big = c.heightHigh;
        // Keeps the top of the character within 80 percent of the half screen. With visible 100
        // and a top at 90 the camera looks at 90 - 40 = 50, so the top sits 40 above the middle.
        // With a top at 70 all of it fits and the camera looks at its middle, 35. Both formulas
        // agree where they meet, so the view does not jump.
        h = 0.8f * visible < big ? big - 0.4f * visible : 0.5f * big;
    } else {
        const float big = c.height;
        // The same idea without the margin: with visible 60 and height 70 the camera looks at 40,
        // which puts the top of the character at the upper edge of the screen.
        h = visible < big ? big - 0.5f * visible : 0.5f * big;
    }
    c.lookOffset.target[0] = 0, c.lookOffset.target[1] = h;
}

// Switches the mode by writing targets only, so the camera glides from wherever it is. Framing
// runs last because it depends on the new mode, field of view, distance and pitch.
void SetMode(Scene& s, u32 mode) {
    UiPregameCamera& c = s.camera;
    const u32 previous = c.mode;
    c.mode = mode;
    switch (mode) {
        case 0:
            c.pitch.target = 0;
            c.distance.target = 100;
            c.fov.target = kWideFov;
            break;
        case 1:
            c.pitch.target = kRaisedPitch;
            c.distance.target = Bits(0x42f00001);  // a hair above 120
            c.fov.target = kWideFov;
            break;
        case 2:
            c.pitch.target = kRaisedPitch;
            c.distance.target = 85;
            c.fov.target = kNarrowFov;
            c.yaw.target = 0;
            break;
        default:
            c.fov.target = kWideFov;
            // Mode 3 keeps the pitch, distance and yaw the player had in mode 1 or 2. Coming from
            // mode 0, whose view lies close to the spot and drifts round, it needs fresh ones.
            if (previous == 0) {
                c.pitch.target = kRaisedPitch;
                c.distance.target = 100;
                c.yaw.target = 0;
            }
            break;
    }
    Framing(s, 1);
}

// The input query: the in-game store takes the mouse while it is open.
bool InputAllowed() {
    return UiGetScreen() != kUiScreenStore;
}

// Applies a mouse movement: with bit 4 held it turns and tilts, otherwise bit 2 zooms, so with
// both held it does not zoom. Each change is written to value and target together, which makes the
// camera follow the hand without lag.
void TurnAndZoom(Scene& s, const FrMouseMsg& m) {
    UiPregameCamera& c = s.camera;
    const u32 allowed = kModeInput[c.mode];
    const float dx = m.x, dy = m.y;
    if (m.pressed & 4) {
        if (dx != 0 && (allowed & kInputYaw)) {
            float yaw = c.yaw.value + dx * 2.1048672f;
            // Keeps yaw within half a turn either way. From 3.0 a dx of 0.1 gives 3.21, which
            // wraps to -3.07, the same direction. One correction covers a step of less than a full
            // turn.
            if (yaw > kPi) yaw -= 2 * kPi;
            else if (yaw < -kPi) yaw += 2 * kPi;
            Both(c.yaw, yaw);
        }
        if (dy != 0 && (allowed & kInputPitch))
            Both(c.pitch, std::clamp(c.pitch.value + dy * -1.5707964f, kPitchMin, kPitchMax));
    } else if (m.pressed & 2) {
        if (dy != 0) Zoom(s, dy * -750);
    }
}

void MoveHighlight(Scene& s, UiChModel* model) {
    std::vector<Vec3> positions, facings;
    model->GetAttachPoints(kHighlightKey, &positions, &facings);
    // Without an attach point the highlight goes to a fixed place 60 above the origin, as negative
    // z is up.
    const Vec3 position = positions.empty() ? Vec3{0, 0, -60} : positions[0];
    // Only the horizontal part of the facing is used, so a tilted attach point does not tilt the
    // highlight.
    Vec3 facing = facings.empty() ? Vec3{0, 1, 0} : Flat(facings[0]);
    const float p[3] = {position.x, position.y, position.z}, f[3] = {facing.x, facing.y, facing.z};
    ModelSetPosition(s.models[kHighlight], p, f);
}

// Plays the music once the archive has its file, which UiPregameSceneStart asks for. Until then it
// sets the timer again and looks once a second; after playing it leaves the timer alone.
void MusicTimer(Scene& s) {
    if (ArchiveHasDefault() && ArchiveStreamExists(nullptr, kMusicFile, 0)) {
        char16_t name[8] = {};
        FileIdToName(kMusicFile, name);
        SndPlay(name, 0x43);
        return;
    }
    FrameSetTimer(s.frame, kUiPregameSceneMusicTimer, 1.0f);
}

// Advances the scene by dt without drawing it: framing, lights, camera glides, clocks and
// characters. Render then shows the state left here.
void DrawStep(Scene& s, float dt) {
    UiPregameCamera& c = s.camera;
    if (UiChModel* framed = Framed()) {
        float range[2] = {}, height = 0;
        framed->MeasureHeight(range, &height);
        // Follows a framed character whose height has changed, for instance when another one is
        // selected. Differences of up to 1 are ignored, so small variations do not restart the
        // framing.
        if (std::fabs(height - c.height) > 1) {
            MoveHighlight(s, framed);
            Framing(s, 1);
        }
    }
    const Vec3 l = LightDirection();
    const u8 warm[3] = {99, 77, 52}, cool[3] = {70, 73, 80};
    GrLightSetDirection(s.mainLight, l, 0);
    GrLightSetColor(s.mainLight, warm, 0.35f);
    GrLightSetSecondColor(s.mainLight, cool, 0.8f);
    if (c.mode == 0) {
        // The slow drift of mode 0: at 0.01 radians a second a full turn takes about 628 seconds.
        // Yaw only grows here, so only the upper end needs wrapping.
        float yaw = c.yaw.value + 0.01f * dt;
        if (yaw > kPi) yaw -= 2 * kPi;
        Both(c.yaw, yaw);
    }
    SmoothedFloatStep(c.pitch, dt);
    SmoothedVec2Step(c.lookOffset, dt);
    SmoothedFloatStep(c.distance, dt);
    SmoothedFloatStep(c.fov, dt);
    SmoothedFloatStep(c.yaw, dt);
    CpsUpdate(dt);
    ModelAdvanceClock(dt);
    PostProcSetEnvironment(1, 0.5f);
    PostProcUpdate(dt);
    // Each slot with a model is updated, not just the selected one, so a character is up to date
    // when it becomes selected.
    const s32 count = UiPregameGetSlotCount();
    for (s32 i = 0; i < count; ++i) {
        UiChModel* m = SlotModel(i);
        if (!m) continue;
        m->ApplyGlow();
        m->Update(dt, &s.mainList);
    }
    // The characters' updates fill the list only so that their models can be given the light zone;
    // the set's own models are not in it.
    if (!s.mainList.empty()) GrModelsSetLightZone(u32(s.mainList.size()), s.mainList.data(), s.zone);
    // Render appends to this same list, so anything left here would be drawn with the set,
    // including characters that are not selected.
    s.mainList.clear();
}

bool AlternativeBackdrop() {
    // Asked on each render, so a changed graphics setting shows at the next draw.
    return (GrDeviceGetSetting(nullptr, 18) & 0x2000) && GrDeviceGetSetting(nullptr, 9) >= 2;
}

// Draws one image from the current camera. Models are collected into the two lists, given their
// view, and handed over together to PostProcRender. The sky comes last because it needs a
// different view from the rest.
void Render(Scene& s, float dt) {
    UiPregameCamera& c = s.camera;
    s.windClock += dt;
    const float t = s.windClock;
    // Two sines of different speed give a direction that wanders without an obvious repeat.
    // Normalising first keeps the strength at 5.6, so only the direction changes.
    Vec3 wind = Mul(Unit({std::sin(2.223f * t), std::sin(3.223f * t + 0.1243123f), 0}), 5.6f);
    const float w[3] = {wind.x, wind.y, wind.z};
    ModelSetWind(w);
    // Stores the result in the camera, so UiPregameSceneGetCamera shows the eye and target of the
    // latest render.
    Camera(s, 0, &c.eye, &c.target);
    const Vec3 look = Unit(Sub(c.target, c.eye));
    SndSetListener({c.eye.x, c.eye.y, c.eye.z}, {look.x, look.y, look.z});
    GrDeviceFlush(nullptr);
    FrameSetPerspective(s.frame, c.fov.value, kFarDistance);
    HHandle texture = PostProcTarget(3);
    // The target texture can be replaced between draws, so it is compared each time and bound to
    // the model only when it differs.
    if (texture != s.cachedTexture) {
        s.cachedTexture = texture;
        ModelSetTexture(s.models[kTarget], 5, texture);
    }
    // Must come before the screen queries below, which depend on the view and perspective in
    // force.
    LookAt(c.eye, c.target);
    float centre[3], ray[3];
    GrTransScreenToWorld(centre, 0, 0, 0);
    GrTransScreenToRay(ray, 0, 0);
    ModelViewChanged(centre[0], centre[1], centre[2], ray[0], ray[1], ray[2]);
    ModelRender(s.models[kScene], &s.mainList, dt, 0);
    if (s.cachedTexture) ModelRender(s.models[kTarget], &s.secondList, dt, 0);
    ModelRender(s.models[kSetA], &s.mainList, dt, 0);
    ModelRender(s.models[kSetB], &s.mainList, dt, 0);
    ModelRender(s.models[AlternativeBackdrop() ? kBackdropAlt : kBackdrop], &s.mainList, dt, 0);
    // With no selected slot the set is drawn empty, without spot, highlight or character.
    if (UiChModel* selected = SlotModel(UiPregameGetSelectedSlot())) {
        ModelRender(s.models[kSpot], &s.mainList, dt, 0);
        ModelRender(s.models[kHighlight], &s.mainList, dt, 0);
        selected->AppendDrawList(&s.mainList);
    }
    // Gives the models collected so far the normal view; this has to happen before the view is
    // changed for the sky.
    if (!s.mainList.empty()) GrModelsSetView(u32(s.mainList.size()), s.mainList.data());
    if (!s.secondList.empty()) GrModelsSetView(u32(s.secondList.size()), s.secondList.data());
    // The sky stays centred on the camera horizontally.
    const size_t mark = s.mainList.size();
    ModelRender(s.models[kSky], &s.mainList, dt, 0);
    // Takes the horizontal eye position out of both points, which leaves the looking direction
    // unchanged: an eye at (100, 50, -75) becomes (0, 0, -75). The sky therefore never slides as
    // the camera moves sideways.
    LookAt({0, 0, c.eye.z}, {c.target.x - c.eye.x, c.target.y - c.eye.y, c.target.z});
    // Only the entries added after mark are sky models; the ones before it keep the normal view.
    if (s.mainList.size() > mark) GrModelsSetView(u32(s.mainList.size() - mark), s.mainList.data() + mark);
    const u32 background = kBackground;
    PostProcRender(u32(s.mainList.size()), s.mainList.data(), u32(s.secondList.size()),
                   s.secondList.empty() ? nullptr : s.secondList.data(), 1, &background);
    // DrawStep expects an empty main list when it gathers the characters' models again.
    s.mainList.clear();
    s.secondList.clear();
}

}  // namespace IUiPregameScene

using namespace IUiPregameScene;

// Creates the scene for a frame and returns it; the caller owns it and ends it with
// UiPregameSceneTearDown. The frame is registered here for the draw messages that
// UiPregameSceneOnMessage answers.
UiPregameScene* UiPregameSceneSetUp(u32 frame) {
    Scene* scene = new Scene;
    Scene& s = *scene;
    s.frame = frame;
    s.mainList.reserve(64);
    s.secondList.reserve(64);
    UiPregameCamera& c = s.camera;
    // Value and target start equal in each pair, so the first image is already at rest.
    Both(c.pitch, 0);
    c.lookOffset.value[0] = c.lookOffset.target[0] = -50;
    c.lookOffset.value[1] = c.lookOffset.target[1] = 75;
    Both(c.distance, 100);
    Both(c.fov, kWideFov);
    c.height = c.heightLow = c.heightHigh = kDefaultHeight;
    Both(c.yaw, 0);
    ModelSetMaterialMode(1);
    // Possible before any model exists, because framing in mode 0 only sets fixed offsets and
    // measures nothing.
    SetMode(s, 0);

    SndStopAll(500);
    FrameEnableCacheDraw(frame, 1);
    FrameRegisterNotify(frame, FrMsgDraw);
    FrameSetMouseFlags(frame, 0x26, 0);
    ModelViewChanged(0, 0, 0, 0, 1, 0);

    const float origin[3] = {};
    for (u32 i = 0; i < kModelCount; ++i) {
        char16_t name[8] = {};
        FileIdToName(kModels[i].file, name);
        s.models[i] = ModelCreate(name, origin, kModels[i].flags, nullptr);
    }
    const Vec3 l = LightDirection();
    const u8 cool[3] = {70, 73, 80}, warm[3] = {99, 77, 52};
    s.mainLight = GrLightCreate(GR_LIGHT_DIRECTIONAL, cool, 0.8f);
    GrLightSetDirection(s.mainLight, l, 0);
    GrLightSetColor(s.mainLight, warm, 0.35f);
    // The zone has its own two lights, and DrawStep assigns the characters' models to it, so they
    // are lit apart from the set.
    s.zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    const u8 sky[3] = {87, 146, 183}, earth[3] = {139, 85, 43};
    s.zoneLightA = GrLightCreateInZone(s.zone, GR_LIGHT_DIRECTIONAL, sky, Bits(0x3f0db5b7));
    GrLightSetColor(s.zoneLightA, earth, Bits(0x3f00e5a3));
    GrLightSetDirection(s.zoneLightA, Vec3{-0.263263f, -0.801802f, -0.177177f}, 0);
    s.zoneLightB = GrLightCreateInZone(s.zone, GR_LIGHT_DIRECTIONAL, cool, Bits(0x3f1e4390));
    GrLightSetDirection(s.zoneLightB, l, 0);

    PostProcReset();
    PostProcSetEnvironment(1, 0.5f);

    // The spot: the scene model's first point of its key, current once the
    // model has been advanced.
    ModelRender(s.models[kScene], &s.mainList, 0, 0);
    // The models gathered by that call are not wanted, only its effect on the attach points read
    // next.
    s.mainList.clear();
    std::vector<Vec3> positions, facings;
    ModelGetAttachPoints(s.models[kScene], kSpotKey, &positions, &facings);
    // Without the attach point the spot is the origin and the facing is zero.
    c.spot = positions.empty() ? Vec3{0, 0, 0} : positions[0];
    c.facing = facings.empty() ? Vec3{0, 0, 0} : Flat(facings[0]);
    const float p[3] = {c.spot.x, c.spot.y, c.spot.z}, f[3] = {c.facing.x, c.facing.y, c.facing.z};
    ModelSetPosition(s.models[kSpot], p, f);
    return scene;
}

// Begins what is heard and the fog, separately from building the scene. The music file is
// requested first, and the timer of 0 leads to the first MusicTimer check.
void UiPregameSceneStart(UiPregameScene* scene) {
    if (!scene) return;
    const u32 frame = scene->frame;
    const u32 music = kMusicFile;
    DnRequestFiles(1, &music, 0x11);
    char16_t name[8] = {};
    FileIdToName(kLoginSound, name);
    SndPlay(name, 0x41);
    FrameSetTimer(frame, kUiPregameSceneMusicTimer, 0);
    const u32 fog = kBackground;
    // The fog has the same colour that Render clears to, so distant parts of the set fade into the
    // background without an edge.
    GrDeviceSetFog(nullptr, &fog, 1190, 13503);
    GrDeviceSetHaze(nullptr, 4999, 5000);
}

void UiPregameSceneTearDown(UiPregameScene* scene) {
    if (!scene) return;
    Scene& s = *scene;
    // Undoes the mode that setup switched on, which is a global setting and not part of this
    // scene.
    ModelSetMaterialMode(0);
    for (HModel& m : s.models) {
        if (m) HandleClose(m);
        m = nullptr;
    }
    // The zone is closed after the lights that were created in it.
    for (HHandle h : {s.mainLight, s.zoneLightA, s.zoneLightB, s.zone})
        if (h) HandleClose(h);
    delete scene;
}

// Returns 1 for messages it has dealt with and 0 for the rest, as well as for size messages, a
// foreign timer or a null scene.
u32 UiPregameSceneOnMessage(UiPregameScene* scene, u32 code, uintptr_t w) {
    if (!scene) return 0;
    Scene& s = *scene;
    switch (code) {
        case FrMsgMouseDown: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
            if (!m || !InputAllowed()) return 1;
            // Button 1 belongs to held bit 4, which turns, and button 2 to held bit 2, which
            // zooms. If the bit is already set, no capture is asked for.
            if (m->button == 1 && !(m->pressed & 4)) FrameCaptureMouse(1);
            else if (m->button == 2 && !(m->pressed & 2)) FrameCaptureMouse(2);
            return 1;
        }
        case FrMsgMouseDelta:
            if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && InputAllowed()) TurnAndZoom(s, *m);
            return 1;
        case FrMsgWheel:
            if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && InputAllowed()) {
                // For wheel messages the button field carries the signed wheel amount. An amount
                // of 120 brings the camera 13.75 closer, within the limits of Zoom.
                const s32 wheel = s32(m->button);
                if (wheel != 0 && s.camera.mode != 0) Zoom(s, float(wheel) * -0.114583336f);
            }
            return 1;
        // A new frame shape changes how much height is visible, so the look height is worked out
        // again; the composites need no update for that.
        case FrMsgSize: Framing(s, 0); return 0;
        case FrMsgDraw:
            if (const auto* d = reinterpret_cast<const FrDrawMsg*>(w)) DrawStep(s, d->seconds);
            return 1;
        case FrMsgCacheDraw:
            if (const auto* d = reinterpret_cast<const FrCacheDrawMsg*>(w)) Render(s, d->seconds);
            return 1;
        case FrMsgTimer:
            if (const auto* t = reinterpret_cast<const FrTimerMsg*>(w); t && t->id == kUiPregameSceneMusicTimer) {
                MusicTimer(s);
                return 1;
            }
            return 0;
        default: return 0;
    }
}

// All characters share the one spot and facing; they do not overlap on screen because Render draws
// only the selected one.
void UiPregameScenePlaceSlot(UiPregameScene* scene, UiChModel* model) {
    if (!scene || !model) return;
    const Vec3& spot = scene->camera.spot;
    const Vec3& facing = scene->camera.facing;
    const float p[3] = {spot.x, spot.y, spot.z}, f[3] = {facing.x, facing.y, facing.z};
    model->SetPlacement(p, f);
    const u32 idle = kIdleSequence;
    model->SetRow(1, 1, &idle);
    model->RequestRandomPhase();
}

void UiPregameSceneHighlight(UiPregameScene* scene, UiChModel* model) {
    if (scene && model) MoveHighlight(*scene, model);
}

void UiPregameSceneSetCameraMode(UiPregameScene* scene, u32 mode) {
    // Modes above 3 are ignored; this keeps the mode valid as an index into kModeInput.
    if (scene && mode <= 3) SetMode(*scene, mode);
}

u32 UiPregameSceneGetCameraMode(const UiPregameScene* scene) {
    return scene ? scene->camera.mode : 0;
}

void UiPregameSceneFrame(UiPregameScene* scene, u32 flushComposites) {
    if (scene) Framing(*scene, flushComposites);
}

// Gives the lower and upper screen y of the character being created, in projected coordinates. It
// uses the target camera, so the span is where the character will be once the glide ends. Without
// a character or a measurable height both values are 0. The view and perspective stay set to the
// target camera afterwards.
void UiPregameSceneGetScreenSpan(UiPregameScene* scene, float out[2]) {
    out[0] = out[1] = 0;
    if (!scene) return;
    Scene& s = *scene;
    UiChModel* created = SlotModel(UiPregameGetCreationSlot());
    if (!created) return;
    float range[2] = {}, height = 0;
    created->MeasureHeight(range, &height);
    if (range[0] == 0 && range[1] == 0) return;
    Vec3 eye, target;
    Camera(s, 1, &eye, &target);
    FrameSetPerspective(s.frame, s.camera.fov.target, kFarDistance);
    LookAt(eye, target);
    float y[2];
    for (u32 i = 0; i < 2; ++i) {
        float p[4] = {s.camera.spot.x, s.camera.spot.y, s.camera.spot.z - range[i], 1};
        GrTransTransformPoints(GR_TRANS_VIEW, 0, 1, p);
        // The projection needs a point with w of 1, so w is set again after the view transform.
        p[3] = 1;
        GrTransProjectPoints(1, p);
        // Projection leaves w to be divided out; a w of 0 has no screen position and gives 0.
        y[i] = p[3] != 0 ? p[1] / p[3] : 0;
    }
    // Sorted, so the caller need not know which end of the height range came first.
    out[0] = std::min(y[0], y[1]);
    out[1] = std::max(y[0], y[1]);
}

// Brings a character up to date at once after its look has changed, with no time passing, and
// scales the spot to fit it. In modes 1 and 2 the framing is left to DrawStep, which reframes if
// the height has changed by more than 1.
void UiPregameSceneSetLook(UiPregameScene* scene, UiChModel* model) {
    if (!scene || !model) return;
    Scene& s = *scene;
    CpsUpdate(0);
    model->Update(0, &s.mainList);
    // The models gathered by the update are discarded, or the next draw step would find them in
    // its list.
    s.mainList.clear();
    if (s.camera.mode != 1 && s.camera.mode != 2) Framing(s, 0);
    ModelSetScale(s.models[kSpot], model->GetModelScale());
}

const UiPregameCamera* UiPregameSceneGetCamera(const UiPregameScene* scene) {
    // Points into the scene, so it is valid only until teardown, and its contents change with each
    // draw.
    return scene ? &scene->camera : nullptr;
}

void UiPregameSceneComputeCamera(const UiPregameScene* scene, u32 which, Vec3* eye, Vec3* target) {
    KV_ASSERTM(scene, "UiPregameScene: no scene");
    Camera(*scene, which, eye, target);
}
