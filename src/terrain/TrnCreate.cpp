/*
 * Makes a flat, evenly lit terrain over a rectangle and takes a terrain apart again.
 * TrnCreateRecord sets up the record and its parts, and TrnCreate fills in the heights and light.
 * The caller owns the result and ends it with TrnDestroy.
 */
#include "terrain/TrnCreate.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "base/rtl/RtlMath.h"
#include "terrain/TrnChunkLod.h"

#include <cstring>

namespace {

u32 Side(float extent) {
    // One cell per 96 units, rounded up to whole chunks of 32: 3072 gives 32, while 3200 gives 33
    // and so 64. An extent that rounds to no cell gets 64.
    const u32 n = MathRoundU(extent * 0.010416667f);
    return n == 0 ? 64 : (n + 31) / 32 * 32;
}

}  // namespace

TrnTerrain* TrnCreateRecord(const TrnRect& r, u32 mapFlags, u32 width, u32 height) {
    TrnTerrain* t = new TrnTerrain;
    t->lock = 0;
    t->width = width;
    t->height = height;
    t->chunksX = width / 32;
    t->chunksY = height / 32;
    t->mapFlags = mapFlags;
    // The corner (x0, y1) is kept and the other two edges follow from the cell counts, so the rect
    // can differ from r.
    t->rect = {r.x0, r.y1 - 96.0f * float(height), r.x0 + 96.0f * float(width), r.y1};
    TrnMapInit(&t->map, width, height);
    TrnChunkTableInit(&t->chunks, t->chunksX, t->chunksY);
    TrnTaskQueueInit(&t->tasks);
    TrnTexCreate(&t->tex);
    TrnUpdateStateInit(&t->update);
    TrnPrefsApply(t);
    if (mapFlags & TRN_FLAG_ALTERNATE_DATA) TrnSetAlternateData(t, 1);
    return t;
}

TrnTerrain* TrnCreate(const TrnRect& r, u32 mapFlags) {
    const float dx = r.x1 - r.x0, dy = r.y1 - r.y0;
    KV_ASSERT(dx >= 0 && dy >= 0);
    const u32 width = Side(dx), height = Side(dy);
    KV_ASSERT(width <= TRN_MAX_SIDE && height <= TRN_MAX_SIDE);
    TrnTerrain* t = TrnCreateRecord(r, mapFlags, width, height);

    // The interior blocks; the shared east column and south row stay 0.
    const size_t interior = size_t(t->chunksX) * t->chunksY * 1024;
    float* heights = t->map.heights.interior;
    for (size_t i = 0; i < interior; ++i) heights[i] = -100.0f;
    // The ranges describe these heights: left zero, the segment queries skip
    // every chunk a ray crosses above z = 0 and miss the ground at -100.
    TrnHeightRangesAll(&t->map);
    t->map.materialBytes.Add(0);
    t->map.surfaceCodes.Add(0);

    float v = t->tex.ambient + t->tex.diffuse * t->tex.sunSin;
    // Without the clamp the byte would wrap: 1.2 gives 306, which memset would store as 50.
    if (v > 1.0f) v = 1.0f;
    if (v < 0.0f) v = 0.0f;
    std::memset(t->map.light.interior, int(MathRoundU(255.0f * v)), interior);

    TrnShadowStoreReset(&t->map.shadows);
    TrnTexSetLoad(&t->tex, 0, nullptr);
    static const u8 kBlack[3] = {0, 0, 0};
    TrnSetLightColorRgb(t, kBlack);
    return t;
}

void TrnDestroy(TrnTerrain* terrain) {
    KV_ASSERT(terrain != nullptr);
    TrnUpdateFinish(terrain);
    TrnUpdateStateDestroy(&terrain->update);
    TrnTexDestroy(&terrain->tex);
    TrnTaskQueueDestroy(&terrain->tasks);
    TrnChunkTableDestroy(&terrain->chunks);
    TrnMapDestroy(&terrain->map);
    delete terrain;
    // This frees the request node blocks only when no list holds a node, so it comes after the
    // chunk table is destroyed.
    TrnChunkLodShutdown();
    TrnScratchFreeAll();
}
