#pragma once
// Floating numbers (damage and healing, with an optional icon or label) and
// floating texts drawn as models over an agent: they grow, fade and rise
// along three key curves over 1.25 seconds, sized by the text scale, a
// preference and the camera's distance. Floating elements of the world view
// (child 0x1000000 + agent). Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// A floating number's creation parameter.
struct AtModelNumberDesc {
    u32 agent;  // required
    u32 kind;   // picks the digits' colour
    const u16* label;  // icon mode 2: the label above the digits
    u32 unused1;
    u32 labelFont;
    u32 unused2;
    const u32* icon;  // the skill whose icon shows (icon mode 1), or null
    u32 iconMode;     // 1 icon beside the digits, 2 label above them
    u32 source;       // the agent the number comes from, 0: none
    s32 value;
};

// A model text's creation parameter.
struct AtModelTextDesc {
    u32 agent;  // required
    u32 kind;
    const u16* text;  // coded
    u32 colour;       // 0xAARRGGBB
    u32 font;
    u32 unused[3];
    u32 source;
};

u32 AtModelNumberProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AtModelTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The module's start and stop (AtInit and AtShutdown run them; each kind's
// start runs the guarded module start).
void AtModelStartup();
void AtModelShutdown();
void AtModelNumberStartup();
void AtModelNumberShutdown();
void AtModelTextStartup();

// One key of a curve.
struct AtModelKey {
    float time, value;
};
// The curve at time t over keys sorted by time (0 without keys).
float AtModelCurveEval(const AtModelKey* keys, u32 count, float t, bool spline);
// A curve set's value at t: scale, alpha and rise (before the element's scale).
struct AtModelCurves {
    float scale, alpha, rise;
};
AtModelCurves AtModelCurveSet(u32 set, float t);
float AtModelCurveSetDuration(u32 set);
// The element's scale: preference 7 (0..100), the toolkit's text scale and,
// when the agent has a view, the squared distance from the camera's eye.
float AtModelFloatScale(u32 preference7, float textScale, bool hasView, float distanceSquared);
// The number's glyphs left to right (10 minus, 11 plus); the count.
u32 AtModelNumberGlyphs(s32 value, u32 glyphs[6]);
// The archive file of the digits for a kind, value and source agent.
u32 AtModelNumberDigitFile(u32 kind, s32 value, u32 source);
