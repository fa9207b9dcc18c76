#pragma once
// The bloat of stored model files: the codes the stored form saves space with.

#include "base/rtl/Types.h"

#include <vector>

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

// Bloats the stored form of a model file (stream 0) into its runtime streams:
// 2 (the model) and 11 (collision) of the same file id, and for a file of
// container type 5 the two UI images, streams 1 and 12. Without a state slot
// one call does everything. With one, a type-5 file stops after streams 2 and
// 11, keeps its state in *state and finishes on the next call. 0 when a chunk
// could not be converted (the other chunks are still written).
u32 MdlBloat(u32 fileId, u32 size, const u8* data, void** state);
// Copies the UI images of a type-5 model to streams 1 and 12. 0 when stream 0
// is missing or empty or has no first image.
u32 IMdlDecompUnpackUiImpostor(u32 fileId);

// The stored chunks converted in memory: the runtime and collision containers
// as they would be written (empty when nothing was converted). name is the
// model's name in log lines and the base of relative animation-file names.
struct MdlBloatOutput {
    std::vector<u8> model;
    std::vector<u8> collision;
};
u32 MdlBloatConvert(const char16_t* name, u32 size, const u8* data, MdlBloatOutput* out);
