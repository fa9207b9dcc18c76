#pragma once
// The height profile of the drawn terrain under a segment: its clipped start,
// every crossing of a drawn triangle edge in order along the segment, and its
// end, over the chunks that are held (others give no points).

#include "base/rtl/Array.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

struct TrnTerrain;

// Appends the profile from (from.x, from.y) to (to.x, to.y) to points, points
// closer than 0.1 in every coordinate to the next one left out. When fewer
// than two points stand in the array then, it becomes the two ends at height
// 0. 1 when the segment met the terrain's rectangle.
u32 TrnQueryLine(TrnTerrain* terrain, const Vec3& from, const Vec3& to, TArray<Vec3>* points);

// The height of the drawn surface at (x, y): held chunks through their drawn
// cut, others on the fixed triangulation. False off the terrain.
bool TrnDrawnHeightAt(TrnTerrain* terrain, float x, float y, float* z);
