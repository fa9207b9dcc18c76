/*
 * Creates and frees the terrain record, deriving the cell counts from the rectangle.
 */
#include "terrain/TrnStandInRecord.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/RtlMath.h"

TrnTerrain* TrnCreate(const float rect[4], u32 flags) {
    KV_ASSERT(rect);
    float w = (rect[2] - rect[0]) / 96.0f, h = (rect[3] - rect[1]) / 96.0f;
    // A NaN extent fails these comparisons too.
    KV_ASSERTM(w >= 0.0f && h >= 0.0f && w <= 4096.0f && h <= 4096.0f, "TrnCreate: bad rectangle");
    TrnTerrain* t = new TrnTerrain;
    for (int i = 0; i < 4; ++i) t->rect[i] = rect[i];
    t->flags = flags;
    t->width = MathRoundU(w);
    // Rounding keeps a cell that float error left slightly short.
    t->height = MathRoundU(h);
    return t;
}

void TrnDestroy(TrnTerrain* terrain) {
    KV_ASSERT(terrain);
    delete terrain;
}
