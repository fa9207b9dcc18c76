#include "engine/map/MapEnv.h"

#include "engine/map/CubeMapApi.h"

#include "base/rtl/Log.h"
#include "engine/map/Map.h"
#include "engine/map/MapQuery.h"

namespace {

float s_rect[4];
bool s_hasRect = false;

}  // namespace

u32 MapGetRect(float out[4]) {
    if (MapContext* map = MapGetCurrent()) {
        for (u32 i = 0; i < 4; ++i) out[i] = map->params.rect[i];
        return 1;
    }
    if (!s_hasRect) return 0;
    for (u32 i = 0; i < 4; ++i) out[i] = s_rect[i];
    return 1;
}

void MapSetRect(const float rect[4]) {
    s_hasRect = rect != nullptr;
    if (rect)
        for (u32 i = 0; i < 4; ++i) s_rect[i] = rect[i];
}

void EnvFade(u32, u32, float) {}

void MapSetEnvironmentOverride(const char16_t* const[6], u32) {}

void MapClearEnvironmentOverride() {}

HHandle MapGetEnvironmentCube(u32 index) {
    return MapCubeMapQuery(index);
}

void MapCinematicBegin() {
    if (MapGetCurrent()) MapBeginCinematic();
}

void MapCinematicEnd() {
    MapEndCinematic();
}

void MapTerrainUpdate(u32 value) {
    MapContext* map = MapGetCurrent();
    if (!map || !map->terrain) {
        LogPrintA(1, "MapTerrainUpdate: no map terrain; mode %u ignored", value);
        return;
    }
    if (value > 2) {
        LogPrintA(2, "MapTerrainUpdate: no terrain mode %u", value);
        return;
    }
    MapTerrainSetB(value);
}

float MapGetGroundHeight(float x, float y) {
    const MapPos point = {x, y, 0, 0};
    return MapQueryAltitudeAt(&point, 1.0f);
}
