#pragma once
// The resampling kernels: stored sample data of any PCM format read at a
// pitch into interleaved float frames. Positions and speeds are 32.32 fixed
// point; a speed read as a negative number (two's complement) walks backwards.

#include "sound/xmix/xmix.h"

using XMixResampleProc = void (*)(float* out, u32 count, const void* data, u32 format, u64* position, u64 speed,
                                  s32 channels);

// Each writes count x channels floats (nothing for a format outside 1-5) and
// advances the position. They read up to 2 frames before and 3 after the
// current one.
void XMixResampleNone(float* out, u32 count, const void* data, u32 format, u64* position, u64 speed, s32 channels);
void XMixResampleLinear(float* out, u32 count, const void* data, u32 format, u64* position, u64 speed,
                        s32 channels);
void XMixResampleCubic(float* out, u32 count, const void* data, u32 format, u64* position, u64 speed,
                       s32 channels);
void XMixResampleSpline(float* out, u32 count, const void* data, u32 format, u64* position, u64 speed,
                        s32 channels);

constexpr u64 kXMixSpeedOne = u64(1) << 32;

// Speed exactly 1.0 or method 0: none; 1 linear; 2 cubic; 3 spline; else linear.
XMixResampleProc XMixResampleChoose(u64 speed, s32 method);

// Cleared by tests and benchmarks to compare the vector kernels with the
// scalar ones.
void XMixResampleSetVector(bool allowed);
