#pragma once
// "XMix Oscillator": a mono test tone (sine, square, saws, triangle) or noise;
// the input's values are ignored.

#include "sound/xmix/xmix_plugin.h"

DspDescription* XMixDspOscillatorGetDescription();

struct DspOscillator {
    float increment;  // of the phase per sample
    s32 waveform;     // 0..5
    float frequency;
    s32 direction;  // +1 or -1
    float phase;    // radians for the sine, else turns (the triangle -1..1)
    u32 noise;      // the noise generator's state, the unit's own
};
