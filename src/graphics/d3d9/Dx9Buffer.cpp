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
#include "graphics/d3d9/DxBufferShared.h"
#include "graphics/d3d9/DxShared.h"
#include "host/gpu/GpuResources.h"

using host::GpuStatus;
using IDx9::DxBufferAlloc;
using IDx9::DxBufferManager;
using IDx9::DxDevice;

namespace {

// Places vertex and index data in Direct3D 9 buffers and hands draws the allocations to bind. Most
// calls pass the device's manager and a short device description to the shared buffer code.
// Dx9BufferPrepareGeoset keeps unchanging geoset data in caches indexed by data id and builds
// skinned or sorted data anew, while Dx9BufferPrepareDynaset writes its geometry afresh on each
// call. The bind functions compare against Dx9DrawState to avoid repeated device calls, so that
// state must be reset whenever the buffers are destroyed.
constexpr u32 kChunkBytes = 262144;
constexpr u32 kSharedLimit = kChunkBytes * 2 / 3;  // 174762: from here a buffer of its own
constexpr u32 kIdleFrames = 600;

// One array serves all devices, so two sorts must not run at the same time.
std::vector<float> gDistances;  // per-vertex distances of the triangle sort, kept between calls

// Makes the manager on first use, and again after Dx9BufferReleaseAll has set it to null.
DxBufferManager* Allocator(DxDevice* d) {
    if (!d->buffers) d->buffers = DxBufferManagerCreate(kChunkBytes, kSharedLimit, kIdleFrames);
    return d->buffers;
}

// Put together anew for each call, so that it reflects the current device and settings. The
// driverError pointer leads to d->lost, which lets the shared code report a failure to the device.
DxBufferDevice Dev(DxDevice* d) {
    DxBufferDevice dev;
    dev.gpu = d->device;
    dev.softwareVertexProcessing = d->softwareVertexProcessing;
    dev.plainLocks = (d->adapter.compatibility & 0x100) ? 1 : 0;
    dev.driverError = &d->lost;
    return dev;
}

void CheckLive(const DxBufferAlloc* a) {
    DxBufferCheck(a);
}

// Logs the first write that would not fit its locked range.
void LogWriteFault(bool perFrame, bool dynaset, bool vertices, const void* at, u32 size) {
    if (!DxFirstTime(Dx9BindLogged().writeFault)) return;
    // The address is cut to its low 32 bits to suit the eight-digit format.
    LogPrintA(2, "Exception while outputting %s %s %s to 0x%08x size %u.\n", perFrame ? "dynamic" : "static",
              dynaset ? "dynaset" : "geoset", vertices ? "vertices" : "indices", u32(uintptr_t(at)), size);
}

}  // namespace

// ---- allocation ----

DxBufferAlloc* Dx9BufferAllocate(DxDevice* d, u32 vertexKind, u32 stride, u32 count, u32 perFrame) {
    return DxBufferAllocate(Allocator(d), Dev(d), vertexKind != 0, stride, count, perFrame);
}

DxBufferAlloc* Dx9BufferAllocateIndices(DxDevice* d, u32 count, u32 perFrame) {
    return DxBufferAllocIndices(Allocator(d), Dev(d), count, perFrame);
}

DxBufferAlloc* Dx9BufferAllocateVertices(DxDevice* d, u32 fvfCode, u32 stride, u32 count, u32* outFvfCode,
                                         u32 perFrame) {
    return DxBufferAllocVertices(Allocator(d), Dev(d), fvfCode, stride, count, outFvfCode, perFrame);
}

void Dx9BufferFree(DxBufferAlloc* a) {
    DxBufferFree(a);
}

// ---- lock, touch, bind ----

void* Dx9BufferLock(DxDevice* d, DxBufferAlloc* a) {
    return DxBufferLock(Dev(d), a);
}

u32 Dx9BufferUnlock(DxBufferAlloc* a) {
    return DxBufferUnlock(a);
}

void Dx9BufferTouch(DxBufferAlloc* a) {
    DxBufferMarkUsed(a);
}

void Dx9BufferBindIndices(DxDevice* d, Dx9DrawState* state, DxBufferAlloc* a) {
    // Comes before the early return below, so that an allocation whose buffer stays bound still
    // counts as used and does not become idle.
    Dx9BufferTouch(a);
    KV_ASSERTM(a->owner && a->owner->indexBuffer, "bind of indices without a buffer");
    // Compares buffers and not allocations: two allocations in the same shared buffer need one
    // setIndices, and the draw tells them apart by their range.
    if (state->indices == a->owner) return;
    DX9_CHECK(d->device->setIndices(a->owner->indexBuffer));
    state->indices = a->owner;
}

