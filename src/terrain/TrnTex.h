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
#include "terrain/TrnTexFile.h"

struct TrnTerrain;
struct TrnChunk;

// The high-quality atlas: every texture of the set in a 256-texel slot of one
// DXT3 texture (slot 0 transparent grey), six levels.
struct TrnTexAtlas {
    HHandle texture = nullptr;
    u8** image = nullptr;  // the system copy the slots are filled in
    float u = 0, v = 0;    // current slot origin
    u32 column = 0, row = 0;
    float fillOrigin[2] = {}, fillCentre[2] = {};
    u32 columns = 0, rows = 0;
    float slotW = 0, slotH = 0;
    float texelU = 0, texelV = 0;
    float quadW = 0, quadH = 0;
    float quadrant[4][2] = {};
};

constexpr u32 TRN_SHADOW_BUFFER = 272 * 34;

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
    TrnTexAtlas atlas;
    THash<TrnTexFile> hash;
    TArray<TrnTexFile*> files;  // in map order; one object per distinct name
    u8* lightBuffer = nullptr;  // 256 x 256 intensities
    RandomPm random = {};
    s32 cellOrderChunk[2] = {-1, -1};
    u8 cellOrder[32 * 32] = {};
    u8** lightImage = nullptr;  // DXT5, until the material stage
    u32 lightLevels = 0;
    u8** lowImage = nullptr;    // DXT1, until the material stage
    u8 shadow[TRN_SHADOW_BUFFER] = {};
    u32 droppedLayersLogged = 0;
    u8 tryFlags[3] = {1, 1, 1};  // shader variants: 1 untried, 2 works, 0 unusable
    float nScale = 1.0f;
    float shinyHeight = 0;
    HHandle shiny = nullptr;
    float shinyScale = 0;
    float shinyStrength = 0;
    u32 rung = 0;  // the ladder's rung of the last chunk material (TRN_RUNG_*)
    HHandle greyCube = nullptr;  // the shiny materials' cube where the map gives none
    HHandle shinyPlaceholder[2] = {};  // high, low: where no shiny texture was given
};

constexpr u32 TRN_TEX_LIGHT_BUFFER = 65536;

void TrnTexCreate(TrnTex* tex);
void TrnTexDestroy(TrnTex* tex);
// Builds the set from the map's texture file names: one object per distinct
// name, kept across reloads; an empty list gives the single substitute.
void TrnTexSetLoad(TrnTex* tex, u32 count, const char16_t* const* names);
TrnTexFile* TrnTexFindFile(const TrnTex* tex, const char16_t* name);
// The average colours of the set's textures.
const u16* TrnGetTextureColors(const TrnTerrain* terrain, u32* count);

void TrnTexAtlasReset(TrnTexAtlas* atlas, u32 count);
void TrnTexAtlasAdd(TrnTexAtlas* atlas, TrnTexFile* file);
// The device texture of the filled atlas (interactive process only).
void TrnTexAtlasCommit(TrnTexAtlas* atlas);
void TrnTexAtlasDestroy(TrnTexAtlas* atlas);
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

// The last stage of the texture task: the chunk's light texture (and, in low
// quality, its colour texture) and the material of the mode. 0 when the
// budget is short.
u32 TrnBuildChunkMaterial(TrnTex* tex, TrnTerrain* terrain, TrnChunk* chunk, s32* budget);
// Material mode 0..4 and the overlay texture of mode 1.
void TrnSetTextureMode(TrnTerrain* terrain, u32 mode);
void TrnSetOverlayTexture(TrnTerrain* terrain, HHandle texture);
// Shows the overlay texture over the ground (texture mode 1) or hides it
// (mode 0); without an overlay texture nothing is shown. 1 while it is shown.
u32 TrnSetOverlayShown(TrnTerrain* terrain, u32 shown);
// The average colours as the map takes them: the table, its length in value.
uintptr_t TrnQueryTexture(const TrnTerrain* terrain, u32* value);
// The light colours the materials mix by the light map: BGRA bytes.
void TrnSetLightConstants(const u8* diffuseColor, float diffuse, const u8* ambientColor, float ambient,
                          const float direction[3]);

// The shine of the terrain's low ground: keeps the values, loads the shiny
// texture by name (none for null) and, when a graphics device exists, sets the
// shader constants the shiny materials read.
void TrnSetShiny(TrnTex* tex, const char16_t* name, float strength, float scale, float nScale, float height);
