#pragma once
// The effect floater: one image drawn as a quad whose opacity, position and
// size follow three keyframe tracks for a fixed time. When the time is up it
// notifies its parent (code 6) once and stays on its last frame until the
// parent destroys it. The effects window's pop-in and the damage monitor use
// it. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Interpolation of the span that ends at a key.
enum : u32 {
    GM_FLOAT_HOLD = 0,
    GM_FLOAT_LINEAR = 1,
    GM_FLOAT_EASE_IN = 2,   // cubic
    GM_FLOAT_EASE_OUT = 3,  // cube root
};

// Times are steps from the previous key; the first key's time and
// interpolation count as 0.
struct GmFloatKey {
    float step;
    u32 interpolation;
    float value;
};
struct GmFloatPointKey {
    float step;
    u32 interpolation;
    float x, y;
};

// The creation parameter (a pointer to it).
struct GmEffectFloaterDesc {
    HHandle image;        // a quad model; the floater keeps a duplicate
    float rect[4];        // {left, top, right, bottom} in the quad's coordinates
    float sizeFactor[2];  // multiply the scale track
    const GmFloatKey* alpha;
    u32 alphaCount;
    const GmFloatPointKey* position;
    u32 positionCount;
    const GmFloatKey* scale;
    u32 scaleCount;
};

constexpr u32 kGmEffectFloaterDone = 6;

u32 GmEffectFloaterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The current values, for tests and for callers that follow the floater.
struct GmEffectFloaterState {
    float time, duration, alpha, x, y, scale;
};
GmEffectFloaterState GmEffectFloaterGetState(u32 frame);
