#pragma once
// The map parameters layer: the map rectangle, a parameter word (version in
// bits 24-31) and four map keys stored masked with the map's name.

#include "base/rtl/Types.h"

struct MapParams {
    float rect[4];  // {x0, y0, x1, y1}
    u32 word;
    u32 keys[4];
};

constexpr u32 kMapParamsMagic = 0x5943EEEF;
constexpr u32 kMapParamsStreamSize = 41;
constexpr float kMapTileSize = 3072.0f;

// The one rectangle rule: finite, x0 < x1, y0 < y1, both sides multiples of
// 3072 and at most 63 x 3072 (the agent views' partition stays below 256
// cells, the terrain below its 4096).
bool MapRectValid(const float rect[4]);
// The rectangle of a map of that size, centred on the origin (the extra tile
// of an odd count on the positive side); version 3.
void MapParamsCreate(MapParams* params, float width, float height);
// False on a bad stream or a rectangle that breaks the rule.
bool MapParamsImport(MapParams* params, const char16_t* mapName, u32 size, const u8* data);
void MapParamsSetVersion(MapParams* params, u32 version);
// The model material mode of the parameters' version (1 from version 3).
void MapParamsApplyMode(const MapParams* params);
void MapParamsResetMode();
