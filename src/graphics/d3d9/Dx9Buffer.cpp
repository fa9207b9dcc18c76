// Vertex and index buffers of a device. Shared buffers are filled front to
// back and reclaimed only whole: at the end of a frame for per-frame buffers,
// by compaction when mostly dead, or after 600 frames without a bind.

#include "graphics/d3d9/Dx9Buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/List.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuResources.h"

using host::GpuStatus;
using IDx9::DxBufferAlloc;
using IDx9::DxDevice;

namespace {

constexpr u32 kLive = 0xBFFBB0F0u;
constexpr u32 kDead = 0xDEADBEEFu;
constexpr u32 kChunkBytes = 262144;
constexpr u32 kSharedLimit = kChunkBytes * 2 / 3;  // 174762: from here a buffer of its own
constexpr u32 kIdleFrames = 600;

}  // namespace

namespace IDx9 {

struct DxBufferAllocator;

struct DxBufferAlloc {
    TLink ringLink;
    Dx9BufferChunk* owner = nullptr;  // null: an orphan, its data are gone
    u32 fvfCode = 0;
    u32 live = kLive;
    u32 offset = 0;
    u32 reserved = 0;
    u32 stride = 0;
    u32 size = 0;
    TLink releaseLink;
    TLink allLink;
    DxBufferAllocator* home = nullptr;  // the allocator that handed it out
};

}  // namespace IDx9

struct Dx9BufferChunk {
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
    TList<DxBufferAlloc> ring{ListLinkOffset(&DxBufferAlloc::ringLink)};
};

namespace IDx9 {

struct DxBufferAllocator {
    TList<DxBufferAlloc> all{ListLinkOffset(&DxBufferAlloc::allLink)};
    TList<Dx9BufferChunk> chunks{ListLinkOffset(&Dx9BufferChunk::chunkLink)};
    TList<Dx9BufferChunk> indexBuckets[2] = {TList<Dx9BufferChunk>(ListLinkOffset(&Dx9BufferChunk::bucketLink)),
                                             TList<Dx9BufferChunk>(ListLinkOffset(&Dx9BufferChunk::bucketLink))};
    TList<Dx9BufferChunk> vertexBuckets[2] = {TList<Dx9BufferChunk>(ListLinkOffset(&Dx9BufferChunk::bucketLink)),
                                              TList<Dx9BufferChunk>(ListLinkOffset(&Dx9BufferChunk::bucketLink))};
    TList<DxBufferAlloc> release{ListLinkOffset(&DxBufferAlloc::releaseLink)};
    u32 frame = 1;
    TPool pool;
};

}  // namespace IDx9

using IDx9::DxBufferAllocator;

