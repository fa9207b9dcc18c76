// The map's smaller layer streams: the first byte picks the water import
// (with 32 frame names), the locations import, or the locations bloat whose
// output is imported again. The shore and sound-region readers are not built.
#include "engine/map/LocApi.h"
#include "engine/map/MapWater.h"
#include "platform/io/ExeIo.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static bool ready = (ExeIoEnsureStarted(), true);
    (void)ready;
    if (!size || size > 0x100000) return 0;
    static const std::u16string frames = [] {
        std::u16string list;
        for (int k = 0; k < 32; ++k) list += u"f" + std::u16string(1, char16_t(u'a' + k % 26)) + u'\0';
        return list + u'\0';
    }();
    const u8* data = bytes + 1;
    const u32 n = u32(size - 1);
    switch (bytes[0] % 3) {
        case 0:
            if (MapWater* w = WaterImport(n, data, frames.c_str())) WaterDestroy(w);
            break;
        case 1:
            if (LocLayer* l = LocImport(n, data)) LocDestroy(l);
            break;
        default: {
            TArray<u8> out;
            if (LocBloat(n, data, &out)) {
                LocLayer* l = LocImport(out.Count(), out.Ptr());
                if (!l) __builtin_trap();  // the bloat's own output must read back
                LocDestroy(l);
            }
            break;
        }
    }
    return 0;
}
