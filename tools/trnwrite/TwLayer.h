#pragma once
// The compact "Terrain" layer stream of a map file, from a plain description:
// the packed header word and byte fields, heights through the height encoder,
// raw material indices and cell flags in chunk order, the two packed byte
// lists, optional shadow entries and the optional 17-byte chunk, then the end.
// Any count, width or size field may be overridden, a chunk dropped or the
// output cut, so malformed fixtures come from the same description.

#include "base/rtl/Types.h"

#include <array>
#include <optional>
#include <vector>

namespace trnwrite {

constexpr u32 kLayerMagic = 0x87821134;
constexpr u8 kLayerVersion = 17;

struct ShadowEntry {
    std::vector<u8> coded;        // a coded 272 x 272 bitmap
    std::array<u8, 128> mask{};   // fully shadowed cells
    std::optional<u32> size;      // written in place of coded.size()
};

struct Layer {
    u32 width = 64, height = 64;  // cells, multiples of 32, at most 8192
    u32 viewChunks = 5;           // 0..63
    u8 elevation = 89;            // units of pi / 508
    u16 color = 0;                // RGB 5:6:5
    u8 ambient = 140, diffuse = 179;  // units of 2 / 255
    std::vector<s32> heights;     // row-major width x height; empty: all 0
    std::vector<u8> materials;    // row-major width x height; empty: all 0
    std::vector<u8> materialBytes{0};
    std::vector<u8> surfaceCodes{0};
    u32 listWidth = 7;            // 1..7 bits per packed value
    std::vector<u8> cellFlags;    // row-major width / 4 x height bytes; empty: all 0
    std::vector<ShadowEntry> shadows;  // empty: no shadow chunk; else one per chunk, row-major
    bool shiny = false;
    float shinyValues[4] = {1, 0, 0, 0};  // normal scale, height, scale, strength

    // Fixture faults.
    std::optional<u32> packedWord;              // in place of the header word
    std::optional<u32> materialCount, surfaceCount;  // count bytes
    std::optional<u32> materialWidth, surfaceWidth;  // 3-bit widths
    std::vector<u32> dropChunks;                // stage numbers 0..8 of the compact order
    std::optional<size_t> cut;                  // the output is cut to this length
};

// The packed word of the compact header.
u32 LayerPackedWord(u32 width, u32 height, u32 viewChunks);

// false when the heights cannot be coded.
bool WriteLayer(const Layer& layer, std::vector<u8>& out);

// Small grids for tests, row-major (width + 0) x height, multiples of 16 so
// that they code exactly: a ridge along x = width / 2, a slope rising in x,
// and noise from a seed.
std::vector<s32> RidgeHeights(u32 width, u32 height, s32 peak);
std::vector<s32> SlopeHeights(u32 width, u32 height, s32 step);
std::vector<s32> NoiseHeights(u32 width, u32 height, u32 seed, s32 amplitude);

}  // namespace trnwrite
