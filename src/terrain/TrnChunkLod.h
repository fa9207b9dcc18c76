#pragma once
// The shared scratch of chunk decimation: one decimation runs at a time, on
// the game thread, and reuses these lists instead of allocating per triangle.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "base/rtl/RtlMath.h"
#include "terrain/TrnChunk.h"
#include "terrain/TrnUpdate.h"

struct TrnTerrain;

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

// Level of detail. The chunk's distance class (0..3) and full-detail flags
// from the camera and the texture detail level: 1 when the chunk must be
// rebuilt (full detail switched), 2 when only the class changed, else 0.
u32 TrnChunkLodClassify(TrnChunk* chunk, const TrnTerrain* terrain, const Vec3& camera);
// The new cut from the camera and the roughness bytes, the edges whose
// splitting changed against the previous cut, and whether the cut changed.
void TrnChunkLodCut(TrnChunk* chunk, const Vec3& camera, u32* edgeMask, u32* changed);
// The new cut at full detail.
void TrnChunkLodFull(TrnChunk* chunk, u32* edgeMask, u32* changed);
// Moves the new cut to the previous one and computes a fresh one; a changed
// chunk and the built neighbours across its changed edges join the list
// (each once while queued).
void TrnChunkLodPredecimate(TrnChunk* chunk, const Vec3& camera, TArray<TrnChunkPos>* decimate);
