/*
 * Hands out terrain chunk records by grid position and takes them back, so that a record's buffers
 * outlive any one position. An acquire returns the held record, or takes one from the free list or
 * the heap and runs it through Reset; a release runs FreeResources, links the record into the free
 * list and empties the slot. Geosets and materials set on a chunk only wait as pending handles,
 * while a texture takes effect at once. Separately, a few global scratch buffers are lent out by
 * slot number, with one holder per slot at a time.
 */
#include "terrain/TrnChunk.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Space.h"
#include "terrain/TrnChunkLod.h"
#include "terrain/TrnTable.h"

#include <cstring>

namespace {

void CloseSlot(HHandle& slot) {
    HandleClose(slot);
    slot = nullptr;
}

// Duplicates before closing, so that passing the handle the slot already holds cannot drop its
// last reference first.
void Replace(HHandle& slot, HHandle handle) {
    HHandle copy = handle ? HandleDuplicate(handle) : nullptr;
    HandleClose(slot);
    slot = copy;
}

// A pending geoset or material remembers whether the chunk was in quad mode.
void SetPending(TrnChunk* chunk, HHandle& slot, HHandle handle, u32 quadFlag) {
    KV_ASSERT(!(chunk->flags & TRN_CHUNK_RELEASED));
    Replace(slot, handle);
    // The bit is cleared as well as set, because a flag left from an earlier pending part would
    // make the commit compare the wrong mode.
    if (chunk->flags & TRN_CHUNK_QUAD_MODE)
        chunk->flags |= quadFlag;
    else
        chunk->flags &= ~quadFlag;
}

// The handle slots are overwritten, not closed, so the record must be new or have gone through
// FreeResources; otherwise its handles would leak. Assigning the flags outright also drops the
// released mark.
void Reset(TrnChunkTable* table, TrnChunk* c) {
    c->cx = c->cy = 0;
    c->x0 = c->ytop = 0;
    for (TrnChunk*& n : c->neighbours) n = nullptr;
    c->distance = 0;
    for (float& h : c->corners) h = 0;
    c->indexCount = c->vertexCount = 0;
    c->largest = c->smallest = 0;
    // A reused record keeps this block with its old contents; the reset flags ask for the metrics
    // to be recomputed. The ids fill 341 * 2 = 682 bytes, so roughness starts at byte 682 and ends
    // at 1023.
    if (!c->lod) c->lod = static_cast<u8*>(MemAlloc(TRN_CHUNK_LOD_BYTES, MEM_ZERO, __FILE__, __LINE__));
    c->roughness = c->lod + TRN_CHUNK_LOD_IDS * sizeof(u16);
    TrnChainReset(&c->newCut, &table->pool);
    TrnChainReset(&c->prevCut, &table->pool);
    c->drawState = &c->newCut;
    c->flags = TRN_CHUNK_RESET_FLAGS;
    c->distanceClass = c->textureDistanceClass = -1;
    c->triangleCount = 0;
    for (EdgeQuadList& l : c->requests) EdgeQuadListClear(&l);
    c->requestSides = c->queuedSides = 0;
    c->geoset = c->pendingGeoset = c->material = c->pendingMaterial = nullptr;
    c->model = c->texture = c->borderModel = nullptr;
}

// Leaves the level-of-detail block and the cut buffers allocated for the next use; only Delete
// gives those up.
void FreeResources(TrnChunk* c) {
    for (HHandle* slot : {&c->geoset, &c->pendingGeoset, &c->material, &c->pendingMaterial, &c->model,
                          &c->texture, &c->borderModel})
        CloseSlot(*slot);
    MemFree(c->indices);
    c->indices = nullptr;
    c->indexCount = 0;
    TrnChainFreeValues(&c->newCut);
    TrnChainFreeValues(&c->prevCut);
    for (EdgeQuadList& l : c->requests) EdgeQuadListClear(&l);
    c->flags |= TRN_CHUNK_RELEASED;
}

void Delete(TrnChunk* c) {
    FreeResources(c);
    TrnChainDestroy(&c->newCut);
    TrnChainDestroy(&c->prevCut);
    MemFree(c->lod);
    delete c;
}

void* g_scratch[TRN_SCRATCH_SLOTS];
bool g_scratchHeld[TRN_SCRATCH_SLOTS];

}  // namespace

void TrnChunkTableInit(TrnChunkTable* table, u32 chunksX, u32 chunksY) {
    TrnTableBuild();
    TrnChainPoolInit(&table->pool);
    table->chunksX = chunksX;
    table->chunksY = chunksY;
    table->slots.SetCountZeroed(chunksX * chunksY);
    ListInitOffset(table->released, ListLinkOffset(&TrnChunk::freeLink));
}

