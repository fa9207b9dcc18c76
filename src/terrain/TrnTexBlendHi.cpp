/*
 * Packs 256 x 256 terrain textures into one DXT3 atlas and works out, for a ground cell, which
 * textures lie over each other and where the quad's corners sample them. The atlas is used in a
 * fixed order: reset, one add per texture, then commit; each add records the slot in the texture
 * file. Layering sorts the four corners by material rank: the lowest rank gives the base, and each
 * higher one a transition picked by a mask of its corners. The cached corner order and the random
 * sequence live in TrnTex, where the low-detail blend uses them too.
 */
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "graphics/texture/GrImage.h"
#include "graphics/texture/GrTexture.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnTexBlend.h"

#include <cstring>

namespace {

constexpr u32 kAtlasLevels = 6;
constexpr u32 kSlot = 256;
// Transparent grey: alpha 0, both colours 0x8410, indices 0.
const u8 kGreyBlock[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
// Entry q is the corner mask whose TrnTransitionTable row holds just quadrant q, unturned, so the
// two tables must change together.
const u32 kBaseTile[4] = {12, 2, 5, 8};  // the plain quadrants 0..3

ImgSize AtlasSize(const TrnTexAtlas* a) {
    return ImgSize{kSlot * a->columns, kSlot * a->rows};
}

}  // namespace

// The texture is closed before the image it was created from is freed. Both pointers are cleared,
// so an add before the next reset asserts.
void TrnTexAtlasDestroy(TrnTexAtlas* atlas) {
    HandleClose(atlas->texture);
    atlas->texture = nullptr;
    GrImageFree(atlas->image);
    atlas->image = nullptr;
}

// Slot 0 is kept for the transparent fill, so count + 1 slots are rounded up to a power of two and
// split as evenly as possible, the wider side being the columns. A count of 5 gives 8 slots, 4
// columns by 2 rows, or 1024 x 512 texels; the limit of 63 gives 8 x 8.
void TrnTexAtlasReset(TrnTexAtlas* a, u32 count) {
    KV_ASSERT(count <= 63);
    TrnTexAtlasDestroy(a);
    u32 slots = 1;
    while (slots < count + 1) slots <<= 1;
    u32 c = 0;
    while ((1u << c) < slots) ++c;
    a->columns = 1u << (c - c / 2);
    a->rows = 1u << (c / 2);
    const ImgSize size = AtlasSize(a);
    const float w = float(size.width), h = float(size.height);
    a->slotW = 1.0f / float(a->columns);
    a->slotH = 1.0f / float(a->rows);
    a->texelU = 1.0f / w;
    a->texelV = 1.0f / h;
    // A quadrant is 128 texels wide, and sampling runs from 8.5 to 119.5 within it. The equal
    // margins keep filtering and the smaller mip levels from drawing in the neighbouring quadrant
    // or slot.
    a->quadW = 111.0f / w;
    a->quadH = 111.0f / h;
    const float origins[4][2] = {{8.5f, 8.5f}, {136.5f, 8.5f}, {8.5f, 136.5f}, {136.5f, 136.5f}};
    for (u32 q = 0; q < 4; ++q) {
        a->quadrant[q][0] = origins[q][0] / w;
        a->quadrant[q][1] = origins[q][1] / h;
    }
    a->fillOrigin[0] = a->fillOrigin[1] = 0;
    a->fillCentre[0] = 128.0f / w;
    a->fillCentre[1] = 128.0f / h;
    a->image = GrImageAlloc(DXT3, size, kAtlasLevels, nullptr);
    for (u32 k = 0; k < kAtlasLevels; ++k) {
        std::memset(a->image[k], 0, size_t(ImgCalcLevelBytes(DXT3, size, k)));
        const u32 side = kSlot >> k, bpr = (size.width >> k) / 4;
        // Slot 0 is the top left corner of the atlas, so its blocks are the first side / 4 of each
        // of the first side / 4 block rows.
        for (u32 by = 0; by < side / 4; ++by)
            for (u32 bx = 0; bx < side / 4; ++bx) std::memcpy(a->image[k] + (by * bpr + bx) * 16, kGreyBlock, 16);
    }
    // Filling starts at slot 1. With a count of 0 there is one slot, the row starts at 1, and any
    // add asserts.
    a->column = 1 % a->columns;
    a->row = 1 / a->columns;
    a->u = float(a->column) * a->slotW;
    a->v = float(a->row) * a->slotH;
}

// Copies all six levels of the full image into the next free slot, going left to right and then
// down. The file's slot origin must be set before the cursor moves on.
void TrnTexAtlasAdd(TrnTexAtlas* a, TrnTexFile* file) {
    KV_ASSERT(a->image != nullptr && file != nullptr && file->full != nullptr);
    KV_ASSERT(a->column < a->columns);
    KV_ASSERT(a->row < a->rows);
    file->slotU = a->u;
    file->slotV = a->v;
    GrImageBltRect(a->image, nullptr, DXT3, ImgPoint{kSlot * a->column, kSlot * a->row}, AtlasSize(a), file->full,
                   nullptr, DXT3, ImgRect{0, 0, kSlot, kSlot}, ImgSize{kSlot, kSlot}, kAtlasLevels, 0);
    if (++a->column == a->columns) {
        a->column = 0;
        ++a->row;
    }
    a->u = float(a->column) * a->slotW;
    a->v = float(a->row) * a->slotH;
}

// The image is kept after the texture is made, so more files can be added and committed again; the
// previous texture is closed first.
void TrnTexAtlasCommit(TrnTexAtlas* a) {
    if (!a->image || !PropIsInteractive()) return;
    HandleClose(a->texture);
    const ImgSize size = AtlasSize(a);
    const u32 side[2] = {size.width, size.height};
    a->texture = GrTextureCreate(a->image, DXT3, side, kAtlasLevels, 0);
}

// Sorts the corners by rising rank and packs their numbers two bits each, lowest rank in the low
// bits. Ranks {3, 1, 2, 1} give corners 1, 3, 2, 0 and the byte 0x2D.
u8 TrnCellOrderByte(const u8 ranks[4]) {
    u32 value[4] = {ranks[0], ranks[1], ranks[2], ranks[3]};
    u32 corner[4] = {0, 1, 2, 3};
    const u32 pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto& p : pairs)
        if (value[p[0]] > value[p[1]]) {
            std::swap(value[p[0]], value[p[1]]);
            std::swap(corner[p[0]], corner[p[1]]);
        }
    return u8(corner[0] | corner[1] << 2 | corner[2] << 4 | corner[3] << 6);
}

