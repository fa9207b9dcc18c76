/*
 * Carves ranges out of Direct3D vertex and index buffers and keeps a record for each range. A
 * request gets a block of its own or goes at the fill mark of a shared block with the same
 * perFrame value; the holder then locks, writes and unlocks it, and asks for its range in elements
 * to draw. Freeing lowers a shared block's live count but not its fill mark, so that space comes
 * back in the frame maintenance, which also advances the frame number used by locks and idle
 * checks. Records whose block was wiped or released remain, with a null owner.
 */
#include "graphics/d3d9/DxBufferShared.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "host/gpu/GpuDevice9.h"
#include "host/gpu/GpuResources.h"

using host::GpuStatus;
using IDx9::DxBufferAlloc;
using IDx9::DxBufferManager;

namespace {

host::GpuBuffer* BufferOf(const DxBufferBlock* c) {
    return c->vertexBuffer ? static_cast<host::GpuBuffer*>(c->vertexBuffer) : c->indexBuffer;
}

// The records outlive the block: they stay in the manager's list until their holder frees them,
// and DxBufferFree then has no block to update.
void Detach(DxBufferBlock* c) {
    while (DxBufferAlloc* a = ListFirst(c->ring)) {
        ListUnlink(c->ring, a);
        a->owner = nullptr;
    }
}

// One Direct3D buffer of the kind, or null.
DxBufferBlock* CreateBlock(DxBufferManager* m, const DxBufferDevice& dev, bool vertex, u32 bytes, u32 perFrame) {
    u32 usage = host::GpuUsage::Dynamic | host::GpuUsage::WriteOnly;
    if (dev.softwareVertexProcessing) usage |= host::GpuUsage::SoftwareProcessing;
    auto* c = new DxBufferBlock();
    c->capacity = bytes;
    c->perFrame = perFrame;
    ListInsert(m->chunks, c, LIST_INSERT_BEFORE, nullptr);
    // Tries the default pool, then the default pool again after evicting managed resources to make
    // room, then system memory. An internal driver error ends the attempts at once.
    static const host::GpuPool kPools[3] = {host::GpuPool::Default, host::GpuPool::Default, host::GpuPool::SystemMem};
    for (u32 attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 1) dev.gpu->evictManagedResources();
        const GpuStatus status =
            vertex ? dev.gpu->createVertexBuffer(bytes, usage, 0, kPools[attempt], &c->vertexBuffer)
                   : dev.gpu->createIndexBuffer(bytes, usage, host::GpuFormat::Index16, kPools[attempt], &c->indexBuffer);
        if (status == GpuStatus::Ok) return c;
        if (status == GpuStatus::DriverInternalError) {
            if (dev.driverError) *dev.driverError = 1;
            break;
        }
        if (status == GpuStatus::OutOfMemory) MemOutOfMemory(__FILE_NAME__, __LINE__);
    }
    ListUnlink(m->chunks, c);
    delete c;
    return nullptr;
}

void AddToRing(DxBufferBlock* c, DxBufferAlloc* a) {
    a->owner = c;
    ListInsert(c->ring, a, LIST_INSERT_BEFORE, nullptr);
}

}  // namespace

// dedicatedFrom must not exceed blockBytes: a request below it is placed at offset 0 of a new
// shared block with no check that it fits.
DxBufferManager* DxBufferManagerCreate(u32 blockBytes, u32 dedicatedFrom, u32 idleFrames) {
    auto* m = new DxBufferManager();
    m->blockBytes = blockBytes;
    m->dedicatedFrom = dedicatedFrom;
    m->idleFrames = idleFrames;
    return m;
}

// Blocks go first because releasing one writes to the records in its ring. The records are then
// destroyed without going back to the pool, whose memory is freed in one go.
void DxBufferManagerDestroy(DxBufferManager* m) {
    if (!m) return;
    while (DxBufferBlock* c = ListFirst(m->chunks)) DxBufferReleaseBlock(m, c);
    while (DxBufferAlloc* a = ListFirst(m->all)) {
        a->live = DX_BUFFER_DEAD;
        LinkUnlink(&a->releaseLink);
        LinkUnlink(&a->allLink);
        a->~DxBufferAlloc();
    }
    PoolFreeAll(&m->pool);
    delete m;
}

void DxBufferReleaseBlock(DxBufferManager* m, DxBufferBlock* c) {
    Detach(c);
    if (c->vertexBuffer) c->vertexBuffer->release();
    if (c->indexBuffer) c->indexBuffer->release();
    ListUnlink(m->chunks, c);
    LinkUnlink(&c->bucketLink);
    delete c;
}

void DxBufferUnlink(DxBufferManager* m, DxBufferAlloc* a) {
    a->live = DX_BUFFER_DEAD;
    LinkUnlink(&a->ringLink);
    LinkUnlink(&a->releaseLink);
    LinkUnlink(&a->allLink);
    a->~DxBufferAlloc();
    PoolFree(&m->pool, a);
}

