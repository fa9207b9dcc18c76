/*
 * Builds a chunk's low-detail DXT1 texture by blending DXT3 tiles block by block, in steps that
 * draw on a caller's budget. The blend step handles the levels where a cell still covers whole
 * blocks, carrying its level and row in the task's progress; the mip step then reduces the last of
 * these down to the smallest level. Both keep their result in tex->lowImage and move the task on
 * by its stage. Blocks are decoded to 5-6-5 components, mixed in those units and encoded again,
 * with packed and scalar routines that give the same results.
 */
#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "graphics/texture/GrImage.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnTexBlend.h"

#include <cstring>

namespace {

using Texels = u16[16][3];  // 5-6-5 components, texel 4 y + x

const u32 kRowBlocks[4] = {2048, 512, 128, 32};  // blocks per cell row at a level
// Each entry divides 32, so a step ends exactly on the last row; a level takes 32, 8, 2 or 1
// steps.
const u32 kRowsPerStep[4] = {1, 4, 16, 32};
const u32 kCostFactor[4] = {700, 748, 983, 1147};
constexpr s32 kMipCost = 265;
const u8 kAbsent[16] = {};  // alpha 0: never shows

// Colours 0..3 of a colour half in four-colour mode, per 5-6-5 component.
void Palette(const u8* colour, u16 pal[4][3]) {
    const u16 c[2] = {LeGet16(colour), LeGet16(colour + 2)};
    for (u32 i = 0; i < 2; ++i) {
        pal[i][0] = u16(c[i] >> 11);
        pal[i][1] = u16((c[i] >> 5) & 63);
        pal[i][2] = u16(c[i] & 31);
    }
    for (u32 k = 0; k < 3; ++k) {
        // Adding 1 before the division by 3 rounds to the nearest value: ends of 0 and 31 give 10
        // and 21.
        pal[2][k] = u16((2 * pal[0][k] + pal[1][k] + 1) / 3);
        pal[3][k] = u16((pal[0][k] + 2 * pal[1][k] + 1) / 3);
    }
}

void Decode(const u8* colour, Texels out) {
    u16 pal[4][3];
    Palette(colour, pal);
    const u32 bits = LeGet32(colour + 4);
    for (u32 t = 0; t < 16; ++t) std::memcpy(out[t], pal[(bits >> (2 * t)) & 3], sizeof(pal[0]));
}

// The first 8 bytes of a DXT3 block hold sixteen 4-bit alphas, so 0xFF throughout means opaque and
// 0 means invisible.
bool AlphaAll(const u8* block, u8 value) {
    for (u32 i = 0; i < 8; ++i)
        if (block[i] != value) return false;
    return true;
}

bool AlphaAny(const u8* block) {
    return !AlphaAll(block, 0);
}

u32 Alpha(const u8* block, u32 t) {
    // Even texels are in the low half of the byte, odd ones in the high half.
    return (block[t / 2] >> (4 * (t & 1))) & 15;
}

void ReduceScalar(const u8* const src[4], u8* out) {
    Texels in[4], texels;
    for (u32 i = 0; i < 4; ++i) Decode(src[i], in[i]);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            // Each source block shrinks to one 2 x 2 quarter of the result, in the order top left,
            // top right, bottom left, bottom right.
            const Texels& b = in[(y / 2) * 2 + x / 2];
            const u32 sx = (x % 2) * 2, sy = (y % 2) * 2;
            for (u32 k = 0; k < 3; ++k) {
                const u32 sum = b[sy * 4 + sx][k] + b[sy * 4 + sx + 1][k] + b[(sy + 1) * 4 + sx][k] +
                                b[(sy + 1) * 4 + sx + 1][k];
                texels[y * 4 + x][k] = u16(sum / 4);
            }
        }
    TrnDxtEncode(texels, out);
}

// The packed form: a texel's three components in 21-bit lanes of one u64, so
// that one multiply and a few shifts work on all three. It gives the integer
// formulas bit for bit: every lane stays below 2^15 and the shifts are masked.
using Packed = u64[16];
constexpr u32 kLane = 21;
constexpr u64 kLow14 = 0x3FFFull | 0x3FFFull << kLane | 0x3FFFull << (2 * kLane);
constexpr u64 kLow13 = 0x1FFFull | 0x1FFFull << kLane | 0x1FFFull << (2 * kLane);

u64 Pack(const u16* c) {
    return u64(c[0]) | u64(c[1]) << kLane | u64(c[2]) << (2 * kLane);
}

