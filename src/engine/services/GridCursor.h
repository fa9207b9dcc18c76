#pragma once
// A cursor over a rectangle of a grid stored in square blocks of 32 x 32
// elements (element (x, y) of a block at (y mod 32) x 32 + (x mod 32); the
// block of grid element (x, y) is blocks[blocksPerRow x (y / 32) + x / 32]).
// It hands out runs of consecutive elements that stay inside one block row:
// read current .. last, then GridCursorNext. The terrain walks its heights and
// byte grids with it, the map and the camera their height samples.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Types.h"

template <class T>
struct GridCursor {
    T* const* blocks = nullptr;  // the grid's block table
    u32 blockCount = 0;
    u32 blocksPerRow = 0;
    u32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the range: [x0, x1) x [y0, y1)
    u32 column = 0, row = 0;             // the element under the cursor
    T* const* slot = nullptr;            // the current block's table entry
    u32 run = 0;                         // elements from current to last
    T* current = nullptr;
    T* last = nullptr;
};

// A cursor over [x0, x1) x [y0, y1) of the grid, not yet positioned.
template <class T>
void GridCursorInit(GridCursor<T>* c, T* const* blocks, u32 blockCount, u32 blocksPerRow, u32 x0, u32 y0,
                    u32 x1, u32 y1) {
    c->blocks = blocks;
    c->blockCount = blockCount;
    c->blocksPerRow = blocksPerRow;
    c->x0 = x0, c->y0 = y0, c->x1 = x1, c->y1 = y1;
    c->column = c->row = 0;
    c->slot = nullptr;
    c->run = 0;
    c->current = c->last = nullptr;
}

// Positions the cursor at (x, y); a position past the last block restarts it
// at (0, 0). The run ends at the block's right edge or at the range's end.
template <class T>
T* GridCursorSeek(GridCursor<T>* c, u32 x, u32 y) {
    u32 index = c->blocksPerRow * (y / 32) + x / 32;
    if (index >= c->blockCount) {
        x = y = 0;
        index = 0;
    }
    KV_ASSERT(index < c->blockCount);
    c->column = x;
    c->row = y;
    const u32 toEdge = 32 - x % 32;
    c->run = x < c->x1 ? (toEdge < c->x1 - x ? toEdge : c->x1 - x) : 0;
    c->slot = c->blocks + index;
    c->current = *c->slot + (y % 32) * 32 + x % 32;
    c->last = c->run ? c->current + c->run - 1 : c->current;  // an empty run: read nothing
    return *c->slot;
}

// The next run: the next block of the row, or the start of the next row.
template <class T>
void GridCursorNext(GridCursor<T>* c) {
    c->column += c->run;
    if (c->column < c->x1) {
        ++c->slot;
        const u32 toEdge = 32 - c->column % 32;
        c->run = toEdge < c->x1 - c->column ? toEdge : c->x1 - c->column;
        c->current = *c->slot + (c->row % 32) * 32 + c->column % 32;
        c->last = c->current + c->run - 1;
        return;
    }
    const u32 row = c->row + 1;
    const u32 index = c->blocksPerRow * (row / 32) + c->x0 / 32;
    if (index >= c->blockCount)
        GridCursorSeek(c, 0, 0);
    else
        GridCursorSeek(c, c->x0, row);
}
