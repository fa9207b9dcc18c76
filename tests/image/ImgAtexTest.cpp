/*
 * Writes block-compressed images into the ATEX container, reads them back and compares. Some tests
 * pin exact sizes, flags and words of the output, others compare decoded pixels or raw blocks
 * after a round trip, and the last ones feed changed or shortened data to the probe and the
 * reader. A container is a 12-byte header followed by one record per level, each starting with its
 * size and its flags. Random content comes from fixed seeds, so failures repeat.
 */
#include "image/ImgAtex.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Heap.h"
#include "image/ImgBlt.h"
#include "image/ImgDxt.h"

namespace {

// Owns the level table from ImgMemCreate and frees it at the end of the scope. Pass it by
// reference: a copy would share the pointer that the destructor frees.
struct Image {
    GrPixelFormat format;
    ImgSize size;
    u8** levels;
    Image(GrPixelFormat f, ImgSize s, u32 count) : format(f), size(s) {
        levels = ImgMemCreate(f, s, count, nullptr);
    }
    ~Image() { MemFree(levels); }
    u64 Bytes(u32 k) const { return ImgCalcLevelBytes(format, size, k); }
};

// Decoded pixels of one level.
std::vector<u32> Decode(const Image& im, u32 k) {
    // Each level halves both sides, but neither falls below 1: level 6 of 64 x 32 is 1 x 1.
    ImgSize s = {std::max(im.size.width >> k, 1u), std::max(im.size.height >> k, 1u)};
    std::vector<u32> px(size_t(s.width) * s.height);
    u8* dst[1] = {reinterpret_cast<u8*>(px.data())};
    const u8* src[1] = {im.levels[k]};
    ImgBltConvert(dst, nullptr, A8R8G8B8, nullptr, src, nullptr, im.format, nullptr, &s, 1, 0,
                  nullptr);
    // A DXT1 transparent block keeps no colour worth comparing.
    if (im.format == DXT1)
        for (u32& v : px)
            if (!(v >> 24)) v = 0;
    return px;
}

// Pixels with areas the modes code: transparent, constant alpha, constant colour.
void FillStructured(Image& im, u32 levelCount, std::mt19937& rng) {
    // The pattern is painted as plain pixels and then converted, so one pattern serves every block
    // format. The temporary image needs the same level count as im, because the conversion walks
    // both tables.
    Image argb(A8R8G8B8, im.size, levelCount);
    for (u32 k = 0; k < levelCount; ++k) {
        u32 w = std::max(im.size.width >> k, 1u), h = std::max(im.size.height >> k, 1u);
        u32* p = reinterpret_cast<u32*>(argb.levels[k]);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                // Areas are 8 x 8 pixels, or 2 x 2 blocks, so neighbouring blocks form runs. The
                // factor 3 shifts the pattern from one row of areas to the next: the first starts
                // 0, 1, 2, 3 and the second 3, 0, 1, 2.
                u32 area = (x / 8 + y / 8 * 3) % 4;
                // Drawn for each pixel, even where the area ignores it, so the random sequence
                // depends only on the image size.
                u32 noise = rng();
                p[y * w + x] = area == 0   ? 0x00000000u
                               : area == 1 ? 0xFF336699u
                               : area == 2 ? 0x80000000u | (noise & 0xFFFFFF)
                                           : noise;
            }
    }
    ImgBltConvert(im.levels, nullptr, im.format, nullptr, argb.levels, nullptr, A8R8G8B8, nullptr,
                  &im.size, levelCount, 0, nullptr);
}

TEST(ImgAtex, TransparentDxt1BlockIsOneBitSectionWord) {
    Image im(DXT1, {4, 4}, 1);
    // The low half 0xFFFE is c0 and the high half 0xFFFF is c1. c0 < c1 selects three colours, and
    // with every index at 3 the whole block is transparent.
    LePut32(im.levels[0], 0xFFFFFFFE);
    LePut32(im.levels[0] + 4, 0xFFFFFFFF);
    TArray<u8> out;
    ASSERT_TRUE(ImgAtexWrite(im.levels, DXT1, im.size, 1, IMG_ATEX_MAGIC, out));
    // 12 bytes of header, then the record: size, flags and one word of bits.
    ASSERT_EQ(out.Count(), 24u);
    // The record size counts its own field and the flags: 4 + 4 + 4.
    EXPECT_EQ(LeGet32(out.Ptr() + 12), 12u);  // record size
    EXPECT_EQ(LeGet32(out.Ptr() + 16), 1u);   // flags
    // Bits are taken from the top of the word, so the two bits "11" read as 0xC0000000.
    EXPECT_EQ(LeGet32(out.Ptr() + 20), 0xC0000000u);  // run "1", mode bit 1

    Image back(DXT1, im.size, 1);
    GrPixelFormat f;
    ImgSize s;
    u32 n;
    ASSERT_TRUE(ImgAtexProbe(out.Ptr(), out.Count(), &f, &s, &n));
    EXPECT_EQ(f, DXT1);
    EXPECT_EQ(n, 1u);
    ASSERT_TRUE(ImgAtexRead(out.Ptr(), out.Count(), f, s, n, back.levels, nullptr));
    // The file holds no colour data for this block, so the reader builds it itself; it matches
    // because the input had this very form.
    EXPECT_EQ(LeGet32(back.levels[0]), 0xFFFFFFFEu);
    EXPECT_EQ(LeGet32(back.levels[0] + 4), 0xFFFFFFFFu);
}

