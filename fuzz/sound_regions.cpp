// The sound-region layer's stream: the first byte gives the number of names
// (0..7) in the layer's name list, the rest is the layer's body. On success
// the layer is updated at listener positions taken from the input's last
// bytes, its channels are switched off and on, and it is destroyed. The
// sound engine is a fake that fails every third play.
#include "base/rtl/Handle.h"
#include "engine/map/SoundApi.h"
#include "MapFuzzKit.h"
#include "platform/io/ExeIo.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

struct FakeSound : CRefObject {};
u32 s_plays = 0;

const SoundRegionCalls kCalls = {
    [](const char16_t* name, u32) -> HSound {
        if (!name || ++s_plays % 3 == 0) return nullptr;
        return HandleCreate(new FakeSound, "HSound", 0x61736E64);
    },
    [](HSound sound, u32) { HandleGetObject(sound, 0x61736E64); },
    [](HSound sound, float volume) {
        HandleGetObject(sound, 0x61736E64);
        if (!(volume >= 0.0f && volume <= 1.0f)) __builtin_trap();  // the engine takes 0..1
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static bool ready = (ExeIoEnsureStarted(), SoundRegionsSetHooksForTest(&kCalls), true);
    (void)ready;
    if (!size || size > 0x100000) return 0;
    const u32 nameCount = bytes[0] % 8;
    static const char16_t kNames[] = u"a\0Wind\0WIND\0music\0m1\0m2\0b\0theme\0";
    char16_t buffer[64] = {};
    const char16_t* list = mapfuzz::NameList(kNames, nameCount, buffer);
    const u8* data = bytes + 1;
    const u32 n = u32(size - 1);
    const float rect[4] = {-6144, -6144, 6144, 6144};
    SoundRegions* layer = SoundRegionsLoad(rect, n, data, list);
    if (!layer) return 0;
    for (u32 k = 0; k + 8 <= n && k < 96; k += 8) {
        float x, y;
        std::memcpy(&x, data + n - 8 - k, 4);
        std::memcpy(&y, data + n - 4 - k, 4);
        if (!std::isfinite(x) || !std::isfinite(y)) continue;  // the map refuses such cameras
        SoundRegionsUpdate(layer, {x, y, 0});
        if (data[k] % 5 == 0) SoundRegionsEnable(layer, data[k] & 0x10, data[k] & 0x20);
    }
    SoundRegionsEnable(layer, 0, 1);
    SoundRegionsUpdate(layer, {0, 0, 0});
    SoundRegionsDestroy(layer);
    return 0;
}
