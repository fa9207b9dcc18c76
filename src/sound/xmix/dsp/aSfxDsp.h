#pragma once
// The reverberator behind "SFX Reverb": the input channels summed to mono,
// filtered, an early line with the reflections tap, two allpasses and a short
// multi-tap line for the reflections, and eight damped feedback lines mixed by
// an orthogonal matrix for the tail. All memory is sized once for the output
// rate; setters only move read positions and targets, which the next block
// ramps to.

#include "base/rtl/Types.h"

constexpr s32 kSfxDspLines = 8;
constexpr s32 kSfxDspEarlyTaps = 9;  // the reflections tap, the combined reverb delay, seven network taps
constexpr s32 kSfxDspLateTaps = 7;

// Initialisation's failures, by the buffer that could not be allocated.
constexpr s32 kSfxDspErrAllpass = 4500;
constexpr s32 kSfxDspErrEarly = 4501;
constexpr s32 kSfxDspErrLate = 4502;
constexpr s32 kSfxDspErrLine = 4503;

// A value that glides from its old to its new setting over the block after a change.
struct SfxDspRamp {
    float target;
    float value;  // this block's
    float old;
    float last;  // the target the previous block reached
    bool ramp;
};

struct SfxDspDelay {
    float* buffer;
    s32 mask;
    s32 write;  // decreasing
};

struct SfxDspLine {
    SfxDspDelay delay;
    float seconds;
    s32 length;      // samples
    s32 lastLength;  // what the previous block read at
    s32 oldLength;
    bool moved;
    s32 outputOffset;
    SfxDspRamp gain;
    SfxDspRamp damping;
    float state;  // the damping lowpass
};

struct aSfxDsp {
    float* work;  // the mono sum of a block
    s32 workLength;
    float rate;

    SfxDspRamp hf;  // E
    float hfState[2];
    float shelfLevel;  // dB; 0 is off
    float b0, b1, b2, c1, c2, z1, z2;

    SfxDspDelay early;
    float reflectionsDelay;
    s32 position[kSfxDspEarlyTaps];
    s32 lastPosition[kSfxDspEarlyTaps];
    s32 oldPosition[kSfxDspEarlyTaps];
    bool moved[kSfxDspEarlyTaps];
    float combinedDelay;
    float tapSeconds[kSfxDspEarlyTaps];

    SfxDspRamp reflections;  // R
    SfxDspRamp reverb;       // V

    SfxDspDelay allpass[2];
    s32 allpassLength[2];

    SfxDspDelay late;
    float lateSeconds[kSfxDspLateTaps];
    s32 lateTap[kSfxDspLateTaps];

    SfxDspLine lines[kSfxDspLines];
    SfxDspRamp rotation;       // A, tan of the diffusion angle
    SfxDspRamp normalisation;  // W, its cosine cubed
    s32 lineCount;
};

// The buffer for a delay of n samples: the next power of two above n (an
// exact power may give n itself, as the float logarithm rounds).
s32 SfxDspBufferSize(s32 n);

// 0, or the code of the first buffer that could not be allocated; a failure
// frees what was made.
s32 SfxDspInit(aSfxDsp* dsp, float rate);
// False when the buffer could not be allocated (the engine then has none).
bool SfxDspSetWorkLength(aSfxDsp* dsp, s32 length);
void SfxDspClear(aSfxDsp* dsp);
void SfxDspFree(aSfxDsp* dsp);

void SfxDspSetNetworkTaps(aSfxDsp* dsp, float combined, float first, float factor);
void SfxDspSetLateTaps(aSfxDsp* dsp, float first, float factor);
void SfxDspSetLineDelays(aSfxDsp* dsp, float first, float factor, float firstOffset, float offsetFactor);
void SfxDspSetReflectionsDelay(aSfxDsp* dsp, float seconds);
void SfxDspSetShelf(aSfxDsp* dsp, float level, float frequency);

// The coefficient of a one-pole lowpass that has the gain a at f (0 for a
// gain of 1 or more), at most 0.99.
float SfxDspOnePole(float a, float frequency, float rate);

// Adds the reverberation of the block's mono sum to the input; a block longer
// than the work buffer goes through in pieces of its length. Without a work
// buffer the input is copied.
void SfxDspProcess(aSfxDsp* dsp, const float* in, float* out, s32 channels, u32 length, float dry, u16 mask);
