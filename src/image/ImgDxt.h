#pragma once
// The 4 x 4 block codec of the block formats DXT1 to DXT5, DXTA, DXTL and DXTN.
// Pixels are sixteen A8R8G8B8 words, row by row. A block is written and read as
// bytes (little-endian words).
//
// alphaType: 1 colour half only with one-bit transparency, 2 explicit 4-bit alpha
// half, 3 interpolated alpha half. kind: 0 plain, 1 premultiplied colour,
// 2 brightness-normalised colour (DXTL), 3 alpha half only.

#include "base/rtl/Types.h"

enum : u32 {
    IMG_DXT_ALPHA_NONE = 1,
    IMG_DXT_ALPHA_EXPLICIT = 2,
    IMG_DXT_ALPHA_INTERP = 3,
};

enum : u32 {
    IMG_DXT_PLAIN = 0,
    IMG_DXT_PREMULTIPLIED = 1,
    IMG_DXT_BRIGHTNESS = 2,
    IMG_DXT_ALPHA_ONLY = 3,
};

void ImgDxtDecodeBlock(u32* pixels, const u8* block, u32 alphaType, u32 kind);
// pixels is scratch that the encoder changes. wordCount receives 2 (alpha half
// only) or 4 (alpha and colour) for alpha types 2 and 3, 2 for type 1.
void ImgDxtEncodeBlock(u8* block, u32* wordCount, u32* pixels, u32 alphaType, u32 kind);
// The encoder runs on 256-bit vectors where the processor has them; tests turn
// that off to compare both paths.
void ImgDxtSetWideEncoder(bool allowed);

// The 8-byte colour half that reproduces one opaque colour as well as the format
// allows; three-colour form only when allowThreeColour is set.
void ImgDxtSolidBlock(u8* colourHalf, u32 color, bool allowThreeColour);
// Interpolated alpha half with a0 = a1 = alpha (below 256, asserted), indices 0.
void ImgDxtSolidAlphaBlock(u8* alphaHalf, u32 alpha);

// Alpha halves alone: the alpha bytes of the pixels change, their colour stays.
void ImgDxtDecodeAlphaExplicit(u32* pixels, const u8* alphaHalf);
void ImgDxtDecodeAlphaInterp(u32* pixels, const u8* alphaHalf);
void ImgDxtEncodeAlphaExplicit(u8* alphaHalf, const u32* pixels);
void ImgDxtEncodeAlphaInterp(u8* alphaHalf, const u32* pixels);

// The eight values of an interpolated alpha half.
void ImgDxtAlphaPalette(u32* values, u32 a0, u32 a1);
// The four A8R8G8B8 colours of a colour half; for dxt1 index 3 of a three-colour
// half has alpha 0 and the others 255, else every alpha is 0.
void ImgDxtColourPalette(u32* colours, const u8* colourHalf, bool dxt1);
