/*
 * Uploads geometry into suballocated Direct3D 8 buffers and binds it for drawing. Geoset vertices
 * and indices that stay the same between draws are remembered per data id in the device's
 * vertexCache and indexCache, so a later draw skips the conversion; software-skinned vertices,
 * sorted indices and dynasets are written anew for each draw. An upload hands its allocations back
 * in a DxBufferGeometry, and the two set calls bind such allocations and mark them used. The
 * stream and the indices work as a pair: the stream selects the block, and the base vertex given
 * with the indices selects the place in it.
 */
#include "graphics/d3d8/DxBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d9/DxShared.h"
#include "host/gpu/GpuResources.h"

using IDx8::DxDevice;
using IDx9::DxBufferAlloc;

namespace {

constexpr u32 kBlockBytes = 0x100000;
constexpr u32 kDedicatedFrom = 0x80000;
constexpr u32 kIdleFrames = 600;  // released from 601 frames without a bind
// The shader path needs a largest bone index below this: 6 still goes to the shader, 7 is skinned
// in software.
constexpr u32 kPaletteBones = 7;
constexpr u32 kSortFlags = DX_SORT_MIN | DX_SORT_SUM | DX_SORT_MAX;

// Scratch with one distance per vertex, shared by the sorted draws. It only grows, so entries past
// the current vertex count are left over from earlier draws.
std::vector<float> gDistances;

// Logs only the first fault, since the flag lives with the binding and not with the device. The
// address is cut to its low 32 bits to fit the format.
void LogWriteFault(bool perFrame, bool dynaset, bool vertices, const void* at, u32 size) {
    if (!DxFirstTime(DxBindLogged().writeFault)) return;
    LogPrintA(2, "Exception while outputting %s %s %s to 0x%08x size %u.\n", perFrame ? "dynamic" : "static",
              dynaset ? "dynaset" : "geoset", vertices ? "vertices" : "indices", u32(uintptr_t(at)), size);
}

// A cached allocation still in its block, else null (one that lost its block is freed later).
DxBufferAlloc* Resident(DxBufferAlloc*& slot, bool vertex) {
    DxBufferAlloc* a = slot;
    if (!a) return nullptr;
    DxBufferCheck(a);
    // A nonzero fvfCode marks vertices and zero marks indices, which is how a mix-up of the two
    // caches shows.
    KV_ASSERTM(vertex ? a->fvfCode != 0 : a->fvfCode == 0, "geoset cache holds the wrong kind");
    if (a->owner) return a;
    slot = nullptr;
    DxBufferFreeLater(a);
    return nullptr;
}

}  // namespace

IDx9::DxBufferManager* DxBufferGetManager(DxDevice* d) {
    if (!d->buffers) d->buffers = DxBufferManagerCreate(kBlockBytes, kDedicatedFrom, kIdleFrames);
    return d->buffers;
}

// The result holds pointers into the record and its device, so it is built anew for each operation
// and must not outlive them.
DxBufferDevice DxBufferDeviceOf(DxDevice* d) {
    DxBufferDevice dev;
    dev.gpu = &d->device->core();
    dev.softwareVertexProcessing = d->softwareVertexProcessing;
    dev.plainLocks = (d->adapter.workarounds & 0x100) ? 1 : 0;
    dev.driverError = &d->driverError;
    return dev;
}

