#pragma once
// Sample conversion between 32-bit float and the PCM formats (1 8-bit, 2
// 16-bit, 3 24-bit in three bytes, 4 32-bit, 5 float), with a gain. Strides
// count values of their own format, so one channel of an interleaved buffer
// converts at a time.

#include "sound/xmix/xmix.h"

// One of the two formats must be float; else 15 and nothing is written.
XMixResult XMixConvertSamples(void* destination, const void* source, u32 destinationFormat, u32 sourceFormat,
                              u32 count, u32 destinationStride, u32 sourceStride, float gain);