namespace {

bool gWriteFaultLogged = false;
std::vector<float> gDistances;  // per-vertex distances of the triangle sort, kept between calls

DxBufferAllocator* Allocator(DxDevice* d) {
    if (!d->buffers) d->buffers = new DxBufferAllocator();
    return d->buffers;
}

host::GpuBuffer* BufferOf(const Dx9BufferChunk* c) {
    return c->vertexBuffer ? static_cast<host::GpuBuffer*>(c->vertexBuffer) : c->indexBuffer;
}

// Makes every allocation of the chunk an orphan.
void Orphan(Dx9BufferChunk* c) {
    while (DxBufferAlloc* a = ListFirst(c->ring)) {
        ListUnlink(c->ring, a);
        a->owner = nullptr;
    }
}

void ReleaseChunk(DxBufferAllocator* m, Dx9BufferChunk* c) {
    Orphan(c);
    if (c->vertexBuffer) c->vertexBuffer->release();
    if (c->indexBuffer) c->indexBuffer->release();
    ListUnlink(m->chunks, c);
    LinkUnlink(&c->bucketLink);
    delete c;
}

void FreeRecord(DxBufferAllocator* m, DxBufferAlloc* a) {
    a->live = kDead;
    LinkUnlink(&a->ringLink);
    LinkUnlink(&a->releaseLink);
    LinkUnlink(&a->allLink);
    a->~DxBufferAlloc();
    PoolFree(&m->pool, a);
}

// One Direct3D buffer of the kind, or null (the device may be marked lost).
Dx9BufferChunk* CreateChunk(DxDevice* d, DxBufferAllocator* m, bool vertex, u32 bytes, u32 perFrame) {
    u32 usage = host::GpuUsage::Dynamic | host::GpuUsage::WriteOnly;
    if (d->softwareVertexProcessing) usage |= host::GpuUsage::SoftwareProcessing;
    auto* c = new Dx9BufferChunk();
    c->capacity = bytes;
    c->perFrame = perFrame;
    ListInsert(m->chunks, c, LIST_INSERT_BEFORE, nullptr);
    GpuStatus status = GpuStatus::Ok;
    static const host::GpuPool kPools[3] = {host::GpuPool::Default, host::GpuPool::Default,
                                            host::GpuPool::SystemMem};
    for (u32 attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 1) d->device->evictManagedResources();
        status = vertex ? d->device->createVertexBuffer(bytes, usage, 0, kPools[attempt], &c->vertexBuffer)
                        : d->device->createIndexBuffer(bytes, usage, host::GpuFormat::Index16, kPools[attempt],
                                                       &c->indexBuffer);
        if (status == GpuStatus::Ok) return c;
        if (status == GpuStatus::DriverInternalError) {
            d->lost = 1;
            break;
        }
        if (status == GpuStatus::OutOfMemory) MemOutOfMemory(__FILE_NAME__, __LINE__);
    }
    ListUnlink(m->chunks, c);
    delete c;
    return nullptr;
}

void AddToRing(Dx9BufferChunk* c, DxBufferAlloc* a) {
    a->owner = c;
    ListInsert(c->ring, a, LIST_INSERT_BEFORE, nullptr);
}

void CheckLive(const DxBufferAlloc* a) {
    KV_ASSERTM(a && a->live == kLive, "buffer allocation is not live");
}

// Logs the first write that would not fit its locked range.
void LogWriteFault(bool perFrame, bool dynaset, bool vertices, const void* at, u32 size) {
    if (gWriteFaultLogged) return;
    gWriteFaultLogged = true;
    LogPrintA(2, "Exception while outputting %s %s %s to 0x%08x size %u.\n", perFrame ? "dynamic" : "static",
              dynaset ? "dynaset" : "geoset", vertices ? "vertices" : "indices", u32(uintptr_t(at)), size);
}

}  // namespace

// ---- allocation ----

DxBufferAlloc* Dx9BufferAllocate(DxDevice* d, u32 vertexKind, u32 stride, u32 count, u32 perFrame) {
    DxBufferAllocator* m = Allocator(d);
    KV_ASSERT(stride != 0);
    u64 bytes = u64(stride) * count;
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
    auto* a = new (PoolAlloc(&m->pool, sizeof(DxBufferAlloc), "Dx9BufferAlloc")) DxBufferAlloc();
    a->home = m;
    a->stride = stride;
    a->size = u32(bytes);
    ListInsert(m->all, a, LIST_INSERT_BEFORE, nullptr);
    if (perFrame) ListInsert(m->release, a, LIST_INSERT_BEFORE, nullptr);
    TList<Dx9BufferChunk>* buckets = vertexKind ? m->vertexBuckets : m->indexBuckets;
    if (a->size >= kSharedLimit) {
        Dx9BufferChunk* c = CreateChunk(d, m, vertexKind != 0, a->size, perFrame);
        if (!c) {
            FreeRecord(m, a);
            return nullptr;
        }
        ListInsert(buckets[1], c, LIST_INSERT_BEFORE, nullptr);
        a->offset = 0;
        a->reserved = a->size;
        c->liveBytes = a->size;
        AddToRing(c, a);
        return a;
    }
    for (Dx9BufferChunk* c = ListFirst(buckets[0]); c; c = ListNext(buckets[0], c)) {
        if (c->perFrame != perFrame) continue;
        u32 room = c->capacity - c->fill;
        if (room < a->size) continue;
        u32 padding = (stride - c->fill % stride) % stride;
        if (u64(padding) + a->size > room) continue;
        a->offset = c->fill + padding;
        a->reserved = padding + a->size;
        c->fill += a->reserved;
        c->liveBytes += a->reserved;
        AddToRing(c, a);
        return a;
    }
    Dx9BufferChunk* c = CreateChunk(d, m, vertexKind != 0, kChunkBytes, perFrame);
    if (!c) {
        FreeRecord(m, a);
        return nullptr;
    }
    ListInsert(buckets[0], c, LIST_INSERT_AFTER, nullptr);
    a->offset = 0;
    a->reserved = a->size;
    c->fill = c->liveBytes = a->size;
    AddToRing(c, a);
    return a;
}

