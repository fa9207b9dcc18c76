#pragma once
// Draw batches of the Direct3D 8 back end (opcode 21).

#include <vector>

#include "graphics/d3d8/DxDev.h"

// Where the shader path reads a model part's matrices; null puts the core's back.
using DxModelMatricesFn = void (*)(u32 modelId, u32 partIndex, u32* outCount, const float** out);
void DxDrawSetModelMatrices(DxModelMatricesFn fn);

u32 DxDrawBatch(IDx8::DxDevice* d, const void* command);
// Fills the item list and its drawing order from a batch command.
void DxDrawBuildList(IDx8::DxDevice* d, const void* batch);
// Item indices in drawing order of the last list built (tests).
std::vector<u32> DxDrawOrder();
void DxDrawAddLight(IDx8::DxDevice* d, IDx8::DxDrawState* s, const host::GpuLight& light);
void DxDrawRestoreTexCoordIndices(IDx8::DxDevice* d);
// The projection with its near plane along a world-space plane.
void DxDrawObliqueProjection(const float* view, const float* projection, const float* plane, float* out);
