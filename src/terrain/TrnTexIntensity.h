#pragma once
// Per-vertex light intensity from the height field and the sun: the bloat
// writes it as the layer's light grid, and the light task recomputes it where
// the heights or the sun changed. 255 is full light.

#include "base/rtl/Array.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "terrain/TrnCodecHeight.h"

struct TrnTerrain;

// The intensity of one vertex from its height and its four neighbours' (left,
// right, up, down; a missing neighbour passes the centre's height). sun is
// the direction the light travels, (cos e, 0, sin e).
u8 TrnIntensityAt(float centre, float left, float right, float up, float down, const Vec3& sun);

// Appends the intensities of width x height vertices to out in chunk order,
// from heights in chunk order. sun.y must be 0.
void TrnIntensityCompute(const TrnHeightDims& dims, const Vec3& sun, const float* chunkHeights, TArray<u8>* out);

// Recomputes the light grid over the vertex rectangle [x0, x1) x [y0, y1)
// (at most width + 1 by height + 1) from the terrain's heights and sun.
void TrnIntensityUpdate(TrnTerrain* terrain, u32 x0, u32 y0, u32 x1, u32 y1);
