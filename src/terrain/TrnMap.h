#pragma once
// The terrain's grids: heights, material indices and light per vertex in
// block-tiled storage, the per-chunk height ranges, the material tables, the
// per-chunk shadow bitmaps (coded) and the per-cell flags.
//
// A block grid over W x H cells holds (W + 1) x (H + 1) elements in 32 x 32
// blocks: BX x BY full interior blocks (BX = W / 32, BY = H / 32) and an extra
// block column and row for vertex column W and vertex row H. Those edge blocks
// point into shared zero-filled pages; only element column 0 of an edge-column
// block and element row 0 of an edge-row block may be addressed.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "engine/services/GridCursor.h"

struct TrnTerrain;

template <class T>
struct TrnBlockGrid {
    u32 width = 0, height = 0;    // W, H cells
    u32 blocksX = 0, blocksY = 0;  // BX + 1, BY + 1
    TArray<T*> blocks;            // row-major by block row
    T* interior = nullptr;        // the full blocks, in block-row order
    T* edges = nullptr;           // the edge column's pages, then the edge row's
};

template <class T>
void TrnBlockGridInit(TrnBlockGrid<T>* grid, u32 width, u32 height);
template <class T>
void TrnBlockGridDestroy(TrnBlockGrid<T>* grid);

template <class T>
T& TrnBlockGridAt(const TrnBlockGrid<T>& grid, u32 x, u32 y) {
    return grid.blocks[(y / 32) * grid.blocksX + x / 32][(y % 32) * 32 + x % 32];
}

// A cursor over [x0, x1) x [y0, y1), seeked to (x0, y0); an empty rectangle
// gives an empty cursor (run 0).
template <class T>
GridCursor<T> TrnBlockGridCursor(const TrnBlockGrid<T>& grid, u32 x0, u32 y0, u32 x1, u32 y1) {
    GridCursor<T> c;
    GridCursorInit(&c, grid.blocks.Ptr(), grid.blocks.Count(), grid.blocksX, x0, y0, x1, y1);
    if (x0 < x1 && y0 < y1) GridCursorSeek(&c, x0, y0);
    return c;
}

struct TrnHeightRange {
    float smallest;  // the highest point (heights grow downward)
    float largest;
};

struct TrnShadowEntry {
    u32 codedSize;
    u32 codedOffset;  // in the store's coded bytes, which move as they grow
    u32 maskOffset;   // in the store's cell masks
};

struct TrnShadowStore {
    TArray<TrnShadowEntry> entries;  // chunksX x chunksY
    u32 chunksX = 0, chunksY = 0;
    TArray<u8> masks;        // 128 bytes per chunk, one bit per cell
    TArray<u8> coded{256};  // every chunk's coded bitmap, back to back
};

struct TrnCellFlags {
    u32 width = 0, height = 0;
    TArray<u8> bits;  // 2 bits per cell, rows of width / 4 bytes
};

struct TrnMap {
    u32 width = 0, height = 0;
    TrnBlockGrid<float> heights;
    TArray<TrnHeightRange> ranges;  // one per chunk
    TrnBlockGrid<u8> materials;     // material index per vertex
    TArray<u32> surfaceCodes;       // one per material
    TArray<u8> materialBytes;       // one per material; its count is the material count
    TrnBlockGrid<u8> light;         // 255 = full light
    TrnShadowStore shadows;
    TrnCellFlags cellFlags;
};

void TrnMapInit(TrnMap* map, u32 width, u32 height);
void TrnMapDestroy(TrnMap* map);

// Folds the 33 x 33 heights of each chunk of the block rectangle
// [bx0, bx1) x [by0, by1) into its range.
void TrnHeightRanges(TrnMap* map, u32 bx0, u32 by0, u32 bx1, u32 by1);
void TrnHeightRangesAll(TrnMap* map);

// Every chunk's shadow is the one shared code of an all-clear bitmap.
void TrnShadowStoreReset(TrnShadowStore* store);
// The chunk's bitmap into buffer (272 rows, 34 bytes apart); 0 on failure.
u32 TrnShadowStoreDecode(const TrnShadowStore* store, u32 cx, u32 cy, u8* buffer);

struct TrnChunkBounds {
    float x0, y0, x1, y1;
    float smallest, largest;  // the chunk's height range
};
TrnChunkBounds TrnMapChunkBounds(const TrnTerrain* terrain, u32 cx, u32 cy);

// Cursors over a vertex rectangle of the heights and of the material indices:
// x0 <= x1 <= width + 1, y0 <= y1 <= height + 1.
GridCursor<float> TrnMapCellCursor(const TrnTerrain* terrain, u32 x0, u32 y0, u32 x1, u32 y1);
GridCursor<u8> TrnMapMaterialCursor(const TrnTerrain* terrain, u32 x0, u32 y0, u32 x1, u32 y1);

// The heights of vertex columns 0 .. width - 1 and rows 0 .. height - 1,
// row-major, into out (width x height values).
void TrnMapCopyHeights(const TrnTerrain* terrain, u32* outWidth, u32* outHeight, TArray<float>* out);

// The surface codes, one per material.
const u32* TrnMapGetSurfaceTable(const TrnTerrain* terrain, u32* outCount);
// The surface code of vertex (x, y)'s material.
u32 TrnMapGetSurfaceCode(const TrnTerrain* terrain, u32 x, u32 y);
