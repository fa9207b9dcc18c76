/*
 * Allocates, frees and reads the grids that describe one terrain. A block grid is a table of block
 * pointers over two zeroed allocations, so readers go through the table or a cursor and need not
 * know which allocation holds an element. TrnMapInit sizes all the stores for one width and
 * height, both multiples of 32. The per-chunk ranges are derived data: TrnHeightRanges has to run
 * again after heights change, or TrnMapChunkBounds reports old extremes.
 */
#include "terrain/TrnMap.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "terrain/TrnCodecShadow.h"
#include "terrain/TrnCreate.h"

#include <cstring>

namespace {

// Elements in one 32 x 32 block, and also in one page of edge storage.
constexpr u32 kBlock = 32 * 32;

// Reads every element of a cursor's rectangle row by row, a run at a time.
template <class T, class F>
void ForEachRun(GridCursor<T>& c, F&& f) {
    // With a width of 0 the inner loop is never entered. That matters because an empty cursor has
    // run 0, which would leave done where it is.
    const u32 width = c.x1 - c.x0;
    for (u32 y = c.y0; y < c.y1; ++y)
        for (u32 done = 0; done < width;) {
            f(c.current, c.run, y, c.column);
            done += c.run;
            GridCursorNext(&c);
        }
}

}  // namespace

// Overwrites the interior and edges pointers without freeing them, so a grid that already holds
// storage must go through TrnBlockGridDestroy first.
template <class T>
void TrnBlockGridInit(TrnBlockGrid<T>* grid, u32 width, u32 height) {
    KV_ASSERT(width % 32 == 0 && height % 32 == 0);
    const u32 bx = width / 32, by = height / 32;
    grid->width = width;
    grid->height = height;
    grid->blocksX = bx + 1;
    grid->blocksY = by + 1;
    const size_t interior = size_t(bx) * by * kBlock;
    // A grid without cells has no interior blocks; its table then points into the edge pages
    // alone.
    grid->interior = interior ? static_cast<T*>(MemAlloc(interior * sizeof(T), MEM_ZERO, __FILE__, __LINE__)) : nullptr;
    // Edge column: a page per 32 block rows; edge row: a page per 32 blocks;
    // one spare page so that a cursor stepping past the last row stays inside.
    const u32 columnPages = (by + 31) / 32;
    // The edge row has bx + 1 blocks because it also owns the corner block. For 1024 x 1024 cells
    // bx = by = 32, which gives 1 column page, 2 row pages and the spare one.
    const u32 rowPages = (bx + 1 + 31) / 32;
    grid->edges = static_cast<T*>(
        MemAlloc(size_t(columnPages + rowPages + 1) * kBlock * sizeof(T), MEM_ZERO, __FILE__, __LINE__));
    T* rowEdge = grid->edges + size_t(columnPages) * kBlock;
    grid->blocks.SetCount(grid->blocksX * grid->blocksY);
    for (u32 j = 0; j <= by; ++j)
        for (u32 i = 0; i <= bx; ++i) {
            // Edge-column blocks share a page by interleaving: block j starts at element j % 32,
            // and its column 0 steps down the page 32 elements at a time. Edge-row blocks each
            // take one row of 32 elements. For j = 33 the block starts at element 1 of the second
            // column page. Addressing other elements of an edge block would hit a neighbour's
            // vertices.
            T* block;
            if (j < by && i < bx)
                block = grid->interior + (size_t(j) * bx + i) * kBlock;
            else if (j < by)
                block = grid->edges + size_t(j / 32) * kBlock + j % 32;
            else
                block = rowEdge + size_t(i / 32) * kBlock + (i % 32) * 32;
            grid->blocks[j * grid->blocksX + i] = block;
        }
}

template <class T>
void TrnBlockGridDestroy(TrnBlockGrid<T>* grid) {
    MemFree(grid->interior);
    MemFree(grid->edges);
    grid->interior = grid->edges = nullptr;
    grid->blocks.Destroy();
    grid->width = grid->height = grid->blocksX = grid->blocksY = 0;
}

