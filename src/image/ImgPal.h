#pragma once
// Inverse palette: for every R5G6B5 colour the index of a near opaque entry of a
// 256-entry palette, found through a coarse grid of colour cells.

#include "base/rtl/Types.h"

// Byte c is the index for R5G6B5 colour c; the last byte is the index of the
// (first) entry with the smallest alpha, for transparent pixels.
constexpr u32 IMG_PAL_INVERSE_BYTES = 65537;
constexpr u32 IMG_PAL_TRANSPARENT = 65536;

// palette: 256 A8R8G8B8 entries. Free the result with ImgPalFreeInverse.
u8* ImgPalBuildInverse(const u32* palette);
void ImgPalFreeInverse(u8* inverse);
// True when an entry's alpha is not 255.
bool ImgPalHasAlpha(const u32* palette);
