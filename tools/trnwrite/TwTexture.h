#pragma once
// Terrain texture source files: a 256 x 256 DXT3 image written block by block
// from a description (a colour pair and an alpha shape per 128-texel
// quadrant, optional marks on single blocks so that tests can follow them),
// as DDS with its own 128-byte header or as "ATTX" through the image
// library's writer. These are the two forms a map's textures arrive in.

#include "base/rtl/Types.h"

#include <vector>

namespace trnwrite {

enum class AlphaShape : u8 {
    Flat,    // every texel `alpha`
    RampX,   // 0 at the quadrant's west edge rising to 15 at its east edge
    RampY,   // 0 at the north edge rising to 15 at the south edge
};

struct TextureQuadrant {
    u16 color0 = 0xFFFF, color1 = 0xFFFF;  // R5G6B5
    AlphaShape shape = AlphaShape::Flat;
    u8 alpha = 15;   // 0..15, for Flat
    u8 indices = 0;  // the 2-bit index of every texel
};

struct TextureMark {
    u32 block;       // row-major block of the 64 x 64 block grid
    u8 bytes[16];    // the whole block
};

struct Texture {
    TextureQuadrant quadrants[4];  // (0, 0), (128, 0), (0, 128), (128, 128)
    std::vector<TextureMark> marks;
};

constexpr u32 kTextureSide = 256;
constexpr u32 kTextureBlocks = 64 * 64;

// The 4096 DXT3 blocks of level 0, row-major.
std::vector<u8> TextureBlocks(const Texture& t);
// A DDS file of level 0 (DXT3).
std::vector<u8> TextureDds(const Texture& t);
// An ATTX file of level 0 (the image library's writer).
std::vector<u8> TextureAttx(const Texture& t);

}  // namespace trnwrite
