/*
 * Checks glyph records from nibble level up to finished text geometry. Small records are built by
 * hand or by the font writer, then read back as pixels, parsed into glyphs, blitted and measured
 * into profiles. Later tests feed plain numbers to the glyph table, the pen, the histogram, the
 * colour ramps, the effect converter and the band layout, and compare them with results worked out
 * by hand. The colour table cache outlives a single call, so its test empties it before and after
 * use.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/Heap.h"
#include "fontgen/FntRecordWriter.h"
#include "image/FntBand.h"
#include "image/FntColor.h"
#include "image/FntRle.h"

namespace {

using Bytes = std::vector<u8>;

// Reads a record to its end and returns one byte per pixel. The loop ends both when the pixels run
// out and when the record is damaged, so the check of r.failed afterwards tells the two apart.
// Call it only with records that should be intact.
std::vector<u8> Pixels(const Bytes& rec, u32* w = nullptr, u32* h = nullptr) {
    FntRleReader r;
    EXPECT_TRUE(FntRleOpen(&r, rec.data(), rec.data() + rec.size()));
    if (w) *w = r.width;
    if (h) *h = r.height;
    std::vector<u8> px;
    u8 v;
    while (FntRleReadPixel(&r, &v)) px.push_back(v);
    EXPECT_EQ(r.failed, 0u);
    return px;
}

// A record header (top 0, the given size and mode) followed by nibbles.
Bytes Record(u32 w, u32 h, u32 mode, std::initializer_list<u32> nibbles) {
    Bytes b;
    // Width and height are stored less one, so a size of 0 cannot be expressed: w = 3 is written
    // as 2.
    fontgen::NibbleWriter n(b);
    n.Number(0);
    n.Number(w - 1);
    n.Number(h - 1);
    n.Nibble(mode);
    for (u32 x : nibbles) n.Nibble(x);
    return b;
}

TEST(FntRle, RecordVectors) {
    // A run count is stored less one, so nibble 0 is one pixel. Mode 0 starts with a run of 0x00
    // and switches to 0xFF; mode 15 starts with 0xFF.
    EXPECT_EQ(Pixels(Record(2, 1, 0, {0, 0})), (std::vector<u8>{0x00, 0xFF}));
    EXPECT_EQ(Pixels(Record(2, 1, 15, {0, 0})), (std::vector<u8>{0xFF, 0x00}));
    // Run counts 15, 3 (19) and 15, 15, 0 (31).
    EXPECT_EQ(Pixels(Record(19, 1, 0, {15, 3})), std::vector<u8>(19, 0));
    // A nibble of 15 means that another one follows and is added. A count that is a multiple of 15
    // therefore needs a closing 0: 15 + 15 + 0, plus one, is 31 pixels.
    EXPECT_EQ(Pixels(Record(31, 1, 0, {15, 15, 0})), std::vector<u8>(31, 0));
    // Mode 1: level 3 is one pixel, level 15 takes a run count.
    EXPECT_EQ(Pixels(Record(3, 1, 1, {3, 15, 1})), (std::vector<u8>{0x8D, 0xFF, 0xFF}));
}

TEST(FntRle, RecordsEndAtTheByteAfterTheirLastNibble) {
    // Header nibbles 0, 1, 0, mode 0, then run counts 0 and 0: 6 nibbles, 3 bytes;
    // with a third run 7 nibbles: the last byte is used by its low nibble only.
    Bytes rec = Record(3, 1, 0, {0, 0, 0});
    // The next record starts on a whole byte, so the spare high nibble of the fourth byte must not
    // be taken as its first nibble.
    ASSERT_EQ(rec.size(), 4u);
    Bytes two = rec;
    two.insert(two.end(), rec.begin(), rec.end());
    FntGlyph g;
    EXPECT_EQ(FntGlyphParse(&g, two.data(), u32(two.size()), 0, 0), 4u);
    // The result is the length of the record, not the offset of its end: parsing at offset 4 gives
    // 4 again, not 8.
    EXPECT_EQ(FntGlyphParse(&g, two.data(), u32(two.size()), 4, 0), 4u);
}

TEST(FntRle, DamagedRecordsFailInsteadOfReadingOn) {
    struct Case {
        const char* what;
        Bytes rec;
    };
    // The run count 15, 15, 0 loses its last nibble with the last byte, so the reader still
    // expects more when the data ends.
    Bytes cut = Record(31, 1, 0, {15, 15, 0});
    cut.pop_back();
    // Run nibble 2 stands for three pixels, one more than the 2 x 1 glyph holds. A failed parse is
    // told by length 0, which no good record can have.
    const Case cases[] = {
        {"bad mode", Record(2, 1, 7, {0, 0})},
        {"run longer than the pixels", Record(2, 1, 0, {2})},
        {"cut short", cut},
        {"nothing", Bytes{}},
    };
    for (const Case& c : cases) {
        FntGlyph g;
        EXPECT_EQ(FntGlyphParse(&g, c.rec.data(), u32(c.rec.size()), 0, 0), 0u) << c.what;
        FntHistogram h;
        // The data pointer of an empty vector may be null, so the histogram is built only from
        // records that have bytes.
        if (!c.rec.empty()) {
            EXPECT_FALSE(FntHistBuild(&h, c.rec.data(), c.rec.data() + c.rec.size())) << c.what;
        }
    }
}

TEST(FntRle, WriterRoundTripsAndBlitsByMaximum) {
    const u8 cov[12] = {0, 0x66, 0xFF, 0xFF, 0, 0, 0xA5, 0, 0xFF, 0xFF, 0, 0x66};
    Bytes rec;
    // Top 2, 4 wide, 3 high. The coverage is compared for equality after reading, so cov may hold
    // only levels that a record stores exactly.
    fontgen::WriteGlyphRecord(rec, 2, 4, 3, cov);
    u32 w, h;
    EXPECT_EQ(Pixels(rec, &w, &h), std::vector<u8>(cov, cov + 12));
    FntGlyph g;
    ASSERT_EQ(FntGlyphParse(&g, rec.data(), u32(rec.size()), 0, 0), rec.size());
    // Destination: line rows 0..5, 5 columns; draw columns 1..3 of line rows 3..4.
    std::vector<u8> dst(5 * 6, 0x70);
    // The corner (1, 3) of the rectangle lands on dst[0], so line rows 3 and 4 fill destination
    // rows 0 and 1. Its right edge 9 lies beyond the glyph, which ends after column 3.
    FntGlyphBlit(&g, rec.data(), u32(rec.size()), dst.data(), 5, {1, 3, 9, 5});
    // Row 3 is glyph row 1 (top 2): 0, 0xA5, 0; row 4 is glyph row 2: 0xFF, 0, 0x66.
    EXPECT_EQ(std::vector<u8>(dst.begin(), dst.begin() + 5), (std::vector<u8>{0x70, 0xA5, 0x70, 0x70, 0x70}));
    // Coverage 0x66 is below the 0x70 already there, so the third pixel keeps its value.
    EXPECT_EQ(std::vector<u8>(dst.begin() + 5, dst.begin() + 10), (std::vector<u8>{0xFF, 0x70, 0x70, 0x70, 0x70}));
}

TEST(FntGlyphTable, HomeSlotKeepsTheNewestAndChainsToOlder) {
    FntGlyphTable t;
    FntGlyphTableSize(&t, 94);
    // 94 is raised to 128 home slots, a power of two, so that a code's home is code & 127.
    EXPECT_EQ(t.mask, 127u);
    FntGlyph a{}, b{};
    a.offset = 1;
    b.offset = 2;
    FntGlyphTableInsert(&t, 'A', a);
    // 'A' is 65 and 'A' + 128 is 193; both have home slot 65. The second insert takes the home,
    // and the first entry moves to slot 128, the first one behind the 128 homes.
    FntGlyphTableInsert(&t, 'A' + 128, b);
    EXPECT_EQ(t.slots.Count(), 129u);
    EXPECT_EQ(t.slots[128].code, u16('A'));
    EXPECT_EQ(FntGlyphTableFind(&t, 'A')->offset, 1u);
    EXPECT_EQ(FntGlyphTableFind(&t, 'A' + 128)->offset, 2u);
    EXPECT_EQ(FntGlyphTableFind(&t, 'B'), nullptr);
    u32 seen = 0;
    // Null starts the walk, and the glyph returned last is the cursor for the next call. Empty
    // slots are passed over: 129 slots yield 2 glyphs.
    for (FntGlyph* g = FntGlyphTableNext(&t, nullptr, nullptr); g; g = FntGlyphTableNext(&t, g, nullptr)) ++seen;
    EXPECT_EQ(seen, 2u);
}

TEST(FntGlyph, ProfilesOfLettersAndBoxes) {
    // 3 x 4 glyph at top 0 in a line of 4: one row per band.
    const u8 cov[12] = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
    Bytes rec;
    fontgen::WriteGlyphRecord(rec, 0, 3, 4, cov);
    FntGlyph g{};
    FntGlyphProfile(&g, rec.data(), u32(rec.size()), 4, 128, true);
    EXPECT_EQ(g.profile.hasProfile, 1u);
    // Each band takes its extent from its own row: row 1 has only its middle pixel set, hence left
    // 1, and the empty row 2 gives width 0.
    EXPECT_EQ(g.profile.left[0], 0u);
    EXPECT_EQ(g.profile.left[1], 1u);
    EXPECT_EQ(g.profile.width[2], 0u);
    EXPECT_EQ(g.profile.width[3], 3u);
    FntGlyphProfile(&g, rec.data(), u32(rec.size()), 4, 128, false);
    EXPECT_EQ(g.profile.hasProfile, 0u);
    // Without a profile the glyph counts as a box: each band gets the full width 3, even band 2,
    // whose row is empty.
    for (u32 b = 0; b < 4; ++b) EXPECT_EQ(g.profile.width[b], 3u);
    // A glyph reaching below the line is clamped into band 3.
    FntGlyphProfile(&g, rec.data(), u32(rec.size()), 2, 128, true);
    EXPECT_EQ(g.profile.width[3], 3u);
}

TEST(FntPen, PlaceAdvanceSkip) {
    FntPen pen;
    FntPenClear(&pen);
    FntProfile box = {{0, 0, 0, 0}, {9, 9, 9, 9}, 0};
    EXPECT_EQ(FntPenPlace(&pen, box, 2, 1), 2u);
    EXPECT_EQ(FntPenAdvance(&pen, box, 1), 12u);  // r = max(3 + 9, 0 + 1)
    // Skip returns the position before the gap and moves the pen afterwards: 12 comes back, and x
    // is 12 + 5 = 17.
    EXPECT_EQ(FntPenSkip(&pen, 5), 12u);
    EXPECT_EQ(pen.x, 17u);
    // A profiled glyph tucks under a profile by at most a third of its extent.
    FntPen p2;
    FntPenSet(&p2, 0);
    p2.right[0] = 10;
    FntProfile tall = {{0, 0, 0, 0}, {6, 0, 0, 0}, 1};
    EXPECT_EQ(FntPenPlace(&p2, tall, 0, 1), 10u);
    // The glyph has ink only in band 3 and the pen's edge is in band 0, so the two never touch.
    // Its extent is 6 + 3 = 9, so it may slide back by 3 at most, from 10 to 7.
    FntProfile low = {{0, 0, 0, 6}, {0, 0, 0, 3}, 1};
    FntPenSet(&p2, 0);
    p2.right[0] = 10;
    EXPECT_EQ(FntPenPlace(&p2, low, 0, 1), 7u);  // t = 9 / 3
}

TEST(FntHist, ModeAndPercentile) {
    FntHistogram h{};
    // With no counts at all the percentile falls back to the lower bound of the range.
    EXPECT_EQ(FntHistPercentile(&h, 5, 9, 50), 5u);
    h.count[7] = 100;
    for (u32 p : {0u, 50u, 99u}) EXPECT_EQ(FntHistPercentile(&h, 1, 254, p), 7u);
    h.count[3] = 100;
    // Levels 3 and 7 tie at 100 each, and the lower one wins.
    EXPECT_EQ(FntHistMode(&h, 0, 255), 3u);
    // Half of the 200 values is 100. Level 3 only reaches that sum and does not exceed it, so the
    // search goes on to 7.
    EXPECT_EQ(FntHistPercentile(&h, 1, 254, 50), 7u);
}

TEST(FntColor, RampsAndTheCache) {
    // Sweep(1) drops every table whatever its age, so the counts below start from zero.
    FntColorSweep(1);
    const u8 colour[4] = {0xB8, 0xEA, 0xFF, 0xFF}, loHi[2] = {0, 255}, midTop[2] = {255, 255};
    const u32* e = FntColorGet(A8R8G8B8, colour, loHi, midTop);
    // The colour bytes are in memory order blue, green, red, alpha: B8, EA, FF, FF read as
    // 0xFFFFEAB8.
    EXPECT_EQ(e[255], 0xFFFFEAB8u);
    EXPECT_EQ(e[0] >> 24, 0u);
    EXPECT_EQ(FntColorGet(A8R8G8B8, colour, loHi, midTop), e);
    EXPECT_EQ(FntColorTableCount(), 1u);
    const u8 other[4] = {1, 2, 3, 4};
    FntColorGet(A8R8G8B8, other, loHi, midTop);
    // Sweep(0) only ages the tables. One colour is asked for every 100 sweeps and stays; the other
    // is not asked for again and is gone by the end.
    for (u32 i = 0; i < 6001; ++i) {
        FntColorSweep(0);
        if (i % 100 == 0) FntColorGet(A8R8G8B8, colour, loHi, midTop);
    }
    EXPECT_EQ(FntColorTableCount(), 1u);
    FntColorSweep(1);
    EXPECT_EQ(FntColorTableCount(), 0u);
}

TEST(FntConv, EffectsAndTheirFallback) {
    // Entries are 256 x level + n, so the written value shows both.
    std::vector<u32> entries(FNT_COLOR_ENTRIES);
    for (u32 i = 0; i < FNT_COLOR_ENTRIES; ++i) entries[i] = i;
    std::vector<u8> cov(9, 0);
    cov[4] = 255;
    const u8* src[1] = {cov.data()};
    std::vector<u32> out(9);
    u8* dst[1] = {reinterpret_cast<u8*>(out.data())};
    FontConvert(dst, {0, 0}, 3, src, {3, 3}, 1, FNT_FX_OUTLINE, entries.data(), 4);
    // 4-byte outline has no converter: drawn plain.
    EXPECT_EQ(out[0], 0u);
    std::vector<u16> out2(9);
    u8* dst2[1] = {reinterpret_cast<u8*>(out2.data())};
    FontConvert(dst2, {0, 0}, 3, src, {3, 3}, 1, FNT_FX_OUTLINE, entries.data(), 2);
    // The corner has coverage 0 itself; its level 8 comes from the centre pixel diagonally beside
    // it.
    EXPECT_EQ(out2[0], 256u * 8);  // level 255 / 32 + 1
    EXPECT_EQ(out2[4], 256u * 8 + 255);
    // This effect value is drawn plain as well: level 0 everywhere, so the centre shows only its
    // coverage 255.
    FontConvert(dst2, {0, 0}, 3, src, {3, 3}, 1, 0x09, entries.data(), 2);
    EXPECT_EQ(out2[0], 0u);
    EXPECT_EQ(out2[4], 255u);
    FontConvert(dst2, {0, 0}, 3, src, {3, 3}, 1, FNT_FX_SHADOW_LR, entries.data(), 2);
    EXPECT_EQ(out2[8], 256u * 16);  // 255 / 16 + 1
    // One pixel into a wider image at (1, 1).
    std::vector<u16> big(16, 0xEEEE);
    u8* dst3[1] = {reinterpret_cast<u8*>(big.data())};
    const u8 one = 9;
    const u8* src1[1] = {&one};
    FontConvert(dst3, {1, 1}, 4, src1, {1, 1}, 1, 0, entries.data(), 2);
    u32 changed = 0;
    for (u16 v : big) changed += v != 0xEEEE;
    EXPECT_EQ(changed, 1u);
    // Position (1, 1) in an image 4 wide is index 1 * 4 + 1 = 5.
    EXPECT_EQ(big[5], 9u);
}

TEST(FntBand, SlicesPagesAndQuads) {
    FntBand band;
    // 600 x 12 text pixels, 12 units high: nothing clipped.
    FntBandInit(&band, 12.0f, {0, 0}, {-1000, -1000, 1000, 1000}, {600, 12});
    EXPECT_EQ(band.height, 16u);
    EXPECT_EQ(band.width, 256u);
    // GetSlice returns 0 past the last slice, which ends the count. 600 pixels in slices of up to
    // 256 are 256 + 256 + 88.
    u32 slices = 0;
    FntDim size;
    while (FntBandGetSlice(&band, slices, &size, nullptr, nullptr)) ++slices;
    EXPECT_EQ(slices, 3u);
    u32 pages;
    FntDim last, other;
    FntBandGetPages(&band, &pages, &last, &other, nullptr, nullptr);
    EXPECT_EQ(pages, 1u);
    EXPECT_EQ(last.w, 256u);
    // Three slices of height 16 stack up to 48, which is raised to 64.
    EXPECT_EQ(last.h, 64u);
    TArray<FntVertex> v;
    TArray<u16> idx;
    TArray<u32> offsets;
    FntGeoBuild({0, 0, 0}, {-1000, -1000, 1000, 1000}, 12.0f, {600, 12}, &band, slices, v, idx, offsets);
    // The loop below indexes the vertices, so a wrong count has to stop the test here. Each slice
    // is a quad of 4 vertices.
    ASSERT_EQ(v.Count(), 12u);
    for (u32 j = 0; j + 1 < slices; ++j) {
        EXPECT_EQ(v[4 * j + 1].x, v[4 * (j + 1)].x);  // right edge = next left edge
        EXPECT_EQ(v[4 * j + 1].y, v[4 * (j + 1)].y);
    }
    EXPECT_EQ(offsets[1], 12u);
    // A quad takes six indices, so entry 6 opens the second quad, whose first vertex is 4.
    EXPECT_EQ(idx[6], 4u);
    // A clip that hides everything leaves no slice.
    FntBandInit(&band, 12.0f, {0, 0}, {2000, 2000, 3000, 3000}, {600, 12});
    EXPECT_EQ(band.right, 0u);
    EXPECT_EQ(FntBandGetSlice(&band, 0, &size, nullptr, nullptr), 0u);
    // 40 pixels: one slice, a page 64 wide and the band's height.
    FntBandInit(&band, 12.0f, {0, 0}, {-1000, -1000, 1000, 1000}, {40, 12});
    FntBandGetPages(&band, &pages, &last, nullptr, nullptr, nullptr);
    EXPECT_EQ(pages, 1u);
    EXPECT_EQ(last.w, 64u);
    EXPECT_EQ(last.h, 16u);
    // 256 wide and 16 high is raised to 32.
    FntBandInit(&band, 12.0f, {0, 0}, {-1000, -1000, 1000, 1000}, {250, 12});
    FntBandGetPages(&band, &pages, &last, nullptr, nullptr, nullptr);
    EXPECT_EQ(last.w, 256u);
    EXPECT_EQ(last.h, 32u);
}

}  // namespace
