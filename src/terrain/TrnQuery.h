#pragma once
// The terrain's altitude under a point or a small disc, with the ground
// normal there, on the fixed triangulation of the height grid: every cell
// (gx, gy) is split along the diagonal from vertex (gx + 1, gy) to vertex
// (gx, gy + 1). z grows downward; the highest point met is the answer.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "terrain/TrnMap.h"
#include "terrain/TrnTable.h"

struct TrnTerrain;

// The height of vertex (gx, gy); gx <= width and gy <= height.
float TrnHeightAt(const TrnBlockGrid<float>& heights, u32 gx, u32 gy);

// column + row x chunksX; column < chunksX and row < chunksY.
u32 TrnChunkIndex(const TrnTerrain* terrain, u32 column, u32 row);

// The cells [x0, x1) x [y0, y1) under a disc's bounding square clipped to the
// terrain; false when nothing is left.
struct TrnCellRect {
    u32 x0, y0, x1, y1;
};
bool TrnQueryCellRect(const TrnTerrain* terrain, float x, float y, float r, TrnCellRect* out);

// 1 when some triangle touches the disc of radius r (raised to 1) around
// (x, y): height receives the smallest z over the disc (0 on a miss) and
// normal the mean unit normal of the touching triangles. With the sea-level
// flag, ground below the zero level (z > 0) reads 0 with the level normal.
// A centre or radius that is not finite is a miss; a negative radius is fatal.
u32 TrnQueryAltitude(const TrnTerrain* terrain, float x, float y, float r, float* height, Vec3* normal);

// The same question asked of the mesh drawn for the held chunks (their drawn
// cuts), height only; chunks not held answer on the fixed triangulation. The
// terrain must not be locked.
u32 TrnQueryAltitudeDrawn(TrnTerrain* terrain, float x, float y, float r, float* height);

// (TrnBtVertex[id] >> shift) + origin.
TrnPoint TrnBtVertexAt(u32 id, u32 shift, const TrnPoint& origin);

// The map's form: point {x, y, radius}.
bool TrnQueryAlt(const TrnTerrain* terrain, const float point[3], float* altitude, Vec3* normal);
