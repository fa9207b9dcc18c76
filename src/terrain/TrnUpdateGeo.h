#pragma once
// A chunk's vertices and the per-quad metrics level of detail decides with.
// Normal mode stages the chunk's 33 x 33 grid vertices in bintree-id order,
// so that index lists address them without remapping; quad mode (a
// full-detail chunk) makes 32 x 32 independent quads of four vertices.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "terrain/TrnUpdate.h"

struct TrnTerrain;
struct TrnChunk;

constexpr u32 TRN_QUAD_VERTICES = 4096;  // 32 x 32 cells, four each

// The chunk texture coordinate of grid line i (0..32): 1/2048 .. 2047/2048.
float TrnChunkTexCoord(u32 i);

// The unnormalised normal of vertex (x, y): height differences over 96 units,
// a missing neighbour standing in with the vertex's own height; z is -2.
Vec3 TrnVertexNormal(const TrnTerrain* terrain, u32 x, u32 y);

// Fills the update state's staging area with the chunk's vertices unless it
// holds them already.
void TrnStageVertices(TrnUpdateState* state, const TrnTerrain* terrain, u32 cx, u32 cy);
// A new quad-mode vertex array in the update state (the previous one freed).
// Each cell's layer texture coordinates come from its corners' textures.
void TrnBuildQuadVertices(TrnUpdateState* state, TrnTerrain* terrain, u32 cx, u32 cy);

// The held chunk's 341 roughness bytes: how far its vertices stray from the
// two planes of each quad's corners.
void TrnQuadRoughness(TrnTerrain* terrain, u32 cx, u32 cy);
// The held chunk's 341 top-vertex ids (the highest vertex of each quad) and
// its height range.
void TrnQuadTop(TrnTerrain* terrain, u32 cx, u32 cy);

// The chunk's top-vertex ids inside its level-of-detail block.
u16* TrnChunkTopIds(TrnChunk* chunk);
const u16* TrnChunkTopIds(const TrnChunk* chunk);