// The two halves are resolved separately: cached vertices with missing indices upload just the
// indices, and the other way round. Either pointer in out can still be null afterwards, when an
// allocation failed or the geoset has no indices, so a caller has to check both.
void DxBufferUploadGeoset(DxDevice* d, u32 materialFlags, const GrDdiBatchDraw& draw, DxBufferGeometry* out) {
    *out = DxBufferGeometry{};
    IDx9::DxBufferManager* m = DxBufferGetManager(d);
    const DxBufferDevice dev = DxBufferDeviceOf(d);
    const u32 indexId = draw.geometryId, vertexId = draw.geosetDataId;
    // Both caches grow before vc and ic are taken, because a later resize could move the entries
    // and leave the references dangling. Ids index directly: id 500 needs 501 entries.
    if (d->vertexCache.size() <= vertexId) d->vertexCache.resize(size_t(vertexId) + 1);
    if (d->indexCache.size() <= indexId) d->indexCache.resize(size_t(indexId) + 1);
    IDx8::DxVertexCacheEntry& vc = d->vertexCache[vertexId];
    IDx8::DxIndexCacheEntry& ic = d->indexCache[indexId];

    if (DxBufferAlloc* a = Resident(vc.alloc, true)) {
        out->vertices = a;
        out->fvf = vc.fvf;
        out->softwareSkinned = vc.softwareSkinned;
        out->shaderPath = vc.shaderSkinned;
    }
    // The triangle order of a sorted draw depends on its view, so a cached index allocation is
    // given up here, and the sorted one written below is not cached either.
    const bool sorted = (draw.materialWord & kSortFlags) != 0;
    if (ic.alloc && sorted) {
        DxBufferCheck(ic.alloc);
        DxBufferFreeLater(ic.alloc);
        ic.alloc = nullptr;
    }
    if (DxBufferAlloc* a = Resident(ic.alloc, false)) {
        out->indices = a;
        out->vertexCount = ic.vertexCount;
    }
    if (out->vertices && out->indices) return;

    u32 indexCount = 0, span = 0;
    const u16* indexData = nullptr;
    IDx8::gCallbacks.GrGeosetGetIndexData(indexId, &indexCount, &indexData, &span);

    if (!out->vertices) {
        u32 count = 0, source = 0;
        const void* vertices = nullptr;
        IDx8::gCallbacks.GrGeosetGetVertexData(vertexId, &count, &vertices, &source);
        u32 format = source & ~u32(GR_FVF_TANGENT | GR_FVF_BINORMAL | GR_FVF_PACKED_FRAME);
        // Flag 0x80000 asks for normals only when the source has no colour, while 0x100000 asks
        // for them in any case. A coloured source with 0x80000 alone therefore gains none.
        if (((materialFlags & 0x80000) && !(source & GR_FVF_COLOR)) || (materialFlags & 0x100000)) format |= GR_FVF_NORMAL;
        bool software = false, shader = false;
        if (source & GR_FVF_MATRIX_INDEX) {
            // The bone index follows the position in the vertex, so the size of the position alone
            // is its offset. An empty geoset has nothing to scan and counts as 0.
            const u32 largest = count ? DxBufferLastBoneIndex(vertices, count, GrFvfGetSize(source),
                                                              GrFvfGetSize(source & GR_FVF_POSITION))
                                      : 0;
            shader = (d->adapter.capabilities & IDx8::DX8CAPS_VERTEX_SHADERS) && !(d->adapter.workarounds & 0x10000) &&
                     largest < kPaletteBones;
            software = !shader;
        }
        const GrMatrix* palette = nullptr;
        u32 elements = count;
        // The bones are applied during conversion here, so the index leaves the output format and
        // the converter gets the palette, which stays null on the other paths. The room is for
        // span vertices while the converter writes count, hence the check before writing: at
        // stride 32, 100 vertices need 3200 bytes and do not go into 2560.
        if (software) {
            format &= ~u32(GR_FVF_MATRIX_INDEX);
            IDx8::gCallbacks.DdiModelGetTransform(draw.modelId, draw.partIndex, &palette);
            elements = span;
        }
        const u32 fvf = DxFvfFromGrFvf(format);
        u32 code = 0;
        DxBufferAlloc* a = DxBufferAllocVertices(m, dev, fvf, DxFvfGetSize(fvf), elements, &code, software);
        bool wrote = false;
        if (a) {
            if (void* p = DxBufferLock(dev, a)) {
                // The converter writes count vertices: they must fit what was locked.
                if (u64(count) * a->stride <= a->size) {
                    IDx8::gCallbacks.DdiFvfConvert(p, format, vertices, source, count, palette);
                    wrote = true;
                } else {
                    LogWriteFault(software, false, true, p, a->size);
                }
                DxBufferUnlock(a);
            }
            out->vertices = a;
            out->fvf = code;
            out->softwareSkinned = software;
            out->shaderPath = shader;
        }
        // Only a complete write that does not depend on the pose enters the cache. A static
        // allocation that was not written is given back instead, so the next draw tries the upload
        // again.
        if (wrote && !software) {
            vc.alloc = a;
            vc.fvf = code;
            vc.softwareSkinned = 0;
            vc.shaderSkinned = shader;
            if (IDx8::gCallbacks.GrIdSetBit) IDx8::gCallbacks.GrIdSetBit(d->deviceIndex, GR_ID_GEOSET_DATA_B, vertexId);
        } else if (a && !software) {
            DxBufferFreeLater(a);
        }
        if (a && IDx8::gCallbacks.GrPerfCounterAdd) IDx8::gCallbacks.GrPerfCounterAdd(software ? 15 : 14, a->size / a->stride);
    }

    if (!out->indices) {
        // Sorting needs at least two triangles. The vertices are fetched again because they may
        // have come from the cache above, without a source pointer at hand.
        if (sorted && indexCount >= 6) {
            u32 count = 0, source = 0;
            const void* vertices = nullptr;
            IDx8::gCallbacks.GrGeosetGetVertexData(vertexId, &count, &vertices, &source);
            if (gDistances.size() < count) gDistances.resize(count);
            const float* plane = nullptr;
            IDx8::gCallbacks.DdiTransformGet(draw.viewId, draw.modelId, draw.partIndex, &plane);
            IDx8::gCallbacks.DdiFvfPlaneDistances(gDistances.data(), vertices, source, count, plane);
            // The sort works in place on the index data the core handed out, so that data keeps
            // the order of the last sorted draw.
            u16* data = const_cast<u16*>(indexData);
            const u32 triangles = indexCount / 3;
            bool inRange = true;
            // The sort looks distances up by index, so a single index at or past count leaves the
            // order as it is. Only whole triangles take part: 8 indices give 2 triangles, and 6
            // are checked.
            for (u32 i = 0; i < triangles * 3; ++i) inRange = inRange && data[i] < count;
            if (inRange) DxBufferSortTriangles(data, triangles, gDistances.data(), draw.materialWord);
        }
        DxBufferAlloc* a = indexCount ? DxBufferAllocIndices(m, dev, indexCount, sorted) : nullptr;
        bool wrote = false;
        if (a) {
            if (void* p = DxBufferLock(dev, a)) {
                std::memcpy(p, indexData, size_t(indexCount) * 2);
                wrote = true;
                DxBufferUnlock(a);
            }
            out->indices = a;
            out->vertexCount = span;
        }
        if (wrote && !sorted) {
            ic.alloc = a;
            ic.vertexCount = span;
            if (IDx8::gCallbacks.GrIdSetBit) IDx8::gCallbacks.GrIdSetBit(d->deviceIndex, GR_ID_GEOSET_DATA_A, indexId);
        } else if (a && !sorted) {
            DxBufferFreeLater(a);
        }
    }
}