DxBufferAlloc* Dx9BufferAllocateIndices(DxDevice* d, u32 count, u32 perFrame) {
    return Dx9BufferAllocate(d, 0, 2, count, perFrame);
}

DxBufferAlloc* Dx9BufferAllocateVertices(DxDevice* d, u32 fvfCode, u32 stride, u32 count, u32* outFvfCode,
                                         u32 perFrame) {
    KV_ASSERT(fvfCode != 0);
    DxBufferAlloc* a = Dx9BufferAllocate(d, 1, stride, count, perFrame);
    if (a) a->fvfCode = fvfCode;
    if (outFvfCode) *outFvfCode = fvfCode;
    return a;
}

void Dx9BufferFree(DxBufferAlloc* a) {
    CheckLive(a);
    DxBufferAllocator* m = a->home;
    if (Dx9BufferChunk* c = a->owner) {
        if (c->capacity == a->reserved) {
            ListUnlink(c->ring, a);
            a->owner = nullptr;
            ReleaseChunk(m, c);
        } else {
            c->liveBytes -= a->reserved;
        }
    }
    FreeRecord(m, a);
}

// ---- lock, touch, bind ----

void* Dx9BufferLock(DxDevice* d, DxBufferAlloc* a) {
    CheckLive(a);
    Dx9BufferChunk* c = a->owner;
    KV_ASSERTM(c, "lock of a buffer allocation without a buffer");
    u32 frame = Allocator(d)->frame;
    u32 flags = (c->perFrame && c->lastLocked != frame) ? (host::GpuLock::Discard | host::GpuLock::NoSysLock)
                                                        : (host::GpuLock::NoOverwrite | host::GpuLock::NoSysLock);
    if (d->adapter.compatibility & 0x100) flags = 0;
    void* p = nullptr;
    GpuStatus status = BufferOf(c)->lock(a->offset, a->size, &p, flags);
    if (status != GpuStatus::Ok) {
        if (status == GpuStatus::DriverInternalError) d->lost = 1;
        return nullptr;
    }
    c->lastLocked = frame;
    return p;
}

u32 Dx9BufferUnlock(DxBufferAlloc* a) {
    CheckLive(a);
    KV_ASSERTM(a->owner, "unlock of a buffer allocation without a buffer");
    return u32(BufferOf(a->owner)->unlock());
}

void Dx9BufferTouch(DxBufferAlloc* a) {
    Dx9BufferChunk* c = a->owner;
    if (!c) return;
    DxBufferAllocator* m = a->home;
    c->lastUsed = m->frame;
    ListInsert(m->chunks, c, LIST_INSERT_BEFORE, nullptr);
}

void Dx9BufferBindIndices(DxDevice* d, Dx9DrawState* state, DxBufferAlloc* a) {
    Dx9BufferTouch(a);
    KV_ASSERTM(a->owner && a->owner->indexBuffer, "bind of indices without a buffer");
    if (state->indices == a->owner) return;
    DX9_CHECK(d->device->setIndices(a->owner->indexBuffer));
    state->indices = a->owner;
}

