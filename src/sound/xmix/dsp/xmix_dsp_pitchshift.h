#pragma once
// "XMix Pitch Shifter": a phase vocoder. Each channel is cut into Hann-windowed
// frames of the FFT size overlapping four times; every frame's bins are
// analysed into magnitude and true frequency, moved to the bin of the scaled
// frequency and resynthesised. The output lags the input by three quarters of
// the FFT size.

#include "sound/xmix/dsp/xmix_dsp_effect.h"

DspDescription* XMixDspPitchShiftGetDescription();

constexpr s32 kPitchShiftMaxSize = 4096;

struct PitchShiftChannel {
    float inFifo[kPitchShiftMaxSize];
    float outFifo[kPitchShiftMaxSize];
    float lastPhase[kPitchShiftMaxSize / 2 + 4];
    float sumPhase[kPitchShiftMaxSize / 2 + 4];
    float accumulator[2 * kPitchShiftMaxSize];
    const float* window;
    s32 rover;
    s32 size;
    s32 log2Size;
    const float* cosine;
    u8 resetPhase;
};

// A frame's scratch. It holds nothing between frames; each unit has its own,
// as every system mixes on a thread of its own.
struct PitchShiftWork {
    float fft[2 * kPitchShiftMaxSize];
    float analysisMagnitude[kPitchShiftMaxSize];
    float analysisFrequency[kPitchShiftMaxSize];
    float synthesisMagnitude[kPitchShiftMaxSize];
    float synthesisFrequency[kPitchShiftMaxSize];
    float split[2 * kPitchShiftMaxSize];  // the transform's scratch
};

struct DspPitchShift {
    float cosine[kDspCosineTableSize];
    float window[kPitchShiftMaxSize];
    float pitch;
    s32 size;  // N, a power of two from 256 to 4096
    s32 overlap;
    s32 maxChannels;
    PitchShiftChannel* channels;
    s32 rate;
    s32 channelCount;
    s32 log2Size;
    PitchShiftWork work;
};
