#pragma once
// The light layer: the map's placed point lights.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

struct MapLightRecord {
    float x, y, z;
    u8 colour[3];  // blue, green, red
    float intensity;
    float inner, outer;
};

struct MapLights {
    TArray<MapLightRecord> records{16};
    TArray<HHandle> lights{16};
};

constexpr u32 kMapLightMagic = 0x4554494C;  // "LITE"

MapLights* MapLightsCreate();
// Appends the stream's lights and creates a point light for each.
bool MapLightsImport(MapLights* lights, u32 size, const u8* data);
// Releases the lights, then frees the object.
void MapLightsDestroy(MapLights* lights);
