#pragma once
// Sources that cannot be read at random (a decoder, a user DSP's output, a
// capture buffer) are resampled through a ring of two blocks: the unit pulls
// whole blocks from its source and the resampling kernels read the ring at
// the channel's pitch.

#include "sound/xmix/xmix_dspi.h"

// Fills frames x channels floats from the source; frames it could not give
// are zeroed and reported through got; ended says the source has no more.
using DspResamplerFill = XMixResult (*)(void* user, float* block, u32 frames, s32 channels, u32* got, bool* ended);

struct DspResampler {
    u32 blockLength;
    s32 channels;  // the ring's stride
    u32 ringLength;
    void* raw;
    float* ring;  // 4 frames of room before it, 16 frames after
    u32 fillPosition;
    s32 blocksToFill;
    s32 endMarker;  // -1 while the source has not ended
    u64 readPosition;  // 32.32 from the ring start
    u64 speed;
    float rate;  // the rate the unit produces
    float frequency;
    u64 playedPosition;  // 32.32 in the source
    s32 loopStart;
    u32 loopLength;
    s32 loopCount;
    u32 mode;
    u32 sourceLength;
    u64 startClock;
    u64 endClock;
    DspResamplerFill fill;  // null: the unit's inputs are executed
    void* fillUser;
    u8 finished;
    u8 computed;  // filled by this pass already
};

// "XMix Resampler Unit", category 7, in front of a user DSP.
DspDescription DspResamplerDescription();
DspResampler* DspResamplerFields(XMixDspUnit* unit);
// Makes the ring: blocks of blockLength frames (0: the system's DSP block
// length) and channels floats a frame (0: the system's maximum); 42 without memory.
XMixResult DspResamplerInit(XMixDspUnit* unit, u32 blockLength, s32 channels);
void DspResamplerFree(XMixDspUnit* unit);
XMixResult DspResamplerSetFrequency(XMixDspUnit* unit, float frequency);
// Restarts filling from the source: the next read refills both blocks first.
XMixResult DspResamplerSetPosition(XMixDspUnit* unit, u32 position);
// Produces frames x channels floats at the unit's rate; the rest of a request
// past the source's end is silence and the unit finishes.
XMixResult DspResamplerProduce(XMixDspUnit* unit, float* out, u32 frames, s32 channels);
XMixResult DspResamplerRead(DspState* state, float* in, float* out, u32 length, s32 inChannels, s32 outChannels);
