#pragma once
// Pixel formats of the software device: sizes, and conversion of stored pixels to
// and from 32-bit colour words (alpha in bits 24-31, red 16-23, green 8-15, blue 0-7).

#include "host/gpu/GpuTypes.h"

namespace host::IGpu {

struct FormatInfo {
    u32 bitsPerPixel = 0;  // per pixel; for block formats per pixel of a block
    u32 blockBytes = 0;    // 8 or 16 for 4x4 blocks, 0 otherwise
    bool depth = false;
    bool texture = false;       // may be sampled
    bool renderTarget = false;  // may be drawn into
    bool alpha = false;
};

// Null for formats the device does not know.
const FormatInfo* FormatFind(GpuFormat format);

inline bool FormatIsBlock(GpuFormat f) {
    const FormatInfo* info = FormatFind(f);
    return info && info->blockBytes != 0;
}

// Bytes of one row of pixels (of one row of blocks for block formats).
u32 FormatPitch(GpuFormat format, u32 width);
// Rows of storage: the height, or the rows of blocks.
u32 FormatRows(GpuFormat format, u32 height);
inline u64 FormatBytes(GpuFormat format, u32 width, u32 height) {
    return u64(FormatPitch(format, width)) * FormatRows(format, height);
}

// One stored pixel to a colour word; formats without alpha read as opaque.
u32 FormatUnpack(GpuFormat format, const u8* pixel);
// A colour word to one stored pixel; the pixel's bytes are written.
void FormatPack(GpuFormat format, u32 argb, u8* pixel);
// The same for 16-bit colour formats with ordered dithering: each colour channel
// rounds up past threshold (0 to 254) in place of half-way. Others as FormatPack.
void FormatPackDithered(GpuFormat format, u32 argb, u32 threshold, u8* pixel);
inline bool FormatIsDithered(GpuFormat f) {
    return f == GpuFormat::R5G6B5 || f == GpuFormat::X1R5G5B5 || f == GpuFormat::A1R5G5B5 ||
           f == GpuFormat::A4R4G4B4 || f == GpuFormat::X4R4G4B4;
}

// Converts the pixels of rectangle r of a stored level into the words the sampler
// reads: colour words, except R32F whose words keep each float's bits
// (dst addresses the level's top-left texel; dstPitch in words). Block formats
// need r on block boundaries (the level's edge counts as one).
void FormatDecode(GpuFormat format, const u8* src, u32 srcPitch, u32* dst, u32 dstPitch,
                  const GpuRect& r);

// The 16 colour words of one 4x4 block, row by row.
void FormatDecodeBlock(GpuFormat format, const u8* block, u32 out[16]);

}  // namespace host::IGpu
