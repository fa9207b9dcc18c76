// Any bytes as a whole map image: loaded as a client map, bloated from the
// stored form, and the bloat's output loaded again. Nothing may crash, read
// out of bounds or reach an assertion.
#include "engine/map/MapData.h"
#include "engine/map/MapVis.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 0x100000) return 0;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    if (MapContext* map = MapLoadImage(0, u"fuzz.map", 0, u32(size), data, &progress)) MapDestroy(map);
    MsProgressInit(&progress, nullptr, 0);
    TArray<u8> out;
    if (MapBloat(u"fuzz.map", u32(size), data, 0, MAP_FORM_BLOATED, &progress, &out, nullptr, 0)) {
        MsProgressInit(&progress, nullptr, 0);
        if (MapContext* map = MapLoadImage(0, u"fuzz.map", 0, out.Count(), out.Ptr(), &progress)) MapDestroy(map);
    }
    MapVisReset();
    return 0;
}