void Dx9BufferBindVertices(DxDevice* d, Dx9DrawState* state, DxBufferAlloc* a) {
    Dx9BufferTouch(a);
    KV_ASSERTM(a->owner && a->owner->vertexBuffer && a->fvfCode, "bind of vertices without a buffer");
    if (state->stream0 == a->owner && state->stride0 == a->stride) return;
    DX9_CHECK(d->device->setStreamSource(0, a->owner->vertexBuffer, 0, a->stride));
    state->stream0 = a->owner;
    state->stride0 = a->stride;
}

void Dx9BufferGetRange(const DxBufferAlloc* a, u32* outFirst, u32* outCount) {
    KV_ASSERTM(a->offset % a->stride == 0 && a->size % a->stride == 0, "buffer range is not whole elements");
    *outFirst = a->offset / a->stride;
    *outCount = a->size / a->stride;
}

// ---- frames and release ----

void Dx9BufferEndFrame(DxDevice* d) {
    DxBufferAllocator* m = d->buffers;
    if (!m) return;
    while (DxBufferAlloc* a = ListFirst(m->release)) Dx9BufferFree(a);
    for (Dx9BufferChunk *c = ListFirst(m->chunks), *next; c; c = next) {
        next = ListNext(m->chunks, c);
        if (m->frame - c->lastUsed > kIdleFrames) {
            ReleaseChunk(m, c);
        } else if (c->perFrame) {
            c->fill = c->liveBytes = 0;
        } else if (c->fill > c->capacity * 3 / 4 && c->liveBytes < c->capacity / 4) {
            Orphan(c);
            c->fill = c->liveBytes = 0;
            void* p = nullptr;
            if (BufferOf(c)->lock(0, c->capacity, &p, host::GpuLock::Discard) == GpuStatus::Ok) BufferOf(c)->unlock();
        }
    }
    if (++m->frame == 0) m->frame = 1;
}

void Dx9BufferReleaseGeoset(DxDevice* d, bool indexData, u32 dataId) {
    DxBufferAlloc** slot = nullptr;
    if (indexData && dataId < d->indexCache.size()) slot = &d->indexCache[dataId].alloc;
    if (!indexData && dataId < d->vertexCache.size()) slot = &d->vertexCache[dataId].alloc;
    if (!slot || !*slot) return;
    DxBufferAlloc* a = *slot;
    *slot = nullptr;
    if (d->buffers) Dx9BufferFree(a);
}

void Dx9BufferReleaseAll(DxDevice* d) {
    KV_ASSERTM(!d->batchActive, "buffers released inside a draw batch");
    d->vertexCache.clear();
    d->indexCache.clear();
    d->drawState = Dx9DrawState{};
    DxBufferAllocator* m = d->buffers;
    if (!m) return;
    while (Dx9BufferChunk* c = ListFirst(m->chunks)) ReleaseChunk(m, c);
    while (DxBufferAlloc* a = ListFirst(m->all)) {
        a->live = kDead;
        LinkUnlink(&a->releaseLink);
        LinkUnlink(&a->allLink);
        a->~DxBufferAlloc();
    }
    PoolFreeAll(&m->pool);
    delete m;
    d->buffers = nullptr;
}

// ---- geosets ----

