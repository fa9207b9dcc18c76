/*
 * Exercises the Targa reader and writer entirely in memory, with files built byte by byte. Header
 * makes the 18-byte header, the tests append colour map, pixels and footer, and Load runs
 * ImgTgaProbe first, because the format and size it returns fix the buffer that ImgTgaRead fills.
 * Write wraps ImgTgaWrite and returns a plain vector, so its result can go straight back into Load
 * for the round trips. The random data come from fixed seeds, so a failure repeats from run to
 * run.
 */
#include "image/ImgTga.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/rtl/ByteLe.h"

namespace {

// Multi-byte fields go in little-endian through LePut16, as Targa stores them. Bytes left at 0 are
// the id length and the image origin, so whatever a test appends starts at offset 18: the colour
// map first if there is one, then the pixels.
std::vector<u8> Header(u8 mapType, u8 type, u16 w, u16 h, u8 depth, u8 descriptor,
                       u16 mapFirst = 0, u16 mapLength = 0, u8 entryBits = 0) {
    std::vector<u8> d(18, 0);
    d[1] = mapType;
    d[2] = type;
    LePut16(&d[3], mapFirst);
    LePut16(&d[5], mapLength);
    d[7] = entryBits;
    LePut16(&d[12], w);
    LePut16(&d[14], h);
    d[16] = depth;
    d[17] = descriptor;
    return d;
}

struct Loaded {
    bool ok = false;
    GrPixelFormat format = GR_PIXEL_FORMAT_NONE;
    ImgSize size{};
    std::vector<u8> pixels;
    std::vector<u32> palette = std::vector<u32>(256);
};

// A file that the probe refuses comes back with ok false and no pixels, so a test that compares
// only pixels still fails on it.
Loaded Load(const std::vector<u8>& file) {
    Loaded r;
    u32 levels = 0;
    if (!ImgTgaProbe(file.data(), u32(file.size()), &r.format, &r.size, &levels)) return r;
    EXPECT_EQ(levels, 1u);
    // The fill of 0xEE makes bytes the reader never wrote show up in a comparison; a buffer of
    // zeros would hide them. The bit count is multiplied out before the division by 8.
    r.pixels.assign(size_t(r.size.width) * r.size.height * ImgFormatBitsPerPixel(r.format) / 8, 0xEE);
    u8* level = r.pixels.data();
    r.ok = ImgTgaRead(file.data(), u32(file.size()), r.format, r.size, 1, &level, r.palette.data());
    return r;
}

TEST(ImgTga, ProbeTable) {
    // Appends n zero bytes, so the table can state the data size next to the header. The indexed
    // row needs 2 map entries of 3 bytes plus 4 pixels, hence 6 + 4; the short raw row gives 11
    // bytes where 2 x 2 x 3 = 12 are needed.
    auto withPixels = [](std::vector<u8> d, size_t n) {
        d.resize(d.size() + n, 0);
        return d;
    };
    // The map that starts at 250 with 7 entries would end at 257, one more than a byte index can
    // reach. The last row is the tightest run-length case: 128 pixels of 24 bits fit in one packet
    // of 1 + 3 bytes.
    struct Case {
        const char* what;
        std::vector<u8> file;
        bool ok;
        GrPixelFormat format;
    } cases[] = {
        {"short header", std::vector<u8>(17, 0), false, 0},
        {"16-bit, descriptor 0x20", withPixels(Header(0, 2, 2, 2, 16, 0x20), 8), true, A1R5G5B5},
        {"16-bit, descriptor 0", withPixels(Header(0, 2, 2, 2, 16, 0), 8), true, X1R5G5B5},
        {"15-bit", withPixels(Header(0, 2, 2, 2, 15, 0), 8), true, X1R5G5B5},
        {"24-bit", withPixels(Header(0, 2, 2, 2, 24, 0), 12), true, R8G8B8},
        {"32-bit", withPixels(Header(0, 2, 2, 2, 32, 8), 16), true, A8R8G8B8},
        {"grey", withPixels(Header(0, 3, 2, 2, 8, 0), 4), true, L8},
        {"alpha", withPixels(Header(0, 3, 2, 2, 8, 8), 4), true, A8},
        {"indexed", withPixels(Header(1, 1, 2, 2, 8, 0, 0, 2, 24), 6 + 4), true, P8},
        {"indexed without map", withPixels(Header(0, 1, 2, 2, 8, 0), 4), false, 0},
        {"grey of 16 bits", withPixels(Header(0, 3, 2, 2, 16, 0), 8), false, 0},
        {"kind 4", withPixels(Header(0, 4, 2, 2, 8, 0), 4), false, 0},
        {"map past 256", withPixels(Header(1, 1, 2, 2, 8, 0, 250, 7, 24), 21 + 4), false, 0},
        {"map entry of 8 bits", withPixels(Header(1, 1, 2, 2, 8, 0, 0, 2, 8), 2 + 4), false, 0},
        {"raw pixels short by one", withPixels(Header(0, 2, 2, 2, 24, 0), 11), false, 0},
        // 65535 x 65535 pixels need at least 33,554,176 packets of 4 bytes.
        {"run-length data far too short", withPixels(Header(0, 10, 0xFFFF, 0xFFFF, 24, 0), 64), false, 0},
        {"run-length of one packet", withPixels(Header(0, 10, 128, 1, 24, 0), 4), true, R8G8B8},
    };
    for (const Case& c : cases) {
        GrPixelFormat f = GR_PIXEL_FORMAT_NONE;
        // Size and level count are passed as null, so the probe has to treat both as optional.
        EXPECT_EQ(ImgTgaProbe(c.file.data(), u32(c.file.size()), &f, nullptr, nullptr), c.ok) << c.what;
        // The format is compared for accepted files alone; the 0 in the refused rows is filler.
        if (c.ok) {
            EXPECT_EQ(f, c.format) << c.what;
        }
    }
}

TEST(ImgTga, FooterBoundsTheData) {
    std::vector<u8> d = Header(0, 3, 2, 1, 8, 0);
    d.insert(d.end(), {7, 9});
    std::vector<u8> footer(26, 0);
    // The signature has 17 characters and its terminating zero is part of the footer, so 18 bytes
    // are copied: 8 + 18 fills the 26 exactly.
    std::memcpy(&footer[8], "TRUEVISION-XFILE.", 18);
    // Puts extra bytes between the pixels and the footer. The offsets count from the start of the
    // file: the header takes 18 bytes and the two pixels end at 20, so 20 is the first offset that
    // doesn't cut into them, and 0 stands for no such area.
    auto with = [&](u32 ext, u32 dev, size_t extra) {
        std::vector<u8> f = d;
        f.resize(f.size() + extra, 0);
        std::vector<u8> ft = footer;
        LePut32(&ft[0], ext);
        LePut32(&ft[4], dev);
        f.insert(f.end(), ft.begin(), ft.end());
        return f;
    };
    EXPECT_TRUE(Load(with(0, 0, 0)).ok);
    EXPECT_TRUE(Load(with(20, 0, 4)).ok);        // extension area after the pixels
    EXPECT_FALSE(Load(with(19, 0, 4)).ok);       // ... inside them
    EXPECT_FALSE(Load(with(0, 5000, 4)).ok);     // ... past the file
    Loaded l = Load(with(20, 0, 4));
    EXPECT_EQ(l.pixels, (std::vector<u8>{7, 9}));
}

// Bit 0x20 says the first stored row is the top one, bit 0x10 that each row runs from right to
// left. With neither set the rows swap, which gives 3 4 / 1 2; with 0x10 alone the columns are
// mirrored as well, which gives 4 3 / 2 1.
TEST(ImgTga, OrientationBits) {
    // Stored pixels 1 2 / 3 4 (first stored row first).
    struct Case {
        u8 descriptor;
        std::vector<u8> image;
    } cases[] = {{0x00, {3, 4, 1, 2}}, {0x20, {1, 2, 3, 4}}, {0x10, {4, 3, 2, 1}}, {0x30, {2, 1, 4, 3}}};
    for (const Case& c : cases) {
        std::vector<u8> raw = Header(0, 3, 2, 2, 8, c.descriptor);
        raw.insert(raw.end(), {1, 2, 3, 4});
        EXPECT_EQ(Load(raw).pixels, c.image) << int(c.descriptor);
        std::vector<u8> rle = Header(0, 11, 2, 2, 8, c.descriptor);
        // The packet byte 3 has its top bit clear, so 3 + 1 = 4 pixels follow as they are. That
        // one packet crosses the row end, which must work in all four orientations.
        rle.insert(rle.end(), {3, 1, 2, 3, 4});
        EXPECT_EQ(Load(rle).pixels, c.image) << int(c.descriptor) << " run-length";
    }
}

TEST(ImgTga, RunLengthPackets) {
    // A run of 5 over rows of 3 continues on the next row; a raw packet ends it.
    std::vector<u8> d = Header(0, 11, 3, 2, 8, 0x20);
    // 0x84 has the top bit set: a run of (0x84 & 0x7F) + 1 = 5 pixels of value 9. 0x00 is a raw
    // packet of one pixel.
    d.insert(d.end(), {0x84, 9, 0x00, 5});
    EXPECT_EQ(Load(d).pixels, (std::vector<u8>{9, 9, 9, 9, 9, 5}));
    // Data that end early leave the rest 0; extra packets are ignored.
    std::vector<u8> shortRun = Header(0, 11, 3, 2, 8, 0x20);
    shortRun.insert(shortRun.end(), {0x01, 7});  // raw packet of two with one pixel
    Loaded s = Load(shortRun);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.pixels, (std::vector<u8>{7, 0, 0, 0, 0, 0}));
    std::vector<u8> longRun = Header(0, 11, 2, 1, 8, 0x20);
    // 0xFF asks for 128 pixels where the image has two, so the run must be cut at the image's end
    // and the second packet never reaches the pixels.
    longRun.insert(longRun.end(), {0xFF, 4, 0xFF, 6});
    EXPECT_EQ(Load(longRun).pixels, (std::vector<u8>{4, 4}));
}

