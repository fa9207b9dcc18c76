#pragma once
// The chunk table: one slot per chunk of the terrain, the records of the
// chunks held around the camera, a free list of released records for reuse,
// and the node pool of their cut chains. Records are never freed before the
// terrain is destroyed.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/List.h"
#include "base/rtl/Types.h"
#include "terrain/TrnChain.h"

struct TrnRect {
    float x0, y0, x1, y1;
};

// Chunk flags (the update's state bits).
constexpr u32 TRN_CHUNK_ENTER_HQ = 0x01;      // entered the high-quality mode, until its commit
constexpr u32 TRN_CHUNK_QUEUED = 0x02;        // waits in the decimation list
constexpr u32 TRN_CHUNK_BUILD_INDICES = 0x04;  // its index list is to be rebuilt
constexpr u32 TRN_CHUNK_BUILT = 0x10;
constexpr u32 TRN_CHUNK_RELEASED = 0x100;
constexpr u32 TRN_CHUNK_QUAD_METRICS = 0x200;  // roughness and top points to recompute
constexpr u32 TRN_CHUNK_ALL_EDGES = 0x800;     // every edge counts as changed
constexpr u32 TRN_CHUNK_FORCE_CHANGED = 0x1000;  // the next cut counts as changed
constexpr u32 TRN_CHUNK_FULL_DETAIL = 0x4000;
constexpr u32 TRN_CHUNK_RESET_FLAGS = 0x0A00;  // all edges changed, quad metrics to recompute
constexpr u32 TRN_CHUNK_DECIMATED = 0x04;      // in the current pass's decimated list
constexpr u32 TRN_CHUNK_PENDING = 0x08;        // in the pending list
constexpr u32 TRN_CHUNK_GEOMETRY = 0x20;       // vertices made, geoset not yet
constexpr u32 TRN_CHUNK_LIGHTING = 0x40;
constexpr u32 TRN_CHUNK_TEXTURING = 0x80;
constexpr u32 TRN_CHUNK_MODEL_QUAD = 0x400;    // the model's parts are in quad mode
constexpr u32 TRN_CHUNK_BUILD_QUEUED = 0x20000;
constexpr u32 TRN_CHUNK_LIGHT_QUEUED = 0x40000;
constexpr u32 TRN_CHUNK_PREDECIMATE_QUEUED = 0x80000;
constexpr u32 TRN_CHUNK_TEXTURE_QUEUED = 0x100000;
constexpr u32 TRN_CHUNK_QUAD_MODE = 0x2000;
constexpr u32 TRN_CHUNK_PENDING_GEOSET_QUAD = 0x8000;
constexpr u32 TRN_CHUNK_PENDING_MATERIAL_QUAD = 0x10000;

// A neighbour's request list of the edge stitching: a count and a list of
// values from a pool shared by every list.
struct EdgeQuadNode;
struct EdgeQuadList {
    u32 count = 0;
    EdgeQuadNode* head = nullptr;
};

constexpr u32 TRN_CHUNK_LOD_IDS = 341;  // quads of the five-level quadtree
constexpr u32 TRN_CHUNK_LOD_BYTES = TRN_CHUNK_LOD_IDS * 3;  // 341 u16 top-vertex ids, 341 roughness bytes

struct TrnChunk {
    u32 cx = 0, cy = 0;
    float x0 = 0;    // world x of the west edge
    float ytop = 0;  // world y of the edge at row 32 cy
    TrnChunk* neighbours[4] = {};  // built neighbours by edge: -x, +x, -y, +y
    float distance = 0;
    float corners[4] = {};
    u8* roughness = nullptr;  // inside the level-of-detail block
    u32 indexCount = 0;       // the pending index list
    u32 vertexCount = 0;
    u16* indices = nullptr;
    u8* lod = nullptr;  // TRN_CHUNK_LOD_BYTES, kept across reuse
    float largest = 0, smallest = 0;
    TrnChain newCut, prevCut;
    TrnChain* drawState = nullptr;
    u32 flags = 0;
    s32 distanceClass = -1;
    s32 textureDistanceClass = -1;
    u32 triangleCount = 0;
    EdgeQuadList requests[4];
    u8 requestSides = 0;
    u8 queuedSides = 0;
    // Graphics handles, closed at release.
    HHandle geoset = nullptr;
    HHandle pendingGeoset = nullptr;
    HHandle material = nullptr;
    HHandle pendingMaterial = nullptr;
    HHandle model = nullptr;
    HHandle texture = nullptr;
    HHandle borderModel = nullptr;
    TLink freeLink;
};

struct TrnChunkTable {
    TrnChainPool pool;
    TArray<TrnChunk*> slots;  // cx + cy x chunksX, null where no chunk is held
    u32 chunksX = 0, chunksY = 0;
    TList<TrnChunk> released;
};

void TrnChunkTableInit(TrnChunkTable* table, u32 chunksX, u32 chunksY);
// Deletes every record, held or released.
void TrnChunkTableDestroy(TrnChunkTable* table);

// The chunk of the slot, made or reused (in reset state) when the slot is empty.
TrnChunk* TrnChunkAcquire(TrnChunkTable* table, u32 cx, u32 cy);
// Frees the held chunk's resources and moves it to the free list.
void TrnChunkRelease(TrnChunkTable* table, u32 cx, u32 cy);
// The held chunk or null.
TrnChunk* TrnChunkGet(const TrnChunkTable* table, u32 cx, u32 cy);

void TrnChunkPlace(TrnChunk* chunk, u32 cx, u32 cy, const TrnRect& rect);
// Heights at vertices (32 cx, 32 cy), (32 cx + 32, 32 cy), (32 cx, 32 cy + 32), (32 cx + 32, 32 cy + 32).
void TrnChunkSetCorners(TrnChunk* chunk, const float* corners);
// Each keeps a duplicate of the handle (or null) and closes the old one.
void TrnChunkSetGeoset(TrnChunk* chunk, HHandle geoset);
void TrnChunkSetMaterial(TrnChunk* chunk, HHandle material);
void TrnChunkSetTexture(TrnChunk* chunk, HHandle texture);

// Scratch buffers of 16,376 bytes for the terrain queries, slots 0..3.
constexpr u32 TRN_SCRATCH_SLOTS = 4;
constexpr u32 TRN_SCRATCH_BYTES = 16376;
void* TrnScratchAcquire(u32 slot);
void* TrnScratchGet(u32 slot);
void TrnScratchRelease(u32 slot);
// Gives the buffers back (none may be held).
void TrnScratchFreeAll();
