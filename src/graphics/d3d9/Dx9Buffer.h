#pragma once
// Vertex and index storage of a device: allocations carved from shared
// 256 KB buffers (a large request gets a buffer of its own), geoset geometry
// kept resident between frames, per-frame space for dynasets, software
// skinning and depth-sorted index lists, and buffers let go when unused.

#include "base/rtl/Types.h"

namespace IDx9 {
struct DxDevice;
struct DxBufferAlloc;
}  // namespace IDx9

struct DxBufferBlock;

// The buffers the device currently draws from, so binds change only what differs.
struct Dx9DrawState {
    const DxBufferBlock* indices = nullptr;
    const DxBufferBlock* stream0 = nullptr;
    u32 stride0 = 0;
};

// What the draw code knows of a geoset draw.
struct Dx9GeosetDraw {
    u32 modelId = 0;
    u32 transformIndex = 0;
    u32 indexDataId = 0;
    u32 vertexDataId = 0;
    u32 geosetFlags = 0;
    u32 transformId = 0;  // the view whose plane sorts depth-sorted geosets
};

struct Dx9GeosetBuffers {
    u32 softwareSkinned = 0;
    u32 fvfCode = 0;
    IDx9::DxBufferAlloc* vertices = nullptr;
    IDx9::DxBufferAlloc* indices = nullptr;
    u32 vertexSpan = 0;
};

struct Dx9DynasetDraw {
    u32 geometryId = 0;
    u32 transformId = 0;
    u32 modelId = 0;
    u32 transformIndex = 0;
};

struct Dx9DynasetBuffers {
    IDx9::DxBufferAlloc* vertices = nullptr;
    IDx9::DxBufferAlloc* indices = nullptr;
    u32 vertexCount = 0;
};

// Geoset flags that ask for depth-sorted triangles: key = nearest, sum, farthest.
enum : u32 { DX9_SORT_MIN = 0x20000, DX9_SORT_SUM = 0x40000, DX9_SORT_MAX = 0x80000 };

IDx9::DxBufferAlloc* Dx9BufferAllocate(IDx9::DxDevice* d, u32 vertexKind, u32 stride, u32 count,
                                       u32 perFrame);
IDx9::DxBufferAlloc* Dx9BufferAllocateIndices(IDx9::DxDevice* d, u32 count, u32 perFrame);
IDx9::DxBufferAlloc* Dx9BufferAllocateVertices(IDx9::DxDevice* d, u32 fvfCode, u32 stride, u32 count,
                                               u32* outFvfCode, u32 perFrame);
void Dx9BufferFree(IDx9::DxBufferAlloc* a);
void* Dx9BufferLock(IDx9::DxDevice* d, IDx9::DxBufferAlloc* a);
u32 Dx9BufferUnlock(IDx9::DxBufferAlloc* a);
void Dx9BufferTouch(IDx9::DxBufferAlloc* a);
void Dx9BufferBindIndices(IDx9::DxDevice* d, Dx9DrawState* state, IDx9::DxBufferAlloc* a);
void Dx9BufferBindVertices(IDx9::DxDevice* d, Dx9DrawState* state, IDx9::DxBufferAlloc* a);
void Dx9BufferGetRange(const IDx9::DxBufferAlloc* a, u32* outFirst, u32* outCount);
void Dx9BufferPrepareGeoset(IDx9::DxDevice* d, u32 materialFlags, const Dx9GeosetDraw& draw,
                            Dx9GeosetBuffers* out);
// outTransformed receives from the geometry whether it wrote world-space vertices.
void Dx9BufferPrepareDynaset(IDx9::DxDevice* d, const Dx9DynasetDraw& draw, u32* outTransformed, u32 reserved,
                             Dx9DynasetBuffers* out);
// Orders triangles (three indices each) by decreasing key of their vertices'
// distances; equal keys by their indices.
void Dx9BufferSortTriangles(u16* indices, u32 triangleCount, const float* distances, u32 sortFlag);
void Dx9BufferEndFrame(IDx9::DxDevice* d);
// A geoset's index (indexData true) or vertex data died: its cached
// allocation goes back to the allocator, so that a later geoset given the same
// id is read afresh instead of drawing the dead one's geometry.
void Dx9BufferReleaseGeoset(IDx9::DxDevice* d, bool indexData, u32 dataId);
void Dx9BufferReleaseAll(IDx9::DxDevice* d);

// For tests: what an allocation holds.
struct Dx9BufferInfo {
    bool placed = false;  // false: an orphan
    bool dedicated = false;
    bool perFrameChunk = false;
    u32 offset = 0, reserved = 0, stride = 0, size = 0, fvfCode = 0;
    u32 chunkFill = 0, chunkLive = 0, chunkCapacity = 0;
    const void* chunk = nullptr;
};
Dx9BufferInfo Dx9BufferDescribe(const IDx9::DxBufferAlloc* a);
u32 DxBufferBlockCount(const IDx9::DxDevice* d);
u32 Dx9BufferFrameNumber(const IDx9::DxDevice* d);
void Dx9BufferSetFrameNumber(IDx9::DxDevice* d, u32 frame);
