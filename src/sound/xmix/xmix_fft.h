#pragma once
// The library's fast Fourier transform, shared by the spectrum and the pitch
// shifter: radix-4 passes over split real and imaginary arrays, with each
// size's twiddles and bit-reversal table built once per process.

#include "base/rtl/Types.h"

constexpr u32 kXMixFftMaxLog2 = 14;

// In place over n = 2^log2n interleaved complex values (re, im), natural order
// in and out; sign -1 forward, +1 inverse (not scaled). log2n at most
// kXMixFftMaxLog2; scratch: room for 2n floats.
void XMixFftTransform(float* data, u32 log2n, s32 sign, float* scratch);

// The forward transform of n = 2^log2n real values (1 <= log2n <=
// kXMixFftMaxLog2): bins 0 .. n/2 - 1 as interleaved complex values into
// out (n floats). scratch: room for n floats.
void XMixFftReal(const float* in, u32 log2n, float* out, float* scratch);
