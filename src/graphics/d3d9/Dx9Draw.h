#pragma once
// Draw batches: the nested draw commands of DDI_DRAW_BATCH read into items,
// regrouped by vertex buffer, and drawn pass by pass over runs of items that
// share a material.

#include <vector>

#include "base/rtl/Types.h"

namespace IDx9 {
struct DxDevice;
}

// DDI_DRAW_BATCH on a device record: 0, 2, 3 or 4.
u32 Dx9DrawBatch(IDx9::DxDevice* d, const void* command);

// The drawing order of the last batch's items as indices of their draw
// commands in the batch (tests).
std::vector<u32> Dx9DrawLastOrder();

// The part matrices of a model (3 x 4 each, rows of the core's matrices); the
// core's own function unless a test puts a fake in its place (null restores it).
using Dx9ModelMatricesFn = void (*)(u32 modelId, u32 partIndex, u32* outCount, const float** out);
void Dx9DrawSetModelMatrices(Dx9ModelMatricesFn fn);

// 4 x 4 helpers of the draw path (row vectors, element [row * 4 + column]).
void DxMatrixMultiply(float* out, const float* a, const float* b);
// The inverse, or the zero matrix when the determinant is not above 1e-8.
void DxMatrixInvert(float* out, const float* m);
// Folds a world-space plane into a projection so that the near plane clips along it.
void Dx9DrawFoldPlane(float* projection, const float* view, const float* plane);
