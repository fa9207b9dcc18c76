#pragma once
// The visibility-data layer: per 3072-unit tile, a 16 x 16 grid of low height
// values that lower the visibility module's heights.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

struct MapVisData {
    u32 columns, rows;
    TArray<u8> data{256};
};

constexpr u32 kMapVisDataMagic = 0x44534956;  // "VISD"

// Null on a bad stream or an offset table that does not fit the data (the
// map goes on without visibility data). Hands the height bias on.
MapVisData* VisDataImport(const float rect[4], u32 size, const u8* data);
void VisDataDestroy(MapVisData* visData);
// Lowers out[k].first (k < 256) by the tile's values; a tile that runs out or
// overflows its 256 entries is invalid from that point.
void VisDataLowerTile(const MapVisData* visData, u32 column, u32 row, float out[256][2]);
