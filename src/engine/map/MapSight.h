#pragma once
// Line of sight on the current map, for the game and the sound engine.

#include "base/rtl/Types.h"

// 1 when the calling thread's map context holds a map.
u32 MapExists();
// 1 when the segment, or a sphere of the radius swept along it, hits the
// map's sight geometry (or, with mask bit 0x10, the terrain); *hitFraction
// tells where (1 = clear). Equal points give 0 without a query. Mask 0 is 8.
u32 MapQueryLineOfSight(const float* from, const float* to, u32 mask, float* hitFraction, float radius);
// The sound engine's form: radius 0.
u32 MapQueryLineOfSight(const float* from, const float* to, u32 mask, float* hitFraction);
// The sight objects of the prop id take the state (1 or 2).
void MapSightSetObjectState(u32 propId, u32 state);
