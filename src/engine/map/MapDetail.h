#pragma once
// The world's detail settings: 0 the map option (1: the visibility debug
// view), 1 reflections (at most 3), 2 terrain (at most 4); levels 1 and 2 are
// the terrain's preferences. The options pages and the screenshot set them and
// apply them together.

#include "base/rtl/Types.h"

constexpr u32 kMapDetailReflections = 1;
constexpr u32 kMapDetailTerrain = 2;
constexpr u32 kMapDetailCount = 4;

u32 MapGetDetailLevel(u32 which);
void MapSetDetailLevel(u32 which, u32 level);
// Makes the levels set since the last call take effect in the current map
// (MapApplyTerrainPrefs).
void MapApplyDetailLevels();
// How often the levels were applied (tests).
u32 MapGetDetailApplyCount();