void TrnCellOrderBuild(TrnTex* tex, const TrnTerrain* t, u32 cx, u32 cy) {
    // The cache is keyed by chunk coordinates alone, so a change to the materials of the same
    // chunk shows only once cellOrderChunk is reset.
    if (tex->cellOrderChunk[0] == s32(cx) && tex->cellOrderChunk[1] == s32(cy)) return;
    const TrnMap& m = t->map;
    const u32 materials = m.materialBytes.Count();
    auto rank = [&](u32 x, u32 y) {
        const u8 index = TrnBlockGridAt(m.materials, x, y);
        return index < materials ? m.materialBytes[index] : u8(0);
    };
    for (u32 r = 0; r < 32; ++r)
        for (u32 c = 0; c < 32; ++c) {
            const u32 x = 32 * cx + c, y = 32 * cy + r;
            // Corner k is at x + (k & 1), y + (k >> 1), so the last row and column of cells read
            // into the neighbouring chunks.
            const u8 ranks[4] = {rank(x, y), rank(x + 1, y), rank(x, y + 1), rank(x + 1, y + 1)};
            tex->cellOrder[r * 32 + c] = TrnCellOrderByte(ranks);
        }
    tex->cellOrderChunk[0] = s32(cx);
    tex->cellOrderChunk[1] = s32(cy);
}

// The seed depends only on the chunk's coordinates, so a chunk gets the same random variants each
// time it is built.
void TrnCellRandomSeed(TrnTex* tex, u32 cx, u32 cy) {
    RandomPmSeed(&tex->random, cy ^ (cx << 16));
}

u32 TrnCellVariant(const TrnTerrain* t, u32 x, u32 y) {
    const TrnCellFlags& f = t->map.cellFlags;
    // Four cells share a byte, two bits each: cell x = 6 uses bits 4 and 5 of byte 1 in its row.
    const size_t at = size_t(y) * (f.width / 4) + x / 4;
    if (at >= f.bits.Count()) return 0;
    return (f.bits[u32(at)] >> (2 * (x % 4))) & 3;
}

