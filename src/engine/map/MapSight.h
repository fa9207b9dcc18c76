#pragma once
// What the sound engine asks of the loaded map.

#include "base/rtl/Types.h"

// 1 when the calling thread's map context holds a map.
u32 MapExists();
// Nonzero when the segment hits the map's sight geometry or terrain; the out
// fraction tells where along it (1 = clear).
u32 MapQueryLineOfSight(const float* from, const float* to, u32 options, float* hitFraction);