// The template bodies live in this source file, so a grid of another element type needs its own
// instantiation lines here to link.
template void TrnBlockGridInit<float>(TrnBlockGrid<float>*, u32, u32);
template void TrnBlockGridInit<u8>(TrnBlockGrid<u8>*, u32, u32);
template void TrnBlockGridDestroy<float>(TrnBlockGrid<float>*);
template void TrnBlockGridDestroy<u8>(TrnBlockGrid<u8>*);

void TrnMapInit(TrnMap* map, u32 width, u32 height) {
    map->width = width;
    map->height = height;
    TrnBlockGridInit(&map->heights, width, height);
    // One range per chunk of 32 x 32 = 1024 cells; 64 x 96 cells give 6. They stay zero until
    // TrnHeightRanges fills them.
    map->ranges.SetCountZeroed(width * height / 1024);
    TrnBlockGridInit(&map->materials, width, height);
    map->surfaceCodes.Destroy();
    map->materialBytes.Destroy();
    TrnBlockGridInit(&map->light, width, height);
    TrnShadowStore& s = map->shadows;
    s.chunksX = width / 32;
    s.chunksY = height / 32;
    // Zeroed entries all carry mask offset 0; TrnShadowStoreReset gives each chunk its own.
    s.entries.SetCountZeroed(s.chunksX * s.chunksY);
    s.masks.SetCountZeroed(s.chunksX * s.chunksY * 128);
    s.coded.Destroy();
    map->cellFlags.width = width;
    map->cellFlags.height = height;
    // Four cells share a byte, at 2 bits per cell.
    map->cellFlags.bits.SetCountZeroed(width * height / 4);
}

void TrnMapDestroy(TrnMap* map) {
    TrnBlockGridDestroy(&map->heights);
    map->ranges.Destroy();
    TrnBlockGridDestroy(&map->materials);
    map->surfaceCodes.Destroy();
    map->materialBytes.Destroy();
    TrnBlockGridDestroy(&map->light);
    map->shadows.entries.Destroy();
    map->shadows.masks.Destroy();
    map->shadows.coded.Destroy();
    map->cellFlags.bits.Destroy();
}

// Neighbouring chunks share their border vertices, so a changed height on a chunk corner can alter
// the ranges of four chunks. The rectangle passed in must cover all of them.
void TrnHeightRanges(TrnMap* map, u32 bx0, u32 by0, u32 bx1, u32 by1) {
    const u32 chunksX = map->width / 32;
    KV_ASSERT(bx0 <= bx1 && bx1 <= chunksX && by0 <= by1 && by1 <= map->height / 32);
    for (u32 by = by0; by < by1; ++by)
        for (u32 bx = bx0; bx < bx1; ++bx) {
            // Starts inverted, so the first height replaces both ends. A NaN height fails both
            // comparisons and leaves the range alone.
            TrnHeightRange range = {__builtin_inff(), -__builtin_inff()};
            GridCursor<float> c = TrnBlockGridCursor(map->heights, 32 * bx, 32 * by, 32 * bx + 33, 32 * by + 33);
            ForEachRun(c, [&](const float* v, u32 run, u32, u32) {
                for (u32 i = 0; i < run; ++i) {
                    if (v[i] < range.smallest) range.smallest = v[i];
                    if (v[i] > range.largest) range.largest = v[i];
                }
            });
            map->ranges[by * chunksX + bx] = range;
        }
}

void TrnHeightRangesAll(TrnMap* map) { TrnHeightRanges(map, 0, 0, map->width / 32, map->height / 32); }

void TrnShadowStoreReset(TrnShadowStore* store) {
    static const u8 kClear[TRN_SHADOW_BYTES] = {};
    // The encoder writes through the raw pointer, so the room has to exist beforehand; SetCount
    // below then sets the count to the bytes produced.
    store->coded.SetCapacity(TRN_SHADOW_BYTES, TRN_SHADOW_BYTES);
    u32 size = 0;
    const u32 ok = TrnShadowEncode(kClear, TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE, TRN_SHADOW_SIZE, store->coded.Ptr(),
                                   store->coded.Ptr() + TRN_SHADOW_BYTES, &size);
    KV_ASSERT(ok);
    store->coded.SetCount(size);
    // All entries share the coded bytes at offset 0, so editing those bytes in place would change
    // every chunk's shadow. The masks are separate: chunk 3 has its own 128 bytes from offset 384.
    for (u32 i = 0; i < store->entries.Count(); ++i) store->entries[i] = {size, 0, i * 128};
    MemZero(store->masks.Ptr(), store->masks.Count());
}

