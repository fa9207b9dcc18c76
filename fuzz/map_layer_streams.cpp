// The map's smaller layer streams: the first byte picks the water import
// (with 32 frame names), the locations import, the locations bloat whose
// output is imported again, the shores followed by camera moves over the map,
// or the sound regions followed by updates at listener positions.
#include "engine/map/LocApi.h"
#include "engine/map/MapWater.h"
#include "engine/map/ShrApi.h"
#include "engine/map/SoundApi.h"
#include "platform/io/ExeIo.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Positions from the input's last bytes (finite ones only: the map refuses
// other cameras).
template <typename Visit>
void Positions(const u8* data, u32 n, Visit visit) {
    for (u32 k = 0; k + 8 <= n && k < 64; k += 8) {
        float x, y;
        std::memcpy(&x, data + n - 8 - k, 4);
        std::memcpy(&y, data + n - 4 - k, 4);
        if (std::isfinite(x) && std::isfinite(y)) visit(x, y, data[k]);
    }
}

// A sound engine whose sounds never start (the sound-region harness drives a
// fuller fake).
const SoundRegionCalls kSilent = {
    [](const char16_t*, u32) -> HSound { return nullptr; },
    [](HSound, u32) {},
    [](HSound, float volume) {
        if (!(volume >= 0.0f && volume <= 1.0f)) __builtin_trap();
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static bool ready = (ExeIoEnsureStarted(), SoundRegionsSetHooksForTest(&kSilent), true);
    (void)ready;
    if (!size || size > 0x100000) return 0;
    static const std::u16string frames = [] {
        std::u16string list;
        for (int k = 0; k < 32; ++k) list += u"f" + std::u16string(1, char16_t(u'a' + k % 26)) + u'\0';
        return list + u'\0';
    }();
    const u8* data = bytes + 1;
    const u32 n = u32(size - 1);
    static const char16_t kNames[] = u"surf\0wind\0music\0\0";
    const float rect[4] = {-12288, -12288, 12288, 12288};
    switch (bytes[0] % 5) {
        case 0:
            if (MapWater* w = WaterImport(n, data, frames.c_str())) WaterDestroy(w);
            break;
        case 1:
            if (LocLayer* l = LocImport(n, data)) LocDestroy(l);
            break;
        case 3:
            if (Shores* s = ShoresLoad(rect, n, data, kNames)) {
                Positions(data, n, [&](float x, float y, u8 b) { ShoresUpdate(s, {x, y, 0}, float(b) * 0.01f, -float(b)); });
                ShoresDestroy(s);
            }
            break;
        case 4:
            if (SoundRegions* r = SoundRegionsLoad(rect, n, data, kNames)) {
                Positions(data, n, [&](float x, float y, u8) { SoundRegionsUpdate(r, {x, y, 0}); });
                SoundRegionsDestroy(r);
            }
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
