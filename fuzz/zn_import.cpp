// The bloated "Zones" layer stream as the client imports it. The first byte
// gives the length of the name block (names "m0", "m1", ...), the rest is the
// stream.
#include "terrain/ZnApi.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x40000) return 0;
    std::u16string names;
    for (u32 i = 0; i < data[0] % 64; ++i) {
        for (char c : "m" + std::to_string(i)) names += char16_t(c);
        names += char16_t(0);
    }
    names += char16_t(0);
    const float rect[4] = {-6144, -6144, 6144, 6144};
    ZnZones* z = ZnImport(rect, 0, u32(size - 1), data + 1, names.c_str());
    if (z) {
        // Every imported zone answers its coverage queries within its block.
        for (const IZones::Zone& zone : z->zones.zones)
            for (u32 level = 0; level < 5; ++level)
                for (s32 c = -2; c <= 2; ++c) ZnZoneCoverage(z->zones, zone, level, zone.coverage[0] + c, zone.coverage[1] + c);
        ZnDestroy(z);
    }
    return 0;
}
