#pragma once
// Vertex and index buffers of a Direct3D 8 device: geosets kept resident by
// their data ids, dynasets written per frame, software skinning where the
// palette does not fit, triangles sorted back to front, binds for drawing.

#include "graphics/core/GrDdi.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d9/DxBufferShared.h"

struct DxBufferGeometry {
    u32 shaderPath = 0;  // skinned by the vertex shader palette
    u32 softwareSkinned = 0;
    u32 fvf = 0;
    IDx9::DxBufferAlloc* vertices = nullptr;
    IDx9::DxBufferAlloc* indices = nullptr;
    u32 vertexCount = 0;
};

// The device's manager, made on first use.
IDx9::DxBufferManager* DxBufferGetManager(IDx8::DxDevice* d);
DxBufferDevice DxBufferDeviceOf(IDx8::DxDevice* d);
// Draw commands 24 (geoset) and 23 (dynaset).
void DxBufferUploadGeoset(IDx8::DxDevice* d, u32 materialFlags, const GrDdiBatchDraw& draw, DxBufferGeometry* out);
void DxBufferOutputDynaset(IDx8::DxDevice* d, const GrDdiBatchDraw& draw, u32* outTransformed, DxBufferGeometry* out);
void DxBufferSetStream(IDx8::DxDevice* d, IDx8::DxDrawState* s, IDx9::DxBufferAlloc* vertices);
void DxBufferSetIndices(IDx8::DxDevice* d, IDx9::DxBufferAlloc* indices, IDx9::DxBufferAlloc* vertices);
// Id types 4 and 5 of the release command.
void DxBufferReleaseIndexData(IDx8::DxDevice* d, u32 id);
void DxBufferReleaseVertexData(IDx8::DxDevice* d, u32 id);
// The manager and both caches, at reset and destruction.
void DxBufferShutdown(IDx8::DxDevice* d);