void Dx9BufferSortTriangles(u16* indices, u32 triangleCount, const float* distances, u32 sortFlag) {
    if (triangleCount < 2) return;
    struct Tri {
        float key;
        u16 i[3];
    };
    std::vector<Tri> tris(triangleCount);
    for (u32 t = 0; t < triangleCount; ++t) {
        const u16* v = indices + 3 * t;
        float a = distances[v[0]], b = distances[v[1]], c = distances[v[2]];
        float key;
        if (sortFlag & DX9_SORT_MIN)
            key = std::min({a, b, c});
        else if (sortFlag & DX9_SORT_SUM)
            key = a + b + c;
        else {
            KV_ASSERTM(sortFlag & DX9_SORT_MAX, "triangle sort without a sort flag");
            key = std::max({a, b, c});
        }
        tris[t] = {key, {v[0], v[1], v[2]}};
    }
    std::sort(tris.begin(), tris.end(), [](const Tri& x, const Tri& y) {
        if (x.key != y.key) return x.key > y.key;
        if (x.i[0] != y.i[0]) return x.i[0] < y.i[0];
        if (x.i[1] != y.i[1]) return x.i[1] < y.i[1];
        return x.i[2] < y.i[2];
    });
    for (u32 t = 0; t < triangleCount; ++t)
        for (u32 k = 0; k < 3; ++k) indices[3 * t + k] = tris[t].i[k];
}

namespace {

// A cached allocation that is still placed, else null (an orphan goes to the release list).
DxBufferAlloc* Resident(DxBufferAllocator* m, DxBufferAlloc*& slot, bool vertex) {
    DxBufferAlloc* a = slot;
    if (!a) return nullptr;
    CheckLive(a);
    KV_ASSERTM(vertex ? a->fvfCode != 0 : a->fvfCode == 0, "geoset cache holds the wrong kind");
    if (a->owner) return a;
    slot = nullptr;
    ListInsert(m->release, a, LIST_INSERT_BEFORE, nullptr);
    return nullptr;
}

u32 DeviceFormat(u32 source, u32 materialFlags) {
    u32 f = source;
    if ((materialFlags & 0x80000) && !(source & GR_FVF_COLOR)) f |= GR_FVF_NORMAL;
    if (materialFlags & 0x100000) f |= GR_FVF_NORMAL;
    const u32 frame3 = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL;
    if ((materialFlags & 0x200000) && (!(source & GR_FVF_PACKED_FRAME) || (source & frame3) == frame3))
        f = (f & ~frame3) | GR_FVF_PACKED_FRAME;
    return f;
}

}  // namespace