void Unpack(const Packed in, Texels out) {
    for (u32 t = 0; t < 16; ++t)
        for (u32 k = 0; k < 3; ++k) out[t][k] = u16((in[t] >> (k * kLane)) & 0x1FFFFF);
}

void DecodePacked(const u8* colour, Packed out) {
    u16 pal[4][3];
    Palette(colour, pal);
    const u64 p[4] = {Pack(pal[0]), Pack(pal[1]), Pack(pal[2]), Pack(pal[3])};
    const u32 bits = LeGet32(colour + 4);
    for (u32 t = 0; t < 16; ++t) out[t] = p[(bits >> (2 * t)) & 3];
}

// ((a top + (255 - a) base) x 258) >> 16, as (x + (x >> 7)) >> 8 (equal for
// x below 2^14, and x is at most 255 x 63).
u64 BlendTexel(u64 top, u64 base, u64 a8) {
    const u64 x = top * a8 + base * (255 - a8);
    // Shifting the whole word moves the low bits of one lane into the top of the lane below, and
    // the masks remove them. For top 31, base 0 and alpha 136, x is 4216, y is 4248 and the result
    // is 16.
    const u64 y = x + ((x >> 7) & kLow14);
    return (y >> 8) & kLow13;
}

void BlendPacked(const u8* const* first, const u8* const* end, u8* out) {
    Packed texels;
    // The first layer is the ground of the blend: only its colour half is read and its alpha is
    // ignored. Later layers go over it in order.
    DecodePacked(*first + 8, texels);
    for (const u8* const* layer = first + 1; layer < end; ++layer) {
        const u8* block = *layer;
        if (!AlphaAny(block)) continue;
        Packed top;
        DecodePacked(block + 8, top);
        for (u32 t = 0; t < 16; ++t) texels[t] = BlendTexel(top[t], texels[t], Alpha(block, t) * 17);
    }
    Texels plain;
    Unpack(texels, plain);
    TrnDxtEncode(plain, out);
}

void ReducePacked(const u8* const src[4], u8* out) {
    Packed in[4], texels;
    for (u32 i = 0; i < 4; ++i) DecodePacked(src[i], in[i]);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            const u64* b = in[(y / 2) * 2 + x / 2];
            const u32 at = (y % 2) * 8 + (x % 2) * 2;
            // Lanes of the sum stay below 256.
            const u64 sum = b[at] + b[at + 1] + b[at + 4] + b[at + 5];
            texels[y * 4 + x] = (sum >> 2) & kLow13;
        }
    Texels plain;
    Unpack(texels, plain);
    TrnDxtEncode(plain, out);
}

}  // namespace

// Fits a block to the line between its lowest and highest texel by the weighted key 3r + 5g + b.
// The two end colours are taken from real texels, and each other texel gets the nearest of four
// positions on the line. Components must fit 5, 6 and 5 bits, since they are packed without
// clamping.
void TrnDxtEncode(const u16 texels[16][3], u8* out) {
    // The encoder numbers texels column by column (t = 4 x column + row).
    u32 key[16];
    u32 lo = 0, hi = 0;
    for (u32 t = 0; t < 16; ++t) {
        const u16* c = texels[(t % 4) * 4 + t / 4];
        key[t] = 3u * c[0] + 5u * c[1] + c[2];
        if (key[t] < key[lo]) lo = t;
        // On equal keys the first texel is kept as the low end and the last as the high end, in
        // column order; changing either comparison changes the output.
        if (key[t] >= key[hi]) hi = t;
    }
    const u32 range = key[hi] - key[lo];
    u32 scale = 0, bias = 0;
    // Below a range of 7 the block counts as flat and every texel takes the low end's colour.
    // Otherwise scale maps the range onto 0..3 in 16-bit fixed point and bias adds half a step for
    // rounding. A range of 30 gives scale 6553 and bias 5, so a key 10 above the low end yields
    // 98295 >> 16 = 1.
    if (range >= 7) {
        scale = 0x30000 / range;
        if (scale > 65535) scale = 65535;
        bias = 0x8000 / scale;
    }
    auto pack = [](const u16* c) { return u16(c[0] << 11 | c[1] << 5 | c[2]); };
    u16 c0 = pack(texels[(lo % 4) * 4 + lo / 4]), c1 = pack(texels[(hi % 4) * 4 + hi / 4]);
    // Positions run from the low to the high end, but the format numbers both ends first: colour 2
    // is the third nearest colour 0, and colour 3 the one nearest colour 1.
    const u32 kIndex[4] = {0, 2, 3, 1};
    u32 bits = 0;
    for (u32 t = 0; t < 16; ++t) {
        const u32 p = range < 7 ? 0 : ((key[t] - key[lo] + bias) * scale) >> 16;
        const u32 row = t % 4, column = t / 4;
        bits |= kIndex[p > 3 ? 3 : p] << (2 * (row * 4 + column));
    }
    // DXT1 has four colours only when the first end is the greater. Swapping the ends exchanges
    // index 0 with 1 and 2 with 3, which is a flip of each low bit. Equal ends occur only in flat
    // blocks, where all indices are 0.
    if (c0 < c1) {
        std::swap(c0, c1);
        bits ^= 0x55555555u;
    }
    LePut16(out, c0);
    LePut16(out + 2, c1);
    LePut32(out + 4, bits);
}