TEST(ImgAtex, ConstantAlphaStoresOnlyColourHalves) {
    Image im(DXT5, {16, 16}, 1);
    std::mt19937 rng(3);
    for (u32 b = 0; b < 16; ++b) {
        u8* p = im.levels[0] + b * 16;
        // The same alpha in all 16 blocks is what lets the writer store it once.
        ImgDxtSolidAlphaBlock(p, 255);
        LePut32(p + 8, rng() | 0x10000);  // c1 > c0 keeps it four-colour
        LePut32(p + 12, rng());
    }
    TArray<u8> out;
    ASSERT_TRUE(ImgAtexWrite(im.levels, DXT5, im.size, 1, IMG_ATEX_MAGIC, out));
    EXPECT_EQ(LeGet32(out.Ptr() + 16), 4u);
    // The alpha value sits in the top 8 bits of the bit section, ahead of the runs.
    EXPECT_EQ(LeGet32(out.Ptr() + 20) >> 24, 255u);  // the header comes first
    // One bit-section word (8 header bits, 1 run of 16 with code "11"), 32 plain words.
    EXPECT_EQ(LeGet32(out.Ptr() + 12), 8u + 4 + 32 * 4);
}

TEST(ImgAtex, RunsThatDoNotPayAreNotUsed) {
    Image im(DXT1, {8, 4}, 1);
    // One transparent block beside a plain one: 2 + 7 bits against 64 saved pays;
    // none transparent: flags stay 0.
    std::mt19937 rng(9);
    for (u32 b = 0; b < 2; ++b) {
        LePut32(im.levels[0] + 8 * b, 0x1234 | 0x5678u << 16);
        // Clearing the top bit keeps the last pixel's index from being 3, so neither block can be
        // fully transparent although both are in three-colour order.
        LePut32(im.levels[0] + 8 * b + 4, rng() & 0x7FFFFFFF);
    }
    TArray<u8> out;
    ASSERT_TRUE(ImgAtexWrite(im.levels, DXT1, im.size, 1, IMG_ATEX_MAGIC, out));
    EXPECT_EQ(LeGet32(out.Ptr() + 16), 0u);
    // Size and flags, then both blocks of 8 bytes as they are, with no bit section.
    EXPECT_EQ(LeGet32(out.Ptr() + 12), 8u + 16);
}

