#pragma once
// Run-length code of 1-bit bitmaps, row by row. Within a row each byte is a
// run of the current bit value (which starts at 0 on every row): 0..254 bits
// and then the value flips, or 255 for 254 bits without a flip.

#include "base/rtl/Types.h"

// The terrain's shadow bitmaps: 272 rows of 272 bits, rows 34 bytes apart.
constexpr u32 TRN_SHADOW_SIZE = 272;
constexpr u32 TRN_SHADOW_STRIDE = 34;
constexpr u32 TRN_SHADOW_BYTES = TRN_SHADOW_SIZE * TRN_SHADOW_STRIDE;

// Codes rows of width bits (rows stride bytes apart) into [outStart, outEnd);
// bytes past outEnd are dropped. *outCount is the number stored. Always 1.
u32 TrnShadowEncode(const u8* bitmap, u32 width, u32 stride, u32 rows, u8* outStart, u8* outEnd,
                    u32* outCount);

// Decodes count coded bytes into the bitmap. 0 at the first row whose runs do
// not add up to exactly width bits (earlier rows are already written).
u32 TrnShadowDecode(u32 count, const u8* coded, u8* bitmap, u32 width, u32 stride, u32 rows);