// Nothing is cached. Vertices and indices are locked together because the geometry writes both in
// one call, and if a needed lock fails neither is written. A dynaset without indices passes a null
// index pointer.
void DxBufferOutputDynaset(DxDevice* d, const GrDdiBatchDraw& draw, u32* outTransformed, DxBufferGeometry* out) {
    *out = DxBufferGeometry{};
    IDx9::DxBufferManager* m = DxBufferGetManager(d);
    const DxBufferDevice dev = DxBufferDeviceOf(d);
    const u32 format = IDx8::gCallbacks.DdiGeometryGetFormat(draw.geometryId);
    const u32 count = IDx8::gCallbacks.DdiGeometryGetVertexCount(draw.geometryId);
    const u32 indexCount = IDx8::gCallbacks.DdiGeometryGetIndexCount(draw.geometryId);
    out->vertexCount = count;
    if (!count) return;
    const u32 fvf = DxFvfFromGrFvf(format);
    DxBufferAlloc* v = DxBufferAllocVertices(m, dev, fvf, DxFvfGetSize(fvf), count, &out->fvf, 1);
    void* vp = v ? DxBufferLock(dev, v) : nullptr;
    const GrMatrix* transform = nullptr;
    IDx8::gCallbacks.DdiModelGetTransform(draw.modelId, draw.partIndex, &transform);
    DxBufferAlloc* ix = indexCount ? DxBufferAllocIndices(m, dev, indexCount, 1) : nullptr;
    void* ip = ix ? DxBufferLock(dev, ix) : nullptr;
    out->vertices = v;
    out->indices = ix;
    if (vp && (!indexCount || ip)) {
        // The geometry writes exactly its vertex and index counts, which the locked ranges hold.
        IDx8::gCallbacks.DdiGeometryOutput(count, vp, format, indexCount, static_cast<u16*>(ip), draw.geometryId,
                                           draw.viewId, transform, outTransformed, 0);
    }
    if (vp) DxBufferUnlock(v);
    if (ip) DxBufferUnlock(ix);
}