TEST(ImgTga, ColourMapEntries) {
    // 16 entries from entry 8 of 16 bits: bit 15 is alpha.
    std::vector<u8> d = Header(1, 1, 1, 1, 8, 0, 8, 16, 16);
    for (u32 i = 0; i < 16; ++i) {
        u8 e[2];
        // In 1-5-5-5 order 0xFFFF is opaque white, 0x7C00 is red with bit 15 clear, and 0x801F is
        // blue with bit 15 set.
        LePut16(e, u16(i == 0 ? 0xFFFF : i == 1 ? 0x7C00 : 0x801F));
        d.insert(d.end(), e, e + 2);
    }
    // The single pixel, an index to the first stored entry.
    d.push_back(8);
    Loaded l = Load(d);
    ASSERT_TRUE(l.ok);
    // The map fills entries 8 to 23. The neighbours 7 and 24 and the far end 255 must read as
    // opaque black, though Load hands in a palette of zeros.
    EXPECT_EQ(l.palette[7], 0xFF000000u);
    EXPECT_EQ(l.palette[8], 0xFFFFFFFFu);
    EXPECT_EQ(l.palette[9], 0x00FF0000u);
    EXPECT_EQ(l.palette[10], 0xFF0000FFu);
    EXPECT_EQ(l.palette[24], 0xFF000000u);
    EXPECT_EQ(l.palette[255], 0xFF000000u);
    // 15-bit entries are opaque whatever bit 15 says.
    std::vector<u8> e15 = Header(1, 1, 1, 1, 8, 0, 0, 1, 15);
    e15.insert(e15.end(), {0x00, 0x7C, 0});
    EXPECT_EQ(Load(e15).palette[0], 0xFFFF0000u);
}

