/*
 * Encodes each chunk in two passes over one table of its coefficients. The first pass finds the DC
 * and escape ranges and counts symbol frequencies; the header and the Huffman lengths depend on
 * these, so they are settled before a symbol is written. The second pass repeats the same escape
 * test and emits the blocks. The chunks share one BitWriter, and out is assigned only after the
 * last chunk succeeds.
 */
#include "trnwrite/TwHeight.h"

#include <algorithm>

namespace trnwrite {

namespace {

// x0..x3 to 4a, 4b, 4c, 4d.
void Haar4(const s64* x, s64* out) {
    // Outputs are four times the real coefficients, so no fraction is lost; the last two are
    // halves rather than quarters, hence their factor of 2. Samples 1, 2, 3, 4 give 10, 4, 2, 2.
    out[0] = x[0] + x[1] + x[2] + x[3];
    out[1] = (x[2] + x[3]) - (x[0] + x[1]);
    out[2] = 2 * (x[1] - x[0]);
    out[3] = 2 * (x[3] - x[2]);
}

// Integer division truncates toward zero, so negative values need their own branch: -1 over 16
// gives -1, not 0. b must be positive.
s64 FloorDiv(s64 a, s64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A zero range still takes one bit, so width - 1 never goes below 0; 255 gives 8 and 256 gives 9.
u32 BitsFor(u64 range) {
    u32 bits = 1;
    while (bits < 64 && (range >> bits) != 0) ++bits;
    return bits;
}

bool FitsS16(s64 v) { return v >= -32768 && v <= 32767; }

}  // namespace

void ForwardTransform(const s32* samples, s32* coefficients) {
    s64 rows[4][4];
    for (u32 j = 0; j < 4; ++j) {
        const s64 x[4] = {samples[4 * j], samples[4 * j + 1], samples[4 * j + 2], samples[4 * j + 3]};
        Haar4(x, rows[j]);
    }
    for (u32 n = 0; n < 4; ++n) {
        const s64 x[4] = {rows[0][n], rows[1][n], rows[2][n], rows[3][n]};
        s64 col[4];
        Haar4(x, col);
        // Each pass scales by 4, hence the 16. Adding 8 before the floor takes 24 (1.5) to 2 and
        // -8 (-0.5) to 0.
        for (u32 m = 0; m < 4; ++m) coefficients[4 * m + n] = s32(FloorDiv(col[m] + 8, 16));
    }
}

bool EncodeHeights(const s32* heights, u32 width, u32 height, std::vector<u8>& out, const HeightFaults* faults) {
    if (width % 32 || height % 32) return false;
    BitWriter bits;
    for (u32 cy = 0; cy < height / 32; ++cy)
        for (u32 cx = 0; cx < width / 32; ++cx) {
            // The chunk's blocks, rows of blocks top to bottom.
            std::vector<s32> coef(64 * 16);
            for (u32 by = 0; by < 8; ++by)
                for (u32 bx = 0; bx < 8; ++bx) {
                    s32 samples[16];
                    for (u32 j = 0; j < 4; ++j)
                        for (u32 i = 0; i < 4; ++i)
                            samples[4 * j + i] =
                                heights[size_t(cy * 32 + by * 4 + j) * width + cx * 32 + bx * 4 + i];
                    ForwardTransform(samples, &coef[(by * 8 + bx) * 16]);
                }

            s64 dcMin = INT64_MAX, dcMax = INT64_MIN, escMin = INT64_MAX, escMax = INT64_MIN;
            std::vector<u32> freq(kHeightSymbols, 0);
            for (u32 b = 0; b < 64; ++b) {
                dcMin = std::min<s64>(dcMin, coef[b * 16]);
                dcMax = std::max<s64>(dcMax, coef[b * 16]);
                for (u32 i = 1; i < 16; ++i) {
                    const s32 c = coef[b * 16 + i];
                    // Symbols 0 to 1022 stand for -512 to 510, which leaves 1023 free as the
                    // escape.
                    if (c < -512 || c > 510) {
                        escMin = std::min<s64>(escMin, c);
                        escMax = std::max<s64>(escMax, c);
                        ++freq[kHeightSymbols - 1];
                    } else {
                        ++freq[u32(c + 512)];
                    }
                }
            }
            const u32 dcWidth = BitsFor(u64(dcMax - dcMin));
            if (!FitsS16(dcMin) || dcWidth > 16) return false;
            // With no escapes the limits still hold their start values, so base 0 and width 1 are
            // written instead.
            if (escMin == INT64_MAX) escMin = escMax = 0;
            const u32 escWidth = BitsFor(u64(escMax - escMin));
            if (!FitsS16(escMin) || escWidth > 16) return false;

            bits.Put(16, u32(s32(dcMin)) & 0xFFFF);
            bits.Put(4, dcWidth - 1);
            bits.Put(16, u32(s32(escMin)) & 0xFFFF);
            bits.Put(4, escWidth - 1);
            bits.Align();
            const std::vector<u32> lengths = CodeLengths(freq, kHeightMaxLength);
            const bool first = cx == 0 && cy == 0;
            WriteCodeSet(bits, lengths, kHeightMaxLength, first && faults ? &faults->codeSet : nullptr);
            const std::vector<Code> codes = CanonicalCodes(lengths, kHeightMaxLength);
            for (u32 b = 0; b < 64; ++b) {
                // dcMin is the chunk's smallest DC, so the offset is never negative and fits
                // dcWidth bits.
                bits.Put(dcWidth, u32(coef[b * 16] - dcMin));
                for (u32 i = 1; i < 16; ++i) {
                    const s32 c = coef[b * 16 + i];
                    if (c < -512 || c > 510) {
                        WriteSymbol(bits, codes, kHeightSymbols - 1);
                        bits.Put(escWidth, u32(c - escMin));
                    } else {
                        WriteSymbol(bits, codes, u32(c + 512));
                    }
                }
            }
            bits.Align();
        }
    out = bits.Take();
    return true;
}

}  // namespace trnwrite
