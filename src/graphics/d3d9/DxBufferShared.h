#pragma once
// The buffer manager both Direct3D back ends use: allocations carved from
// shared vertex and index buffers (a large request gets a buffer of its own),
// per-frame space reclaimed every frame, mostly dead buffers wiped, idle ones
// released. Each back end chooses the block sizes and binds for drawing.

#include "base/rtl/Heap.h"
#include "base/rtl/List.h"
#include "base/rtl/Types.h"

namespace host {
class GpuDevice9;
class GpuIndexBuffer;
class GpuVertexBuffer;
}  // namespace host

struct DxBufferBlock;

namespace IDx9 {

struct DxBufferManager;

struct DxBufferAlloc {
    TLink ringLink;
    DxBufferBlock* owner = nullptr;  // null: detached, its data are gone
    u32 fvfCode = 0;                 // 0 for indices
    u32 live = 0;
    u32 offset = 0;
    u32 reserved = 0;  // bytes taken from the block, alignment gap included
    u32 stride = 0;
    u32 size = 0;
    TLink releaseLink;
    TLink allLink;
    DxBufferManager* home = nullptr;
};

}  // namespace IDx9

struct DxBufferBlock {
    host::GpuIndexBuffer* indexBuffer = nullptr;
    host::GpuVertexBuffer* vertexBuffer = nullptr;
    u32 fill = 0;
    u32 liveBytes = 0;
    u32 perFrame = 0;
    TLink chunkLink;
    TLink bucketLink;
    u32 lastUsed = 0;
    u32 lastLocked = 0;
    u32 capacity = 0;
    TList<IDx9::DxBufferAlloc> ring{ListLinkOffset(&IDx9::DxBufferAlloc::ringLink)};
};

namespace IDx9 {

struct DxBufferManager {
    TList<DxBufferAlloc> all{ListLinkOffset(&DxBufferAlloc::allLink)};
    TList<DxBufferBlock> chunks{ListLinkOffset(&DxBufferBlock::chunkLink)};  // least recently used first
    TList<DxBufferBlock> indexBuckets[2] = {TList<DxBufferBlock>(ListLinkOffset(&DxBufferBlock::bucketLink)),
                                            TList<DxBufferBlock>(ListLinkOffset(&DxBufferBlock::bucketLink))};
    TList<DxBufferBlock> vertexBuckets[2] = {TList<DxBufferBlock>(ListLinkOffset(&DxBufferBlock::bucketLink)),
                                             TList<DxBufferBlock>(ListLinkOffset(&DxBufferBlock::bucketLink))};
    TList<DxBufferAlloc> release{ListLinkOffset(&DxBufferAlloc::releaseLink)};  // freed at the next frame
    u32 frame = 1;
    TPool pool;
    u32 blockBytes = 0;     // shared block size
    u32 dedicatedFrom = 0;  // requests of this size or more get a block of their own
    u32 idleFrames = 0;     // blocks unused for more frames are released
};

}  // namespace IDx9

// The device as the manager sees it at a call.
struct DxBufferDevice {
    host::GpuDevice9* gpu = nullptr;
    u32 softwareVertexProcessing = 0;
    u32 plainLocks = 0;            // the driver wants locks without flags
    u32* driverError = nullptr;    // set to 1 when the driver reports an internal error
};

constexpr u32 DX_BUFFER_LIVE = 0xBFFBB0F0u;
constexpr u32 DX_BUFFER_DEAD = 0xDEADBEEFu;

IDx9::DxBufferManager* DxBufferManagerCreate(u32 blockBytes, u32 dedicatedFrom, u32 idleFrames);
// Frees every block and allocation, then the manager.
void DxBufferManagerDestroy(IDx9::DxBufferManager* m);
IDx9::DxBufferAlloc* DxBufferAllocate(IDx9::DxBufferManager* m, const DxBufferDevice& dev, bool vertex, u32 stride,
                                      u32 count, u32 perFrame);
IDx9::DxBufferAlloc* DxBufferAllocIndices(IDx9::DxBufferManager* m, const DxBufferDevice& dev, u32 count,
                                          u32 perFrame);
IDx9::DxBufferAlloc* DxBufferAllocVertices(IDx9::DxBufferManager* m, const DxBufferDevice& dev, u32 fvf,
                                           u32 stride, u32 count, u32* outFvf, u32 perFrame);
void DxBufferFree(IDx9::DxBufferAlloc* a);
// Freed with the next frame's maintenance.
void DxBufferFreeLater(IDx9::DxBufferAlloc* a);
// Unlinks the record and gives it back to the pool (its block is not touched).
void DxBufferUnlink(IDx9::DxBufferManager* m, IDx9::DxBufferAlloc* a);
// Detaches every allocation of the block, releases its buffer and frees it.
void DxBufferReleaseBlock(IDx9::DxBufferManager* m, DxBufferBlock* c);
void* DxBufferLock(const DxBufferDevice& dev, IDx9::DxBufferAlloc* a);
u32 DxBufferUnlock(IDx9::DxBufferAlloc* a);
// The block was bound: it is the most recently used.
void DxBufferMarkUsed(IDx9::DxBufferAlloc* a);
void DxBufferRange(const IDx9::DxBufferAlloc* a, u32* outFirst, u32* outCount);
// After each present.
void DxBufferNewFrame(IDx9::DxBufferManager* m);
// Live allocation (fatal otherwise).
void DxBufferCheck(const IDx9::DxBufferAlloc* a);
// Orders triangles by decreasing key of their vertices' distances (smallest,
// sum or largest by the flag), equal keys by their indices.
enum : u32 { DX_SORT_MIN = 0x20000, DX_SORT_SUM = 0x40000, DX_SORT_MAX = 0x80000 };
void DxBufferSortTriangles(u16* indices, u32 triangleCount, const float* distances, u32 sortFlag);
// The largest bone index of all vertices: a u32 at byte `at` of each stride-byte vertex.
u32 DxBufferLastBoneIndex(const void* vertices, u32 count, u32 stride, u32 at);