std::vector<u8> Write(const u8* pixels, const u32* palette, GrPixelFormat f, ImgSize size) {
    TArray<u8> out;
    const u8* levels[1] = {pixels};
    EXPECT_TRUE(ImgTgaWrite(levels, palette, f, size, 1, out));
    return std::vector<u8>(out.begin(), out.end());
}

TEST(ImgTga, WriterChoices) {
    std::vector<u32> pal(256);
    // For large i the product runs past 24 bits (255 gives 0x010100FD), but the carry falls in the
    // alpha byte, which the OR has already filled with 0xFF.
    for (u32 i = 0; i < 256; ++i) pal[i] = 0xFF000000u | i * 0x010203u;
    std::vector<u8> idx(64, 3);
    std::vector<u8> opaque = Write(idx.data(), pal.data(), P8, {8, 8});
    EXPECT_EQ(opaque[7], 24);
    EXPECT_EQ(opaque[2], 1 | 8);  // one run of 64 pays
    EXPECT_EQ(opaque.size(), 18u + 768 + 2 + 26);
    // No pixel uses index 200, yet one entry that isn't opaque is enough to widen the whole map
    // from 3 to 4 bytes an entry.
    pal[200] = 0x80FFFFFFu;
    std::vector<u8> translucent = Write(idx.data(), pal.data(), P8, {8, 8});
    EXPECT_EQ(translucent[7], 32);
    EXPECT_EQ(translucent.size(), 18u + 1024 + 2 + 26);
    EXPECT_EQ(LeGet32(&translucent[18 + 200 * 4]), 0x80FFFFFFu);

    std::mt19937 rng(5);
    std::vector<u8> noise(16 * 16 * 4);
    for (u8& b : noise) b = u8(rng());
    // Random pixels hold hardly any runs, so packets would only add bytes and the writer has to
    // keep type 2, without the run-length bit 8.
    std::vector<u8> raw = Write(noise.data(), nullptr, A8R8G8B8, {16, 16});
    EXPECT_EQ(raw[2], 2);
    EXPECT_EQ(raw[17], 8);
    EXPECT_EQ(raw.size(), 18u + 1024 + 26);
    EXPECT_EQ(0, std::memcmp(&raw[raw.size() - 18], "TRUEVISION-XFILE.", 18));
    // Bottom row first.
    EXPECT_EQ(0, std::memcmp(&raw[18], &noise[15 * 64], 64));

    TArray<u8> out;
    const u8* levels[1] = {noise.data()};
    EXPECT_FALSE(ImgTgaWrite(levels, nullptr, X8R8G8B8, {16, 16}, 1, out));
    // Two levels are asked for while the array holds one pointer, so the refusal has to come
    // before levels[1] is read.
    EXPECT_FALSE(ImgTgaWrite(levels, nullptr, A8R8G8B8, {16, 16}, 2, out));
    EXPECT_FALSE(ImgTgaWrite(levels, nullptr, P8, {16, 16}, 1, out));
    EXPECT_EQ(out.Count(), 0u);
}

