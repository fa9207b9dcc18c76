#pragma once
// Image memory: one heap block holding a table of level pointers, an optional
// 256-entry palette, and every mip level, smallest first. The block pointer is
// the level table, so level pointer 0 is the largest level. A cube block starts
// with six pointers to its face images.

#include "base/rtl/Types.h"
#include "image/ImgFmt.h"

struct ImgSize {
    u32 width;
    u32 height;
};

// A level table slot is a pointer; the palette follows the table.
constexpr size_t IMG_MEM_SLOT = sizeof(void*);
constexpr size_t IMG_MEM_PALETTE_BYTES = 1024;

// Levels of a chain down to 1 x 1, the longer side rounded to the nearer power
// of two (12 gives 5). Both sides non-zero (asserted).
u32 ImgCalcLevelCount(ImgSize size);
// Bytes of one level, its sides rounded up to whole blocks.
u64 ImgCalcLevelBytes(GrPixelFormat format, ImgSize size, u32 level);
u64 ImgCalcLevelBytes(u32 bitsPerPixel, ImgBlockSize blockSize, ImgSize size, u32 level);

// Level count lowered to levelLimit when that is non-zero and smaller. Pixels are
// left undefined. outPalette, when given, receives the palette of a palettized
// format (else null). The caller frees the block with MemFree.
u8** ImgMemCreate(GrPixelFormat format, ImgSize size, u32 levelLimit, u32** outPalette);
// Six faces of the non-palettized format; cube[i] is face i's level table.
u8*** ImgMemCreateCube(GrPixelFormat format, ImgSize size, u32 levelLimit);
// New level count for a new level-0 size; the levels that both chains share
// keep their pixels. Returns the same block when it could stay, else a new one
// (the old one is freed).
u8** ImgMemResize(u8** image, GrPixelFormat format, ImgSize size, u32 levelLimit);
// 1 when the block has exactly the layout ImgMemCreate would give it.
u32 ImgMemValidate(u8* const* image, GrPixelFormat format, ImgSize size, u32 levelLimit,
                   bool withPalette);
u32 ImgMemValidateCube(u8** const* cube, GrPixelFormat format, ImgSize size, u32 levelLimit);

// 16-bit packers of a colour with red in bits 16-23. The alpha of the first two
// is taken from the low bits of the top byte as it stands; ImgPackA8L8 takes the
// whole alpha byte.
u16 ImgPackA4R4G4B4(u32 color);
u16 ImgPackA1R5G5B5(u32 color);
u16 ImgPackR5G6B5(u32 color);
u16 ImgPackX1R5G5B5(u32 color);
u16 ImgPackA8L8(u32 color);
// Alpha and luminance narrowed to 4 bits each.
u8 ImgPackA4L4(u32 argb);
