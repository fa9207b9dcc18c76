#pragma once
// The ground point under a point of the world view (the view is a scene
// frame: its points run -1 to 1 across it, as the projection takes them);
// false when the ray hits nothing or no map is open. The walk and the
// compass's flags both place on it. Game thread only.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

bool GmGroundUnder(float x, float y, Vec3* hit, u32* plane = nullptr);
