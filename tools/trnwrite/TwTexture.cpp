/*
 * Builds the 4096 DXT3 blocks of a 256 x 256 image from four quadrant descriptions, then wraps
 * them as a file. TextureBlocks is the shared source, so the DDS and ATTX forms start from
 * identical blocks. The DDS header is written by hand, while the ATTX form passes through an image
 * allocated by the image library.
 */
#include "trnwrite/TwTexture.h"

#include "base/rtl/Array.h"
#include "base/rtl/Heap.h"
#include "image/ImgAtex.h"
#include "image/ImgMem.h"

#include <cstring>

namespace trnwrite {

namespace {

void Put32(std::vector<u8>& out, u32 v) {
    for (u32 i = 0; i < 4; ++i) out.push_back(u8(v >> (8 * i)));
}

}  // namespace

std::vector<u8> TextureBlocks(const Texture& t) {
    // The zero fill matters, because the alpha nibbles below are merged in with OR.
    std::vector<u8> blocks(kTextureBlocks * 16);
    for (u32 by = 0; by < 64; ++by)
        for (u32 bx = 0; bx < 64; ++bx) {
            // Quadrants are 32 blocks on a side: block column 40, row 10 falls in quadrant 1.
            const TextureQuadrant& q = t.quadrants[(by / 32) * 2 + bx / 32];
            u8* b = &blocks[(by * 64 + bx) * 16];
            for (u32 texel = 0; texel < 16; ++texel) {
                // Position inside the quadrant, 0..127.
                const u32 x = (bx % 32) * 4 + texel % 4, y = (by % 32) * 4 + texel / 4;
                u32 a = q.alpha;
                // Eight texels share each step, so x 0 to 7 give 0 and x 120 to 127 give 15.
                if (q.shape == AlphaShape::RampX) a = x * 16 / 128;
                if (q.shape == AlphaShape::RampY) a = y * 16 / 128;
                // Two 4-bit alphas share a byte, the even texel in the low half.
                b[texel / 2] |= u8((a & 15) << (4 * (texel & 1)));
            }
            b[8] = u8(q.color0), b[9] = u8(q.color0 >> 8);
            b[10] = u8(q.color1), b[11] = u8(q.color1 >> 8);
            const u8 idx = u8(q.indices & 3);
            // Repeats the 2-bit index across four texels; index 2 becomes 0xAA.
            for (u32 i = 12; i < 16; ++i) b[i] = u8(idx | idx << 2 | idx << 4 | idx << 6);
        }
    // Marks go on last so they replace whole finished blocks. For a repeated block the later mark
    // wins, and one outside the grid is ignored.
    for (const TextureMark& m : t.marks)
        if (m.block < kTextureBlocks) std::memcpy(&blocks[m.block * 16], m.bytes, 16);
    return blocks;
}

std::vector<u8> TextureDds(const Texture& t) {
    std::vector<u8> out = {'D', 'D', 'S', ' '};
    // The header size excludes the four magic bytes; together they make 128, and the file is 128 +
    // 65536 = 65664 bytes.
    Put32(out, 124);
    Put32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);  // caps, height, width, pixel format, linear size
    Put32(out, kTextureSide);
    Put32(out, kTextureSide);
    Put32(out, kTextureBlocks * 16);
    Put32(out, 0);  // depth
    Put32(out, 1);  // levels
    for (u32 i = 0; i < 11; ++i) Put32(out, 0);
    Put32(out, 32);   // pixel format size
    Put32(out, 0x4);  // four-character code
    out.insert(out.end(), {'D', 'X', 'T', '3'});
    // Bit count and channel masks stay zero because the four-character code defines the format.
    for (u32 i = 0; i < 5; ++i) Put32(out, 0);
    Put32(out, 0x1000);  // a texture
    for (u32 i = 0; i < 4; ++i) Put32(out, 0);
    const std::vector<u8> blocks = TextureBlocks(t);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

std::vector<u8> TextureAttx(const Texture& t) {
    std::vector<u8> blocks = TextureBlocks(t);
    u8** image = ImgMemCreate(DXT3, ImgSize{kTextureSide, kTextureSide}, 1, nullptr);
    std::memcpy(image[0], blocks.data(), blocks.size());
    TArray<u8> bytes;
    ImgAtexWrite(image, DXT3, ImgSize{kTextureSide, kTextureSide}, 1, IMG_ATTX_MAGIC, bytes);
    // The writer reads the image, so it is released only after the file bytes exist.
    MemFree(image);
    return std::vector<u8>(bytes.Ptr(), bytes.Ptr() + bytes.Count());
}

}  // namespace trnwrite
