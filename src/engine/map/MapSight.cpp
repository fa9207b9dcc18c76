// The sight layer comes with the props and sight build: until then every line
// of sight is clear.
#include "engine/map/MapSight.h"

#include "engine/map/Map.h"

u32 MapExists() {
    return MapGetCurrent() ? 1 : 0;
}

u32 MapQueryLineOfSight(const float*, const float*, u32, float* hitFraction) {
    if (hitFraction) *hitFraction = 1.0f;
    return 0;
}