void DxBufferCheck(const DxBufferAlloc* a) {
    KV_ASSERTM(a && a->live == DX_BUFFER_LIVE, "buffer allocation is not live");
}

DxBufferAlloc* DxBufferAllocate(DxBufferManager* m, const DxBufferDevice& dev, bool vertex, u32 stride, u32 count,
                                u32 perFrame) {
    KV_ASSERT(stride != 0);
    // The product is taken in 64 bits so that a size beyond 32 bits is refused instead of wrapping
    // to a small one.
    const u64 bytes = u64(stride) * count;
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
    auto* a = new (PoolAlloc(&m->pool, sizeof(DxBufferAlloc), "DxBufferAlloc")) DxBufferAlloc();
    a->live = DX_BUFFER_LIVE;
    a->home = m;
    a->stride = stride;
    a->size = u32(bytes);
    ListInsert(m->all, a, LIST_INSERT_BEFORE, nullptr);
    // A per-frame record is queued for release from the start, so its holder must not use the
    // pointer after the next DxBufferNewFrame.
    if (perFrame) ListInsert(m->release, a, LIST_INSERT_BEFORE, nullptr);
    TList<DxBufferBlock>* buckets = vertex ? m->vertexBuckets : m->indexBuckets;
    // A dedicated block goes into bucket 1, which the search below does not visit. Its fill stays
    // 0, and its reservation equals its capacity, by which DxBufferFree recognises it.
    if (a->size >= m->dedicatedFrom) {
        DxBufferBlock* c = CreateBlock(m, dev, vertex, a->size, perFrame);
        if (!c) {
            DxBufferUnlink(m, a);
            return nullptr;
        }
        ListInsert(buckets[1], c, LIST_INSERT_BEFORE, nullptr);
        a->offset = 0;
        a->reserved = a->size;
        c->liveBytes = a->size;
        AddToRing(c, a);
        return a;
    }
    for (DxBufferBlock* c = ListFirst(buckets[0]); c; c = ListNext(buckets[0], c)) {
        if (c->perFrame != perFrame) continue;
        const u32 room = c->capacity - c->fill;
        if (room < a->size) continue;
        // The offset must be a multiple of the stride because DxBufferRange turns it into an
        // element number. With fill 100 and stride 24 the gap is 20 and the offset 120, element 5;
        // the outer remainder turns a full-stride gap into 0.
        const u32 padding = (stride - c->fill % stride) % stride;
        if (u64(padding) + a->size > room) continue;
        a->offset = c->fill + padding;
        a->reserved = padding + a->size;
        c->fill += a->reserved;
        c->liveBytes += a->reserved;
        AddToRing(c, a);
        return a;
    }
    DxBufferBlock* c = CreateBlock(m, dev, vertex, m->blockBytes, perFrame);
    if (!c) {
        DxBufferUnlink(m, a);
        return nullptr;
    }
    ListInsert(buckets[0], c, LIST_INSERT_AFTER, nullptr);
    a->offset = 0;
    a->reserved = a->size;
    c->fill = c->liveBytes = a->size;
    AddToRing(c, a);
    return a;
}

DxBufferAlloc* DxBufferAllocIndices(DxBufferManager* m, const DxBufferDevice& dev, u32 count, u32 perFrame) {
    return DxBufferAllocate(m, dev, false, 2, count, perFrame);
}

DxBufferAlloc* DxBufferAllocVertices(DxBufferManager* m, const DxBufferDevice& dev, u32 fvf, u32 stride, u32 count,
                                     u32* outFvf, u32 perFrame) {
    KV_ASSERT(fvf != 0);
    DxBufferAlloc* a = DxBufferAllocate(m, dev, true, stride, count, perFrame);
    if (a) a->fvfCode = fvf;
    if (outFvf) *outFvf = fvf;
    return a;
}

void DxBufferFree(DxBufferAlloc* a) {
    DxBufferCheck(a);
    DxBufferManager* m = a->home;
    if (DxBufferBlock* c = a->owner) {
        // The record fills the whole block, so nothing else shares it and the buffer goes too.
        if (c->capacity == a->reserved) {
            ListUnlink(c->ring, a);
            a->owner = nullptr;
            DxBufferReleaseBlock(m, c);
        } else {
            c->liveBytes -= a->reserved;
        }
    }
    DxBufferUnlink(m, a);
}

void DxBufferFreeLater(DxBufferAlloc* a) {
    DxBufferCheck(a);
    ListInsert(a->home->release, a, LIST_INSERT_BEFORE, nullptr);
}

void* DxBufferLock(const DxBufferDevice& dev, DxBufferAlloc* a) {
    DxBufferCheck(a);
    DxBufferBlock* c = a->owner;
    KV_ASSERTM(c, "lock of a buffer allocation without a buffer");
    const u32 frame = a->home->frame;
    // The first lock of a per-frame block in a frame discards the old contents, so the driver need
    // not wait for the GPU. Later locks promise not to overwrite what earlier ones wrote.
    u32 flags = (c->perFrame && c->lastLocked != frame) ? (host::GpuLock::Discard | host::GpuLock::NoSysLock)
                                                        : (host::GpuLock::NoOverwrite | host::GpuLock::NoSysLock);
    if (dev.plainLocks) flags = 0;
    void* p = nullptr;
    const GpuStatus status = BufferOf(c)->lock(a->offset, a->size, &p, flags);
    if (status != GpuStatus::Ok) {
        if (status == GpuStatus::DriverInternalError && dev.driverError) *dev.driverError = 1;
        return nullptr;
    }
    // Set after success, so a failed first lock is tried again as a discard.
    c->lastLocked = frame;
    return p;
}