// What we write reads back the same, raw and run-length, for every format.
TEST(ImgTga, RoundTrips) {
    std::mt19937 rng(9);
    std::vector<u32> pal(256);
    // Opaque entries let the writer pick 24-bit map entries and still give the same palette back.
    for (u32& p : pal) p = 0xFF000000u | (rng() & 0xFFFFFF);
    for (GrPixelFormat f : {A8R8G8B8, A1R5G5B5, R8G8B8, X1R5G5B5, L8, A8, P8})
        for (bool runs : {false, true}) {
            // The odd width of 37 keeps rows off any alignment, and runs of 50 bytes are longer
            // than a row of 8-bit pixels, so packets meet row ends. In the 3- and 4-byte formats
            // the value also changes in the middle of a pixel.
            const ImgSize size{37, 5};
            std::vector<u8> px(size_t(37) * 5 * ImgFormatBitsPerPixel(f) / 8);
            for (size_t i = 0; i < px.size(); ++i) px[i] = runs ? u8(i / 50) : u8(rng());
            Loaded l = Load(Write(px.data(), pal.data(), f, size));
            ASSERT_TRUE(l.ok) << f;
            EXPECT_EQ(l.format, f);
            EXPECT_EQ(l.pixels, px) << f << (runs ? " runs" : " noise");
            if (f == P8) {
                EXPECT_EQ(l.palette, pal);
            }
        }
}

}  // namespace
