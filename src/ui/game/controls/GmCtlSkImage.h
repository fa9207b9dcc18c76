#pragma once
// The skill icon of every game window: the skill's art masked into a frame
// shape that depends on the skill, with up to fifteen overlay children that
// its owner switches through control messages; the control decides only
// which overlays show together. Game thread only.

#include "avatars/AvAgent.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrModel.h"
#include "frames/FrTypes.h"
#include "ui/UiMsg.h"
#include "ui/game/controls/GmCtlSkImageEffect.h"

// Style bits.
enum : u32 {
    GM_SKIMAGE_STYLE_KIND = 1024,    // shape and duration colour by the skill's kind
    GM_SKIMAGE_STYLE_STATUS = 2048,  // live requirement badges
};

// Control messages.
enum : u32 {
    GM_SKIMAGE_MSG_CAPTURE = 64,        // none
    GM_SKIMAGE_MSG_DRAG_IMAGE = 65,     // GmCtlSkDragImage* out
    GM_SKIMAGE_MSG_OWNER = 66,          // agent id
    GM_SKIMAGE_MSG_ADRENALINE = 67,     // const GmCtlSkCharge* or null
    GM_SKIMAGE_MSG_ADRENALINE_TIME = 68,  // const float* seconds (not null)
    GM_SKIMAGE_MSG_MARKER_A = 69,       // flag
    GM_SKIMAGE_MSG_DIMMED = 70,         // flag
    GM_SKIMAGE_MSG_DURATION = 71,       // const GmCtlSkTimePair* or null
    GM_SKIMAGE_MSG_UNAVAILABLE = 72,    // flag
    GM_SKIMAGE_MSG_MARKER_B = 73,       // flag
    GM_SKIMAGE_MSG_KEY = 74,            // key index 0..117 (117 none)
    GM_SKIMAGE_MSG_MARKER_C = 75,       // flag
    GM_SKIMAGE_MSG_ANIM_MARKER = 76,    // flag
    GM_SKIMAGE_MSG_MARKER_D = 77,       // flag
    GM_SKIMAGE_MSG_RECHARGE = 78,       // const GmCtlSkTimePair* or null
    GM_SKIMAGE_MSG_MARKER_E = 79,       // flag
    GM_SKIMAGE_MSG_HIGHLIGHT = 80,      // flag
    GM_SKIMAGE_MSG_SKILL = 81,          // skill id (0 none)
};

// Adrenaline points against the cost.
struct GmCtlSkCharge {
    u32 value;
    u32 maximum;
};
// The drag image: a clone of the icon model (the caller's) and its rectangle.
struct GmCtlSkDragImage {
    HHandle model;
    float x0, y0, x1, y1;
};

u32 GmCtlSkImageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// What the icon draws for a skill under a style: the shape (0..11), the
// sheet cell of a shape, the cell's texture rectangle {left, top, right,
// bottom} and the duration bar's colour.
u32 GmCtlSkImageShapeIndex(u32 style, u32 skill);
u32 GmCtlSkImageShapeCell(u32 shape);
void GmCtlSkImageShapeCellRect(u32 cell, float out[4]);
u32 GmCtlSkImageSkillColor(u32 style, u32 skill);
// The badges the icon's status child gets, as it would send them now.
GmCtlSkStatus GmCtlSkImageEvaluateStatus(u32 style, u32 skill, u32 owner);

// A quad model on layer 6 for other windows' small textured quads.
HHandle GmCtlSkImageMakeQuad(const FrRectF& rect, HHandle material, FrUv origin, FrUv size);

// What the status badges ask of an agent: by default the agent views'
// answers; tests answer here (null, or a null member, keeps the defaults).
struct GmCtlSkAgentQueries {
    u32 (*marked)();  // the hovered-or-selected agent
    u32 (*allegiance)(u32 agent);
    u32 (*flagByte)(u32 agent);
    u32 (*stateFlags)(u32 agent);
};
void GmCtlSkImageSetAgentQueriesForTest(const GmCtlSkAgentQueries* queries);

// Device setting 18 as the class reads it at its start (null: the device's).
void GmCtlSkImageSetDeviceSettingForTest(u32 (*setting18)());

// The control's state, for its owner's tests.
struct GmCtlSkImageView {
    u32 skill;
    u32 iconFile;
    u32 highlight;
    u32 dimmed;
    u32 owner;
    u32 shape;  // of the built model, 12 when none is built
};
bool GmCtlSkImageGetView(u32 frame, GmCtlSkImageView* out);

// A one-texture material over a texture, made as the icons' own are; the
// caller closes it.
HHandle GmCtlSkMaterialFromTexture(HHandle texture);
