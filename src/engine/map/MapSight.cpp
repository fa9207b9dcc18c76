/*
 * Merges two independent tests on the current map, sight geometry and terrain, into one nearest
 * hit. The query copes with having no map, while setting an object state asserts one.
 */
#include "engine/map/MapSight.h"

#include "base/rtl/EdAssert.h"
#include "engine/map/Map.h"
#include "engine/map/StApi.h"

u32 MapExists() {
    return MapGetCurrent() ? 1 : 0;
}

u32 MapQueryLineOfSight(const float* from, const float* to, u32 mask, float* hitFraction, float radius) {
    KV_ASSERT(from && to && hitFraction);
    MapContext* map = MapGetCurrent();
    if (!map) {  // the sound engine may ask between maps
        *hitFraction = 1.0f;
        return 0;
    }
    if (from[0] == to[0] && from[1] == to[1] && from[2] == to[2]) return 0;
    u32 hit = 0;
    if (auto* sight = map->sight) {
        hit = SightQuerySegment(sight, from, to, mask, hitFraction, radius);
    } else {
        *hitFraction = 1.0f;
    }
    if (mask & 0x10) {
        float f = 1.0f;
        // The terrain counts when the sight geometry was missed or lies farther away: a terrain
        // hit at 0.4 replaces a sight hit at 0.6.
        if (MapQueryTerrainIntersect({from[0], from[1], from[2]}, {to[0], to[1], to[2]}, &f) &&
            (!hit || f < *hitFraction)) {
            hit = 1;
            *hitFraction = f;
        }
    }
    return hit;
}

u32 MapQueryLineOfSight(const float* from, const float* to, u32 mask, float* hitFraction) {
    return MapQueryLineOfSight(from, to, mask, hitFraction, 0.0f);
}

void MapSightSetObjectState(u32 propId, u32 state) {
    MapContext* map = MapGetCurrent();
    KV_ASSERTM(map, "Map: no current map");
    if (auto* sight = map->sight) SightSetObjectState(sight, s32(propId), state);
}
