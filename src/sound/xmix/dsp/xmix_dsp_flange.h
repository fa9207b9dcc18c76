#pragma once
// "XMix Flange": one tap swept through a short 16-bit delay line.

#include "sound/xmix/dsp/xmix_dsp_effect.h"

DspDescription* XMixDspFlangeGetDescription();

struct DspFlange {
    float depth;
    float dry;
    float wet;
    float rate;  // Hz
    s16* buffer;
    u32 bufferBytes;
    u32 length;  // frames
    u32 position;
    float offset;
    float phase;  // turns, kept below one
    float increment;
    s32 outputRate;
    s32 channels;  // the buffer's, from create
    float cosine[kDspCosineTableSize];
};
