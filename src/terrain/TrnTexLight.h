#pragma once
// Per-chunk light maps: the vertex intensities interpolated over each cell,
// darkened by the chunk's shadow bitmap, and encoded as a DXT5 texture whose
// alpha is 255 - intensity and whose colour is the terrain light colour.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "terrain/TrnTex.h"
#include "terrain/TrnUpdate.h"

struct TrnTerrain;

// Stage 1: the chunk's shadow bitmap into the texture state's buffer.
u32 TrnShadowStage(TrnTex* tex, TrnTerrain* terrain, ITerrain::TextureTask* task, s32* budget);
// Stage 2: the light buffer in steps of cell rows, then the encoding.
u32 TrnLightStage(TrnTex* tex, TrnTerrain* terrain, ITerrain::TextureTask* task, s32* budget);
// One DXT5 block of 16 intensities (row order) with the R5G6B5 colour.
void TrnLightBlockEncode(const u8 values[16], u16 color, u8* out);
// The light texture of the chunk under vertex (x, y) (a new handle, or null)
// and its texture level (0 without one).
HHandle TrnGetChunkLightTexture(const TrnTerrain* terrain, u32 x, u32 y, u32* level);