void Dx9BufferPrepareGeoset(DxDevice* d, u32 materialFlags, const Dx9GeosetDraw& draw, Dx9GeosetBuffers* out) {
    *out = Dx9GeosetBuffers{};
    DxBufferAllocator* m = Allocator(d);
    if (d->vertexCache.size() <= draw.vertexDataId) d->vertexCache.resize(size_t(draw.vertexDataId) + 1);
    if (d->indexCache.size() <= draw.indexDataId) d->indexCache.resize(size_t(draw.indexDataId) + 1);
    IDx9::DxVertexCacheEntry& vc = d->vertexCache[draw.vertexDataId];
    IDx9::DxIndexCacheEntry& ic = d->indexCache[draw.indexDataId];

    if (DxBufferAlloc* a = Resident(m, vc.alloc, true)) {
        out->vertices = a;
        out->fvfCode = vc.fvfCode;
        out->softwareSkinned = vc.softwareSkinned;
    }
    const bool sorted = (draw.geosetFlags & (DX9_SORT_MIN | DX9_SORT_SUM | DX9_SORT_MAX)) != 0;
    if (ic.alloc && sorted) {
        CheckLive(ic.alloc);
        ListInsert(m->release, ic.alloc, LIST_INSERT_BEFORE, nullptr);
        ic.alloc = nullptr;
    }
    if (DxBufferAlloc* a = Resident(m, ic.alloc, false)) {
        out->indices = a;
        out->vertexSpan = ic.vertexSpan;
    }
    if (out->vertices && out->indices) return;

    u32 indexCount = 0, span = 0;
    const u16* indexData = nullptr;
    IDx9::gCallbacks.GrGeosetGetIndexData(draw.indexDataId, &indexCount, &indexData, &span);

    if (!out->vertices) {
        u32 count = 0, source = 0;
        const void* vertices = nullptr;
        IDx9::gCallbacks.GrGeosetGetVertexData(draw.vertexDataId, &count, &vertices, &source);
        u32 format = DeviceFormat(source, materialFlags);
        bool software = false;
        if ((format & GR_FVF_MATRIX_INDEX) && count) {
            // The largest bone index of all vertices decides, so that no vertex
            // indexes beyond the palette.
            u32 largest = 0;
            const u32 stride = GrFvfGetSize(source);
            const u32 at = GrFvfGetSize(source & GR_FVF_POSITION);
            for (u32 i = 0; i < count; ++i) {
                u32 bone;
                std::memcpy(&bone, static_cast<const u8*>(vertices) + size_t(i) * stride + at, 4);
                largest = std::max(largest, bone);
            }
            software = (d->adapter.compatibility & 0x20000) || largest >= d->boneCount;
        }
        const GrMatrix* palette = nullptr;
        u32 elements = count;
        if (software) {
            format &= ~u32(GR_FVF_MATRIX_INDEX);
            IDx9::gCallbacks.DdiModelGetTransform(draw.modelId, draw.transformIndex, &palette);
            elements = span;
        }
        KV_ASSERTM(!(source & GR_FVF_MATRIX_INDEX) || (format & GR_FVF_MATRIX_INDEX) || software,
                   "bone indices dropped without software skinning");
        u32 code = 0;
        DxBufferAlloc* a = Dx9BufferAllocateVertices(d, Dx9FvfToCode(format), Dx9FvfVertexSize(format), elements,
                                                     &code, software);
        bool wrote = false;
        if (a) {
            if (void* p = Dx9BufferLock(d, a)) {
                if (u64(count) * a->stride <= a->size) {
                    IDx9::gCallbacks.DdiFvfConvert(p, format, vertices, source, count, palette);
                    wrote = true;
                } else {
                    LogWriteFault(software, false, true, p, a->size);
                }
                Dx9BufferUnlock(a);
            }
            out->vertices = a;
            out->fvfCode = code;
            out->softwareSkinned = (source & GR_FVF_MATRIX_INDEX) && !(format & GR_FVF_MATRIX_INDEX);
        }
        if (wrote && !software) {
            vc.alloc = a;
            vc.fvfCode = code;
            vc.softwareSkinned = 0;
            IDx9::gCallbacks.GrIdSetBit(d->deviceIndex, GR_ID_GEOSET_DATA_B, draw.vertexDataId);
        } else {
            KV_ASSERTM(!vc.alloc, "geoset vertex cache entry left behind");
            if (a && !software) ListInsert(m->release, a, LIST_INSERT_BEFORE, nullptr);
        }
        if (a) IDx9::gCallbacks.GrPerfCounterAdd(software ? 15 : 14, a->size / a->stride);
    }

    if (!out->indices) {
        u16* sortedData = nullptr;
        if (sorted && indexCount >= 6) {
            u32 count = 0, source = 0;
            const void* vertices = nullptr;
            IDx9::gCallbacks.GrGeosetGetVertexData(draw.vertexDataId, &count, &vertices, &source);
            if (gDistances.size() < count) gDistances.resize((size_t(count) + 63) / 64 * 64);
            const float* plane = nullptr;
            IDx9::gCallbacks.DdiTransformGet(draw.transformId, draw.modelId, draw.transformIndex, &plane);
            IDx9::gCallbacks.DdiFvfPlaneDistances(gDistances.data(), vertices, source, count, plane);
            // The geoset's own index data are sorted in place.
            sortedData = const_cast<u16*>(indexData);
            u32 triangles = indexCount / 3;
            bool inRange = true;
            for (u32 i = 0; i < triangles * 3; ++i) inRange = inRange && sortedData[i] < count;
            if (inRange) Dx9BufferSortTriangles(sortedData, triangles, gDistances.data(), draw.geosetFlags);
        }
        DxBufferAlloc* a = indexCount ? Dx9BufferAllocateIndices(d, indexCount, sorted) : nullptr;
        bool wrote = false;
        if (a) {
            if (void* p = Dx9BufferLock(d, a)) {
                std::memcpy(p, indexData, size_t(indexCount) * 2);
                wrote = true;
                Dx9BufferUnlock(a);
            }
            out->indices = a;
            out->vertexSpan = span;
        }
        if (wrote && !sorted) {
            ic.alloc = a;
            ic.vertexSpan = span;
            IDx9::gCallbacks.GrIdSetBit(d->deviceIndex, GR_ID_GEOSET_DATA_A, draw.indexDataId);
        } else {
            KV_ASSERTM(!ic.alloc, "geoset index cache entry left behind");
            if (a && !sorted) ListInsert(m->release, a, LIST_INSERT_BEFORE, nullptr);
        }
    }
}

