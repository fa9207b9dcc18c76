// The environment layer's stream: the first byte gives the number of names
// (0..7) in the layer's name list, the rest is the Environment body. On
// success the blend runs at positions taken from the input, fades run with
// tag ids from the input, a fireworks show starts and ends, then the layer
// is destroyed.
#include "engine/map/EnvApi.h"
#include "MapFuzzKit.h"
#include "platform/io/ExeIo.h"

#include <cmath>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static bool ready = (ExeIoEnsureStarted(), true);
    (void)ready;
    if (!size || size > 0x100000) return 0;
    const u32 nameCount = bytes[0] % 8;
    static const char16_t kNames[] = u"a\0Sky\0SKY\0cloud.tex\0w0\0w1\0b\0light\0";
    char16_t buffer[64] = {};
    const char16_t* list = mapfuzz::NameList(kNames, nameCount, buffer);
    const u8* data = bytes + 1;
    const u32 n = u32(size - 1);
    const float rect[4] = {-6144, -6144, 6144, 6144};
    EnvLayer* layer = EnvImport(rect, n, data, list, nullptr);
    if (!layer) return 0;
    // Positions and tag ids from the input's last bytes (any bit pattern).
    for (u32 k = 0; k + 8 <= n && k < 64; k += 8) {
        float x, y;
        std::memcpy(&x, data + n - 8 - k, 4);
        std::memcpy(&y, data + n - 4 - k, 4);
        if (!std::isfinite(x) || !std::isfinite(y)) continue;  // the map refuses such cameras
        EnvUpdate(layer, 0.05f, {x, y, 0}, {0, 1, 0});
        EnvFade(layer, data[k] | data[k + 1] << 8, data[k + 2] | data[k + 3] << 8);
    }
    const char16_t* particles[4] = {u"p", u"p", u"p", u"p"};
    EnvFireworksBegin(layer, particles, u"sky", nullptr, 1);
    EnvUpdate(layer, 0.05f, {0, 0, 0}, {0, 1, 0});
    EnvFireworksEnd(layer);
    EnvDestroy(layer);
    return 0;
}
