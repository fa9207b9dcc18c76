#pragma once
// Decal geometry that lies on the terrain: the 96-unit grid lines inside a
// circle's bounding square or a quadrilateral's bounding box, cut at the
// map rectangle, with each vertex at the terrain's height there and each cell
// split along the terrain's own diagonal. Positions only (the layout of a
// model's collision outline), so one overlay material serves both; texture
// coordinates come from the world position. The two further outputs are 0.

#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

#include <vector>

struct TrnTerrain;

// circle {x, y, radius}. Null geometry when nothing of it lies on the map.
void TrnDecalCircle(const TrnTerrain* terrain, const float circle[3], HHandle* geometry, u32* outA, u32* outB);
// corners: four (x, y) points in order around the quadrilateral (convex).
void TrnDecalPolygon(const TrnTerrain* terrain, const float corners[8], HHandle* geometry, u32* outA, u32* outB);

// The geometry the two build, as positions (x, y, z) and triangle indices.
void TrnDecalCircleMesh(const TrnTerrain* terrain, const float circle[3], std::vector<Vec3>* points,
                        std::vector<u16>* indices);
void TrnDecalPolygonMesh(const TrnTerrain* terrain, const float corners[8], std::vector<Vec3>* points,
                         std::vector<u16>* indices);
// The terrain's height at a point, on its fixed triangulation (clamped to the
// grid).
float TrnDecalHeight(const TrnTerrain* terrain, float x, float y);
