// A Stripped path stream through the bloat, with zone items from the input
// (the first byte counts 48-byte items that follow it), then the Bloated
// output back through the import.
#include "engine/map/PathApi.h"
#include "terrain/TrnStandIn.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (!size || size > 0x40000) return 0;
    const u32 items = bytes[0] % 8;
    size_t at = 1;
    std::vector<u8> records;
    if (size >= at + items * kPathZoneItemSize) {
        records.assign(bytes + at, bytes + at + items * kPathZoneItemSize);
        at += items * kPathZoneItemSize;
    }
    ZnStandInSetItems(2, records);
    const float rect[4] = {-6144, -3072, 6144, 3072};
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
    ZnStandInSetItems(2, {});
    return 0;
}
