#pragma once
// Ready-made solid-colour textures.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

// The 4x4 block of one colour {r, g, b, a}: 8 bytes (DXT1, alpha 0 or 255) or
// 16 (DXT5); -> the pixel format (15 or 19).
u32 GrColorBlock(const u8* rgba, u8* block);
// A 4x4 texture of three levels sharing the colour's block.
HHandle GrTextureCreateColorEx(const u8* rgba, u32 flags);
HHandle GrTextureCreateColor(const u8* rgba);
