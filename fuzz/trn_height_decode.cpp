// The coded height stream: the first two bytes choose the terrain's size
// (32 to 128 samples a side), the rest is the stream. A decode that succeeds
// stays inside the data and gives whole-number samples.
#include "terrain/TrnCodecHeight.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 0x40000) return 0;
    const TrnHeightDims dims = {32 * (1 + data[0] % 4u), 32 * (1 + data[1] % 4u)};
    const u8* start = data + 2;
    const u8* end = data + size;
    const u8* cursor = start;
    TArray<u8> out;
    const u32 ok = TrnHeightDecode(dims, &cursor, end, out);
    if (!ok) {
        if (cursor != start) abort();
        return 0;
    }
    if (cursor < start || cursor > end) abort();
    if (out.Count() != dims.width * dims.height * 4) abort();
    for (u32 i = 0; i < out.Count(); i += 4) {
        float v;
        std::memcpy(&v, out.Ptr() + i, 4);
        if (!std::isfinite(v) || v != std::floor(v)) abort();
    }
    return 0;
}
