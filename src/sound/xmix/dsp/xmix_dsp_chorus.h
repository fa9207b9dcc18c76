#pragma once
// "XMix Chorus": three taps into a 16-bit delay line, moved a quarter turn
// apart by one slow oscillator.

#include "sound/xmix/dsp/xmix_dsp_effect.h"

DspDescription* XMixDspChorusGetDescription();

struct DspChorus {
    float depth;
    float dry;
    float wet[3];
    float feedback;
    float delay;  // ms
    float rate;   // Hz
    s16* buffer;
    u32 bufferBytes;
    u32 length;  // frames, twice the delay
    u32 position;
    float offset[3];
    float phase;  // turns, kept below one
    float increment;
    s32 outputRate;
    s32 channels;  // the buffer's, from create
    u16 lastMask;
    float cosine[kDspCosineTableSize];
};
