/*
 * Draws a character figure inside a UI frame, with its own camera, two lights and an optional
 * floor disc. Control and mouse messages change the shared GmDollState, mostly by setting goals;
 * each cached draw eases the values toward them, serves a framing that waited for the model,
 * places the camera and renders. The figure is either the doll's own composite, built on demand,
 * or an outside one handed in by message, and many handlers branch on which it is. Slots, emblem
 * and appearance are stored in the state, so a figure built later can be dressed from them.
 */
#include "ui/game/controls/GmDoll.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "avatars/CpsBase.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "client/CharData.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrCursor.h"
#include "frames/FrGraphics.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrTexture.h"
#include "models/MdlApi.h"
#include "models/MdlTex.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiCtlSceneInstance.h"
#include "ui/UiCharModel.h"

namespace IGmDoll {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kWideFov = 0.9075712f;  // 52 degrees
constexpr float kNarrowFov = 0.17453294f;  // 10 degrees, also the least computed one
// Serves both as the eye's distance and as the base of the computed field of view, so the two must
// stay equal for a fitted framing to fill the view.
constexpr float kEyeDistance = 110;
constexpr float kFarPlane = 250;
constexpr float kFitHeight = 72;
// Up is negative z in this scene: at zoom 0 the camera aims at z -34 for a figure scaled to
// kFitHeight, or at -40.12 for an unscaled one.
constexpr float kFigureTarget = 34, kFigureTargetUnfit = 40.12f;
constexpr u32 kCursorFile = 122693;
constexpr u32 kFloorTextures[2] = {122669, 122670};
constexpr float kFloorRadius = 184.36874f;
constexpr u32 kFloorSegments = 32;
constexpr float kFloorEye = 220.22021f;
constexpr float kFloorFov = 0.90757126f;
constexpr float kFloorDepth = 48000;
// Item models from this id on are not the composite's.
constexpr u32 kItemModelLimit = 3803;
constexpr u32 kUnset = 0xFFFFFFFFu;

// Marks a field of view that ComputeFraming derives from the model; it is recognised by
// std::isinf, so it must stay infinite.
constexpr float kComputed = std::numeric_limits<float>::infinity();
struct FramingRow {
    u32 key;
    // Since up is negative z, a positive height raises the point the camera looks at and a
    // negative one lowers it.
    float height;  // subtracted from the point's z
    float fov;
    float eyeOffset;
    u32 tracksYaw;
};
// The preset number is the row index, so rows cannot be reordered without changing kFollowPreset,
// kZoomPreset and the numbers senders use.
constexpr FramingRow kFraming[kGmDollNoPreset] = {
    {0x8ebf, 8.7f, 0.22f, 0, 0},          {0x8ebf, -13.5f, 0.51f, 0, 1},
    {0x9a20, -9.5f, 0.53f, 0, 0},         {0x9a20, 0.1f, kComputed, 0, 0},
    {0x9a20, 0, 0.09f, 0, 0},             {0x9a20, 0.1f, 0.18f, -27.7f, 0},
    {0x2483cc, 34.0f, 0.9075712f, 0, 0},  {0x5f19ea9b, 3.7f, 0.42f, 0, 0},
    {0x932b878, 3.7f, 0.42f, 0, 0},       {0x8ebf, 0, 0.33f, 0, 0},
    {0x8ebf, -20.0f, 0.5f, 0, 0},         {0x9a20, 0, 0.22f, 0, 0},
    {0x932a411, 12.0f, 0.4f, 0, 0},       {0x932b878, 0, 0.25f, 0, 0},
};
// The preset whose point the target follows every draw once it was framed.
constexpr u32 kFollowPreset = 3;
constexpr u32 kZoomPreset = 6;

struct Framed {
    Vec3 point;
    float fov;
    float yaw;
    u32 tracksYaw;
};

// An own figure has both handles set, composite being a duplicate of own; composite alone means it
// came by message.
bool Outside(const GmDollState& s) {
    return s.composite && !s.own;
}

Vec3 Rotate(Vec3 v, Vec3 axis, float angle) {
    // Rodrigues: the part along the axis stays, the rest turns.
    const float c = std::cos(angle), n = std::sin(angle);
    Vec3 k;
    Vec3Normalize(k, axis);
    Vec3 cross;
    Vec3Cross(cross, k, v);
    const float dot = Vec3Dot(k, v) * (1 - c);
    return {v.x * c + cross.x * n + k.x * dot, v.y * c + cross.y * n + k.y * dot, v.z * c + cross.z * n + k.z * dot};
}

// Turns the direction about the vertical, then tilts it about the horizontal axis at right angles
// to it. For (1, 0, 0) after the first turn, the tilt gives (cos, 0, -sin) of the second angle.
// The direction must not be vertical, or that axis has no length.
Vec3 TurnLight(Vec3 d, float first, float second) {
    Vec3 v = Rotate(d, {0, 0, -1}, first);
    if (second == 0) return v;
    return Rotate(v, {-v.y, v.x, 0}, second);
}

// Turning adds bit 4 and a zoom preset adds 0x22; both together give 0x37.
u32 MouseFlags(const GmDollState& s) {
    u32 flags = s.rotate ? 0x15 : 0x11;
    if (s.preset != kGmDollNoPreset) flags |= 0x22;
    return flags;
}

void SetMouseFlags(const GmDollState& s) {
    const u32 flags = MouseFlags(s);
    FrameSetMouseFlags(s.frame, flags, ~flags);
}

// Forgets the figure but keeps slots, emblem and appearance for the next one. Clearing
// modelReadySeen lets the next model serve a waiting framing, and the render list must not keep
// models of the closed figure.
void ReleaseModel(GmDollState& s) {
    HandleClose(s.model);
    HandleClose(s.composite);
    HandleClose(s.own);
    s.model = nullptr, s.composite = nullptr, s.own = nullptr;
    s.modelReadySeen = 0;
    s.renderList.clear();
}

// Touches the own composite only. A full emblem comes first and carries the team colour with it,
// then the team colour alone; with neither, the emblem is cleared.
void ApplyEmblem(GmDollState& s) {
    if (!s.own || (s.displayFlags & GM_DOLL_NO_EMBLEM)) return;
    if (s.hasEmblem)
        CpsSetEmblem(s.own, &s.emblem, s.teamColor);
    else if (s.teamColor)
        CpsSetEmblemTeam(s.own, s.teamColor);
    else
        CpsClearEmblem(s.own);
}

u32 SlotFlags(const GmDollState& s, u32 final) {
    u32 flags = final ? u32(UI_CHAR_STANCE_NO_FADE) : 0u;
    if (s.displayFlags & GM_DOLL_HIDE_SLOT4) flags |= UI_CHAR_HIDE_SLOT4;
    if (s.displayFlags & GM_DOLL_HIDE_SLOT7) flags |= UI_CHAR_HIDE_SLOT7;
    if (s.displayFlags & GM_DOLL_HIDE_SLOT8) flags |= UI_CHAR_HIDE_SLOT8;
    return flags;
}

void ApplySlot(GmDollState& s, u32 slot, u32 item, u32 dye, u32 final) {
    if (s.style & GM_DOLL_STYLE_LOCKED) return;
    // Stored before the test for a model, so a slot set on an empty doll is put on when
    // RefreshSlots runs for the next figure.
    s.slotItems[slot] = item;
    s.slotDyes[slot] = dye;
    if (!s.composite || !s.model) return;
    // Works on a copy: the items zeroed below for an outside composite stay in slotItems and
    // return once the doll wears its own figure again.
    u32 items[kGmDollSlots];
    std::memcpy(items, s.slotItems, sizeof items);
    // An outside composite wears its own clothes: only the hands follow.
    if (Outside(s))
        for (u32 i = 2; i < kGmDollSlots; ++i) items[i] = 0;
    UiCharModelSetSlot(s.composite, s.model, items, s.slotDyes, slot, SlotFlags(s, final));
}

void RefreshSlots(GmDollState& s) {
    for (u32 i = 0; i < kGmDollSlots; ++i) {
        // An item the composite data do not know becomes 0, and ApplySlot stores that 0, so the
        // unknown id is dropped for good.
        const u32 item = s.slotItems[i] && CpsBaseFindItem(s.slotItems[i]) ? s.slotItems[i] : 0;
        ApplySlot(s, i, item, s.slotDyes[i], 0);
    }
    if (s.model && (s.style & GM_DOLL_STYLE_FIT)) {
        float radius = 0, first = 0, second = 0;
        ModelGetBounds(s.model, s.narrow ? 1 : 0, &radius, &first, &second);
        // The scale brings the figure to a common height of 72: bounds spanning 80 units give 0.9.
        // Measured after the slots are on; a zero height is skipped because it would divide by
        // zero.
        const float height = first - second;
        if (height != 0) ModelSetScale(s.model, kFitHeight / height);
    }
    // Slot 0 is sent once more so that the last update carries the no-fade flag.
    ApplySlot(s, 0, s.slotItems[0], s.slotDyes[0], 1);
}

void SetPartMasks(GmDollState& s) {
    const u32 shown = ~s.hiddenParts;
    CpsSetVisible(s.own, shown, 0xFFFFFFFFu, shown, 0xFFFFFFFFu);
}

// False when the composite data hold no body for the word (logged there).
bool BuildOwn(GmDollState& s) {
    KV_ASSERTM(!s.composite && !s.own && !s.model, "GmDoll: a composite is shown already");
    // An appearance of 0 means none was set; a word holding only profession 1 stands in for it.
    const u32 word = s.appearance ? s.appearance : CharDataPackField(kCharFieldProfession, 1);
    const u32 kind = (s.style & GM_DOLL_STYLE_ALT_KIND) ? 7 : 6;
    const float origin[3] = {};
    HModel model = nullptr;
    s.own = CpsCreatePlayer(kind, (s.style & GM_DOLL_STYLE_LOW_RES) ? 1 : 0, word, origin, &model, nullptr);
    if (!s.own) return false;
    s.model = model;
    ApplyEmblem(s);
    if (s.hiddenParts) SetPartMasks(s);
    // Must precede RefreshSlots, because ApplySlot stops without a composite. ReleaseModel closes
    // this duplicate and own separately.
    s.composite = HandleDuplicate(s.own);
    RefreshSlots(s);
    return true;
}

// True when an own figure exists after the call. An outside composite is never replaced here; it
// yields false.
bool EnsureOwn(GmDollState& s) {
    if (s.own) return true;
    if (s.composite) return false;
    return BuildOwn(s);
}

// Finds the point, field of view and yaw of a preset on the current pose. False means the model is
// missing or not ready, and out must then not be used.
bool ComputeFraming(GmDollState& s, u32 preset, Framed* out) {
    if (!s.model || !ModelIsReady(s.model)) return false;
    // A model never posed has no usable points yet, so it is rendered with zero elapsed time and
    // the resulting list is thrown away.
    if (!ModelIsPosed(s.model)) {
        ModelRender(s.model, &s.renderList, 0, 0);
        s.renderList.clear();
    }
    const FramingRow& row = kFraming[preset];
    out->fov = row.fov;
    out->tracksYaw = row.tracksYaw;
    out->yaw = s.yaw.target;
    float camera[3] = {}, size = 0;
    // A camera marker in the model replaces the attach point, and the row's height is then not
    // applied. The attach points are still read when the preset needs a direction for its yaw.
    const bool hasCamera = ModelGetMarkerPoint(s.model, 2, camera, &size) != 0;
    Vec3 first{0, 0, 0}, direction{0, 1, 0};
    if (!hasCamera || row.tracksYaw) {
        std::vector<Vec3> positions, directions;
        ModelGetAttachPoints(s.model, row.key, &positions, &directions);
        if (!positions.empty()) first = positions[0];
        if (!directions.empty()) direction = directions[0];
    }
    if (hasCamera)
        out->point = {camera[0], camera[1], camera[2]};
    else
        out->point = {first.x, first.y, first.z - row.height};
    if (row.tracksYaw) {
        float yaw = std::atan2(-direction.y, -direction.x);
        // Brings the new yaw within half a turn of the present one, so the figure does not spin
        // the long way round. With current 3.0 and yaw -3.0 the difference is -6.0, so a full turn
        // is added and the result is about 3.28.
        const float current = std::fmod(s.yaw.value, 2 * kPi);
        while (yaw - current > kPi) yaw -= 2 * kPi;
        while (yaw - current < -kPi) yaw += 2 * kPi;
        out->yaw = yaw;
    }
    if (std::isinf(row.fov)) {
        const float scale = ModelGetScale(s.model);
        float height;
        if (hasCamera) {
            height = scale * size;
        } else {
            float radius = 0, extent = 0, second = 0;
            ModelGetBounds(s.model, 1, &radius, &extent, &second);
            // Takes 0.7 of the distance between the attach point and the figure's top, which lies
            // at negative z. Scale 1, extent 72 and a point at z -40 give 0.7 x 32 = 22.4, and so
            // a field of view of about 0.40.
            height = 0.7f * std::fabs(-(scale * extent) - first.z);
        }
        // The angle covers height to either side of the centre at the eye's distance. Heights
        // below about 9.6 would fall under 10 degrees and are held there.
        out->fov = std::max(2 * std::atan2(height, kEyeDistance), kNarrowFov);
    }
    // A side effect on the state: GmDollComputeEye reads this offset for the close-up eye, so
    // computing a framing also selects its eye height.
    s.eyeOffset = row.eyeOffset;
    return true;
}

// Sets the goal the target eases to; with current set, the target jumps there at once.
void SetTarget(GmDollState& s, Vec3 p, bool current) {
    const float v[3] = {p.x, p.y, p.z};
    std::memcpy(s.targetGoal, v, sizeof v);
    if (current) std::memcpy(s.target, v, sizeof v);
}

void Snap(GmDollState& s) {
    s.fov.value = s.fov.target;
    s.yaw.value = s.yaw.target;
    s.zoom.value = s.zoom.target;
    std::memcpy(s.target, s.targetGoal, sizeof s.target);
}

void RequestFraming(GmDollState& s, u32 preset, u32 immediate) {
    Framed f;
    // Keeps only the latest request. Draw repeats it at the first frame that finds the model
    // ready.
    if (!ComputeFraming(s, preset, &f)) {
        s.pendingPreset = preset;
        s.pendingImmediate = immediate;
        return;
    }
    const float fov = s.narrow ? kNarrowFov : f.fov;
    s.lastPreset = preset;
    // Outside this condition lies one case: kZoomPreset requested while the mouse zooms on another
    // preset. That means only going back to the whole figure, so the branch below lowers the zoom
    // and leaves point and angle to ZoomFraming.
    if (preset == s.preset || preset != kZoomPreset || s.preset == kGmDollNoPreset) {
        // The mouse's own preset is the close-up end of its zoom, hence 1; other presets start
        // from 0.
        s.zoom.target = preset == s.preset ? 1.0f : 0.0f;
        s.fov.target = fov;
        SetTarget(s, f.point, false);
        if (f.tracksYaw) s.yaw.value = s.yaw.target = f.yaw;
    } else if (s.zoom.target > 0.9f) {
        // Only a goal near the full close-up is sent back; a zoom the user left partway stays.
        s.zoom.target = 0;
    }
    if (immediate) Snap(s);
}

// The camera between the whole figure (zoom 0) and the preset's close-up (1).
void ZoomFraming(GmDollState& s) {
    Framed f;
    if (s.preset == kGmDollNoPreset || !ComputeFraming(s, s.preset, &f)) return;
    const float e = (s.style & GM_DOLL_STYLE_FIT) ? kFigureTarget : kFigureTargetUnfit;
    const float z = s.zoom.value;
    // Value and target move together because the zoom itself is already eased. With a preset angle
    // of 0.22 and zoom 0.5 the result is about 0.56.
    s.fov.value = s.fov.target = (f.fov - kWideFov) * z + kWideFov;
    // At zoom 0 this is the point (0, 0, -e) on the figure's axis, at zoom 1 the preset's point.
    // With e 34, point z -60 and zoom 0.5, z becomes -47.
    SetTarget(s, {f.point.x * z, f.point.y * z, -e + z * (f.point.z + e)}, true);
}

void Zoom(GmDollState& s, float delta) {
    // The input is doubled and the zoom held between 0 and 1. Setting value and goal alike makes
    // it follow the hand without easing.
    s.zoom.value = s.zoom.target = std::clamp(s.zoom.value + 2 * delta, 0.0f, 1.0f);
    ZoomFraming(s);
}

void FollowFraming(GmDollState& s) {
    // With a mouse preset the camera is rebuilt from the zoom at each draw, which also keeps it on
    // the animated point.
    if (s.preset != kGmDollNoPreset) {
        ZoomFraming(s);
        return;
    }
    Framed f;
    if (s.lastPreset == kFollowPreset && ComputeFraming(s, kFollowPreset, &f)) SetTarget(s, f.point, true);
}

// The floor's picture: a disc facing its own camera, scrolled through two
// textures and tinted by its colour.
void CreateFloor(GmDollState& s) {
    auto* floor = new GmDollFloor;
    floor->shader = (s.style & GM_DOLL_STYLE_FLOOR_PASS) ? 1 : 0;
    s.floor = floor;
    HHandle textures[3] = {};
    for (u32 i = 0; i < 2; ++i) {
        char16_t name[8] = {};
        FileIdToName(kFloorTextures[i], name);
        textures[i] = GrTextureLoad(name, 0);
    }
    // The third layer borrows the second texture without a handle of its own, which is why only
    // two are closed at the end.
    textures[2] = textures[1];
    HGrMaterial material = nullptr;
    if (textures[0] && textures[1]) {
        const u32 ops[3] = {7, 7, 7};
        const u32 layerFlags[3] = {};
        const s32 coords[3] = {0, 0, 0};
        const s32 transforms[3] = {0, 1, 1};
        material = GrMaterialCreate(3, textures, ops, layerFlags, coords, transforms, 0x3e0, 0);
    } else {
        // Without its art the floor is still there, in its colour alone.
        LogPrintA(2, "GmDoll: the floor textures are not available");
        const u8 white[4] = {255, 255, 255, 255};
        material = GrMaterialCreateColorDefault(white);
    }
    std::vector<GrBuildVertex> vertices;
    std::vector<u16> indices;
    // A fan: the centre is vertex 0 and the rim has 33 vertices, the last at the place of the
    // first. The 32 triangles then reach index 33 without wrapping, and texture coordinates run
    // from 0 to 1 across the disc.
    vertices.push_back({0, 0, 0, 0, 1, 0, 0.5f, 0.5f});
    for (u32 i = 0; i <= kFloorSegments; ++i) {
        const float a = 2 * kPi * float(i) / float(kFloorSegments);
        const float x = std::cos(a), z = std::sin(a);
        vertices.push_back({x * kFloorRadius, 0, z * kFloorRadius, 0, 1, 0, 0.5f + 0.5f * x, 0.5f + 0.5f * z});
    }
    for (u16 i = 1; i <= kFloorSegments; ++i) indices.insert(indices.end(), {0, i, u16(i + 1)});
    floor->model = GrModelCreateFromVertices(u32(vertices.size()), vertices.data(), u32(indices.size()), indices.data(),
                                             material);
    HandleClose(material);
    for (u32 i = 0; i < 2; ++i) HandleClose(textures[i]);
    GrTransIdentity(GR_TRANS_MODEL);
    if (floor->model) GrModelSetTransform(floor->model, 0);
}

void StepFloor(GmDollFloor& f, float dt) {
    for (u32 i = 0; i < 4; ++i) GmDollSmoothStep(f.colorTime, dt, &f.color[i], &f.colorVelocity[i], f.colorGoal[i]);
    // The phase grows by 0.1 a second and wraps at 4096 to keep float precision for the scroll.
    // The shifts below turn it into 0.04 and -0.06 a second, before scaling, so the layers drift
    // in opposite directions.
    f.phase = std::fmod(f.phase + 0.1f * dt, 4096.0f);
    if (!f.model) return;
    const float scales[2] = {6.141414f, 3.878788f};
    const float shifts[2] = {0.4f, -0.6f};
    for (u32 slot = 0; slot < 2; ++slot) {
        GrTransIdentity(GR_TRANS_TEXTURE);
        const float offset[3] = {shifts[slot] * f.phase, 0, 0};
        GrTransTranslate(GR_TRANS_TEXTURE, offset);
        GrTransScale(GR_TRANS_TEXTURE, scales[slot]);
        GrModelSetTextureTransform(f.model, slot);
    }
    u8 bytes[4];
    // Colour channels already run from 0 to 255, while opacity runs from 0 to 1 and is scaled, 0.5
    // giving 127. The clamp keeps the conversion to a byte in range.
    for (u32 i = 0; i < 3; ++i) bytes[i] = u8(std::clamp(std::floor(f.color[i]), 0.0f, 255.0f));
    bytes[3] = u8(std::clamp(std::floor(f.opacity * 255), 0.0f, 255.0f));
    u32 color;
    std::memcpy(&color, bytes, 4);
    GrModelSetColor(f.model, &color);
}

// The floor's own camera: straight at the disc, orthographic. The floor's
// material draws it without depth and see-through after the figure, so the
// view keeps it small enough to leave the figure clear.
void FloorView(const GmDollState& s) {
    // Replaces the current view and projection, so the figure's models must have received theirs
    // before this runs; Draw pushes and pops around it.
    GrTransIdentity(GR_TRANS_VIEW);
    // The camera looks along the y axis, so up has to be another axis; z is used.
    const float eye[3] = {0, kFloorEye, 0}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
    GrTransLookAt(GR_TRANS_VIEW, eye, target, up);
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransOrthoFromFov(kFloorFov, kFloorDepth);
    HGrModel m = s.floor->model;
    FrGr().GrModelsSetView(1, &m);
}

// Eases the state, settles the camera, then renders the figure and the floor. Without a model
// nothing moves, not even the floor, and waiting goals stay where they are.
void Draw(GmDollState& s, float dt) {
    if (!s.model) return;
    GmDollSmoothStep(s.fov.time, dt, &s.fov.value, &s.fov.velocity, s.fov.target);
    GmDollSmoothStep(s.yaw.time, dt, &s.yaw.value, &s.yaw.velocity, s.yaw.target);
    GmDollSmoothStep(s.zoom.time, dt, &s.zoom.value, &s.zoom.velocity, s.zoom.target);
    for (u32 i = 0; i < 3; ++i) GmDollSmoothStep(s.targetTime, dt, &s.target[i], &s.targetVelocity[i], s.targetGoal[i]);
    if (s.floor) StepFloor(*s.floor, dt);
    if (!s.modelReadySeen && ModelIsReady(s.model)) {
        s.modelReadySeen = 1;
        if (s.pendingPreset != kGmDollNoPreset) {
            const u32 preset = s.pendingPreset;
            // Cleared before the request, which may store the preset again if the framing still
            // cannot be computed.
            s.pendingPreset = kGmDollNoPreset;
            RequestFraming(s, preset, s.pendingImmediate);
        }
    }
    // Has to follow the easing, because it overwrites field of view and target from the zoom value
    // just stepped, and precede the eye, which is computed from that target.
    FollowFraming(s);

    float e[3];
    GmDollComputeEye(s, e);
    // The horizontal direction from the eye to the target. Both lights derive from it, so they
    // keep their place relative to the camera when the view turns.
    const Vec3 d{-std::cos(s.yaw.value), -std::sin(s.yaw.value), 0};
    const float light = ModelGetMaterialMode() ? 0.5f : 1.0f;
    const u8 warm[3] = {0xD1, 0xA4, 0x86}, dim[3] = {0x62, 0x62, 0x70}, sky[3] = {0x7D, 0xCD, 0xFF}, none[3] = {};
    GrLightSetSecondColor(s.lights[0], warm, light * 0.347f * 1.5f);
    GrLightSetColor(s.lights[0], dim, light);
    GrLightSetDirection(s.lights[0], TurnLight(d, 0.253866f, 0.507732f), 0);
    GrLightSetSecondColor(s.lights[1], sky, light * 0.323232f * 1.5f);
    GrLightSetColor(s.lights[1], none, 0);
    GrLightSetDirection(s.lights[1], d, 0);

    GrTransPush(GR_TRANS_PROJECTION);
    GrTransPush(GR_TRANS_VIEW);
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransIdentity(GR_TRANS_VIEW);
    const float up[3] = {0, 0, -1};
    GrTransLookAt(GR_TRANS_VIEW, e, s.target, up);
    FrameSetPerspective(s.frame, s.fov.value, kFarPlane);

    const FrGraphicsServices& gr = FrGr();
    s.renderList.clear();
    ModelPushView();
    float centre[3], ray[3];
    GrTransScreenToWorld(centre, 0, 0, 0);
    GrTransScreenToRay(ray, 0, 0);
    ModelViewChanged(e[0], e[1], e[2], ray[0], ray[1], ray[2]);
    float elapsed = dt;
    // A frame that begins paused stands still as a whole: with 0.1 seconds left and a step of
    // 0.25, no animation time passes and the pause ends at 0.
    if (s.pauseSeconds > 0) {
        elapsed = 0;
        s.pauseSeconds = std::max(s.pauseSeconds - dt, 0.0f);
    }
    // With all part bits hidden the model is not rendered at all; the list stays empty and only
    // the floor can appear.
    if (s.hiddenParts != 0xFFFFFFFFu) ModelRender(s.model, &s.renderList, elapsed, 0);
    ModelPopView();
    // Remembered before the floor joins the list, so that view and light zone go to the figure's
    // models alone.
    const u32 figure = u32(s.renderList.size());
    if (figure) {
        gr.GrModelsSetView(figure, s.renderList.data());
        GrModelsSetLightZone(figure, s.renderList.data(), s.zone);
    }
    // The doll is drawn without the scene's fog; the matching pop after rendering puts the former
    // state back.
    GrDevicePushFog(nullptr);
    const u32 black = 0;
    GrDeviceSetFog(nullptr, &black, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);

    const bool floor = s.floor && s.floor->model && GrDeviceGetDebugMode(nullptr) == 0;
    const u32 clear = 0xFF000000u;
    // Without the separate floor pass the floor goes last in the same list as the figure and one
    // call renders both. With it the floor is rendered first and the figure over it.
    if (!(s.style & GM_DOLL_STYLE_FLOOR_PASS)) {
        if (floor) {
            FloorView(s);
            s.renderList.push_back(s.floor->model);
        }
        gr.GrDeviceClear(nullptr, 2, &clear);
        if (!s.renderList.empty()) gr.GrDeviceRender(nullptr, u32(s.renderList.size()), s.renderList.data(), 0);
    } else {
        gr.GrDeviceClear(nullptr, 2, &clear);
        if (floor) {
            FloorView(s);
            HGrModel m = s.floor->model;
            gr.GrDeviceRender(nullptr, 1, &m, 0);
        }
        if (figure) gr.GrDeviceRender(nullptr, figure, s.renderList.data(), 0);
    }
    // The list holds borrowed models, the floor's among them, and must not carry them into the
    // next frame.
    s.renderList.clear();
    GrDevicePopFog(nullptr);
    GrTransPop(GR_TRANS_PROJECTION, 1);
    GrTransPop(GR_TRANS_VIEW, 1);
}

void Attach(GmDollState& s, u32 frame) {
    s.frame = frame;
    s.style = FrameTestStyle(frame, ~0u);
    s.renderList.reserve(64);
    s.zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    const u8 black[3] = {};
    // The lights need the zone, so it is created first; they start black and get colour and
    // direction in Draw.
    for (HGrLight& l : s.lights) l = GrLightCreateInZone(s.zone, GR_LIGHT_DIRECTIONAL, black, 0);
    if (s.style & GM_DOLL_STYLE_FLOOR) CreateFloor(s);
    SetMouseFlags(s);
    FrameEnableCacheDraw(s.frame, 1);
}

void Detach(GmDollState& s) {
    for (HGrLight l : s.lights) HandleClose(l);
    HandleClose(s.zone);
    ReleaseModel(s);
    if (s.floor) HandleClose(s.floor->model);
    delete s.floor;
}

void SetAppearance(GmDollState& s, u32 word) {
    // The old word is kept to tell what changed. With an outside composite the new word is only
    // stored, for an own figure built later.
    const u32 old = s.appearance;
    s.appearance = word;
    if (Outside(s) || !EnsureOwn(s)) return;
    // When the composite cannot take the new word in place, it is released and built again from
    // the stored appearance.
    if (!CpsSetAppearance(s.own, word, nullptr)) {
        ReleaseModel(s);
        if (!BuildOwn(s)) return;
    }
    const bool sameProfession =
        CharDataUnpackField(kCharFieldProfession, old) == CharDataUnpackField(kCharFieldProfession, word);
    const bool newScale = CharDataUnpackField(kCharFieldBodyScale, old) != CharDataUnpackField(kCharFieldBodyScale, word);
    // Only a new body scale within the same profession moves the camera here, and only once the
    // model is ready.
    if (!sameProfession || !newScale || !s.model || !ModelIsReady(s.model)) return;
    // Poses the model at its new scale before its points are read, with no animation time passing.
    ModelRender(s.model, &s.renderList, 0, 0);
    s.renderList.clear();
    if (s.preset != kGmDollNoPreset) {
        ZoomFraming(s);
    } else if (s.lastPreset != kGmDollNoPreset) {
        Framed f;
        if (ComputeFraming(s, s.lastPreset, &f)) {
            s.fov.target = s.narrow ? kNarrowFov : f.fov;
            SetTarget(s, f.point, false);
        }
    }
    // Field of view and target jump to their goals, so a change of body scale does not show as a
    // camera movement.
    s.fov.value = s.fov.target;
    std::memcpy(s.target, s.targetGoal, sizeof s.target);
}

void AttachComposite(GmDollState& s, const HComposite* composite) {
    // Must be read before ReleaseModel, which clears the handles that Outside tests.
    const bool wasOutside = Outside(s);
    ReleaseModel(s);
    if (composite && *composite) {
        s.composite = HandleDuplicate(*composite);
        s.model = CpsGetModel(*composite);
        RefreshSlots(s);
    } else if (wasOutside) {
        BuildOwn(s);
    }
}

void SetDisplayFlags(GmDollState& s, const GmDollDisplayFlagsMsg& m) {
    const u32 old = s.displayFlags;
    // A bit in both masks ends up set: old 6 with set 1 and clear 3 gives 5.
    s.displayFlags = m.set | (old & ~m.clear);
    const u32 changed = old ^ s.displayFlags;
    if ((changed & GM_DOLL_NO_EMBLEM) && s.own) {
        if (s.displayFlags & GM_DOLL_NO_EMBLEM)
            CpsClearEmblem(s.own);
        else
            ApplyEmblem(s);
    }
    if (!s.composite) return;
    const u32 bits[3] = {GM_DOLL_HIDE_SLOT4, GM_DOLL_HIDE_SLOT7, GM_DOLL_HIDE_SLOT8};
    const u32 slots[3] = {4, 7, 8};
    for (u32 i = 0; i < 3; ++i)
        if (changed & bits[i]) ApplySlot(s, slots[i], s.slotItems[slots[i]], s.slotDyes[slots[i]], 0);
}

// The meaning of w depends on the code: a plain value for appearance, parts and team colour,
// otherwise a pointer to that message's record, read during the call.
void Control(GmDollState& s, u32 code, uintptr_t w) {
    switch (code) {
        case GmDollPauseAnim:
            if (w) s.pauseSeconds = *reinterpret_cast<const float*>(w);
            break;
        case GmDollSetAppearance: SetAppearance(s, u32(w)); break;
        case GmDollSetFloorColor: {
            KV_ASSERTM(s.floor && w, "GmDoll: a floor colour for a doll without a floor");
            const auto* m = reinterpret_cast<const GmDollFloorColorMsg*>(w);
            for (u32 i = 0; i < 4; ++i) {
                // Only the goal moves unless immediate is set; StepFloor eases the shown colour
                // toward it.
                s.floor->colorGoal[i] = float(m->color[i]);
                if (m->immediate) s.floor->color[i] = s.floor->colorGoal[i];
            }
            break;
        }
        case GmDollSetHiddenParts:
            if (u32(w) == s.hiddenParts) break;
            s.hiddenParts = u32(w);
            if (!Outside(s) && EnsureOwn(s)) SetPartMasks(s);
            break;
        case GmDollAttachCompositeNarrow:
            // Set before attaching, because RefreshSlots reads it to choose the bounds used for
            // scaling.
            s.narrow = 1;
            [[fallthrough]];
        case GmDollAttachComposite: AttachComposite(s, reinterpret_cast<const HComposite*>(w)); break;
        case GmDollSetSlot: {
            const auto* m = reinterpret_cast<const GmDollSlotMsg*>(w);
            KV_ASSERTM(m && m->slot < kGmDollSlots, "GmDoll: slot");
            // An outside composite still goes on to ApplySlot, which stores the slot but shows
            // only slots 0 and 1.
            if (!Outside(s)) EnsureOwn(s);
            ApplySlot(s, m->slot, m->item, m->dye, 0);
            break;
        }
        case GmDollSetMouseMode: {
            const auto* m = reinterpret_cast<const GmDollMouseModeMsg*>(w);
            // kGmDollNoPreset is allowed here and turns the mouse zoom off; GmDollFrame below
            // needs a real preset, as it indexes the table.
            KV_ASSERTM(m && m->preset <= kGmDollNoPreset, "GmDoll: framing preset");
            s.rotate = m->rotate;
            s.preset = m->preset;
            SetMouseFlags(s);
            if (m->ownCursor) {
                char16_t name[8] = {};
                FileIdToName(kCursorFile, name);
                const u32 hotSpot[2] = {16, 16};
                FrameSetCursor(s.frame, name, hotSpot);
            } else {
                FrameSetStandardCursor(s.frame, 0);
            }
            break;
        }
        case GmDollSetOpacity: {
            if (!w) break;
            const float opacity = std::clamp(*reinterpret_cast<const float*>(w), 0.0f, 1.0f);
            // The model takes 0 to 255, so 0.5 becomes 127, while the floor keeps the fraction and
            // converts it in StepFloor.
            if (s.model) ModelSetOpacity(s.model, u32(std::floor(opacity * 255)));
            if (s.floor) s.floor->opacity = opacity;
            break;
        }
        case GmDollSetEmblem:
            s.hasEmblem = w ? 1 : 0;
            // The record is copied, so the sender's need not outlive the message; a null one
            // removes the emblem.
            s.emblem = w ? *reinterpret_cast<const CpsCape*>(w) : CpsCape{};
            if (!Outside(s) && !(s.displayFlags & GM_DOLL_NO_EMBLEM) && EnsureOwn(s)) ApplyEmblem(s);
            break;
        case GmDollSetTeamColor:
            if (u32(w) == s.teamColor) break;
            s.teamColor = u32(w);
            // With the no-emblem flag on, the colour is only stored, and SetDisplayFlags applies
            // it when the flag is cleared.
            if (!Outside(s) && !(s.displayFlags & GM_DOLL_NO_EMBLEM) && EnsureOwn(s)) ApplyEmblem(s);
            break;
        case GmDollSetDisplayFlags:
            if (w) SetDisplayFlags(s, *reinterpret_cast<const GmDollDisplayFlagsMsg*>(w));
            break;
        case GmDollFrame: {
            const auto* m = reinterpret_cast<const GmDollFrameMsg*>(w);
            KV_ASSERTM(m && m->preset < kGmDollNoPreset, "GmDoll: framing preset");
            RequestFraming(s, m->preset, m->immediate);
            break;
        }
        case GmDollPutItemModel: {
            const auto* m = reinterpret_cast<const GmDollItemModelMsg*>(w);
            if (!m || Outside(s) || !EnsureOwn(s)) break;
            // Accepts models 1 to 3802; 0 and anything from the limit on is ignored.
            if (m->itemModel != 0 && m->itemModel < kItemModelLimit)
                CpsSetItem(s.own, m->itemModel, m->slotData ? *m->slotData : 0, m->dyeWord);
            break;
        }
        default: break;
    }
}

// Binds the frame's messages to the functions above. Attach and Detach bracket the state's
// resources, control codes pass through OnControl to Control, and mouse input changes yaw and zoom
// directly instead of through goals.
class CDoll final : public UiCtlSceneInstance {
public:
    // The mouse's turn and wheel have no slot of the binding; the base hears
    // them after the doll.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgMouseDelta && w) MouseDelta(reinterpret_cast<const FrMouseMsg*>(w));
        else if (info->code == FrMsgWheel && w) Wheel(reinterpret_cast<const FrMouseMsg*>(w));
        return false;
    }
    void OnAttach(uintptr_t) override { Attach(state, frameId); }
    void OnDetach() override { Detach(state); }
    void OnMouseDown(uintptr_t w) override {
        if (!w) return;
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        // Capturing the button lets a turn go on when the pointer leaves the frame. The parent
        // hears of the press whether or not the doll can be turned.
        if (m->button <= 2 && state.rotate) FrameCaptureMouse(m->button);
        FrameNotifyParent(frameId, GmDollNotifyMouseDown, w, 0);
    }
    void OnMouseHover(uintptr_t w) override { FrameNotifyParent(frameId, GmDollNotifyMouseHover, w, 0); }
    void OnCacheDraw(uintptr_t w) override {
        if (w) Draw(state, reinterpret_cast<const FrCacheDrawMsg*>(w)->seconds);
    }
    void MouseDelta(const FrMouseMsg* m) {
        // Bit 2 of the pressed buttons holds the yaw still. Otherwise a delta of 0.1 turns by 0.4
        // radians, with value and goal set together so that no easing lags behind the hand.
        if (!(m->pressed & 2)) state.yaw.value = state.yaw.target = state.yaw.value - 4 * m->x;
        if (state.preset != kGmDollNoPreset) Zoom(state, m->y);
    }
    void Wheel(const FrMouseMsg* m) {
        // The button field carries the wheel's signed amount here; 120 gives 0.12, which Zoom
        // doubles to a step of 0.24.
        if (state.preset != kGmDollNoPreset) Zoom(state, float(s32(m->button)) * 0.001f);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // A range test, so the doll's codes must stay contiguous between these two. The default
        // procedure runs afterwards in either case and supplies the answer.
        if (info->code >= GmDollPauseAnim && info->code <= GmDollPutItemModel) Control(state, info->code, w);
        return FrameDefProc(info, w, l);
    }