void TrnCellLayers(TrnTex* tex, const u8 textures[4], const u8 ranks[4], u8 order, u32 storedVariant, bool high,
                   TrnCellLayerList* out) {
    // A number is drawn even when a stored variant overrides it, so that later cells keep their
    // place in the sequence.
    const u32 random = RandomPmNext(&tex->random);
    const u32 variant = storedVariant ? storedVariant : random & 3;
    u32 s[4], tx[4], rk[4];
    for (u32 i = 0; i < 4; ++i) {
        s[i] = (order >> (2 * i)) & 3;
        tx[i] = textures[s[i]];
        rk[i] = ranks[s[i]];
    }
    out->count = 1;
    out->texture[0] = tx[0];
    out->code[0] = high ? variant : kBaseTile[variant];
    u32 i = 1;
    while (i < 4 && rk[i] == rk[0]) ++i;
    bool dropped = false;
    auto add = [&](u32 texture, u32 code) {
        if (out->count == 3) {
            dropped = true;
            return;
        }
        out->texture[out->count] = texture;
        out->code[out->count] = code;
        ++out->count;
    };
    // Corners of equal rank form one layer, under the texture of the first of them. With ranks {3,
    // 1, 2, 1} corner 1 gives the base, corner 2 the mask 4 and corner 0 the mask 1. The base
    // holds at least one corner, so masks stay within 1..14.
    while (i < 4) {
        const u32 texture = tx[i], r = rk[i];
        u32 mask = 0;
        while (i < 4 && rk[i] == r) mask |= 1u << s[i++];
        if (high) {
            for (u32 k = 0; k < 2; ++k)
                if (TrnTransitionTable[mask][k] != TRN_TEX_NO_QUADRANT) add(texture, TrnTransitionTable[mask][k]);
        } else {
            add(texture, mask);
        }
    }
    // A cell whose corners carry four ranks needs three layers; the third
    // cannot be drawn and goes.
    if (dropped && !tex->droppedLayersLogged) {
        tex->droppedLayersLogged = 1;
        LogPrintA(2, "Terrain: a cell has more than two transition layers; the extra layers are dropped");
    }
}

void TrnCellLayersHigh(TrnTex* tex, const TrnTerrain* t, const u8 textures[4], u8 order, u32 storedVariant,
                       TrnQuadVertex* v) {
    const TrnMap& m = t->map;
    const u32 materials = m.materialBytes.Count();
    u8 ranks[4];
    for (u32 k = 0; k < 4; ++k) ranks[k] = textures[k] < materials ? m.materialBytes[textures[k]] : 0;
    TrnCellLayerList list;
    TrnCellLayers(tex, textures, ranks, order, storedVariant, true, &list);
    const TrnTexAtlas& a = tex->atlas;
    for (u32 layer = 0; layer < 3; ++layer) {
        float u[4], w[4];
        if (layer < list.count && list.texture[layer] < tex->files.Count()) {
            const TrnTexFile* f = tex->files[list.texture[layer]];
            const u32 code = list.code[layer];
            const float U = f->slotU + a.quadrant[code & 3][0], V = f->slotV + a.quadrant[code & 3][1];
            const float cu[4] = {U, U + a.quadW, U, U + a.quadW}, cv[4] = {V, V, V + a.quadH, V + a.quadH};
            for (u32 k = 0; k < 4; ++k) {
                // A half turn of the quadrant is made by giving corner k the coordinates of corner
                // 3 - k.
                const u32 from = (code & TRN_TEX_TURNED) ? 3 - k : k;
                u[k] = cu[from];
                w[k] = cv[from];
            }
        } else {
            // An unused layer samples a one-texel square in the middle of slot 0, where alpha is
            // 0, so all three layers can be drawn alike.
            const float U = a.fillCentre[0] - a.texelU / 2, V = a.fillCentre[1] - a.texelV / 2;
            const float cu[4] = {U, U + a.texelU, U, U + a.texelU}, cv[4] = {V, V, V + a.texelV, V + a.texelV};
            std::memcpy(u, cu, sizeof(u));
            std::memcpy(w, cv, sizeof(w));
        }
        for (u32 k = 0; k < 4; ++k) {
            v[k].layers[2 * layer] = u[k];
            v[k].layers[2 * layer + 1] = w[k];
        }
    }
}
