#pragma once
// Arithmetic on the terrain's grid: the chunk and cell sizes, the vertex
// under a point, the vertex rectangle under a world rectangle, and the
// full-shadow test of a point.

#include "base/rtl/Types.h"

struct TrnTerrain;

// Kind 0: the chunk, (3072, 3072); kind 1: the cell, (96, 96). Others are fatal.
void TrnGetGridSize(float out[2], u32 kind);
// {0, 0, width + 1, height + 1}: the vertex grid.
void TrnGetVertexRect(u32 out[4], const TrnTerrain* terrain);
// The vertex nearest (x, y) when the point lies within half a cell of the
// vertex grid: out = (column, row).
u32 TrnPointToVertex(const TrnTerrain* terrain, float x, float y, u32 out[2]);
// The vertex rectangle [x0, x1) x [y0, y1) under the world rectangle (x0, y0,
// x1, y1) centred on its nearest vertex, clamped to the terrain and, for a
// step s > 1 (a power of two), widened to multiples of s. centre receives the
// centre's vertex (column, row), size the rectangle's size in vertices before
// clamping; either may be null. 1 when the result is not empty.
u32 TrnWorldRectToVertices(const TrnTerrain* terrain, const float rect[4], u32 step, u32 out[4], s32 centre[2],
                           s32 size[2]);
// The flag word of the cell under (x, y): the surface code of its nearest
// vertex's material (its bits 0x3C give the ground's kind); false outside the
// terrain's rectangle, or for a material the terrain has no code for.
bool TrnQueryCell(const TrnTerrain* terrain, const float point[2], u32* flags);
// 1 when (x, y) lies on the terrain in full shadow: its chunk's light map
// fully dark there.
u32 TrnIsPointInShadow(const TrnTerrain* terrain, float x, float y);
