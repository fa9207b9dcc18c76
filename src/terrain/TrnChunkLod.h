#pragma once
// The shared scratch of chunk decimation: one decimation runs at a time, on
// the game thread, and reuses these lists instead of allocating per triangle.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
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
TrnLodScratch* TrnChunkLodScratchIfMade();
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

// Edge types of the stitching: 0x10 marks the x sides, 0x20 the y sides; the
// low nibble is the side's edge-mask bit.
constexpr u32 TRN_EDGE_MX = 0x11, TRN_EDGE_PX = 0x12, TRN_EDGE_MY = 0x24, TRN_EDGE_PY = 0x28;

// Request lists: values pushed at the front, nodes shared by every list.
void EdgeQuadListPush(EdgeQuadList* list, u32 value);
void EdgeQuadListClear(EdgeQuadList* list);
// list must be empty; other is left empty.
void EdgeQuadListTake(EdgeQuadList* list, EdgeQuadList* other);
// other has more values than list, or a value list lacks.
bool EdgeQuadListShrinks(const EdgeQuadList* list, const EdgeQuadList* other);

// Decimation: covers every leaf quad of the queued chunk's new cut with a
// bintree as coarse as it may be while matching every finer neighbour along
// its edges, inside the chunk and across its borders (grid: the terrain's
// chunks per side). Refinements a neighbour chunk must make go to the chunk's
// request lists and, once per side, to the update's request list; a
// neighbour whose requests shrank joins the decimation list.
void TrnChunkLodDecimate(TrnChunk* chunk, const TrnChunkPos& grid, TArray<TrnChunkPos>* decimate,
                         TArray<TrnEdgeRequest>* requests);
// Queues the requests the built neighbours hold for this chunk.
void TrnChunkLodScheduleRequests(TrnChunk* chunk, TArray<TrnEdgeRequest>* requests);
// Refines the target along its border with the requester (side: the
// requester's side facing the target).
void TrnChunkLodApplyRequests(TrnChunk* requester, TrnChunk* target, u32 side, const TrnChunkPos& grid,
                              TArray<TrnEdgeRequest>* requests);
// The index list of the chunk's new cut (flag 0x4 set, no list held); a
// quad-mode chunk gets the count 4096 and no list.
void TrnChunkLodBuildIndices(TrnChunk* chunk);
// Commits the pending geoset, material and index list to the chunk's model
// where they fit its mode; a new model when both parts of another mode wait.
void TrnChunkLodCommitModel(TrnChunk* chunk, TrnTerrain* terrain);
// Texture transform slot 0: the chunk's place in a map-wide texture (mode 1).
void TrnChunkLodTexTransform(TrnChunk* chunk, const TrnTerrain* terrain, HHandle model);
// The border-display model: made while the terrain's switch is on, else freed.
void TrnChunkLodBorderModel(TrnChunk* chunk, const TrnTerrain* terrain);
// The six vertices (x, y, z) and twelve indices of one border segment from
// grid point a to b; alongRow: a strip along a grid row.
void TrnBorderSegment(const float a[3], const float b[3], bool alongRow, float vertices[6][3], u16 indices[12],
                      u16 base);

// Terrain destruction: the scratch and, when no list holds one, the nodes.
void TrnChunkLodShutdown();
