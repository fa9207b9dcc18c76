#pragma once
// Glyph colour tables: for one text colour, pixel format and the font's four
// levels, every coverage value mapped to a packed pixel, plain and over sixteen
// strengths of a dark halo. Tables are cached and freed after 6000 unused
// sweeps. Glyph-effect converters write coverage rasters through a table.

#include "base/rtl/Types.h"
#include "image/ImgFmt.h"

constexpr u32 FNT_COLOR_ENTRIES = 4352;  // 17 levels of 256

using FntColorPacker = u32 (*)(GrPixelFormat dst, GrPixelFormat src, u32 value);
// The packer turns an A8R8G8B8 value (src 0) into a pixel of the format.
void FntColorSetPacker(FntColorPacker packer);
// colour: bytes blue, green, red, alpha; loHi = {lo, hi}, midTop = {mid, top}.
const u32* FntColorGet(GrPixelFormat format, const u8* colour, const u8* loHi, const u8* midTop);
void FntColorSweep(u32 all);
// Tables in the cache (tests).
u32 FntColorTableCount();

enum : u32 {
    FNT_FX_BOLD = 0x01,
    FNT_FX_INVERSE = 0x04,
    FNT_FX_OUTLINE = 0x08,
    FNT_FX_SHADOW_LR = 0x10,
    FNT_FX_SHADOW_UL = 0x20,
    FNT_FX_WIDE_GLOW = 0x40,
};

struct FntPoint {
    u32 x, y;
};
// Writes the coverage raster (tight rows of w bytes) into the destination at
// pos, level by level; effects are masked with 0x7D and a combination without
// converter is drawn plain (and logged).
void FontConvert(u8* const* dstLevels, FntPoint pos, u32 dstWidth, const u8* const* srcLevels,
                 FntPoint srcSize, u32 levelCount, u32 effects, const u32* entries,
                 u32 bytesPerPixel);
