#pragma once
// The 3-D doll: one character figure in a frame, lit by two lights of its own
// and seen by a camera that orbits it, optionally standing on a floor disc.
// The figure is a player composite the doll builds from an appearance word
// and nine equipment slots, or an outside composite a caller attaches. The
// player turns it by dragging and, with a framing preset, zooms between the
// whole figure and a close-up. Callers drive it with the control messages
// below and hear from it through notifications 6 and 7. Game thread only.

#include "avatars/CpsApi.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "graphics/material/GrLight.h"
#include "models/ModelApi.h"
#include "ui/UiSmooth.h"

// Style bits the doll reads.
enum : u32 {
    GM_DOLL_STYLE_FLOOR = 0x400,       // a floor disc under the figure
    GM_DOLL_STYLE_LOW_RES = 0x800,     // the composite is built in low resolution
    GM_DOLL_STYLE_FIT = 0x1000,        // the figure is scaled to 72 units high
    GM_DOLL_STYLE_FLOOR_PASS = 0x2000, // the floor is drawn in a pass of its own
    GM_DOLL_STYLE_ALT_KIND = 0x4000,   // composite kind 7 instead of 6
    GM_DOLL_STYLE_LOCKED = 0x8000,     // slot messages change nothing
};

// Control messages (wparam the value for 65, 67 and 74, else a pointer).
enum : u32 {
    GmDollPauseAnim = 64,              // const float* seconds
    GmDollSetAppearance = 65,          // appearance word
    GmDollSetFloorColor = 66,          // const GmDollFloorColorMsg*
    GmDollSetHiddenParts = 67,         // mask; 0xFFFFFFFF hides the whole figure
    GmDollAttachComposite = 68,        // const HComposite* or null
    GmDollAttachCompositeNarrow = 69,  // as 68, and the framing stays narrow
    GmDollSetSlot = 70,                // const GmDollSlotMsg*
    GmDollSetMouseMode = 71,           // const GmDollMouseModeMsg*
    GmDollSetOpacity = 72,             // const float* 0..1
    GmDollSetEmblem = 73,              // const CpsCape* or null
    GmDollSetTeamColor = 74,           // team colour id, 0 none
    GmDollSetDisplayFlags = 75,        // const GmDollDisplayFlagsMsg*
    GmDollFrame = 76,                  // const GmDollFrameMsg*
    GmDollPutItemModel = 77,           // const GmDollItemModelMsg*
};

// Notifications to the parent; wparam the mouse record.
enum : u32 {
    GmDollNotifyMouseDown = 6,
    GmDollNotifyMouseHover = 7,
};

constexpr u32 kGmDollSlots = 9;
constexpr u32 kGmDollNoPreset = 14;

// Display flags (message 75).
enum : u32 {
    GM_DOLL_NO_EMBLEM = 0x1,
    GM_DOLL_HIDE_SLOT4 = 0x2,
    GM_DOLL_HIDE_SLOT7 = 0x4,
    GM_DOLL_HIDE_SLOT8 = 0x8,
};

struct GmDollFloorColorMsg {
    u8 color[4];  // channels 0..255 in this order
    u32 immediate;
};
struct GmDollSlotMsg {
    u32 item, slot, dye;
};
struct GmDollMouseModeMsg {
    u32 rotate, ownCursor, preset;  // preset 0..13, or kGmDollNoPreset
};
struct GmDollDisplayFlagsMsg {
    u32 clear, set;
};
struct GmDollFrameMsg {
    u32 preset, immediate;
};
struct GmDollItemModelMsg {
    u32 itemModel, dyeWord;
    const u32* slotData;  // null: 0
};

struct GmDollFloor {
    float colorTime = 0.25f;
    float color[4] = {}, colorGoal[4] = {}, colorVelocity[4] = {};
    HGrModel model = nullptr;
    float opacity = 1;
    float phase = 0;
    u32 shader = 0;
};

struct GmDollState {
    u32 appearance = 0;  // 0: not set yet
    GmDollFloor* floor = nullptr;
    float targetTime = 0.25f;
    float target[3] = {0, 0, -34}, targetGoal[3] = {0, 0, -34}, targetVelocity[3] = {};
    HComposite composite = nullptr;  // the one shown, own or outside
    u32 hiddenParts = 0;
    HCompositePlayer own = nullptr;  // null while an outside composite is shown
    SmoothedFloat fov{0.25f, 0.9075712f, 0.9075712f, 0};
    u32 frame = 0;
    u32 style = 0;
    u32 slotItems[kGmDollSlots] = {}, slotDyes[kGmDollSlots] = {};
    HGrLight lights[2] = {};
    HGrLightZone zone = nullptr;
    HModel model = nullptr;
    u32 modelReadySeen = 0;
    u32 rotate = 0;
    SmoothedFloat zoom{0.5f, 0, 0, 0};
    u32 preset = kGmDollNoPreset;
    ModelRenderList renderList;
    SmoothedFloat yaw{0.25f, 1.5707964f, 1.5707964f, 0};
    float pauseSeconds = 0;
    u32 hasEmblem = 0;
    CpsCape emblem{};
    u32 teamColor = 0;
    u32 displayFlags = 0;
    float eyeOffset = 0;
    u32 lastPreset = kGmDollNoPreset, pendingPreset = kGmDollNoPreset, pendingImmediate = 0;
    u32 narrow = 0;
};

u32 GmDollProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The doll of a frame (null when the frame has none): for callers that read
// the figure's camera, and for tests.
const GmDollState* GmDollGetState(u32 frame);
// The camera's eye for the state's current target, yaw and zoom.
void GmDollComputeEye(const GmDollState& state, float eye[3]);
// One critically damped step of a value towards its goal.
void GmDollSmoothStep(float time, float dt, float* value, float* velocity, float goal);
