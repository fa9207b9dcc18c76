// The source form of the "Zones" layer through the bloat; a stream that
// bloats is then imported with a block of 64 model names.
#include "terrain/ZnApi.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    static const std::u16string names = [] {
        std::u16string n;
        for (u32 i = 0; i < 64; ++i) {
            for (char c : "m" + std::to_string(i)) n += char16_t(c);
            n += char16_t(0);
        }
        return n + char16_t(0);
    }();
    const float rect[4] = {-6144, -6144, 6144, 6144};
    TArray<u8> out;
    if (!ZnBloat(rect, 0, u32(size), data, &out)) return 0;
    ZnZones* z = ZnImport(rect, 0, out.Count(), out.Ptr(), names.c_str());
    if (z) ZnDestroy(z);
    return 0;
}
