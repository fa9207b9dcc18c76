/*
 * Encodes one colour as a compressed 4x4 block and builds a small texture from it, choosing the
 * format by alpha.
 */
#include "graphics/GrBuild.h"

#include <cstring>

#include "graphics/GrTexture.h"
#include "image/ImgDxt.h"

u32 GrColorBlock(const u8* rgba, u8* block) {
    const u32 argb = u32(rgba[3]) << 24 | u32(rgba[0]) << 16 | u32(rgba[1]) << 8 | rgba[2];
    if (rgba[3] == 0) {
        // Equal end colours select DXT1's three-colour mode, where index 3 is transparent.
        std::memset(block, 0xFF, 8);
        return 15;
    }
    if (rgba[3] == 255) {
        ImgDxtSolidBlock(block, argb, false);
        return 15;
    }
    ImgDxtSolidAlphaBlock(block, rgba[3]);
    ImgDxtSolidBlock(block + 8, argb, false);
    return 19;
}

HHandle GrTextureCreateColorEx(const u8* rgba, u32 flags) {
    u8 block[16];
    const u32 format = GrColorBlock(rgba, block);
    // Levels of 4x4, 2x2 and 1x1 each take one whole block, so all three can share it.
    u8* levels[3] = {block, block, block};
    const u32 size[2] = {4, 4};
    return GrTextureCreate(levels, format, size, 3, flags);
}

HHandle GrTextureCreateColor(const u8* rgba) {
    return GrTextureCreateColorEx(rgba, 0);
}
