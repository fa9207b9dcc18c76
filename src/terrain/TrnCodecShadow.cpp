/*
 * Packs 1-bit bitmaps into run lengths and back. Both directions restart at bit value 0 on every
 * row and the code has no row marks, so the decoder finds the end of a row by counting bits up to
 * width and needs the same width as the encoder.
 */
#include "terrain/TrnCodecShadow.h"

#include "base/rtl/EdAssert.h"
#include "terrain/TrnBitStore.h"

namespace {

struct Output {
    u8* cursor;
    u8* end;
    void Put(u8 b) {
        if (cursor < end) *cursor++ = b;
    }
};

void PutRun(Output& out, u32 n) {
    // A run of exactly 254 goes out as one 254, which flips the value; 255 becomes 255 and then 1,
    // and an empty run a single 0.
    while (n > 254) {
        out.Put(255);
        n -= 254;
    }
    out.Put(u8(n));
}

}  // namespace

u32 TrnShadowEncode(const u8* bitmap, u32 width, u32 stride, u32 rows, u8* outStart, u8* outEnd,
                    u32* outCount) {
    KV_ASSERT((width + 7) / 8 <= stride || rows <= 1);
    Output out{outStart, outEnd};
    for (u32 r = 0; r < rows; ++r) {
        const u8* row = bitmap + size_t(r) * stride;
        u32 value = 0;
        u32 run = 0;
        for (u32 x = 0; x < width; ++x) {
            const u32 bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
            if (bit != value) {
                // A row starting with 1 opens with an empty run of 0s.
                PutRun(out, run);
                value = bit;
                run = 0;
            }
            ++run;
        }
        if (width > 0) PutRun(out, run);
    }
    *outCount = u32(out.cursor - outStart);
    return 1;
}

u32 TrnShadowDecode(u32 count, const u8* coded, u8* bitmap, u32 width, u32 stride, u32 rows) {
    KV_ASSERT((width + 7) / 8 <= stride || rows <= 1);
    const u8* in = coded;
    const u8* end = coded + count;
    for (u32 r = 0; r < rows; ++r) {
        u8* row = bitmap + size_t(r) * stride;
        TrnBitWriter writer;
        TrnBitWriterInit(&writer, row, row + (width + 7) / 8);
        u32 value = 0;
        u32 bits = 0;
        while (bits < width && in < end) {
            const u8 b = *in++;
            const u32 n = b == 255 ? 254 : b;
            if (n > width - bits) return 0;  // the run overshoots the row
            for (u32 left = n; left > 0;) {
                // At most 31 bits at a time, because the mask shifts a 32-bit 1 by part.
                const u32 part = left < 31 ? left : 31;
                TrnBitWrite(&writer, part, value ? (u32(1) << part) - 1 : 0);
                left -= part;
            }
            bits += n;
            if (b != 255) value ^= 1;
        }
        // Flushed before the test, so a row that comes up short still keeps the bits it got.
        TrnBitFlush(&writer);
        if (bits != width) return 0;
    }
    return 1;
}
