#pragma once
// The map's environment: a default parameter set and regions (circles or
// polygons) whose parameters are blended by weight around the camera each
// frame into fog, haze, light, wind, post-processing and water values. Tagged
// environments can take another's values at run time, and a fireworks show
// puts night values in place of the default. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

#include <cstddef>

// Override bits: the groups a region defines.
enum : u32 {
    ENV_OVERRIDE_CLOUD = 0x1,
    ENV_OVERRIDE_POST = 0x2,
    ENV_OVERRIDE_FOG = 0x4,
    ENV_OVERRIDE_LIGHT = 0x8,
    ENV_OVERRIDE_LIGHT_TEXTURE = 0x20,
    ENV_OVERRIDE_SKY = 0x40,
    ENV_OVERRIDE_WATER = 0x80,
    ENV_OVERRIDE_WIND = 0x100,
};

// Colours are {b, g, r} as stored.
struct EnvCloudParams {
    float opacity, alphaFade, altitude, textureScale, scrollSpeed;
    const char16_t* texture;
};
struct EnvPostParams {
    float post0, post1, post2;
    u8 postColor[3];
};
struct EnvFogParams {
    u8 fogColor[3];
    float fogStart, fogEnd, hazeNear, hazeFar;
};
// The light group as the map hands it out: 20 bytes, each colour padded to
// four, the sun's elevation at byte 16.
struct EnvLightParams {
    u8 lightColor[4];
    float lightIntensity;
    u8 secondColor[4];
    float secondIntensity;
    float sunAngle;
};
static_assert(sizeof(EnvLightParams) == 20 && offsetof(EnvLightParams, sunAngle) == 16);
struct EnvSkyParams {
    float value0, value1, value2;
    const char16_t *sky0, *sky1, *sky2;
    float value3, value4, value5;
    const char16_t* sky3;
};
struct EnvWaterParams {
    u32 kind, waterFlags;
    float waterLevel;
    float water[9];
    u32 waterColor0, waterColor1;  // ARGB
    const char16_t *waterTexture0, *waterTexture1;
};
struct EnvWindParams {
    float azimuth, elevation, gust, strength;
};

struct EnvParams {
    float x, y, inner, outer;  // inner and outer squared
    u32 overrides;
    EnvCloudParams cloud;
    EnvPostParams post;
    EnvFogParams fog;
    EnvLightParams light;
    const char16_t* lightTexture;
    EnvSkyParams sky;
    EnvWaterParams water;
    EnvWindParams wind;
};

// One (environment index, weight) pair of the cloud or sky list; -1 is the
// default environment.
struct EnvListEntry {
    s32 index;
    float weight;
};

struct EnvLayer;
struct MapWater;
struct TrnTerrain;

// The built-in default environment.
const EnvParams& EnvDefaultParams();

// Layer slots. The name list is NUL-terminated names ended by an empty one
// (or null). Import: null on a malformed stream.
EnvLayer* EnvCreate(const float rect[4]);
EnvLayer* EnvImport(const float rect[4], u32 size, const u8* data, const char16_t* names, TrnTerrain* terrain);
void EnvDestroy(EnvLayer* layer);

// The water (or null) gets its textures and its per-frame values.
void EnvUpdate(EnvLayer* layer, float seconds, const Vec3& position, const Vec3& viewDirection,
               MapWater* water = nullptr);
// Appends the sky's, the clouds' and the fireworks' models.
void EnvDraw(EnvLayer* layer, const Vec3& eye, TArray<HHandle>* list);
void EnvFade(EnvLayer* layer, u32 target, u32 source);
void EnvFireworksBegin(EnvLayer* layer, const char16_t* const particles[4], const char16_t* sky, const char16_t* sound,
                       u32 palette);
void EnvFireworksEnd(EnvLayer* layer);
u32 EnvFireworksRunning(const EnvLayer* layer);

// The last blend.
const EnvParams& EnvGetBlend(const EnvLayer* layer);
float EnvGetWaterLevel(const EnvLayer* layer);
float EnvGetFogEnd(const EnvLayer* layer);
void EnvGetFogColor(const EnvLayer* layer, u8 out[3]);
void EnvGetLight(const EnvLayer* layer, EnvLightParams* out);
u32 EnvGetWaterKind(const EnvLayer* layer);
u32 EnvGetWaterFlags(const EnvLayer* layer);
u32 EnvGetWaterReflects(const EnvLayer* layer);
float EnvGetWindFactor(const EnvLayer* layer);
Vec3 EnvGetLightDirection(const EnvLayer* layer);
// The default environment (the layer's own, fireworks values included).
const EnvParams& EnvGetDefault(const EnvLayer* layer);
u32 EnvGetRegionCount(const EnvLayer* layer);
const EnvParams& EnvGetRegion(const EnvLayer* layer, u32 index);
// The region's polygon points (none for a circle).
u32 EnvGetRegionPolygon(const EnvLayer* layer, u32 index, const Vec2** points);
// This frame's cloud and sky lists.
u32 EnvGetCloudList(const EnvLayer* layer, const EnvListEntry** entries);
u32 EnvGetSkyList(const EnvLayer* layer, const EnvListEntry** entries);
// Marks the sky and the cloud models for a rebuild at the next update.
void EnvSkyMarkRebuild(EnvLayer* layer);
// Counts of rebuild marks (fades, fireworks).
u32 EnvGetRebuildMarks(const EnvLayer* layer);
// The light zone which (0 default, 1 zone A, 2 zone B), made current.
HHandle EnvLightGetZone(EnvLayer* layer, u32 which);

// Shared texture names: case-insensitive on ASCII letters, counted.
const char16_t* EnvInternName(const char16_t* name);
void EnvReleaseName(const char16_t* name);
// The reference count of a shared name (0 when absent), for tests.
u32 EnvNameRefCount(const char16_t* name);
void EnvParamsAddRefNames(const EnvParams* params);
void EnvParamsReleaseNames(const EnvParams* params);

// Test seams: every hand-over to the device, the models and the water
// ("fog", "haze", "wind", "water texture 0", ...); the wind clock back to 0.
void EnvSetHooksForTest(void (*recorder)(const char* call));
void EnvResetForTest();