TEST(ImgAtex, AttxDropsTheMirroredBordersOfA256Sheet) {
    Image im(DXT3, {256, 256}, 1);
    std::mt19937 rng(5);
    // Noise leaves nothing for the other modes to save, so the difference in size below comes from
    // the borders alone.
    for (u64 i = 0; i < im.Bytes(0); i += 4) LePut32(im.levels[0] + i, rng());
    TArray<u8> atex, attx;
    ASSERT_TRUE(ImgAtexWrite(im.levels, DXT3, im.size, 1, IMG_ATEX_MAGIC, atex));
    ASSERT_TRUE(ImgAtexWrite(im.levels, DXT3, im.size, 1, IMG_ATTX_MAGIC, attx));
    EXPECT_EQ(LeGet32(attx.Ptr() + 16) & 0x10, 0x10u);
    // The level has 64 x 64 blocks of 16 bytes. 960 is 64 * 64 - 56 * 56, as many as eight block
    // columns and eight block rows cover.
    EXPECT_EQ(atex.Count() - attx.Count(), 960u * 16);

    // Reading rebuilds each border block from its mirror.
    Image back(DXT3, im.size, 1);
    ASSERT_TRUE(ImgAtexRead(attx.Ptr(), attx.Count(), DXT3, im.size, 1, back.levels, nullptr));
    // A block lies at (row * 64 + column) * 16. The border mirrors inwards, so block 0 is rebuilt
    // from block 3 in both directions.
    const u8* inner = back.levels[0] + (3 * 64 + 3) * 16;   // column 3, row 3
    const u8* corner = back.levels[0] + (0 * 64 + 0) * 16;  // mirrored both ways
    for (u32 row = 0; row < 4; ++row) {
        // DXT3 alpha is one 16-bit word per pixel row, so the vertical flip reads the rows from
        // the bottom.
        u16 a = LeGet16(inner + 2 * (3 - row));
        // Four bits per pixel: the horizontal flip reverses the nibbles, so 0x1234 becomes 0x4321.
        u16 flipped = u16((a & 0xF) << 12 | (a & 0xF0) << 4 | (a & 0xF00) >> 4 | a >> 12);
        EXPECT_EQ(LeGet16(corner + 2 * row), flipped);
    }
    // Mirroring moves pixels but not colours, so the two endpoints stay equal. The index word
    // behind them does change and is left out here.
    EXPECT_EQ(LeGet32(corner + 8), LeGet32(inner + 8));
    // Everything off the borders is as written.
    const u8* mid = im.levels[0] + (10 * 64 + 10) * 16;
    EXPECT_EQ(0, memcmp(back.levels[0] + (10 * 64 + 10) * 16, mid, 16));
}

TEST(ImgAtex, WriteThenReadGivesTheSamePixelsForEveryBlockFormat) {
    std::mt19937 rng(11);
    // The loop needs the block formats to stay consecutive from DXT1 to DXTN; a format placed
    // between them would be tested too.
    for (GrPixelFormat f = DXT1; f <= DXTN; ++f) {
        SCOPED_TRACE(f);
        const ImgSize size = {64, 32};
        const u32 levels = ImgCalcLevelCount(size);
        Image im(f, size, levels);
        FillStructured(im, levels, rng);
        for (u32 magic : {IMG_ATEX_MAGIC, IMG_ATTX_MAGIC}) {
            TArray<u8> out;
            ASSERT_TRUE(ImgAtexWrite(im.levels, f, size, levels, magic, out));
            GrPixelFormat pf;
            ImgSize ps;
            u32 pn;
            ASSERT_TRUE(ImgAtexProbe(out.Ptr(), out.Count(), &pf, &ps, &pn));
            EXPECT_EQ(pf, f);
            EXPECT_EQ(pn, levels);
            Image back(f, size, levels);
            ASSERT_TRUE(ImgAtexRead(out.Ptr(), out.Count(), f, size, levels, back.levels, nullptr));
            // Decoded pixels are compared, not bytes, because a rebuilt block may show the same
            // picture with other bits.
            for (u32 k = 0; k < levels; ++k) EXPECT_EQ(Decode(back, k), Decode(im, k)) << k;
        }
        // Blocks that no mode codes come back word for word.
        Image plain(f, size, 1);
        // The OR keeps bits 8 and 24 set, so no word, and hence no block, is zero.
        for (u64 i = 0; i < plain.Bytes(0); i += 4) LePut32(plain.levels[0] + i, rng() | 0x01000100);
        TArray<u8> out;
        ASSERT_TRUE(ImgAtexWrite(plain.levels, f, size, 1, IMG_ATEX_MAGIC, out));
        Image back(f, size, 1);
        ASSERT_TRUE(ImgAtexRead(out.Ptr(), out.Count(), f, size, 1, back.levels, nullptr));
        EXPECT_EQ(0, memcmp(back.levels[0], plain.levels[0], plain.Bytes(0)));
    }
}

TEST(ImgAtex, WriterRefusesUnsuitableImages) {
    Image im(DXT1, {4, 4}, 1);
    TArray<u8> out;
    EXPECT_FALSE(ImgAtexWrite(im.levels, A8R8G8B8, {4, 4}, 1, IMG_ATEX_MAGIC, out));
    // The image is really 4 x 4, so the writer has to refuse this width before it reads any
    // pixels. The size fields are 16 bits wide, and 65536 does not fit.
    EXPECT_FALSE(ImgAtexWrite(im.levels, DXT1, {65536, 4}, 1, IMG_ATEX_MAGIC, out));
    EXPECT_FALSE(ImgAtexWrite(im.levels, DXT1, {4, 4}, 0, IMG_ATEX_MAGIC, out));
    // A refused write leaves the output empty.
    EXPECT_EQ(out.Count(), 0u);
}