void TrnChunkTableDestroy(TrnChunkTable* table) {
    for (TrnChunk*& c : table->slots)
        if (c) {
            Delete(c);
            c = nullptr;
        }
    // Each record is unlinked before it is deleted, since the link lives inside it. The pool goes
    // last because deleting a record returns its chain nodes there.
    while (TrnChunk* c = ListFirst(table->released)) {
        ListUnlink(table->released, c);
        Delete(c);
    }
    table->slots.Destroy();
    TrnChainPoolDestroy(&table->pool);
}

TrnChunk* TrnChunkGet(const TrnChunkTable* table, u32 cx, u32 cy) {
    KV_ASSERT(cx < table->chunksX && cy < table->chunksY);
    return table->slots[cx + cy * table->chunksX];
}

TrnChunk* TrnChunkAcquire(TrnChunkTable* table, u32 cx, u32 cy) {
    KV_ASSERT(cx < table->chunksX && cy < table->chunksY);
    TrnChunk*& slot = table->slots[cx + cy * table->chunksX];
    // A chunk already held comes back untouched, without a reset.
    if (slot) return slot;
    TrnChunk* c = ListFirst(table->released);
    if (!c) {
        c = new TrnChunk;
        TrnChainInit(&c->newCut, &table->pool);
        TrnChainInit(&c->prevCut, &table->pool);
    } else {
        KV_ASSERT(c->flags & TRN_CHUNK_RELEASED);
        ListUnlink(table->released, c);
    }
    Reset(table, c);
    slot = c;
    return c;
}

void TrnChunkRelease(TrnChunkTable* table, u32 cx, u32 cy) {
    KV_ASSERT(cx < table->chunksX && cy < table->chunksY);
    TrnChunk*& slot = table->slots[cx + cy * table->chunksX];
    KV_ASSERT(slot != nullptr);
    FreeResources(slot);
    ListInsert(table->released, slot, LIST_INSERT_BEFORE, nullptr);
    slot = nullptr;
}

// A chunk spans 32 cells of 96 units, which is 3072. World y falls as cy grows: chunk (2, 1)
// starts at x0 + 6144 and y1 - 3072.
void TrnChunkPlace(TrnChunk* chunk, u32 cx, u32 cy, const TrnRect& rect) {
    chunk->cx = cx;
    chunk->cy = cy;
    chunk->x0 = rect.x0 + 3072.0f * float(cx);
    chunk->ytop = rect.y1 - 3072.0f * float(cy);
}

void TrnChunkSetCorners(TrnChunk* chunk, const float* corners) {
    std::memcpy(chunk->corners, corners, sizeof chunk->corners);
}

void TrnChunkSetGeoset(TrnChunk* chunk, HHandle geoset) {
    SetPending(chunk, chunk->pendingGeoset, geoset, TRN_CHUNK_PENDING_GEOSET_QUAD);
}

void TrnChunkSetMaterial(TrnChunk* chunk, HHandle material) {
    SetPending(chunk, chunk->pendingMaterial, material, TRN_CHUNK_PENDING_MATERIAL_QUAD);
}

void TrnChunkSetTexture(TrnChunk* chunk, HHandle texture) {
    KV_ASSERT(!(chunk->flags & TRN_CHUNK_RELEASED));
    Replace(chunk->texture, texture);
}

void* TrnScratchAcquire(u32 slot) {
    KV_ASSERT(slot < TRN_SCRATCH_SLOTS && !g_scratchHeld[slot]);
    // The buffer is made on the slot's first use and stays allocated after release, so later
    // holders get the same memory uncleared.
    if (!g_scratch[slot]) g_scratch[slot] = SpaceAlloc(TRN_SCRATCH_BYTES, false);
    g_scratchHeld[slot] = true;
    return g_scratch[slot];
}

void* TrnScratchGet(u32 slot) {
    KV_ASSERT(slot < TRN_SCRATCH_SLOTS && g_scratchHeld[slot]);
    return g_scratch[slot];
}

void TrnScratchRelease(u32 slot) {
    KV_ASSERT(slot < TRN_SCRATCH_SLOTS && g_scratchHeld[slot]);
    g_scratchHeld[slot] = false;
}

void TrnScratchFreeAll() {
    for (u32 slot = 0; slot < TRN_SCRATCH_SLOTS; ++slot) {
        KV_ASSERT(!g_scratchHeld[slot]);
        if (g_scratch[slot]) SpaceFree(g_scratch[slot]);
        // With the pointer null, a later acquire allocates afresh.
        g_scratch[slot] = nullptr;
    }
}