void Dx9BufferBindVertices(DxDevice* d, Dx9DrawState* state, DxBufferAlloc* a) {
    Dx9BufferTouch(a);
    KV_ASSERTM(a->owner && a->owner->vertexBuffer && a->fvfCode, "bind of vertices without a buffer");
    // The stride belongs to the stream binding, so the same buffer with another vertex size has to
    // be set again.
    if (state->stream0 == a->owner && state->stride0 == a->stride) return;
    // The stream offset stays 0; where the allocation begins is expressed by the first element
    // from Dx9BufferGetRange.
    DX9_CHECK(d->device->setStreamSource(0, a->owner->vertexBuffer, 0, a->stride));
    state->stream0 = a->owner;
    state->stride0 = a->stride;
}

void Dx9BufferGetRange(const DxBufferAlloc* a, u32* outFirst, u32* outCount) {
    DxBufferRange(a, outFirst, outCount);
}

// ---- frames and release ----

void Dx9BufferEndFrame(DxDevice* d) {
    DxBufferNewFrame(d->buffers);
}

// Drops the cached allocation of one data id. An id beyond the cache or an empty slot is ignored,
// as the data may never have been drawn on this device.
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
    // An open batch may still refer to the buffers.
    KV_ASSERTM(!d->batchActive, "buffers released inside a draw batch");
    d->vertexCache.clear();
    d->indexCache.clear();
    // Forgets the bound buffers. A later buffer at the same address would otherwise look bound
    // already, and its bind would be skipped.
    d->drawState = Dx9DrawState{};
    DxBufferManagerDestroy(d->buffers);
    d->buffers = nullptr;
}

// ---- geosets ----

void Dx9BufferSortTriangles(u16* indices, u32 triangleCount, const float* distances, u32 sortFlag) {
    DxBufferSortTriangles(indices, triangleCount, distances, sortFlag);
}

namespace {

// A cached allocation that is still placed, else null (an orphan goes to the release list).
DxBufferAlloc* Resident(DxBufferAlloc*& slot, bool vertex) {
    DxBufferAlloc* a = slot;
    if (!a) return nullptr;
    CheckLive(a);
    // A vertex allocation carries an FVF code and an index allocation has 0, which tells the two
    // kinds apart.
    KV_ASSERTM(vertex ? a->fvfCode != 0 : a->fvfCode == 0, "geoset cache holds the wrong kind");
    // The owner is null once the buffer space has been reclaimed. The slot is then emptied, and
    // the caller fills a new allocation.
    if (a->owner) return a;
    slot = nullptr;
    DxBufferFreeLater(a);
    return nullptr;
}

// Works out the vertex format to store from the source format and the material flags. 0x80000 adds
// a normal if the source has no colour, and 0x100000 adds one regardless. 0x200000 replaces
// normal, tangent and binormal by the packed frame, unless the source already has a packed frame
// without all three of the others.
u32 DeviceFormat(u32 source, u32 materialFlags) {
    u32 f = source;
    if ((materialFlags & 0x80000) && !(source & GR_FVF_COLOR)) f |= GR_FVF_NORMAL;
    if (materialFlags & 0x100000) f |= GR_FVF_NORMAL;
    const u32 frame3 = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL;
    // Tests the source and not f, so a normal added above does not count as part of a full frame
    // in the source.
    if ((materialFlags & 0x200000) && (!(source & GR_FVF_PACKED_FRAME) || (source & frame3) == frame3))
        f = (f & ~frame3) | GR_FVF_PACKED_FRAME;
    return f;
}

}  // namespace