// The use is marked before the early return, so a skipped bind still keeps the allocation from
// going idle. The offset is not compared, since it reaches the device as the base vertex in
// DxBufferSetIndices.
void DxBufferSetStream(DxDevice* d, IDx8::DxDrawState* s, DxBufferAlloc* a) {
    DxBufferCheck(a);
    DxBufferMarkUsed(a);
    KV_ASSERTM(a->owner && a->owner->vertexBuffer && a->fvfCode, "stream without a vertex buffer");
    if (s->streamBlock == a->owner && s->stride == a->stride) return;
    DX8_CHECK(d->device->setStreamSource(0, a->owner->vertexBuffer, a->stride));
    s->streamBlock = a->owner;
    s->stride = a->stride;
}

void DxBufferSetIndices(DxDevice* d, DxBufferAlloc* indices, DxBufferAlloc* vertices) {
    DxBufferCheck(indices);
    DxBufferCheck(vertices);
    KV_ASSERTM(vertices->offset % vertices->stride == 0, "vertices not at a whole vertex");
    DxBufferMarkUsed(indices);
    KV_ASSERTM(indices->owner && indices->owner->indexBuffer, "indices without an index buffer");
    // Offset 640 at stride 32 gives base vertex 20. Another allocation in the same block thus
    // needs new indices even when the stream bind was skipped.
    DX8_CHECK(d->device->setIndices(indices->owner->indexBuffer, vertices->offset / vertices->stride));
}

// An id past the cache or without an allocation is ignored, so a release may come for data that
// was never uploaded here.
void DxBufferReleaseIndexData(DxDevice* d, u32 id) {
    if (id >= d->indexCache.size() || !d->indexCache[id].alloc) return;
    DxBufferFreeLater(d->indexCache[id].alloc);
    d->indexCache[id].alloc = nullptr;
}

void DxBufferReleaseVertexData(DxDevice* d, u32 id) {
    if (id >= d->vertexCache.size() || !d->vertexCache[id].alloc) return;
    DxBufferFreeLater(d->vertexCache[id].alloc);
    d->vertexCache[id].alloc = nullptr;
}

// The allocations belong to the manager, so the caches are only cleared after it is gone. The
// remembered stream must go too: a new block at the old address would match it, and the bind would
// be skipped.
void DxBufferShutdown(DxDevice* d) {
    KV_ASSERTM(!d->inBatch, "buffers released inside a draw batch");
    DxBufferManagerDestroy(d->buffers);
    d->buffers = nullptr;
    d->indexCache.clear();
    d->vertexCache.clear();
    d->drawState.vertexShader = 0;
    d->drawState.streamBlock = nullptr;
    d->drawState.stride = 0;
}
