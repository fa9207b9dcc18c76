/*
 * Builds the two tables at compile time, exposes them by reference and, during static
 * initialisation, recomputes their entries and asserts that they match.
 */
#include "image/ImgChannel.h"

#include "base/rtl/EdAssert.h"

namespace {

struct AlphaTables {
    u8 weights[16][256];
    u32 nibbleTop[16];
};

constexpr AlphaTables MakeAlpha() {
    AlphaTables t{};
    for (u32 k = 0; k < 8; ++k)
        for (u32 x = 0; x < 256; ++x) t.weights[k][x] = u8((x * k + 8) / 15);
    // The upper rows are complements of the lower ones, so rows k and 15 - k add up to x exactly:
    // for 255, row 7 gives 119 and row 8 gives 136.
    for (u32 k = 8; k < 16; ++k)
        for (u32 x = 0; x < 256; ++x) t.weights[k][x] = u8(x - t.weights[15 - k][x]);
    // A nibble of 10 becomes 0xAA000000.
    for (u32 k = 0; k < 16; ++k) t.nibbleTop[k] = (k * 17) << 24;
    return t;
}

constinit const AlphaTables kAlpha = MakeAlpha();

}  // namespace

constinit const u8 (&ImgBlendWeights)[16][256] = kAlpha.weights;
constinit const u32 (&ImgAlphaNibbleTop)[16] = kAlpha.nibbleTop;

void ImgAlphaCheckTables(const u8 (&weights)[16][256], const u32 (&nibbleTop)[16]) {
    for (u32 r = 0; r < 16; ++r) {
        for (u32 v = 0; v < 256; ++v) {
            const u32 want = r < 8 ? (r * v + 8) / 15 : v - ((15 - r) * v + 8) / 15;
            KV_ASSERT(weights[r][v] == want);
        }
        KV_ASSERT(nibbleTop[r] == r * 0x11000000u);
    }
}

void ImgAlphaCheck() {
    ImgAlphaCheckTables(ImgBlendWeights, ImgAlphaNibbleTop);
}

namespace {
[[maybe_unused]] const bool s_alphaChecked = (ImgAlphaCheck(), true);
}
