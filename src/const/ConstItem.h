#pragma once
// Item tables: dyes and their colour records, the texts of name parts,
// crafting rows, item kinds, books and upgrade values. Rows that describe game
// content start empty (none values) and are filled by the content tables or,
// in tests, through the seams below.

#include "base/rtl/Types.h"

constexpr u32 kConstItemDyeCount = 14;
constexpr u32 kConstItemMaterialCount = 50;
constexpr u32 kConstItemTableACount = 549;
constexpr u32 kConstItemTableBCount = 354;
constexpr u32 kConstItemModelRowCount = 1512;
constexpr u32 kConstItemNone = 1513;  // an item's table index when it has none
constexpr u32 kConstItemKindCount = 41;
constexpr u32 kConstItemBookCount = 33;
constexpr u32 kConstItemNoBook = 33;

// Five bytes that decode into five floats (ConstItemDecodeColor).
struct ConstColorRecord {
    u8 b[5];
};

struct ConstItemMaterial {
    u32 material;
    u32 amount;  // for one item
    u32 value2;
    u32 value3;
};

struct ConstItemModelRow {
    float value;
    u32 cost;
    u32 cost2;  // 0 none
    u32 materialCount;  // 1..4
    const ConstItemMaterial* materials;
};

struct ConstItemKindRow {
    u32 name;
    u32 value1;  // 0..3
    u32 value2;  // 0..37
};

struct ConstItemBookEntry {
    u32 number;
    u32 page;
    u32 value;
    u32 fileId;  // 0 none
};

struct ConstItemBookRow {
    u32 book;  // the index, 33 where the row holds no book
    u32 value1;
    u32 value2;
    u32 text;     // 100267 none
    u32 fileId;   // 0 none
    const ConstItemBookEntry* first;
    const ConstItemBookEntry* end;
};

u32 ConstItemGetDyeValue(u32 dye);
const ConstColorRecord* ConstItemGetDyeRecord(u32 dye, u32 material);
u32 ConstItemGetTableA(u32 index);
u32 ConstItemGetTableB(u32 index);
// Row 1..1512.
const ConstItemModelRow* ConstItemGetModelRow(u32 row);
const ConstItemKindRow* ConstItemGetKindRow(u32 kind);
const ConstItemBookRow* ConstItemGetBookRow(u32 row);
// a 1..5, b 0..10, c 0..5; the second table's cell into `second` when given.
u32 ConstItemGetUpgradeValue(u32 a, u32 b, u32 c, u32* second);

// {(b0 - 128) / 255, 4 b1 / 256, 2 pi b2 / 256, 4 b3 / 256, 2 b4 / 256}.
void ConstItemDecodeColor(const ConstColorRecord& r, float out[5]);
// The colour a dye row makes of the neutral grey 0x808080, as a texture
// adjusted by the row's five values would show it: {red, green, blue}.
void ConstItemDyeColorToRgb(const ConstColorRecord& r, u8 out[3]);

// Test seams: null restores the built-in row.
void ConstItemSetDyeRecordForTest(u32 dye, u32 material, const ConstColorRecord* r);
void ConstItemSetTableAForTest(u32 index, u32 text);
void ConstItemSetBookRowForTest(u32 row, const ConstItemBookRow* r);
// The row keeps the material pointer: the caller's materials outlive its use.
void ConstItemSetModelRowForTest(u32 row, const ConstItemModelRow* r);
