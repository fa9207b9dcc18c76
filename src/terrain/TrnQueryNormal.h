#pragma once
// The ground's normal: of the fixed triangle under a point, or the weighted
// mean of the vertex normals over a disc. z grows downward, so level ground
// gives (0, 0, -1); so does a point off the terrain.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

struct TrnTerrain;

void TrnQueryNormalAt(const TrnTerrain* terrain, float x, float y, Vec3* normal);
// r below 96 is the point's normal. A negative or non-finite r is fatal.
void TrnQueryNormalSmoothed(const TrnTerrain* terrain, float x, float y, float r, Vec3* normal);
