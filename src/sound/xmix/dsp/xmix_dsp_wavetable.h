#pragma once
// The source unit of a software channel playing a sample held in memory: it
// walks the sample at the channel's pitch with the resampling kernels, loops
// (normal and ping-pong) with loop counts, follows sentences of sub-sounds,
// plays backwards, honours start and end clocks and reports the end.

#include "sound/xmix/xmix_dspi.h"

class ChannelReal;

struct DspWaveTable {
    u64 position;  // 32.32, inside the current sub-sound
    u64 speed;
    s32 direction;  // 0 forward, 1 backward
    ChannelReal* channel;  // its loop mode, count and points
    XMixSoundObject* sound;
    s32 sentenceIndex;
    u32 sentenceBase;  // frames of the entries before the current one
    u64 startClock;    // in mixed samples; 0: none
    u64 endClock;
};

// "XMix WaveTable Unit", category 6, for sounds of the channel count and format.
DspDescription DspWaveTableDescription(s32 channels, u32 format);
DspWaveTable* DspWaveTableFields(XMixDspUnit* unit);
// Negative: backwards; positive: forwards unless the channel loops ping-pong.
XMixResult DspWaveTableSetFrequency(XMixDspUnit* unit, float frequency);
// At the sample (of the whole sentence when there is one), clamped to the length.
XMixResult DspWaveTableSetPosition(XMixDspUnit* unit, u32 sample);
// The position in samples of the whole sound.
u32 DspWaveTableGetPosition(XMixDspUnit* unit);
XMixResult DspWaveTableRead(DspState* state, float* in, float* out, u32 length, s32 inChannels, s32 outChannels);
