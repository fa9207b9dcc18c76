#pragma once
// The agents of one view filed by map cell (squares of 2048 units), so that
// the collision tests only look at agents near each other. Layer 0 files each
// agent by its footprint, layer 1 by its contact footprint. A cell's agents
// are a bit set indexed by agent id. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

#include <vector>

constexpr float kAgCellSize = 2048.0f;

// Cells x0..x1-1 by y0..y1-1; empty when x0 = x1 or y0 = y1.
struct AgRange {
    s8 x0, y0, x1, y1;
    bool operator==(const AgRange&) const = default;
};

// Packed in one word: byte 0 x0, byte 1 y0, byte 2 x1, byte 3 y1.
u32 AgRangePack(AgRange r);
AgRange AgRangeUnpack(u32 packed);

struct AgMap {
    std::vector<TBitArray> cells[2];
    AgRange range{};
};

// Stores the range; both layers become (y1 - y0) x (x1 - x0) empty cells.
void AgMapReset(AgMap* map, u32 packedRange);
// The cells that the closed square of half-side r around (x, y) touches.
void AgMapCellRange(AgRange* out, float x, float y, float r);
void AgMapClampRange(const AgMap* map, AgRange* range);
// Re-files an agent from its current range to the new one (clamped). -> 1 if
// the range changed.
u32 AgMapMove(AgMap* map, u32 layer, u32 agentId, AgRange* current, AgRange next);
// Out: the agents filed in the cells of the range (clamped).
void AgMapCollect(const AgMap* map, TBitArray* out, u32 layer, AgRange range);
// 1 when (x, y) lies within the map's cells.
u32 AgMapIsInside(const AgMap* map, float x, float y);
// Bit helpers of agent sets.
void AgSetBit(TBitArray* set, u32 id, bool on);
// The lowest id in the set at or above from, or -1.
s32 AgSetNext(const TBitArray* set, u32 from);
