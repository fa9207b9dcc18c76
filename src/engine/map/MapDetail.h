#pragma once
// The world's detail levels: 1 reflections, 2 terrain (others kept as given).
// The options pages and the screenshot set them and apply them together.

#include "base/rtl/Types.h"

constexpr u32 kMapDetailReflections = 1;
constexpr u32 kMapDetailTerrain = 2;
constexpr u32 kMapDetailCount = 4;

u32 MapGetDetailLevel(u32 which);
void MapSetDetailLevel(u32 which, u32 level);
// Makes the levels set since the last call take effect in the loaded map.
void MapApplyDetailLevels();
// How often the levels were applied (tests).
u32 MapGetDetailApplyCount();
