// The sight stream: import, then segment and sphere queries whose points,
// masks, radii and object states come from the input's first 64 bytes.
#include "engine/map/StApi.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 64 || size > 0x40000) return 0;
    SightLayer* l = SightImport(nullptr, nullptr, u32(size - 64), bytes + 64);
    if (!l) return 0;
    float v[14];
    std::memcpy(v, bytes, sizeof v);
    u32 words[2];
    std::memcpy(words, bytes + 56, 8);
    for (u32 k = 0; k < 4; ++k) SightSetObjectState(l, s32(words[0] + k), (words[1] >> (2 * k)) & 3);
    float f = 1;
    SightQuerySegment(l, v, v + 3, words[1] & 0xFF, &f, 0.0f);
    SightQuerySegment(l, v + 6, v + 9, (words[1] >> 8) & 0xFF, &f, v[12]);
    SightQuerySegment(l, v, v + 9, 0, &f, v[13] < 0 ? -v[13] : v[13]);
    SightDestroy(l);
    return 0;
}
