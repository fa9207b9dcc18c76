#include "image/ImgPsd.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void Be16(std::vector<u8>& d, u32 v) {
    d.push_back(u8(v >> 8));
    d.push_back(u8(v));
}
void Be32(std::vector<u8>& d, u32 v) {
    Be16(d, v >> 16);
    Be16(d, v);
}

// A document of w x h with the given channels' bytes (each w x h), raw or with
// the given PackBits rows.
std::vector<u8> Doc(u32 channels, u32 mode, u32 w, u32 h, u32 compression,
                    const std::vector<u8>& data) {
    std::vector<u8> d{'8', 'B', 'P', 'S'};
    Be16(d, 1);
    d.resize(12, 0);
    Be16(d, channels);
    Be32(d, h);
    Be32(d, w);
    Be16(d, 8);
    Be16(d, mode);
    Be32(d, 0);
    Be32(d, 0);
    Be32(d, 0);
    Be16(d, compression);
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

struct Read {
    bool ok = false;
    GrPixelFormat format = GR_PIXEL_FORMAT_NONE;
    std::vector<u8> pixels;
};

Read Load(const std::vector<u8>& d) {
    Read r;
    ImgSize s;
    if (!ImgPsdProbe(d.data(), u32(d.size()), &r.format, &s, nullptr)) return r;
    r.pixels.assign(size_t(s.width) * s.height * ImgFormatBitsPerPixel(r.format) / 8, 0xEE);
    u8* level = r.pixels.data();
    u32 pal[256];
    r.ok = ImgPsdRead(d.data(), u32(d.size()), r.format, s, 1, &level, pal);
    return r;
}

TEST(ImgPsd, FiveChannelsReadAsArgbFromTheFirstFour) {
    // 2 x 1, raw: R, G, B, A, extra.
    Read r = Load(Doc(5, 3, 2, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.format, A8R8G8B8);
    EXPECT_EQ(r.pixels, (std::vector<u8>{5, 3, 1, 7, 6, 4, 2, 8}));
    // PackBits: five channels' row counts, then the four used rows.
    std::vector<u8> rows;
    for (u32 k = 0; k < 5; ++k) Be16(rows, 2);
    for (u8 v : {10, 20, 30, 40}) rows.insert(rows.end(), {0xFF, v});
    Read p = Load(Doc(5, 3, 2, 1, 1, rows));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.pixels, (std::vector<u8>{30, 20, 10, 40, 30, 20, 10, 40}));
}

TEST(ImgPsd, DamagedDocumentsFail) {
    std::vector<u8> counts2;
    Be16(counts2, 2);
    Be16(counts2, 2);
    struct Case {
        const char* what;
        std::vector<u8> doc;
        bool ok;
    } cases[] = {
        {"raw grey", Doc(1, 1, 2, 2, 0, {1, 2, 3, 4}), true},
        {"raw grey short by one", Doc(1, 1, 2, 2, 0, {1, 2, 3}), false},
        {"compression 2", Doc(1, 1, 2, 2, 2, {1, 2, 3, 4}), false},
        {"row counts missing", Doc(3, 3, 2, 2, 1, {0, 2}), false},
        {"row longer than its count", Doc(1, 1, 2, 2, 1, [&] {
             std::vector<u8> d = counts2;
             d.insert(d.end(), {0x02, 1, 2, 3, 0xFF, 4});  // literal of 3 in a count of 2
             return d;
         }()), false},
        {"row running past the width is cut", Doc(1, 1, 2, 2, 1, [&] {
             std::vector<u8> d = counts2;
             d.insert(d.end(), {0xFC, 9, 0xFF, 4});  // a run of 5 in a row of 2
             return d;
         }()), true},
    };
    for (const Case& c : cases) EXPECT_EQ(Load(c.doc).ok, c.ok) << c.what;
    EXPECT_EQ(Load(cases[5].doc).pixels, (std::vector<u8>{9, 9, 4, 4}));
    // A section whose length runs past the data.
    std::vector<u8> bad = Doc(1, 1, 1, 1, 0, {7});
    bad[29] = 0x40;
    EXPECT_FALSE(Load(bad).ok);
    // Indexed documents have exactly one channel.
    EXPECT_FALSE(Load(Doc(2, 2, 1, 1, 0, {1, 2})).ok);
}

TEST(ImgPsd, Writer) {
    const u8 argb[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // B, G, R, A twice
    const u8* levels[1] = {argb};
    TArray<u8> out;
    ASSERT_TRUE(ImgPsdWrite(levels, nullptr, A8R8G8B8, {2, 1}, 1, out));
    std::vector<u8> f(out.begin(), out.end());
    EXPECT_EQ(f[13], 4);  // channels
    EXPECT_EQ(f[25], 3);  // colour mode
    EXPECT_EQ(std::vector<u8>(f.end() - 8, f.end()), (std::vector<u8>{3, 7, 2, 6, 1, 5, 4, 8}));
    Read r = Load(f);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, std::vector<u8>(argb, argb + 8));
    // P8 keeps its palette, opaque.
    u32 pal[256];
    for (u32 i = 0; i < 256; ++i) pal[i] = 0x80000000u | i * 0x010101u;
    const u8 idx[2] = {5, 250};
    levels[0] = idx;
    TArray<u8> p8;
    ASSERT_TRUE(ImgPsdWrite(levels, pal, P8, {2, 1}, 1, p8));
    u32 back[256];
    u8 px[2];
    u8* lv[1] = {px};
    ASSERT_TRUE(ImgPsdRead(p8.Ptr(), p8.Count(), P8, {2, 1}, 1, lv, back));
    EXPECT_EQ(back[250], 0xFFFAFAFAu);
    EXPECT_EQ(px[1], 250);
    EXPECT_FALSE(ImgPsdWrite(levels, nullptr, P8, {2, 1}, 1, p8));
    EXPECT_FALSE(ImgPsdWrite(levels, pal, DXT1, {4, 4}, 1, p8));
}

}  // namespace
