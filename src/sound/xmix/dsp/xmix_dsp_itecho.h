#pragma once
// "XMix IT Echo": a stereo echo with a float delay line of its own length for
// the left and the right channel; channels from 2 up pass through.

#include "sound/xmix/xmix_plugin.h"

DspDescription* XMixDspItEchoGetDescription();

struct DspItEchoLine {
    float* samples;
    u32 bytes;
    u32 position;
    u32 length;
};

struct DspItEcho {
    float wet;       // fraction
    float feedback;  // fraction
    float delay[2];  // ms, left and right
    bool panDelay;
    DspItEchoLine lines[2];
    s32 rate;
    u16 lastMask;
};
