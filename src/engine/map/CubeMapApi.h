#pragma once
// The map's environment cube-map samples, from which models pick the nearest
// for their reflections, and the map's collision outlines that feed the path
// builder. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

struct MapContext;

constexpr u32 kCubeMapMagic = 0x45425543;  // "CUBE"

struct CubeMapSample {
    float x, y, z;
    HHandle texture;
    u32 flags;
};

struct MapCubeMapSet;

MapCubeMapSet* CubeMapCreate();
// The dependency names are not otherwise used. Null on a bad stream.
MapCubeMapSet* CubeMapCreateFromStream(u32 size, const u8* data, const char16_t* names);
void CubeMapDestroy(MapCubeMapSet* set);
u32 CubeMapCount(const MapCubeMapSet* set);
const CubeMapSample* CubeMapSampleAt(const MapCubeMapSet* set, u32 index);
// The sample nearest in 3-D (the first of equals), or null.
const CubeMapSample* CubeMapFindNearest(const MapCubeMapSet* set, const float point[3]);
// A new handle to sample 0's texture when index is 1 and that sample has flag
// bit 0; null otherwise.
HHandle CubeMapGetTexture(const MapCubeMapSet* set, u32 index);
// The nearest sample's texture, else the set's shared grey cube (made on
// first use). Borrowed: the set keeps it.
HHandle CubeMapTextureNear(MapCubeMapSet* set, const float point[3]);

// The map's: the nearest texture of its set (the grey cube without samples;
// null without a set). Borrowed.
HHandle MapCubeMapTextureAt(MapContext* map, const float point[3]);
// The current map's.
HHandle MapGetCubeMapTexture(const float point[3]);
// The current map's CubeMapGetTexture; null without a map.
HHandle MapCubeMapQuery(u32 index);
