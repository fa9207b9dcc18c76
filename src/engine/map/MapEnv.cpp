/*
 * Answers questions about the current map, which is looked up anew on each call, so no map pointer
 * is kept between calls. The environment calls go through CurrentEnv, which gives null without a
 * map or without an environment; the callers then do nothing or read the built-in defaults.
 */
#include "engine/map/MapEnv.h"

#include "engine/map/CubeMapApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/map/Map.h"
#include "engine/map/MapQuery.h"

namespace {

float s_rect[4];
bool s_hasRect = false;

}  // namespace

u32 MapGetRect(float out[4]) {
    // A current map wins over a rectangle set by MapSetRect, which is only the fallback.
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

namespace {

EnvLayer* CurrentEnv() {
    MapContext* map = MapGetCurrent();
    return map ? map->environment : nullptr;
}

}  // namespace

void MapEnvFade(u32 target, u32 source, float) {
    if (EnvLayer* env = CurrentEnv()) EnvFade(env, target, source);
}

void MapFireworksBegin(const char16_t* const particles[4], const char16_t* sky, const char16_t* sound, u32 palette) {
    if (EnvLayer* env = CurrentEnv()) EnvFireworksBegin(env, particles, sky, sound, palette);
}

void MapFireworksEnd() {
    if (EnvLayer* env = CurrentEnv()) {
        EnvFireworksEnd(env);
        // The sky is marked only after the show has ended.
        EnvSkyMarkRebuild(env);
    }
}

void MapGetEnvLight(u32 which, EnvLightParams* out) {
    KV_ASSERTM(which <= 1 && out, "MapGetEnvLight: no such light group");
    if (EnvLayer* env = CurrentEnv()) {
        if (which == 0) EnvGetLight(env, out);
        else *out = EnvGetDefault(env).light;
        return;
    }
    *out = EnvDefaultParams().light;
}

void MapEnvSetLightZone(u32 zone) {
    KV_ASSERTM(zone <= 2, "MapEnvSetLightZone: no such zone");
    if (EnvLayer* env = CurrentEnv()) EnvLightGetZone(env, zone);
}

u32 MapGetWaterKind() {
    EnvLayer* env = CurrentEnv();
    return env ? EnvGetWaterKind(env) : EnvDefaultParams().water.kind;
}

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
    // The terrain is tested first, so a bad mode without a map is logged as ignored, not as
    // unknown.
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
    // Plane 0 asks for the terrain; other planes stand for props.
    const MapPos point = {x, y, 0, 0};
    return MapQueryAltitudeAt(&point, 1.0f);
}
