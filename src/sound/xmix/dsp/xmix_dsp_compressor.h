#pragma once
// "XMix Compressor": a peak follower over every channel that pulls the level
// back to the threshold, smoothed by attack and release, then a make-up gain.
// One gain serves all channels.

#include "sound/xmix/xmix_plugin.h"

DspDescription* XMixDspCompressorGetDescription();

constexpr s32 kDspCompressorChannels = 16;

struct DspCompressor {
    float fall;  // of the envelope per sample
    float attack, attackCoefficient;
    float release, releaseCoefficient;
    float thresholdDb, threshold;
    float makeUpDb, makeUp;
    float gain;
    float envelope[kDspCompressorChannels];
};