u32 TrnShadowStoreDecode(const TrnShadowStore* store, u32 cx, u32 cy, u8* buffer) {
    KV_ASSERT(cx < store->chunksX && cy < store->chunksY);
    const TrnShadowEntry& e = store->entries[cy * store->chunksX + cx];
    // Added in 64 bits so that a large offset plus size cannot wrap and pass the check.
    KV_ASSERT(u64(e.codedOffset) + e.codedSize <= store->coded.Count());
    return TrnShadowDecode(e.codedSize, store->coded.Ptr() + e.codedOffset, buffer, TRN_SHADOW_SIZE,
                           TRN_SHADOW_STRIDE, TRN_SHADOW_SIZE);
}

TrnChunkBounds TrnMapChunkBounds(const TrnTerrain* terrain, u32 cx, u32 cy) {
    KV_ASSERT(cx < terrain->chunksX && cy < terrain->chunksY);
    TrnChunkBounds b;
    // A chunk spans 32 cells of 96 units, 3072 in all. Rows count down from the top edge: with
    // rect.y1 = 6144, row 1 covers y from 0 to 3072.
    b.x0 = terrain->rect.x0 + 3072.0f * float(cx);
    b.x1 = b.x0 + 3072.0f;
    b.y1 = terrain->rect.y1 - 3072.0f * float(cy);
    b.y0 = b.y1 - 3072.0f;
    const TrnHeightRange& r = terrain->map.ranges[cy * terrain->chunksX + cx];
    b.smallest = r.smallest;
    b.largest = r.largest;
    return b;
}

GridCursor<float> TrnMapCellCursor(const TrnTerrain* terrain, u32 x0, u32 y0, u32 x1, u32 y1) {
    // The upper bounds are exclusive, so width + 1 and height + 1 take in the last vertex column
    // and row.
    KV_ASSERT(x1 <= terrain->width + 1 && y1 <= terrain->height + 1 && x0 <= x1 && y0 <= y1);
    return TrnBlockGridCursor(terrain->map.heights, x0, y0, x1, y1);
}

GridCursor<u8> TrnMapMaterialCursor(const TrnTerrain* terrain, u32 x0, u32 y0, u32 x1, u32 y1) {
    KV_ASSERT(x1 <= terrain->width + 1 && y1 <= terrain->height + 1 && x0 <= x1 && y0 <= y1);
    return TrnBlockGridCursor(terrain->map.materials, x0, y0, x1, y1);
}

void TrnMapCopyHeights(const TrnTerrain* terrain, u32* outWidth, u32* outHeight, TArray<float>* out) {
    const u32 w = terrain->width, h = terrain->height;
    *outWidth = w;
    *outHeight = h;
    out->SetCount(w * h);
    float* dst = out->Ptr();
    // Starting at vertex (0, 0) lets the run's own row and column index the output directly.
    GridCursor<float> c = TrnMapCellCursor(terrain, 0, 0, w, h);
    ForEachRun(c, [&](const float* v, u32 run, u32 y, u32 x) {
        std::memcpy(dst + size_t(y) * w + x, v, run * sizeof(float));
    });
}

const u32* TrnMapGetSurfaceTable(const TrnTerrain* terrain, u32* outCount) {
    *outCount = terrain->map.surfaceCodes.Count();
    // Borrowed from the map's array; TrnMapInit and TrnMapDestroy both release it.
    return terrain->map.surfaceCodes.Ptr();
}

u32 TrnMapGetSurfaceCode(const TrnTerrain* terrain, u32 x, u32 y) {
    KV_ASSERT(x <= terrain->width && y <= terrain->height);
    const u32 material = TrnBlockGridAt(terrain->map.materials, x, y);
    // The index must fit both material tables, which also catches tables of different lengths.
    KV_ASSERT(material < terrain->map.materialBytes.Count());
    KV_ASSERT(material < terrain->map.surfaceCodes.Count());
    return terrain->map.surfaceCodes[material];
}
