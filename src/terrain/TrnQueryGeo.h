#pragma once
// Geometry that follows the terrain under a circle or a convex quadrilateral,
// for the map's overlays: the drawn triangles of held chunks that touch the
// shape, and the fixed triangles of the cells under its bounding box in
// chunks that are not held, over the chunks of the terrain's visible window.
// The caller keeps the geoset and the signature of its geometry between
// calls, so an unchanged shape on unchanged ground keeps its geoset.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

struct TrnTerrain;

// Lists longer than this have no 16-bit index list: they give the empty result.
constexpr u32 TRN_GEO_MAX_VERTICES = 16383;

// circle = {x, y, r}; r = 0 clears. *changed is 1 when *geoset was replaced.
void TrnQueryGeoCircle(TrnTerrain* terrain, const float circle[3], HHandle* geoset, u32* signature, u32* changed);
// corners = four (x, y) pairs of a convex quadrilateral in order.
void TrnQueryGeoQuad(TrnTerrain* terrain, const float corners[8], HHandle* geoset, u32* signature, u32* changed);
