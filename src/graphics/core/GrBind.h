#pragma once
// The device the frame toolkit draws with, bound to the event system until the
// game's context ends; and which cells of a ground grid the current view sees.

#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "graphics/core/GrBound.h"

// Keeps a duplicate of the handle and applies the device's pending settings;
// nothing may be bound yet. Released by the event system's quit hook.
void EvtGrBindDevice(HHandle device);
void EvtGrReleaseDevice();
// The bound device, null when none.
HHandle EvtGrBoundDevice();

struct GrGridSpan {
    s32 first, last;  // columns
};

struct GrGridBounds {
    s32 minColumn, minRow, maxColumn, maxRow;
};

// cellSize {sx, sy}; rows {first, end}; spans has end - first entries, or is
// null (then first == end and bounds is required).
void GrCullGrid(const float* cellSize, const s32* rows, GrGridSpan* spans, GrGridBounds* bounds);

// The ground lines {a, b, c} (a x + b y + c = 0) of the frustum's silhouette
// seen from above, each once; -> their count (at most five).
u32 GrCullSilhouette(const GrPlane* planes, const Vec3* points, float (*lines)[3]);