    GmDollState state;
};

}  // namespace IGmDoll

using namespace IGmDoll;

// Advances value and velocity together in place, so a caller must keep one velocity for each value
// between frames.
void GmDollSmoothStep(float time, float dt, float* value, float* velocity, float goal) {
    float omega;
    const float k = IUiSmooth::Factor(time, dt, &omega);
    IUiSmooth::Step(*value, *velocity, goal, omega, k, dt);
}

void GmDollComputeEye(const GmDollState& s, float eye[3]) {
    // The direction from eye to target on the ground: at yaw 0 it is (-1, 0), which puts the eye
    // on the positive x side.
    const float dx = -std::cos(s.yaw.value), dy = -std::sin(s.yaw.value);
    // 110 units away and 7 degrees above the target; the far eye level with it.
    const float nearEye[3] = {s.target[0] - 109.18008f * dx, s.target[1] - 109.18008f * dy, s.target[2] - 13.405627f};
    const float farEye[3] = {s.target[0] - kEyeDistance * dx, s.target[1] - kEyeDistance * dy,
                             s.target[2] + s.eyeOffset};
    // Blends the two eyes by the zoom. At yaw 0 the x distance goes from 109.18 at zoom 0 to 110
    // at zoom 1, while the eye moves from 13.4 above the target to the preset's offset.
    for (u32 i = 0; i < 3; ++i) eye[i] = nearEye[i] + s.zoom.value * (farEye[i] - nearEye[i]);
}

// Gives the live state, not a copy, valid only as long as the frame's instance; null when the
// frame has no doll instance.
const GmDollState* GmDollGetState(u32 frame) {
    const CDoll* d = UiCtlInstanceOf<CDoll>(frame, GmDollProc);
    return d ? &d->state : nullptr;
}

u32 GmDollProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CDoll>::Proc(info, w, l);
}
