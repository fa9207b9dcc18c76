#pragma once
// Terrain texture blending. Every vertex names a texture; a cell is drawn from
// a base layer and up to two transition layers whose alpha shapes follow the
// corners that carry them. High quality draws the layers from the device
// atlas (three texture coordinate pairs per quad vertex); low quality composes
// the chunk's DXT1 colour texture from the transition atlases, block by block
// in the compressed domain.

#include "base/rtl/Types.h"
#include "terrain/TrnTex.h"
#include "terrain/TrnUpdate.h"

struct TrnTerrain;

// The cell's layers: the base and at most two more, bottom to top. code is a
// quadrant code of TrnTransitionTable (high) or a tile of the transition
// atlas (low).
struct TrnCellLayerList {
    u32 count = 0;
    u32 texture[3] = {};
    u32 code[3] = {};
};

// The chunk's cell order map (corners by rank, lowest in bits 0-1) unless it
// holds that chunk already.
void TrnCellOrderBuild(TrnTex* tex, const TrnTerrain* terrain, u32 cx, u32 cy);
// The byte for four corner ranks (corner order 0..3).
u8 TrnCellOrderByte(const u8 ranks[4]);
void TrnCellRandomSeed(TrnTex* tex, u32 cx, u32 cy);
// Advances the generator once and picks the cell's layers. Layers past the
// second after the base are dropped (logged once per terrain).
void TrnCellLayers(TrnTex* tex, const u8 textures[4], const u8 ranks[4], u8 order, u32 storedVariant, bool high,
                   TrnCellLayerList* out);
// The stored variant (0..3) of cell (x, y).
u32 TrnCellVariant(const TrnTerrain* terrain, u32 x, u32 y);

// The layer texture coordinates of a cell's four quad vertices.
void TrnCellLayersHigh(TrnTex* tex, const TrnTerrain* terrain, const u8 textures[4], u8 order, u32 storedVariant,
                       TrnQuadVertex* vertices);

// One step of the low-quality composition (stage 3): 1 done, 0 short budget.
u32 TrnBlendLowStep(TrnTex* tex, TrnTerrain* terrain, ITerrain::TextureTask* task, s32* budget);
// The levels of 64 x 64 texels and below (stage 4).
u32 TrnBlendLowMips(TrnTex* tex, TrnTerrain* terrain, ITerrain::TextureTask* task, s32* budget);

// Block routines. Layers are DXT3 blocks bottom to top; outputs DXT1.
void TrnDxtSelect(const u8* const layers[3], u8* out);
// Blends the colours of layers first .. end - 1 over the first one's.
void TrnDxtBlend(const u8* const* first, const u8* const* end, u8* out);
// The 2 x 2 average of four DXT1 blocks (top-left, top-right, bottom-left,
// bottom-right) as one DXT1 block.
void TrnDxtReduce(const u8* const src[4], u8* out);
// The same on scalar integers, one component at a time: the packed forms
// above must give the same bytes.
void TrnDxtBlendScalar(const u8* const* first, const u8* const* end, u8* out);
void TrnDxtReduceScalar(const u8* const src[4], u8* out);
// The encoder both use: 16 texels (row order, texel 4 y + x) of 5-6-5
// components to a four-colour DXT1 block.
void TrnDxtEncode(const u16 texels[16][3], u8* out);
