#pragma once
// The bloat of stored model files: the codes the stored form saves space with.

#include "base/rtl/Types.h"

// Key times: a delta from the straight-line prediction p1 + (p1 - p0), at most
// five bytes. Fails (0, with its log lines) on cut input, a bad last byte or a
// value below p1. The cursor moves past the bytes read.
u32 ExpandUnsignedDeltaDeltaVLEToDword(const u8** cursor, const u8* end, u32* out, u32 previous,
                                       u32 beforePrevious);
// 16-bit angles: a signed delta from the previous word, at most three bytes.
u32 ExpandSignedDeltaVLEToWord(const u8** cursor, const u8* end, u16* out, u16 previous);

// A unit vector from its two stored words: x from a, y from b's low 15 bits,
// z from the rest of the length, negative when b's bit 15 is set.
void MdlDecompUnitVector(u16 a, u16 b, float out[3]);
// An angle word as radians, -pi..+pi.
float MdlDecompAngle(u16 word);
// The rotation of three angle words as a quaternion {x, y, z, w}.
void MdlDecompRotation(u16 x, u16 y, u16 z, float out[4]);
// The checksum a failed chunk is logged with.
u32 MdlDecompChecksum(u32 size, const u8* data);
