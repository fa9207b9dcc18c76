// The expanded "Terrain" layer stream as the map hands it to the import, with
// a fixed rectangle and a short list of texture names. Any input either makes
// a terrain whose tables cover its grids or fails without a trace.
#include "engine/services/MsProgress.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnData.h"
#include "terrain/TrnQuery.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x200000) return 0;
    static const float kRect[4] = {0, 0, 6144, 3072};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    TrnTerrain* t = TrnImport(kRect, 0, u32(size), data, u"a\0b\0c\0", &progress);
    if (!t) return 0;
    // Every material index reaches a surface code.
    for (u32 y = 0; y <= t->height; y += 7)
        for (u32 x = 0; x <= t->width; x += 7) (void)TrnMapGetSurfaceCode(t, x, y);
    float z;
    TrnQueryAltitude(t, t->rect.x0 + 100, t->rect.y1 - 100, 200, &z, nullptr);
    TrnDestroy(t);
    return 0;
}
