#pragma once
// The map's water: one surface for the whole map at the environment's water
// level, moved by three waves. The layer stream carries the reflection
// quality, its file list the 32 names of the animated bump frames. The
// environment hands it its values every frame. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

#include <vector>

struct MapWater;

// The fifteen words the environment hands over each frame.
struct WaterEnvParams {
    float waterLevel, far;
    float water[9];
    float wind[2];
    u32 waterColor0, waterColor1;  // ARGB
};

MapWater* WaterCreate();
// Null when the name list holds fewer than 32 names or a name is too long.
MapWater* WaterImport(u32 size, const u8* data, const char16_t* names);
void WaterDestroy(MapWater* water);

void WaterSetTexture0(MapWater* water, const char16_t* name);
void WaterSetTexture1(MapWater* water, const char16_t* name);
// Advances the waves, chooses what to draw and sets *reflects to 1 when the
// water needs its reflection image this frame.
void WaterUpdate(MapWater* water, const Vec3& position, float seconds, const Vec3& sunDirection,
                 const u8 sunColour[3], const WaterEnvParams& params, u32* reflects);
// The surface z (heights are negative z).
float WaterGetSurface(const MapWater* water);
u32 WaterGetQuality(const MapWater* water);
// The mode the values ask for: 4 specular, 3 pattern, 2 bump, else 1.
u32 WaterDesiredMode(const WaterEnvParams& params);
// The reflection image's size for a screen of w x h at the quality.
void WaterReflectionSize(u32 w, u32 h, u32 quality, u32* outW, u32* outH);
// Appends the water model when the water is visible and has one.
void WaterDraw(MapWater* water, TArray<HHandle>* list);
// Renders the models into the reflection image, clipped to what lies above
// the surface; nothing without an image.
void WaterRenderReflection(MapWater* water, u32 count, const HHandle* models);
HHandle WaterGetReflectionTarget(const MapWater* water);

// The mode drawn (0..4), or 5 before one is chosen.
u32 WaterGetMode(const MapWater* water);
HHandle WaterGetModel(const MapWater* water);

// The surface mesh of radius `far`: a centre and 16 rings of 24 vertices,
// denser towards the middle; position and normal (0, 0, -1) per vertex.
// 385 vertices (6 floats each) and 2142 indices.
void WaterMesh(float far, std::vector<float>* vertices, std::vector<u16>* indices);
// Texels of the water's computed textures, one level of `side` texels:
// the fresnel ramp (alpha, one row of width n), the glint spot (luminance,
// n x n) and the procedural bump ({du, dv} signed pairs, n x n) at the
// level's strength `a`.
void WaterFresnelRow(u32 n, std::vector<u8>* row);
void WaterGlintTexels(u32 n, std::vector<u8>* texels);
void WaterBumpTexels(u32 n, float a, std::vector<s8>* texels);
// The frame names, for tests.
const char16_t* WaterFrameName(const MapWater* water, u32 index);
// Test seam: the wave phases, the scrolls and the frame clock back to 0.
void WaterResetForTest();
