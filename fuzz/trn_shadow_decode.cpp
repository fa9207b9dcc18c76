// Coded shadow bitmaps of a terrain chunk (272 rows of 272 bits). A bitmap
// that decodes codes again to bytes that decode to the same bitmap.
#include "terrain/TrnCodecShadow.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000) return 0;
    std::vector<u8> bitmap(TRN_SHADOW_BYTES);
    // An exact-size copy so that any read past the input shows.
    std::vector<u8> coded(data, data + size);
    if (!TrnShadowDecode(u32(size), coded.data(), bitmap.data(), TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE,
                         TRN_SHADOW_SIZE))
        return 0;
    std::vector<u8> again(size_t(TRN_SHADOW_SIZE + 2) * TRN_SHADOW_SIZE);
    u32 count = 0;
    TrnShadowEncode(bitmap.data(), TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE, TRN_SHADOW_SIZE, again.data(),
                    again.data() + again.size(), &count);
    std::vector<u8> back(TRN_SHADOW_BYTES);
    if (!TrnShadowDecode(count, again.data(), back.data(), TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE, TRN_SHADOW_SIZE))
        abort();
    if (back != bitmap) abort();
    return 0;
}
