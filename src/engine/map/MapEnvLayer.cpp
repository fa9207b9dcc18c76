// The map's frame calls and queries on its environment and water layers. A
// map without them (a server map) answers as a map without fog, water or
// wind.

#include "engine/map/EnvApi.h"
#include "engine/map/MapData.h"
#include "engine/map/MapLayers.h"
#include "engine/map/MapWater.h"

#include <cfloat>

namespace IMapLayers {

namespace {
EnvLayer* Env(const MapContext* map) {
    return map->environment;
}
}  // namespace

void EnvUpdate(MapContext* map, u32 clock, const Vec3& target, const Vec3& direction) {
    Record("EnvUpdate");
    EnvLayer* env = Env(map);
    if (!env) return;
    // The clock is the model clock (100000 ticks a second); the environment
    // advances by the time since the map's last update.
    const float seconds = map->envClockSet ? float(s32(clock - map->envClock)) / 100000.0f : 0.0f;
    map->envClock = clock;
    map->envClockSet = 1;
    ::EnvUpdate(env, seconds > 0.0f ? seconds : 0.0f, target, direction, map->water);
}
float EnvGetWaterLevel(const MapContext* map) {
    return Env(map) ? ::EnvGetWaterLevel(Env(map)) : -FLT_MAX;
}
u32 EnvGetWaterReflects(const MapContext* map) {
    return Env(map) ? ::EnvGetWaterReflects(Env(map)) : 0;
}
u32 EnvGetWaterFlags(const MapContext* map) {
    return Env(map) ? ::EnvGetWaterFlags(Env(map)) : 0;
}
float EnvGetFogEnd(const MapContext* map) {
    return Env(map) ? ::EnvGetFogEnd(Env(map)) : FLT_MAX;
}
void EnvGetFogColor(const MapContext* map, u8 out[3]) {
    if (Env(map)) ::EnvGetFogColor(Env(map), out);
    else out[0] = out[1] = out[2] = 0;
}
float EnvGetWindFactor(const MapContext* map) {
    return Env(map) ? ::EnvGetWindFactor(Env(map)) : 0.0f;
}
void EnvDrawSky(MapContext* map, TArray<HHandle>* list) {
    Record("EnvDrawSky");
    if (EnvLayer* env = Env(map)) ::EnvDraw(env, map->lastEye, list);
}
void WaterDraw(MapContext* map, TArray<HHandle>* list) {
    Record("WaterDraw");
    if (map->water) ::WaterDraw(map->water, list);
}
void WaterReflect(MapContext* map, TArray<HHandle>* list) {
    Record("WaterReflect");
    if (map->water) WaterRenderReflection(map->water, list->Count(), list->Ptr());
}
float WaterGetSurface(const MapContext* map) {
    return map->water ? ::WaterGetSurface(map->water) : FLT_MAX;
}
bool EnvGetLight(const MapContext* map, EnvLightParams* group, Vec3* direction) {
    const EnvLayer* env = Env(map);
    if (!env) return false;
    ::EnvGetLight(env, group);
    *direction = ::EnvGetLightDirection(env);
    return true;
}
void EnvSetLightZone(MapContext* map, u32 zone) {
    if (EnvLayer* env = Env(map)) EnvLightGetZone(env, zone);
}

}  // namespace IMapLayers
