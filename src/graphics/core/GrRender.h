#pragma once
// The model render queue and the drawing of queued parts: every visible part
// of the listed models lands in one of 17 buckets by its sort value; the
// buckets are sorted by their own rules and written as draw batches.

#include "base/rtl/Array.h"
#include "graphics/core/GrModel.h"

constexpr u32 GR_RENDER_BUCKETS = 17;
constexpr u32 GR_RENDER_LAYER_COUNTS = 9;  // per-layer triangle counts kept by a device

enum : u32 {
    GR_RENDER_KEEP_DEPTHS = 0x1,
    GR_RENDER_SORT16_PASS = 0x2,  // draws only the parts of sort value 16
};

// Records the model in the device's queue row and appends its visible parts
// to the buckets. layerTriangles holds GR_RENDER_LAYER_COUNTS entries.
void GrModelQueue(u32 deviceId, GrModel* model, float* layerTriangles, u32 layerMask, u32 flags,
                  TArray<GrModelPart*>* buckets);
void GrModelQueueClear(u32 deviceId);

// The part of GrDeviceRender after the device's frame is open: queues, sorts,
// assigns lights and writes the batches into the device's queue 2.
void GrRenderModels(u32 deviceId, float* layerTriangles, u32 hasDebug, u32 count,
                    const HGrModel* models, u32 flags);
