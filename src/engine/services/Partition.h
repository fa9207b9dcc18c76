#pragma once
// A uniform grid over a world rectangle in which owners tag their objects by
// the cells their bounding rectangles cover. Moving an object touches only the
// cells it enters or leaves; queries list cells, and the owner walks each
// cell's tags. Also the cell-by-cell ray walker over a grid and small polygon
// helpers. Game thread; one owner per partition.

#include "base/rtl/Array.h"
#include "base/rtl/Heap.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

namespace IPartition {
struct Tag;
}

// Embedded in every partitioned object at the partition's record offset.
struct PartitionObjectRecord {
    IPartition::Tag* first = nullptr;  // the object's tags
    IPartition::Tag* last = nullptr;
    u8 range[4] = {};                  // {c0, r0, c1, r1}; all 0 without tags
    u32 words[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};  // the owner's; -1 when untagged
};

struct PartitionCell {
    IPartition::Tag* first = nullptr;  // tags in this cell, oldest first
    IPartition::Tag* last = nullptr;
    float rect[4] = {};                // {x0, y0, x1, y1}
    u32 marks = 0;                     // PartitionQueryVisible: bit 0 kind 0, bit 1 kind 1
};

namespace IPartition {
struct Tag {
    void* object;
    u8 column, row;
    Tag* objectPrev;
    Tag* objectNext;
    Tag* cellPrev;
    Tag* cellNext;
};
}  // namespace IPartition

// Cell ranges {c0, r0, c1, r1}, ends exclusive. Row 0 is the row at the
// world's largest y.
struct PartitionRange {
    u32 c0, r0, c1, r1;
};

struct Partition {
    u32 created = 0;
    u32 columns = 0, rows = 0;
    float inverseCell = 0.0f;
    PartitionRange bounds = {};
    float world[4] = {};
    TArray<PartitionCell> cells{64};
    TPool tagPool;
    u32 recordOffset = 0;
    TArray<PartitionCell*> result{64};
    u32 level = 0;      // visibility-mask level of the cell size: log2(scale) - 1
    u32 viewCells = 0;  // the visible walk's reach around the centre cell, in cells
};

// The visibility window the masks of PartitionQueryVisible cover: 17 x 17
// blocks of 32 base cells (96 units) centred on the block of the centre.
constexpr u32 kPartitionWindowCells = 272;

void PartitionInit(Partition* partition);
// Removes every tag and frees the cells and the pool.
void PartitionDestroy(Partition* partition);
// scale: a power of two, 2..32; cells of 96 x scale units, at most 255 a side.
void PartitionCreate(Partition* partition, const float rect[4], u32 scale);
void PartitionClear(Partition* partition);
PartitionCell* PartitionCellAt(Partition* partition, u32 column, u32 row);
void PartitionRectToCells(const Partition* partition, PartitionRange* out, const float rect[4]);
// The non-empty cells of the range, row by row, into partition->result.
void PartitionQueryCells(Partition* partition, const PartitionRange* range);
void PartitionUpdateRect(Partition* partition, void* object, const float rect[4]);
void PartitionUpdateCircle(Partition* partition, void* object, float x, float y, float radius);
void PartitionRemove(Partition* partition, void* object);
PartitionObjectRecord* PartitionRecordOf(const Partition* partition, void* object);

// Empties the result list, then lists, row by row, every non-empty cell
// within viewCells of the centre's cell (the centre clamped into the world)
// whose bit is set in either mask, and marks it: bit 0 when its kind-0 bit
// is set, bit 1 when its kind-1 bit is. A mask of the partition's level has
// (272 >> level) rows of ((272 >> level) + 31) / 32 words, bit c % 32 of word
// c / 32 for window column c; cells outside the window are not visible. A
// null mask has no bits set.
void PartitionQueryVisible(Partition* partition, const Vec2& centre, const u32* visible, const u32* below);

// A range expressed in the 16 x 16-block window whose block (8, 8) is the
// centre block, at level 0..4 (blocks of 2^(4 - level) cells).
void PartitionRangeToWindow(const PartitionRange* range, s32 bx, s32 by, u32 level, PartitionRange* out);

// Winding number of the point in the closed ring points[0..edges] (the last
// point repeats the first).
s32 PolygonWinding(const Vec2& point, const Vec2* ring, u32 edges);
bool PolygonContainsPoint(const Vec2& point, const Vec2* points, u32 count);
// Centre = mean of the points; the squared radius of the farthest one.
void PointsBoundingCircle(const Vec2* points, u32 count, Vec2* centre, float* radiusSq);

// Walks, in order, the cells of a regular grid that a ray crosses. Rows count
// from the rectangle's y1 downwards, as in the partition.
struct GridWalker {
    u32 clip = 0;
    PartitionRange clipRange = {};
    float remaining = 0.0f;
    u32 columns = 0, rows = 0;
    float rect[4] = {};
    float cellW = 0.0f, cellH = 0.0f;
    Vec2 origin = {}, dir = {};
    float travelled = 0.0f;  // along dir from origin
    s32 column = 0, row = 0;
};

void GridWalkerInit(GridWalker* walker, const float rect[4], u32 columns, u32 rows);
bool GridWalkerBeginSegment(GridWalker* walker, const Vec2& from, const Vec2& to);
bool GridWalkerBeginRay(GridWalker* walker, const Vec2& point, const Vec2& unitDir, float length);
bool GridWalkerBeginClipped(GridWalker* walker, const Vec2& point, const Vec2& unitDir, const float clip[4]);
// Steps into the next cell; false once the ray ends or leaves the grid (or
// the clip range).
bool GridWalkerNext(GridWalker* walker);
void GridWalkerCellRect(const GridWalker* walker, float out[4]);