// ---- dynasets ----

void Dx9BufferPrepareDynaset(DxDevice* d, const Dx9DynasetDraw& draw, u32* outTransformed, u32 reserved,
                             Dx9DynasetBuffers* out) {
    *out = Dx9DynasetBuffers{};
    Allocator(d);
    u32 format = IDx9::gCallbacks.DdiGeometryGetFormat(draw.geometryId);
    u32 count = IDx9::gCallbacks.DdiGeometryGetVertexCount(draw.geometryId);
    out->vertexCount = count;
    if (!count) return;
    u32 code = 0;
    DxBufferAlloc* v = Dx9BufferAllocateVertices(d, Dx9FvfToCode(format), Dx9FvfVertexSize(format), count, &code, 1);
    void* vp = v ? Dx9BufferLock(d, v) : nullptr;
    const GrMatrix* transform = nullptr;
    IDx9::gCallbacks.DdiModelGetTransform(draw.modelId, draw.transformIndex, &transform);
    u32 indexCount = IDx9::gCallbacks.DdiGeometryGetIndexCount(draw.geometryId);
    DxBufferAlloc* ix = indexCount ? Dx9BufferAllocateIndices(d, indexCount, 1) : nullptr;
    void* ip = ix ? Dx9BufferLock(d, ix) : nullptr;
    out->vertices = v;
    out->indices = ix;
    if (vp && (!indexCount || ip)) {
        // The geometry writes exactly its vertex and index counts, which the locked ranges hold.
        IDx9::gCallbacks.DdiGeometryOutput(count, vp, format, indexCount, static_cast<u16*>(ip), draw.geometryId,
                                     draw.transformId, transform, outTransformed, reserved);
    }
    if (vp) Dx9BufferUnlock(v);
    if (ip) Dx9BufferUnlock(ix);
}

// ---- inspection ----

Dx9BufferInfo Dx9BufferDescribe(const DxBufferAlloc* a) {
    Dx9BufferInfo i;
    i.placed = a->owner != nullptr;
    i.offset = a->offset, i.reserved = a->reserved, i.stride = a->stride, i.size = a->size, i.fvfCode = a->fvfCode;
    if (const Dx9BufferChunk* c = a->owner) {
        i.chunk = c;
        i.dedicated = c->capacity != kChunkBytes || a->size >= kSharedLimit;
        i.perFrameChunk = c->perFrame != 0;
        i.chunkFill = c->fill, i.chunkLive = c->liveBytes, i.chunkCapacity = c->capacity;
    }
    return i;
}

u32 Dx9BufferChunkCount(const DxDevice* d) {
    u32 n = 0;
    if (d->buffers)
        for (Dx9BufferChunk* c = ListFirst(d->buffers->chunks); c; c = ListNext(d->buffers->chunks, c)) ++n;
    return n;
}

u32 Dx9BufferFrameNumber(const DxDevice* d) { return d->buffers ? d->buffers->frame : 1; }

void Dx9BufferSetFrameNumber(DxDevice* d, u32 frame) { Allocator(d)->frame = frame; }