u32 DxBufferUnlock(DxBufferAlloc* a) {
    DxBufferCheck(a);
    KV_ASSERTM(a->owner, "unlock of a buffer allocation without a buffer");
    return u32(BufferOf(a->owner)->unlock());
}

void DxBufferMarkUsed(DxBufferAlloc* a) {
    DxBufferBlock* c = a->owner;
    if (!c) return;
    DxBufferManager* m = a->home;
    c->lastUsed = m->frame;
    // Inserting a linked block again moves it to the tail, which keeps the list in order of use.
    ListInsert(m->chunks, c, LIST_INSERT_BEFORE, nullptr);
}

void DxBufferRange(const DxBufferAlloc* a, u32* outFirst, u32* outCount) {
    KV_ASSERTM(a->offset % a->stride == 0 && a->size % a->stride == 0, "buffer range is not whole elements");
    *outFirst = a->offset / a->stride;
    *outCount = a->size / a->stride;
}

// Queued records are freed before the blocks are walked: per-frame blocks are rewound to 0 below,
// and a record still placed in one would overlap new allocations.
void DxBufferNewFrame(DxBufferManager* m) {
    if (!m) return;
    while (DxBufferAlloc* a = ListFirst(m->release)) DxBufferFree(a);
    for (DxBufferBlock *c = ListFirst(m->chunks), *next; c; c = next) {
        next = ListNext(m->chunks, c);
        if (m->frame - c->lastUsed > m->idleFrames) {
            DxBufferReleaseBlock(m, c);
        } else if (c->perFrame) {
            c->fill = c->liveBytes = 0;
        } else if (c->fill > c->capacity * 3 / 4 && c->liveBytes < c->capacity / 4) {
            // For 65536 bytes this means fill above 49152 and live bytes below 16384. The
            // survivors lose their data, so their holders must allocate again. The discard lock
            // gives the block fresh memory, which lets later locks use no-overwrite.
            Detach(c);
            c->fill = c->liveBytes = 0;
            void* p = nullptr;
            if (BufferOf(c)->lock(0, c->capacity, &p, host::GpuLock::Discard) == GpuStatus::Ok) BufferOf(c)->unlock();
        }
    }
    // 0 is skipped because a new block's lastLocked is 0 and must differ from the frame for its
    // first lock to discard.
    if (++m->frame == 0) m->frame = 1;
}

// Distances 1, 5 and 3 give the key 1, 9 or 5 by the flag; with several flags set, smallest wins
// over sum and sum over largest.
void DxBufferSortTriangles(u16* indices, u32 triangleCount, const float* distances, u32 sortFlag) {
    if (triangleCount < 2) return;
    struct Tri {
        float key;
        u16 i[3];
    };
    std::vector<Tri> tris(triangleCount);
    for (u32 t = 0; t < triangleCount; ++t) {
        const u16* v = indices + 3 * t;
        const float a = distances[v[0]], b = distances[v[1]], c = distances[v[2]];
        float key;
        if (sortFlag & DX_SORT_MIN) {
            key = std::min({a, b, c});
        } else if (sortFlag & DX_SORT_SUM) {
            key = a + b + c;
        } else {
            KV_ASSERTM(sortFlag & DX_SORT_MAX, "triangle sort without a sort flag");
            key = std::max({a, b, c});
        }
        tris[t] = {key, {v[0], v[1], v[2]}};
    }
    std::sort(tris.begin(), tris.end(), [](const Tri& x, const Tri& y) {
        // std::sort is not stable, so the indices decide between equal keys and the order stays
        // repeatable.
        if (x.key != y.key) return x.key > y.key;
        if (x.i[0] != y.i[0]) return x.i[0] < y.i[0];
        if (x.i[1] != y.i[1]) return x.i[1] < y.i[1];
        return x.i[2] < y.i[2];
    });
    for (u32 t = 0; t < triangleCount; ++t)
        for (u32 k = 0; k < 3; ++k) indices[3 * t + k] = tris[t].i[k];
}

u32 DxBufferLastBoneIndex(const void* vertices, u32 count, u32 stride, u32 at) {
    // Every vertex counts, so that none indexes beyond the palette.
    u32 largest = 0;
    for (u32 i = 0; i < count; ++i) {
        u32 bone;
        // Copied bytewise because the value need not be aligned within the vertex.
        std::memcpy(&bone, static_cast<const u8*>(vertices) + size_t(i) * stride + at, 4);
        largest = std::max(largest, bone);
    }
    return largest;
}
