// A Stripped path stream through the bloat and the Bloated output back
// through the import. The first byte counts 48-byte zone items that follow
// it; they go to the obstacle grid the bloat builds from the ground cover.
#include "engine/map/PathApi.h"
#include "terrain/ZnApi.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (!size || size > 0x40000) return 0;
    const u32 items = bytes[0] % 8;
    size_t at = 1;
    const float rect[4] = {-6144, -3072, 6144, 3072};
    if (size >= at + items * kPathZoneItemSize) {
        PathObstacleSet grid;
        PathObstacleGridBuild(rect, bytes + at, items, &grid);
        TArray<u8> written(256);
        PathObstacleGridWrite(grid, &written);
        at += items * kPathZoneItemSize;
    }
    ZnZones* zones = ZnCreate(rect, 0);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    const u32 id[4] = {};
    TArray<u8> out(256);
    const u32 n = u32(size - at);
    if (PathBloat(id, n, n ? bytes + at : nullptr, rect, zones, &progress, &out)) {
        PathContext* c = PathImport(id, out.Count(), out.Ptr(), &progress);
        if (!c) __builtin_trap();  // a bloat must write what the import reads
        PathDestroy(c);
    }
    ZnDestroy(zones);
    return 0;
}
