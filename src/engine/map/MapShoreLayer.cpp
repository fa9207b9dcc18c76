// The map's frame calls on its shores. A map without them (a server map)
// draws no surf.

#include "engine/map/EnvApi.h"
#include "engine/map/MapData.h"
#include "engine/map/MapLayers.h"
#include "engine/map/ShrApi.h"

namespace IMapLayers {

namespace {
Shores* Layer(const MapContext* map) {
    return map->shores;
}
}  // namespace

void ShoresUpdate(MapContext* map, const Vec3& eye, u32 clock, float surface) {
    Record("ShoresUpdate");
    Shores* shores = Layer(map);
    if (!shores) return;
    // The model clock: 100000 ticks a second.
    const float seconds = map->shoreClockSet ? float(s32(clock - map->shoreClock)) / 100000.0f : 0.0f;
    map->shoreClock = clock;
    map->shoreClockSet = 1;
    ::ShoresUpdate(shores, eye, seconds > 0.0f ? seconds : 0.0f, surface);
}

void ShoresSetLight(MapContext* map) {
    Record("ShoresSetLight");
    Shores* shores = Layer(map);
    EnvLightParams group;
    Vec3 direction;
    if (!shores || !EnvGetLight(map, &group, &direction)) return;
    ::ShoresSetLight(shores, direction, group.lightColor, group.lightIntensity, group.secondColor,
                     group.secondIntensity);
}

void ShoresDraw(MapContext* map, TArray<HHandle>* list) {
    Record("ShoresDraw");
    if (Shores* shores = Layer(map)) ShoresCollectVisible(shores, list);
}

}  // namespace IMapLayers
