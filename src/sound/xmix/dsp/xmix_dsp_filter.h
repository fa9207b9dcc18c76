#pragma once
// The recursive filter units: 4-pole resonant lowpass, the IT lowpass, the
// simple two-stage lowpass, resonant highpass and the peaking equaliser. Set
// parameter stores a target; read recomputes the coefficients when a target
// changed and filters every enabled channel with its own history (16 channels).

#include "sound/xmix/xmix_plugin.h"

DspDescription* XMixDspLowpassGetDescription();
DspDescription* XMixDspItLowpassGetDescription();
DspDescription* XMixDspLowpassSimpleGetDescription();
DspDescription* XMixDspHighpassGetDescription();
DspDescription* XMixDspParamEqGetDescription();

// Type keys.
constexpr s32 kXMixDspTypeLowpass = 3;
constexpr s32 kXMixDspTypeItLowpass = 4;
constexpr s32 kXMixDspTypeHighpass = 5;
constexpr s32 kXMixDspTypeParamEq = 10;
constexpr s32 kXMixDspTypeLowpassSimple = 19;
