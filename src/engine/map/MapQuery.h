#pragma once
// Height queries on the current map.

#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"

// The ground height at the position's x and y on its plane, from the current
// map (what the altitude query left, 0 after a failure); 0 without a map.
float MapQueryAltitudeAt(const MapPos* position, float scale);
