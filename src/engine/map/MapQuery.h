#pragma once
// Height queries on the current map.

#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"

// The ground height at the position's x and y on its plane. Until maps carry
// their terrain this answers 0.
float MapQueryAltitudeAt(const MapPos* position, float scale);
