#pragma once
// "XMix Reverb": the stereo room reverb after the Freeverb design, eight
// lowpass-feedback combs and four allpasses a side, the right side's lines 23
// samples longer. All its memory lies in the unit object.

#include "sound/xmix/xmix_plugin.h"

DspDescription* XMixDspReverbGetDescription();

constexpr s32 kReverbCombs = 8;
constexpr s32 kReverbAllpasses = 4;
constexpr s32 kReverbStereoSpread = 23;
constexpr s32 kReverbCombLength[kReverbCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr s32 kReverbAllpassLength[kReverbAllpasses] = {556, 441, 341, 225};
constexpr s32 kReverbMemory = 2 * (1116 + 1188 + 1277 + 1356 + 1422 + 1491 + 1557 + 1617 + 556 + 441 + 341 + 225) +
                              kReverbStereoSpread * 2 * (kReverbCombs + kReverbAllpasses);

struct ReverbComb {
    float feedback;
    float store;
    float damping1;
    float damping2;
    float* buffer;
    s32 size;
    s32 index;
};

struct ReverbAllpass {
    float feedback;
    float* buffer;
    s32 size;
    s32 index;
};

struct ReverbModel {
    float gain;
    float roomSize;  // value * 0.28 + 0.7
    float feedback;
    float damping;  // value * 0.4
    float effectiveDamping;
    float wet;  // value * 3
    float wet1;
    float wet2;
    float dry;  // value * 2
    float width;
    float mode;
    ReverbComb combs[2][kReverbCombs];
    ReverbAllpass allpasses[2][kReverbAllpasses];
    float memory[kReverbMemory];
};