void TrnDxtBlend(const u8* const* first, const u8* const* end, u8* out) {
    KV_ASSERT(first < end);
    BlendPacked(first, end, out);
}

void TrnDxtBlendScalar(const u8* const* first, const u8* const* end, u8* out) {
    KV_ASSERT(first < end);
    Texels texels;
    Decode(*first + 8, texels);
    for (const u8* const* layer = first + 1; layer < end; ++layer) {
        const u8* block = *layer;
        if (!AlphaAny(block)) continue;
        Texels top;
        Decode(block + 8, top);
        for (u32 t = 0; t < 16; ++t) {
            const u32 a8 = Alpha(block, t) * 17;
            for (u32 k = 0; k < 3; ++k)
                texels[t][k] = u16(((a8 * top[t][k] + (255 - a8) * texels[t][k]) * 258) >> 16);
        }
    }
    TrnDxtEncode(texels, out);
}

// Works from the top layer down and blends only where a partly transparent block leaves something
// below visible. An opaque layer hides those under it, so its colour half is copied as it stands,
// without the loss of encoding again.
void TrnDxtSelect(const u8* const layers[3], u8* out) {
    if (AlphaAll(layers[2], 0xFF)) {
        std::memcpy(out, layers[2] + 8, 8);
    } else if (AlphaAny(layers[2])) {
        TrnDxtBlend(AlphaAll(layers[1], 0xFF) ? layers + 1 : layers, layers + 3, out);
    } else if (AlphaAll(layers[1], 0xFF)) {
        std::memcpy(out, layers[1] + 8, 8);
    } else if (AlphaAny(layers[1])) {
        TrnDxtBlend(layers, layers + 2, out);
    } else {
        std::memcpy(out, layers[0] + 8, 8);
    }
}

void TrnDxtReduce(const u8* const src[4], u8* out) {
    ReducePacked(src, out);
}

void TrnDxtReduceScalar(const u8* const src[4], u8* out) {
    ReduceScalar(src, out);
}

