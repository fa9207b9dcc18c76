#pragma once
// The layers as the map's frame and queries call them: the environment
// (MapEnvLayer.cpp), the water (MapWater.cpp), the shores (MapShoreLayer.cpp),
// the sound regions (MapSoundLayer.cpp) and the path's debug drawing. A map
// without a layer answers as one without it (no water, no shores, no sounds).
// Their calls are recorded for tests.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

struct EnvLightParams;

struct MapContext;

namespace IMapLayers {

void SetRecorder(void (*recorder)(const char* call));
void Record(const char* call);

// The sound regions (MapSoundLayer.cpp).
void SoundRegionsUpdate(MapContext* map, const Vec3& target);
void SoundRegionsSetCinematic(MapContext* map, u32 music, u32 ambient);
void EnvUpdate(MapContext* map, u32 clock, const Vec3& target, const Vec3& direction);
// The water surface z; without water far below every ground.
float WaterGetSurface(const MapContext* map);
float EnvGetWaterLevel(const MapContext* map);
u32 EnvGetWaterReflects(const MapContext* map);
u32 EnvGetWaterFlags(const MapContext* map);
float EnvGetFogEnd(const MapContext* map);
// {b, g, r}.
void EnvGetFogColor(const MapContext* map, u8 out[3]);
float EnvGetWindFactor(const MapContext* map);
void EnvDrawSky(MapContext* map, TArray<HHandle>* list);
void EnvSetLightZone(MapContext* map, u32 zone);
// The last blend's light group and the sun's direction; false without an
// environment.
bool EnvGetLight(const MapContext* map, EnvLightParams* group, Vec3* direction);
void ShoresUpdate(MapContext* map, const Vec3& eye, u32 clock, float surface);
void ShoresSetLight(MapContext* map);
void ShoresDraw(MapContext* map, TArray<HHandle>* list);
void PathDebugDraw(MapContext* map, TArray<HHandle>* list);
void WaterDraw(MapContext* map, TArray<HHandle>* list);
void WaterReflect(MapContext* map, TArray<HHandle>* list);

}  // namespace IMapLayers
