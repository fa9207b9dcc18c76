/*
 * Serves the fixed region rows and, from tables built on first use, the emblem ids, map image
 * names and credits rows. The four map lookups all go through Tile, which turns a row and cell
 * into a key and answers null where no image is listed. Callers get pointers into these tables,
 * not copies. The two test setters change what later lookups see: one edits the tile map in place,
 * the other puts a second credits list before the built one.
 */
#include "const/ConstWorld.h"

#include "base/rtl/EdAssert.h"
#include "platform/storage/File.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

constexpr ConstWorldRow kRows[kConstWorldRows] = {
    {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216},   {1, 4, 8, 1, 2, 512, 1, 2, 286, 190, 1536, 1440},
    {2, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608},   {0, 4, 8, 2, 4, 512, 1, 2, 416, 256, 1632, 1280},
    {3, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608},   {3, 4, 8, 2, 4, 512, 1, 2, 384, 0, 1664, 960},
    {4, 8, 16, 2, 4, 512, 2, 4, 0, 0, 4096, 3072},    {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216},
};

// Wraps the array so that it can be assigned as a map value, which a bare array cannot.
struct Name {
    char16_t units[4];
};

struct World {
    u32 entries[kConstWorldEntries] = {};
    std::map<u64, Name> tiles[3];  // (row, cell) -> name
    std::vector<ConstCreditsRow> credits;

    World() {
        [[maybe_unused]] auto entry = [this](u32 index, u32 id) {
            KV_ASSERTM(index < kConstWorldEntries, "ConstWorld");
            entries[index] = id;
        };
        [[maybe_unused]] auto tile = [this](u32 grid, u32 row, u32 cell, u32 id) {
            KV_ASSERTM(grid < 3 && row < kConstWorldRows - 1, "ConstWorld");
            // Id 0 stands for no image; leaving it out makes the lookup answer null.
            if (!id) return;
            Name n;
            FileIdToName(id, n.units);
            // The row takes the high 32 bits, so cells of different rows cannot meet: row 2, cell
            // 5 is key 0x200000005.
            tiles[grid][(u64(row) << 32) | cell] = n;
        };
        [[maybe_unused]] auto credit = [this](u32 key, u32 a, u32 b, u32 c, u32 d) {
            // ConstCreditsNext uses a binary search, so keys must arrive in rising order; equal
            // keys may follow one another.
            KV_ASSERTM(credits.empty() || credits.back().key <= key, "ConstWorld");
            credits.push_back({key, {a, b, c, d}});
        };
#define KV_WORLD_ENTRY(index, id) entry(index, id);
#define KV_WORLD_TILE(grid, row, cell, id) tile(grid, row, cell, id);
#define KV_CREDITS(key, a, b, c, d) credit(key, a, b, c, d);
#include "const/data/World.inc"
#include "gen/const/WorldTiles.inc"
#include "gen/const/Emblems.inc"
#undef KV_WORLD_ENTRY
#undef KV_WORLD_TILE
#undef KV_CREDITS
    }
};

World& TheWorld() {
    static World world;
    return world;
}

const char16_t* Tile(u32 grid, u32 row, u32 x, u32 y) {
    KV_ASSERTM(row < kConstWorldRows, "ConstWorldMap");
    const ConstWorldRow& r = kRows[row];
    const u32 width[3] = {r.gridAWidth, r.gridBWidth, r.gridCWidth};
    const u32 height[3] = {r.gridAHeight, r.gridBHeight, r.gridCHeight};
    // The last row has no images. Since this comes before the cell check, x and y may be anything
    // there.
    if (row == kConstWorldRows - 1) return nullptr;
    KV_ASSERTM(x < width[grid] && y < height[grid], "ConstWorldMap");
    // Grid A of row 1 is 4 wide, so {2, 3} is cell 2 + 4 * 3 = 14.
    const u32 cell = x + width[grid] * y;
    KV_ASSERTM(cell < width[grid] * height[grid], "ConstWorldMap");
    const auto& tiles = TheWorld().tiles[grid];
    auto it = tiles.find((u64(row) << 32) | cell);
    return it == tiles.end() ? nullptr : it->second.units;
}

}  // namespace

const ConstWorldRow* ConstWorldGetRegion(u32 row) {
    KV_ASSERTM(row < kConstWorldRows, "ConstWorld");
    return &kRows[row];
}

const u32* ConstWorldGetEntry(u32 index) {
    return &TheWorld().entries[index < kConstWorldEntries ? index : 0];
}

u32 ConstWorldGetCount() {
    return kConstWorldEntries;
}

u32 ConstWorldGetPatternCount() {
    return kConstWorldPatterns;
}

u32 ConstWorldGetVariantCount() {
    return kConstWorldVariants;
}

const char16_t* ConstWorldMapGetTile(u32 row, u32 x, u32 y) {
    return Tile(0, row, x, y);
}

const char16_t* ConstWorldMapGetBackground(u32 row, u32 x, u32 y) {
    return Tile(1, row, x, y);
}

const char16_t* ConstWorldMapGetOverlay(u32 row, u32 x, u32 y) {
    return Tile(2, row, x, y);
}

const char16_t* ConstWorldMapTileName(u32 row, u32 x, u32 y) {
    return Tile(0, row, x, y);
}

void ConstWorldSetTileForTest(u32 row, u32 x, u32 y, u32 fileId) {
    KV_ASSERTM(row < kConstWorldRows - 1 && x < kRows[row].gridAWidth && y < kRows[row].gridAHeight, "ConstWorld");
    auto& tiles = TheWorld().tiles[0];
    const u64 key = (u64(row) << 32) | (x + kRows[row].gridAWidth * y);
    if (!fileId) {
        // This destroys the stored name, so a pointer obtained earlier for the cell must not be
        // used afterwards.
        tiles.erase(key);
        return;
    }
    Name n;
    FileIdToName(fileId, n.units);
    tiles[key] = n;
}

namespace {
std::vector<ConstCreditsRow> s_testCredits;
}  // namespace

void ConstCreditsSetForTest(std::vector<ConstCreditsRow> rows) { s_testCredits = std::move(rows); }

const ConstCreditsRow* ConstCreditsNext(u32 key, u32* cursor) {
    KV_ASSERTM(cursor, "ConstWorldMap");
    const std::vector<ConstCreditsRow>& rows = s_testCredits.empty() ? TheWorld().credits : s_testCredits;
    u32 at;
    // The cursor holds the index after the last row returned, which leaves 0 free to mean the
    // start. With keys 5, 7, 7, 9 and key 7, two calls return rows 1 and 2 and the third meets key
    // 9 and returns null.
    if (*cursor == 0) {
        auto it = std::lower_bound(rows.begin(), rows.end(), key,
                                   [](const ConstCreditsRow& r, u32 k) { return r.key < k; });
        at = u32(it - rows.begin());
    } else {
        at = *cursor;
    }
    if (at >= rows.size() || rows[at].key != key) return nullptr;
    *cursor = at + 1;
    return &rows[at];
}
