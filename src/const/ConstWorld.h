#pragma once
// The world regions, their map images, the emblem table and the credits table.

#include "base/rtl/Types.h"

#include <vector>

constexpr u32 kConstWorldRows = 8;
constexpr u32 kConstWorldEntries = 174;
// A guild tabard's patterns and the variants of each.
constexpr u32 kConstWorldPatterns = 9;
constexpr u32 kConstWorldVariants = 32;

struct ConstWorldRow {
    u32 chapter;
    u32 gridAWidth, gridAHeight;
    u32 gridBWidth, gridBHeight;
    u32 tileSize;
    u32 gridCWidth, gridCHeight;
    u32 originX, originY;
    u32 width, height;
};

struct ConstCreditsRow {
    u32 key;
    u32 texts[4];  // 100267 = none
};

const ConstWorldRow* ConstWorldGetRegion(u32 row);
// The emblem file id of an entry; entry 0 for an index of 174 or more.
const u32* ConstWorldGetEntry(u32 index);
u32 ConstWorldGetCount();
u32 ConstWorldGetPatternCount();
u32 ConstWorldGetVariantCount();

// The file-id name of a world-map image tile at cell {x, y} of grid A, B or C
// of row 0..7, or null (always null for row 7).
const char16_t* ConstWorldMapGetTile(u32 row, u32 x, u32 y);
const char16_t* ConstWorldMapGetBackground(u32 row, u32 x, u32 y);
const char16_t* ConstWorldMapGetOverlay(u32 row, u32 x, u32 y);
const char16_t* ConstWorldMapTileName(u32 row, u32 x, u32 y);
// Tests: names the picture of cell {x, y} of grid A (file 0: none).
void ConstWorldSetTileForTest(u32 row, u32 x, u32 y, u32 fileId);

// The next credits row with this key after *cursor (0: the first), or null.
const ConstCreditsRow* ConstCreditsNext(u32 key, u32* cursor);
// Tests: the credits rows instead of the built ones, sorted by key (an empty
// list restores the built rows).
void ConstCreditsSetForTest(std::vector<ConstCreditsRow> rows);
