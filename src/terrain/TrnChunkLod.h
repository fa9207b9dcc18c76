#pragma once
// The shared scratch of chunk decimation: one decimation runs at a time, on
// the game thread, and reuses these lists instead of allocating per triangle.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "terrain/TrnChunk.h"

struct TrnLodPending {
    u32 quad, edgeType;
};
struct TrnLodStitch {
    u32 node, quad, edgeType;
};

struct TrnLodScratch {
    TArray<TrnLodPending> pending{32};
    TArray<TrnLodStitch> queue;
    EdgeQuadList previous[4];  // the previous request lists
    TArray<u32> stack;
    u16* indices = nullptr;  // up to 6144 indices (2048 triangles)
};

constexpr u32 TRN_LOD_MAX_INDICES = 6144;

// The scratch, its index buffer made on first use.
TrnLodScratch* TrnChunkLodScratch();
// Frees the scratch (terrain destruction).
void TrnChunkLodFreeScratch();