// Returns 0 with nothing changed when the budget is too small, and 1 after a step. The high half
// of progress counts finished levels, the low half is the next cell row. The chunk's distance
// class sets the image size and is read at every step, so it must not change while the image is
// being built.
u32 TrnBlendLowStep(TrnTex* tex, TrnTerrain* t, ITerrain::TextureTask* task, s32* budget) {
    TrnChunk* chunk = TrnChunkGet(&t->chunks, task->x, task->y);
    KV_ASSERT(chunk != nullptr);
    const u32 L = u32(chunk->textureDistanceClass < 0 ? 0 : chunk->textureDistanceClass);
    const u32 d = L + (task->progress >> 16);
    KV_ASSERT(d < 4);
    // At d = 0 this is 700 * 2048 / 1024 = 1400, and the other levels also come out above 1000, so
    // with these tables each step is charged the cap.
    u32 cost = kCostFactor[d] * kRowBlocks[d] * kRowsPerStep[d] / 1024;
    if (cost > 1000) cost = 1000;
    if (*budget < s32(cost)) return 0;
    *budget -= s32(cost);
    TrnCellOrderBuild(tex, t, task->x, task->y);
    // Progress is 0 only at the very first step, so the image is allocated once. The previous one
    // must have been handed on and the pointer cleared by then.
    if (task->progress == 0) {
        TrnCellRandomSeed(tex, task->x, task->y);
        KV_ASSERT(tex->lowImage == nullptr);
        tex->lowImage = GrImageAlloc(DXT1, ImgSize{1024u >> L, 1024u >> L}, 0, nullptr);
    }
    const TrnMap& m = t->map;
    const u32 materials = m.materialBytes.Count();
    const u32 cellBlocks = 8 >> d, rowBlocks = 256 >> d;
    u8* level = tex->lowImage[d - L];
    u32 row = task->progress & 0xFFFF;
    for (u32 n = 0; n < kRowsPerStep[d] && row < 32; ++n, ++row)
        for (u32 c = 0; c < 32; ++c) {
            const u32 x = 32 * task->x + c, y = 32 * task->y + row;
            const u8 textures[4] = {TrnBlockGridAt(m.materials, x, y), TrnBlockGridAt(m.materials, x + 1, y),
                                    TrnBlockGridAt(m.materials, x, y + 1), TrnBlockGridAt(m.materials, x + 1, y + 1)};
            u8 ranks[4];
            for (u32 k = 0; k < 4; ++k) ranks[k] = textures[k] < materials ? m.materialBytes[textures[k]] : 0;
            TrnCellLayerList list;
            TrnCellLayers(tex, textures, ranks, tex->cellOrder[row * 32 + c], TrnCellVariant(t, x, y), false, &list);
            // A layer without a tile points at one transparent block and has a step of 0, so every
            // block of the cell reads those same 16 bytes.
            const u8* tiles[3] = {kAbsent, kAbsent, kAbsent};
            u32 step[3] = {0, 0, 0};
            for (u32 k = 0; k < list.count; ++k) {
                const u32 texture = list.texture[k] < tex->files.Count() ? list.texture[k] : 0;
                if (texture >= tex->files.Count()) continue;
                // The atlas level is stored tile by tile, so the code times the tile's size finds
                // its first block: at d = 1 tile 5 starts at 5 * 16 * 16 = 1280 bytes.
                tiles[k] = tex->files[texture]->atlas[d] + size_t(list.code[k]) * cellBlocks * cellBlocks * 16;
                step[k] = 16;
            }
            for (u32 j = 0; j < cellBlocks; ++j)
                for (u32 i = 0; i < cellBlocks; ++i) {
                    const u32 b = j * cellBlocks + i;
                    const u8* layers[3] = {tiles[0] + b * step[0], tiles[1] + b * step[1], tiles[2] + b * step[2]};
                    TrnDxtSelect(layers, level + ((row * cellBlocks + j) * rowBlocks + c * cellBlocks + i) * 8);
                }
        }
    if (row < 32) {
        task->progress = (task->progress & 0xFFFF0000u) | row;
    } else if (d == 3) {
        task->stage = 4;
        task->progress = 0;
    } else {
        task->progress = ((task->progress >> 16) + 1) << 16;
        // Starting the sequence again makes the next level pick the same variant for each cell as
        // this one, so the mip levels match.
        TrnCellRandomSeed(tex, task->x, task->y);
    }
    return 1;
}

u32 TrnBlendLowMips(TrnTex* tex, TrnTerrain* t, ITerrain::TextureTask* task, s32* budget) {
    if (*budget < kMipCost) return 0;
    *budget -= kMipCost;
    TrnChunk* chunk = TrnChunkGet(&t->chunks, task->x, task->y);
    KV_ASSERT(chunk != nullptr && tex->lowImage != nullptr);
    const u32 L = u32(chunk->textureDistanceClass < 0 ? 0 : chunk->textureDistanceClass);
    const u32 levels = GrImageLevelCount(ImgSize{1024u >> L, 1024u >> L});
    // The blend step filled levels 0 to 3 - L. Each further level reads the one before it, so they
    // must be made in rising order.
    for (u32 k = 4 - L; k < levels; ++k) {
        const u32 side = (1024u >> L) >> k;  // texels
        const u32 blocks = side >= 4 ? side / 4 : 1, srcBlocks = side * 2 >= 4 ? side * 2 / 4 : 1;
        const u8* src = tex->lowImage[k - 1];
        u8* dst = tex->lowImage[k];
        for (u32 by = 0; by < blocks; ++by)
            for (u32 bx = 0; bx < blocks; ++bx) {
                const u8* four[4];
                // This happens for sides 2 and 1. The top left quarter of the result then holds
                // the four averages of the source block, which is where the small level's texels
                // lie.
                if (srcBlocks == 1) {
                    // A one-block source level: reduced from its single block.
                    four[0] = four[1] = four[2] = four[3] = src;
                } else {
                    for (u32 q = 0; q < 4; ++q)
                        four[q] = src + ((2 * by + q / 2) * srcBlocks + 2 * bx + q % 2) * 8;
                }
                TrnDxtReduce(four, dst + (by * blocks + bx) * 8);
            }
    }
    task->stage = 5;
    task->progress = 0;
    return 1;
}
