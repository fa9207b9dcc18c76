// Any bytes as a font range's data block: parsing, the histogram, profiles and
// drawing stay inside the data and the destination.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/FntRle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    const u8* d = data;
    const u32 n = u32(size);
    FntHistogram h;
    FntHistBuild(&h, d, d + n);
    FntGlyphTable table;
    FntGlyphTableSize(&table, 256);
    std::vector<u8> dst(160 * 160);
    u32 offset = 0;
    for (u16 c = 1; offset < n && c < 256; ++c) {
        FntGlyph g{};
        const u32 bytes = FntGlyphParse(&g, d, n, offset, 0);
        if (!bytes) break;
        FntGlyphProfile(&g, d, n, 21, 128, FntIsLetter(u16('A' + c % 3)));
        FntGlyphTableInsert(&table, c, g);
        FntGlyphBlit(&g, d, n, dst.data(), 160, {c % 5u, c % 7u, 160, 160});
        FntPen pen;
        FntPenClear(&pen);
        FntPenPlace(&pen, g.profile, 1, c & 1);
        FntPenAdvance(&pen, g.profile, 1);
        offset += bytes;
    }
    return 0;
}
