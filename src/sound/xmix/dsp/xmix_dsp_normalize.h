#pragma once
// "XMix Normalize": raises quiet sound towards full scale by a peak memory
// that falls over the fade time, up to a largest amplification.

#include "sound/xmix/xmix_plugin.h"

DspDescription* XMixDspNormalizeGetDescription();

struct DspNormalize {
    float threshold;  // "Lowest volume"
    float maximum;
    float fade;  // ms
    float fall;  // of the peak per frame
    float peak;
    s32 rate;  // read once, in create
};