TEST(ImgAtex, ProbeChecksTheRecords) {
    Image im(DXT1, {8, 8}, 4);
    for (u32 k = 0; k < 4; ++k) MemZero(im.levels[k], im.Bytes(k));
    TArray<u8> good;
    ASSERT_TRUE(ImgAtexWrite(im.levels, DXT1, {8, 8}, 4, IMG_ATEX_MAGIC, good));
    struct Case {
        const char* what;
        u32 offset;
        u32 value;  // written as u32, or u16 at the size fields
        bool accepted;
    };
    // Each case changes one field of a good file: fourCC at 4, width at 8, first record size at
    // 12, its flags at 16. Offset 0 with value 0 means no change; offset 0 with another value
    // replaces the magic.
    const Case cases[] = {
        {"as written", 0, 0, true},
        {"flags 32", 16, 32, false},
        {"record size 8", 12, 8, false},
        {"record past the end", 12, 4000, false},
        {"width 0", 8, 0, false},
        {"unknown fourCC", 4, 0x36545844, false},
        {"foreign magic", 0, 0x58455442, false},
    };
    for (const Case& c : cases) {
        TArray<u8> d = good;
        // Only two bytes are written here, or the height behind the width would change too.
        if (c.offset == 8) LePut16(d.Ptr() + 8, u16(c.value));
        else if (c.offset) LePut32(d.Ptr() + c.offset, c.value);
        else if (c.value) LePut32(d.Ptr(), c.value);
        EXPECT_EQ(ImgAtexProbe(d.Ptr(), d.Count(), nullptr, nullptr, nullptr), c.accepted) << c.what;
    }
    // Trailing bytes after a complete chain are fine; a chain cut inside a record
    // header is not.
    TArray<u8> longer = good;
    // An 8 x 8 image ends with its fourth level, so the five extra bytes are not taken for another
    // record.
    longer.SetCountZeroed(good.Count() + 5);
    u32 n = 0;
    EXPECT_TRUE(ImgAtexProbe(longer.Ptr(), longer.Count(), nullptr, nullptr, &n));
    EXPECT_EQ(n, 4u);
    // The end of the first record. Four bytes more hold the next size field without its flags,
    // which is an error, while a cut exactly here leaves a valid file with one level.
    u32 first = 12 + LeGet32(good.Ptr() + 12);
    EXPECT_FALSE(ImgAtexProbe(good.Ptr(), first + 4, nullptr, nullptr, nullptr));
    EXPECT_TRUE(ImgAtexProbe(good.Ptr(), first, nullptr, nullptr, &n));
    EXPECT_EQ(n, 1u);
}

TEST(ImgAtex, BorderFlagOutsideA256LevelIsIgnored) {
    // A 64 x 64 DXT3 level claiming mirrored borders reads as plain data.
    Image im(DXT3, {64, 64}, 1);
    std::mt19937 rng(2);
    for (u64 i = 0; i < im.Bytes(0); i += 4) LePut32(im.levels[0] + i, rng());
    TArray<u8> out;
    ASSERT_TRUE(ImgAtexWrite(im.levels, DXT3, im.size, 1, IMG_ATEX_MAGIC, out));
    // With flags 0 the blocks are stored plain, so setting the border flag next is the only
    // difference the reader sees.
    ASSERT_EQ(LeGet32(out.Ptr() + 16), 0u);
    LePut32(out.Ptr() + 16, 0x10);
    Image back(DXT3, im.size, 1);
    ASSERT_TRUE(ImgAtexRead(out.Ptr(), out.Count(), DXT3, im.size, 1, back.levels, nullptr));
    EXPECT_EQ(0, memcmp(back.levels[0], im.levels[0], im.Bytes(0)));
}

TEST(ImgAtex, ReaderRefusesRecordsOutsideTheData) {
    Image im(DXT1, {8, 8}, 2);
    MemZero(im.levels[0], im.Bytes(0));
    MemZero(im.levels[1], im.Bytes(1));
    TArray<u8> out;
    ASSERT_TRUE(ImgAtexWrite(im.levels, DXT1, {8, 8}, 2, IMG_ATEX_MAGIC, out));
    Image back(DXT1, {8, 8}, 2);
    // One byte short, the last record reaches past the end of the data. The full length below
    // shows that nothing else is wrong with the file.
    EXPECT_FALSE(ImgAtexRead(out.Ptr(), out.Count() - 1, DXT1, {8, 8}, 2, back.levels, nullptr));
    EXPECT_TRUE(ImgAtexRead(out.Ptr(), out.Count(), DXT1, {8, 8}, 2, back.levels, nullptr));
}

}  // namespace
