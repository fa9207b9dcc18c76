#pragma once
// "XMix Distortion": the soft clipping curve (1 + k)x / (1 + k|x|).

#include "sound/xmix/xmix_plugin.h"

DspDescription* XMixDspDistortionGetDescription();

struct DspDistortion {
    float level;
    bool sse;  // the processor offers the vector path
};

// The curve's k for a level.
float XMixDspDistortionK(float level);
