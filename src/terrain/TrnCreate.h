#pragma once
// The terrain record: a height field over the map's world rectangle, cut into
// chunks of 32 x 32 cells (3072 units square) that are built around the
// camera. Cells are 96 units; vertex column x lies at rect.x0 + 96 x and
// vertex row y at rect.y1 - 96 y, so row 0 is the edge of greatest y. Heights
// grow downward: a smaller height is a higher point.

#include "base/rtl/Types.h"
#include "terrain/TrnChunk.h"
#include "terrain/TrnMap.h"
#include "terrain/TrnTex.h"
#include "terrain/TrnUpdate.h"

// Map flags.
constexpr u32 TRN_FLAG_SEA_LEVEL = 0x01;
constexpr u32 TRN_FLAG_SHINY_FIRST = 0x08;
constexpr u32 TRN_FLAG_ALTERNATE_DATA = 0x20;

constexpr u32 TRN_MAX_SIDE = 4096;  // cells per side that TrnCreate accepts

struct TrnTerrain {
    u32 lock = 0;  // 0; the update, queries and setters require it
    u32 width = 0, height = 0;  // cells, multiples of 32
    u32 chunksX = 0, chunksY = 0;
    u32 mapFlags = 0;
    TrnRect rect = {};  // x1 - x0 = 96 width, y1 - y0 = 96 height
    TrnMap map;
    u32 borderDisplay = 0;
    TrnChunkTable chunks;
    TrnTaskQueue tasks;
    TrnTex tex;
    TrnUpdateState update;
    TrnMapServices services;
};

// An empty terrain over the rectangle: 64 cells on a side of zero extent,
// else the side rounded up to a multiple of 32 cells, growing east and toward
// smaller y from (x0, y1). Heights -100 with a zero east column and south
// row, one material (surface code 0), full light, no shadow. Negative extents
// and sides above 4096 cells are fatal: the map checks its rectangle first.
TrnTerrain* TrnCreate(const TrnRect& rect, u32 mapFlags);
void TrnDestroy(TrnTerrain* terrain);
// The record of a terrain of width x height cells (multiples of 32) with its
// grids zero-filled, as the import fills them; the rectangle keeps x0 and y1.
TrnTerrain* TrnCreateRecord(const TrnRect& rect, u32 mapFlags, u32 width, u32 height);
