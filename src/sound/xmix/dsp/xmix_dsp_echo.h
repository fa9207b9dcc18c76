#pragma once
// "XMix Echo": a multi-channel echo on a 16-bit delay line that feeds its
// input and the decayed echo back into itself.

#include "sound/xmix/xmix_plugin.h"

DspDescription* XMixDspEchoGetDescription();

struct DspEcho {
    float delay;  // ms
    float decay;
    float dry;
    float wet;
    s32 maxChannels;
    s16* buffer;
    u32 bufferBytes;
    u32 length;  // frames
    u32 position;
    s32 rate;
    s32 channels;  // the buffer's
    u16 lastMask;
};
