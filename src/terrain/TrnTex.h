#pragma once
// The terrain's texturing state: the material mode, the lighting settings the
// light maps are computed from, the texture detail level and the names of the
// map's terrain textures.
//
// This holds the state with its defaults and the setters terrain creation
// uses; the texture set, the blending and the chunk materials come with the
// terrain textures.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Random.h"
#include "base/rtl/Types.h"

struct TrnTerrain;

struct TrnTex {
    u32 mode = 0;           // material mode 0..4
    u32 alternateData = 0;  // picks the second fixed-function description
    HHandle overlay = nullptr;
    HHandle blank = nullptr;
    u32 quality = 0;  // texture detail level
    u32 stageFlags = 0;
    float ambient = 0.55f;
    float diffuse = 0.7f;
    u32 lightColor = 0;  // R5G6B5 in both halves
    float sunElevation = 0.6981317f;  // radians (40 degrees)
    float sunCos = 0.7660444f;
    float sunZero = 0;
    float sunSin = 0.6427876f;
    TArray<u16> averageColors;  // R5G6B5, one per texture of the set
    TArray<char16_t*> names;    // the map's texture file names, owned
    u8* lightBuffer = nullptr;  // 256 x 256 intensities
    RandomPm random = {};
    s32 cellOrderChunk[2] = {-1, -1};
    u8 tryFlags[3] = {1, 1, 1};  // shader variants: 1 untried, 2 works, 0 unusable
    float nScale = 1.0f;
    float shinyHeight = 0;
    HHandle shiny = nullptr;
    float shinyScale = 0;
    float shinyStrength = 0;
};

constexpr u32 TRN_TEX_LIGHT_BUFFER = 65536;

void TrnTexCreate(TrnTex* tex);
void TrnTexDestroy(TrnTex* tex);
// Keeps the map's list of texture file names.
void TrnTexSetLoad(TrnTex* tex, u32 count, const char16_t* const* names);
// The texture detail level (0..4) and the stage flags it implies.
void TrnTexSetQuality(TrnTex* tex, u32 level);

// The setters re-texture or re-light the loaded chunks. The terrain must exist
// and must not be locked.
void TrnSetAlternateData(TrnTerrain* terrain, u32 flag);
// Three colour bytes in the order blue, green, red; bright colours are scaled
// down so that the largest channel is 38.
void TrnSetLightColorRgb(TrnTerrain* terrain, const u8* bgr);
// The R5G6B5 word (in both halves) that TrnSetLightColorRgb stores.
u32 TrnLightColorFromRgb(const u8* bgr);
void TrnSetLightColor(TrnTerrain* terrain, u16 rgb565);
void TrnSetAmbient(TrnTerrain* terrain, float level);
void TrnSetDiffuse(TrnTerrain* terrain, float level);
// Radians above the horizon; keeps its cosine and sine.
void TrnSetSunElevation(TrnTerrain* terrain, float angle);

// The shine of the terrain's low ground: keeps the values, loads the shiny
// texture by name (none for null) and, when a graphics device exists, sets the
// shader constants the shiny materials read.
void TrnSetShiny(TrnTex* tex, const char16_t* name, float strength, float scale, float nScale, float height);