// Fills out with vertices and indices for one geoset draw, taking each from the cache where
// possible and building the other. Either may stay null when allocation fails or there are no
// indices, so the caller has to check.
void Dx9BufferPrepareGeoset(DxDevice* d, u32 materialFlags, const Dx9GeosetDraw& draw, Dx9GeosetBuffers* out) {
    *out = Dx9GeosetBuffers{};
    Allocator(d);
    // Both caches are resized before references to their entries are taken, because a resize may
    // move the entries.
    if (d->vertexCache.size() <= draw.vertexDataId) d->vertexCache.resize(size_t(draw.vertexDataId) + 1);
    if (d->indexCache.size() <= draw.indexDataId) d->indexCache.resize(size_t(draw.indexDataId) + 1);
    IDx9::DxVertexCacheEntry& vc = d->vertexCache[draw.vertexDataId];
    IDx9::DxIndexCacheEntry& ic = d->indexCache[draw.indexDataId];

    if (DxBufferAlloc* a = Resident(vc.alloc, true)) {
        out->vertices = a;
        out->fvfCode = vc.fvfCode;
        out->softwareSkinned = vc.softwareSkinned;
    }
    const bool sorted = (draw.geosetFlags & (DX9_SORT_MIN | DX9_SORT_SUM | DX9_SORT_MAX)) != 0;
    // Sorted order depends on the transform of the draw, so indices cached by an unsorted draw
    // can't serve. They go to the release list, and new ones are written below.
    if (ic.alloc && sorted) {
        CheckLive(ic.alloc);
        DxBufferFreeLater(ic.alloc);
        ic.alloc = nullptr;
    }
    if (DxBufferAlloc* a = Resident(ic.alloc, false)) {
        out->indices = a;
        out->vertexSpan = ic.vertexSpan;
    }
    // With both parts cached the core is not asked for any data.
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
            const u32 largest = DxBufferLastBoneIndex(vertices, count, GrFvfGetSize(source),
                                                      GrFvfGetSize(source & GR_FVF_POSITION));
            // Skinning moves to the CPU when a vertex names a bone the device has no room for:
            // with boneCount 32 the valid indices are 0 to 31, so a largest index of 32 is already
            // too many.
            software = (d->adapter.compatibility & 0x20000) || largest >= d->boneCount;
        }
        const GrMatrix* palette = nullptr;
        u32 elements = count;
        if (software) {
            // The vertices are transformed with the palette while they are written, so the stored
            // format needs no bone indices.
            format &= ~u32(GR_FVF_MATRIX_INDEX);
            IDx9::gCallbacks.DdiModelGetTransform(draw.modelId, draw.transformIndex, &palette);
            // The allocation is sized by span here, whereas the conversion writes count vertices;
            // the size test before the write covers the difference.
            elements = span;
        }
        KV_ASSERTM(!(source & GR_FVF_MATRIX_INDEX) || (format & GR_FVF_MATRIX_INDEX) || software,
                   "bone indices dropped without software skinning");
        u32 code = 0;
        // Software-skinned vertices fit the current pose only, hence the per-frame allocation.
        DxBufferAlloc* a = Dx9BufferAllocateVertices(d, Dx9FvfToCode(format), Dx9FvfVertexSize(format), elements,
                                                     &code, software);
        bool wrote = false;
        if (a) {
            if (void* p = Dx9BufferLock(d, a)) {
                // Widened to 64 bits so that the product can't wrap. 300 vertices of 32 bytes need
                // 9600 bytes, so a range of 6400 is left unwritten and logged.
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
        // Only data that were written and do not depend on the pose enter the cache. Setting the
        // id bit tells the core that this device holds the data.
        if (wrote && !software) {
            vc.alloc = a;
            vc.fvfCode = code;
            vc.softwareSkinned = 0;
            IDx9::gCallbacks.GrIdSetBit(d->deviceIndex, GR_ID_GEOSET_DATA_B, draw.vertexDataId);
        } else {
            KV_ASSERTM(!vc.alloc, "geoset vertex cache entry left behind");
            // This draw still receives the allocation through out, so it goes to the release list
            // and is not freed at once.
            if (a && !software) DxBufferFreeLater(a);
        }
        if (a) IDx9::gCallbacks.GrPerfCounterAdd(software ? 15 : 14, a->size / a->stride);
    }

    if (!out->indices) {
        u16* sortedData = nullptr;
        // Six indices make two triangles, the fewest that can have an order.
        if (sorted && indexCount >= 6) {
            u32 count = 0, source = 0;
            const void* vertices = nullptr;
            IDx9::gCallbacks.GrGeosetGetVertexData(draw.vertexDataId, &count, &vertices, &source);
            // Grows in steps of 64 and does not shrink: 100 vertices give 128 entries.
            if (gDistances.size() < count) gDistances.resize((size_t(count) + 63) / 64 * 64);
            const float* plane = nullptr;
            IDx9::gCallbacks.DdiTransformGet(draw.transformId, draw.modelId, draw.transformIndex, &plane);
            IDx9::gCallbacks.DdiFvfPlaneDistances(gDistances.data(), vertices, source, count, plane);
            // The geoset's own index data are sorted in place.
            sortedData = const_cast<u16*>(indexData);
            u32 triangles = indexCount / 3;
            bool inRange = true;
            // Each index is used to look up a distance, so one at or beyond count would read a
            // value that does not belong to this geoset. In that case the triangles keep their
            // order. A remainder that makes no whole triangle is left out: 10 indices give 3
            // triangles and 9 checks.
            for (u32 i = 0; i < triangles * 3; ++i) inRange = inRange && sortedData[i] < count;
            if (inRange) Dx9BufferSortTriangles(sortedData, triangles, gDistances.data(), draw.geosetFlags);
        }
        DxBufferAlloc* a = indexCount ? Dx9BufferAllocateIndices(d, indexCount, sorted) : nullptr;
        bool wrote = false;
        if (a) {
            if (void* p = Dx9BufferLock(d, a)) {
                // Sorting worked on this same array, so the copy has the sorted order.
                std::memcpy(p, indexData, size_t(indexCount) * 2);
                wrote = true;
                Dx9BufferUnlock(a);
            }
            out->indices = a;
            out->vertexSpan = span;
        }
        // Sorted indices are good for one draw and stay out of the cache.
        if (wrote && !sorted) {
            ic.alloc = a;
            ic.vertexSpan = span;
            IDx9::gCallbacks.GrIdSetBit(d->deviceIndex, GR_ID_GEOSET_DATA_A, draw.indexDataId);
        } else {
            KV_ASSERTM(!ic.alloc, "geoset index cache entry left behind");
            if (a && !sorted) DxBufferFreeLater(a);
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
    // Without vertices nothing is allocated, and out holds null pointers and a count of 0.
    if (!count) return;
    u32 code = 0;
    // Uses the geometry's own format, without the material adjustments that geosets get, and a
    // per-frame allocation, as the contents are written anew on each call.
    DxBufferAlloc* v = Dx9BufferAllocateVertices(d, Dx9FvfToCode(format), Dx9FvfVertexSize(format), count, &code, 1);
    void* vp = v ? Dx9BufferLock(d, v) : nullptr;
    const GrMatrix* transform = nullptr;
    IDx9::gCallbacks.DdiModelGetTransform(draw.modelId, draw.transformIndex, &transform);
    u32 indexCount = IDx9::gCallbacks.DdiGeometryGetIndexCount(draw.geometryId);
    DxBufferAlloc* ix = indexCount ? Dx9BufferAllocateIndices(d, indexCount, 1) : nullptr;
    void* ip = ix ? Dx9BufferLock(d, ix) : nullptr;
    out->vertices = v;
    out->indices = ix;
    // One callback writes vertices and indices together, so both locks must have succeeded unless
    // the geometry has no indices.
    if (vp && (!indexCount || ip)) {
        // The geometry writes exactly its vertex and index counts, which the locked ranges hold.
        IDx9::gCallbacks.DdiGeometryOutput(count, vp, format, indexCount, static_cast<u16*>(ip), draw.geometryId,
                                     draw.transformId, transform, outTransformed, reserved);
    }
    // Each lock is undone by itself, because one may have succeeded where the other failed.
    if (vp) Dx9BufferUnlock(v);
    if (ip) Dx9BufferUnlock(ix);
}

// ---- inspection ----

Dx9BufferInfo Dx9BufferDescribe(const DxBufferAlloc* a) {
    Dx9BufferInfo i;
    i.placed = a->owner != nullptr;
    i.offset = a->offset, i.reserved = a->reserved, i.stride = a->stride, i.size = a->size, i.fvfCode = a->fvfCode;
    if (const DxBufferBlock* c = a->owner) {
        i.chunk = c;
        // A buffer of its own can happen to have exactly the shared capacity, so the size is
        // tested too: 262144 bytes are above the limit of 174762.
        i.dedicated = c->capacity != kChunkBytes || a->size >= kSharedLimit;
        i.perFrameChunk = c->perFrame != 0;
        i.chunkFill = c->fill, i.chunkLive = c->liveBytes, i.chunkCapacity = c->capacity;
    }
    return i;
}

u32 DxBufferBlockCount(const DxDevice* d) {
    u32 n = 0;
    if (d->buffers)
        for (DxBufferBlock* c = ListFirst(d->buffers->chunks); c; c = ListNext(d->buffers->chunks, c)) ++n;
    return n;
}

// Gives 1 while there is no manager and, unlike the setter below, does not create one.
u32 Dx9BufferFrameNumber(const DxDevice* d) { return d->buffers ? d->buffers->frame : 1; }

void Dx9BufferSetFrameNumber(DxDevice* d, u32 frame) { Allocator(d)->frame = frame; }
