#pragma once
// The body scale step (wizard child 1, state 4): a vertical slider from -8 to
// 7 beside the character on the pregame scene that sets the body scale, and
// follows the character's height on the screen. Creation parameter: the
// CrContext. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kCrBodyScaleLabel = 0,
    kCrBodyScaleSlider = 1,
    kCrBodyScaleMarker = 2,
};
// The slider tells the step its bar model: wparam an HHandle the step keeps.
constexpr u32 kCrBodyScaleBarModel = 65;

u32 CrBodyScaleProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CrBodyScaleSliderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CrBodyScaleMarkerProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The slider value of an appearance word's body scale field (signed 4 bits).
s32 CrBodyScaleValue(u32 appearance);
// For tests: the last extent the controls were placed for {bottom, top}.
u32 CrBodyScaleGetExtent(u32 frame, float out[2]);
