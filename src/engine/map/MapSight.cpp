// No map is loaded in this program yet: there is never a map, and every line of
// sight is clear.
#include "engine/map/MapSight.h"

u32 MapExists() {
    return 0;
}

u32 MapQueryLineOfSight(const float*, const float*, u32, float* hitFraction) {
    if (hitFraction) *hitFraction = 1.0f;
    return 0;
}
