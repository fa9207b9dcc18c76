#pragma once
// A resampler unit whose source is a codec: blocks are decoded into the ring
// and played at any pitch.

#include "sound/xmix/xmix_codec.h"
#include "sound/xmix/dsp/xmix_dsp_resampler.h"

struct DspCodec {
    DspResampler resampler;  // first: the unit is a resampler to its operations
    XMixCodec* codec;
    XMixCodecWaveFormat format;
    XMixFile* file;
    void* decoded;  // one block in the codec's format
};

DspDescription DspCodecDescription(s32 channels);
DspCodec* DspCodecFields(XMixDspUnit* unit);
// Takes the codec (the unit releases it) and makes the ring for its format;
// 25 for a format the conversion cannot read, 42 without memory.
XMixResult DspCodecInit(XMixDspUnit* unit, XMixCodec* codec);
// Releases the codec and frees the ring.
void DspCodecFree(XMixDspUnit* unit);
