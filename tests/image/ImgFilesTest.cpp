// BMP and DDS files built by hand, and resampling.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Heap.h"
#include "image/ImgBmp.h"
#include "image/ImgDds.h"
#include "image/ImgScale.h"

namespace {

// A byte buffer with little-endian setters. The offsets go straight to data(), so the buffer must
// already be resized to cover at + 2 or at + 4 bytes.
struct Bytes : std::vector<u8> {
    void P16(u32 at, u32 v) { LePut16(data() + at, u16(v)); }
    void P32(u32 at, u32 v) { LePut32(data() + at, v); }
};

// A 40-byte-header BMP; pixel data offset = 54 + extra, rows as given.
Bytes Bmp(u32 w, u32 h, u32 bpp, u32 compression, u32 extra, const std::vector<u8>& pixels) {
    Bytes b;
    // resize fills with zeros, so fields not set below, such as the colours-used count at 46, read
    // as 0 until a test patches them. The extra bytes lie between the headers and the pixels: 12
    // hold three channel masks, 1024 hold a palette of 256 four-byte entries.
    b.resize(54 + extra + pixels.size());
    b[0] = 'B';
    b[1] = 'M';
    // The size field covers the whole buffer, headers included. ProbeTable moves it by one to get
    // a refusal.
    b.P32(2, u32(b.size()));
    b.P32(10, 54 + extra);
    b.P32(14, 40);
    b.P32(18, w);
    b.P32(22, h);
    b.P16(26, 1);
    b.P16(28, bpp);
    b.P32(30, compression);
    b.P32(34, u32(pixels.size()));
    std::copy(pixels.begin(), pixels.end(), b.begin() + 54 + extra);
    return b;
}

// Each row is a small file that is well formed or has one thing patched, so a refusal points to
// one rule. A row of 2 pixels takes 8 bytes at 24 bits (6 padded to a multiple of 4) and 4 bytes
// at 16 or 8 bits, which gives the pixel vectors of 16 and 8 bytes.
TEST(ImgBmp, ProbeTable) {
    const std::vector<u8> rows2x2x24(16, 7);
    struct Case {
        const char* what;
        Bytes file;
        bool accepted;
        GrPixelFormat format;
    };
    Bytes sizeOff = Bmp(2, 2, 24, 0, 0, rows2x2x24);
    sizeOff.P32(2, u32(sizeOff.size() + 1));
    Bytes shortRows = Bmp(2, 3, 24, 0, 0, rows2x2x24);  // 3 rows of 8 do not fit 16 bytes
    // With the size field at 0 the probe has no stated size to reject, so the refusal has to come
    // from the row size worked out from width, height and depth.
    shortRows.P32(34, 0);
    // Compression 3 means the channel masks follow the 40-byte header, at offsets 54, 58 and 62
    // for red, green and blue.
    Bytes masks565 = Bmp(2, 2, 16, 3, 12, std::vector<u8>(8, 1));
    masks565.P32(54, 0xF800);
    masks565.P32(58, 0x07E0);
    masks565.P32(62, 0x001F);
    Bytes masksOdd = masks565;
    // 0x003F reaches into bit 5, which green's 0x07E0 already holds, so the three masks match no
    // pixel format.
    masksOdd.P32(62, 0x003F);
    Bytes negativeGap = Bmp(2, 2, 8, 0, 0, std::vector<u8>(8, 1));
    negativeGap.P32(10, 40);  // pixel data inside the headers
    Bytes palette8 = Bmp(2, 2, 8, 0, 1024, std::vector<u8>(8, 1));
    // 256 colours of 4 bytes fill the 1024 bytes between headers and pixels exactly. The next case
    // asks for 257, which needs 1028.
    palette8.P32(46, 256);
    Bytes fewPalette = palette8;
    fewPalette.P32(46, 257);
    const Case cases[] = {
        {"24-bit", Bmp(2, 2, 24, 0, 0, rows2x2x24), true, R8G8B8},
        {"32-bit", Bmp(2, 2, 32, 0, 0, std::vector<u8>(16, 1)), true, R8G8B8},
        {"16-bit", Bmp(2, 2, 16, 0, 0, std::vector<u8>(8, 1)), true, X1R5G5B5},
        {"565 masks", masks565, true, R5G6B5},
        {"masks of no format", masksOdd, false, 0},
        {"file size off by one", sizeOff, false, 0},
        {"rows past the data, size field 0", shortRows, false, 0},
        {"negative palette gap", negativeGap, false, 0},
        {"8-bit with palette", palette8, true, P8},
        {"colours used beyond the palette", fewPalette, false, 0},
        {"4 bits per pixel", Bmp(2, 2, 4, 0, 0, std::vector<u8>(8, 1)), false, 0},
        {"RLE with 24 bits", Bmp(2, 2, 24, 1, 0, rows2x2x24), false, 0},
    };
    for (const Case& c : cases) {
        // 99 is no format id, so a probe that accepts a file without storing its format fails the
        // comparison below.
        GrPixelFormat f = 99;
        EXPECT_EQ(ImgBmpProbe(c.file.data(), u32(c.file.size()), &f, nullptr, nullptr), c.accepted)
            << c.what;
        if (c.accepted) {
            EXPECT_EQ(f, c.format) << c.what;
        }
    }
}

// Decodes a stream with short rows. The literal run has an odd length, so a 0 pads it to an even
// one, and the 0, 1 after that pad is the end-of-bitmap code.
TEST(ImgBmp, Rle8RowsEndEarlyAndDeltasSkip) {
    // 4 x 3, bottom row first: "2 x 5, end of line"; "delta (1, 0), 1 x 9, end of
    // line"; a literal run of 3 then end of bitmap.
    std::vector<u8> rle = {2, 5, 0, 0, 0, 2, 1, 0, 1, 9, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
    Bytes f = Bmp(4, 3, 8, 1, 1024, rle);
    f.P32(46, 256);
    GrPixelFormat fmt;
    ImgSize size;
    // The probe runs first because its format and size decide how large the image must be before
    // ImgBmpRead writes into it.
    ASSERT_TRUE(ImgBmpProbe(f.data(), u32(f.size()), &fmt, &size, nullptr));
    u32* pal;
    u8** im = ImgMemCreate(P8, size, 1, &pal);
    ASSERT_TRUE(ImgBmpRead(f.data(), u32(f.size()), fmt, size, 1, im, pal));
    // The image is stored top row first although the file starts at the bottom. Pixels cut off by
    // an end of line or end of bitmap read 255, while the one jumped over by the delta reads 0. So
    // the middle row is 0, 9, 255, 255.
    const std::vector<u8> want = {1, 2, 3, 255,  // top row: literal, then end of bitmap
                                  0, 9, 255, 255, 5, 5, 255, 255};
    EXPECT_EQ(std::vector<u8>(im[0], im[0] + 12), want);
    // Only im is freed, here and in the tests below. The palette pointer comes from the same
    // ImgMemCreate call and is never passed to MemFree.
    MemFree(im);
}

TEST(ImgBmp, Rle8DeltaStopsAtTheLastRow) {
    // The delta moves 0 right and 200 up in an image two rows high, and a run of seven 7s follows
    // it.
    std::vector<u8> rle = {0, 2, 0, 200, 7, 7};
    Bytes f = Bmp(2, 2, 8, 1, 1024, rle);
    f.P32(46, 256);
    u32* pal;
    u8** im = ImgMemCreate(P8, {2, 2}, 1, &pal);
    ASSERT_TRUE(ImgBmpProbe(f.data(), u32(f.size()), nullptr, nullptr, nullptr));
    ASSERT_TRUE(ImgBmpRead(f.data(), u32(f.size()), P8, {2, 2}, 1, im, pal));
    // The read succeeds and no 7 lands anywhere: each pixel was passed over by the delta and reads
    // 0, as in the test above.
    EXPECT_EQ(std::vector<u8>(im[0], im[0] + 4), std::vector<u8>(4, 0));
    MemFree(im);
}

// Three different pixels gain nothing from RLE. As runs they take 1, 1, 1, 2, 1, 3 and an end code
// of 0, 1, which is 8 bytes against 4 for the padded plain row. Both values of rle must therefore
// give the same layout.
TEST(ImgBmp, SmallP8StaysUncompressedWhenRleIsNotSmaller) {
    u32* pal;
    u8** im = ImgMemCreate(P8, {3, 1}, 1, &pal);
    im[0][0] = 1, im[0][1] = 2, im[0][2] = 3;
    for (u32 i = 0; i < 256; ++i) pal[i] = 0xFF000000u | i;
    for (bool rle : {false, true}) {
        TArray<u8> out;
        ASSERT_TRUE(ImgBmpWrite(im, pal, P8, {3, 1}, 1, rle, out));
        // 54 bytes of headers and 1024 of palette make 1078, and 2 more bring the pixel data to a
        // multiple of four. One padded row of 4 bytes then ends the file at 1084.
        EXPECT_EQ(LeGet32(out.Ptr() + 10), 1080u);
        EXPECT_EQ(LeGet32(out.Ptr() + 30), 0u);
        EXPECT_EQ(out.Count(), 1084u);
    }
    MemFree(im);
}

TEST(ImgBmp, WriteThenReadRoundTripsEveryWritableFormat) {
    std::mt19937 rng(4);
    for (GrPixelFormat f : {X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5, P8}) {
        SCOPED_TRACE(f);
        // A width of 7 makes rows of 21, 14 and 7 bytes at 24, 16 and 8 bits, none a multiple of
        // four. The file has to pad them while the image in memory stays packed.
        const ImgSize size = {7, 5};
        u32* pal = nullptr;
        u8** im = ImgMemCreate(f, size, 1, f == P8 ? &pal : nullptr);
        const u64 bytes = ImgCalcLevelBytes(f, size, 0);
        // P8 draws from just four indices, 0, 60, 120 and 180, so equal neighbours are likely and
        // the RLE request has runs to work on. The other formats get any byte value.
        for (u64 i = 0; i < bytes; ++i) im[0][i] = u8(f == P8 ? rng() % 4 * 60 : rng());
        // The high byte of each little-endian pixel is at an odd offset. Clearing its top bit
        // keeps the unused X bit at 0, since the comparison below is byte for byte.
        if (f == X1R5G5B5)
            for (u64 i = 1; i < bytes; i += 2) im[0][i] &= 0x7F;
        // Every entry is opaque. The later comparison covers all 1024 palette bytes, so the alpha
        // has to come back as 0xFF too.
        if (pal)
            for (u32 i = 0; i < 256; ++i) pal[i] = 0xFF000000u | rng();
        // The RLE request is also made for the formats that are not P8, and must still give a file
        // that reads back the same.
        for (bool rle : {false, true}) {
            TArray<u8> out;
            ASSERT_TRUE(ImgBmpWrite(im, pal, f, size, 1, rle, out));
            GrPixelFormat pf;
            ImgSize ps;
            ASSERT_TRUE(ImgBmpProbe(out.Ptr(), out.Count(), &pf, &ps, nullptr));
            // X8R8G8B8 has the masks of A8R8G8B8's colour: the first matching format.
            EXPECT_EQ(ImgFormatBitsPerPixel(pf), ImgFormatBitsPerPixel(f));
            // The second image is built from the probed format and size, not from f, so its buffer
            // fits what ImgBmpRead writes for that format.
            u32* pal2 = nullptr;
            u8** back = ImgMemCreate(pf, ps, 1, pf == P8 ? &pal2 : nullptr);
            ASSERT_TRUE(ImgBmpRead(out.Ptr(), out.Count(), pf, ps, 1, back, pal2));
            EXPECT_EQ(0, memcmp(back[0], im[0], bytes));
            if (pal2) {
                EXPECT_EQ(0, memcmp(pal2, pal, 1024));
            }
            MemFree(back);
        }
        MemFree(im);
    }
    TArray<u8> out;
    u8** argb = ImgMemCreate(A8R8G8B8, {2, 2}, 1, nullptr);
    // The pixels of argb are never filled in: the refusal depends on the format, because A8R8G8B8
    // is not writable as BMP.
    EXPECT_FALSE(ImgBmpWrite(argb, nullptr, A8R8G8B8, {2, 2}, 1, false, out));
    MemFree(argb);
}

// A DDS header; fourCC 0 uses the masks.
Bytes Dds(u32 w, u32 h, u32 mips, u32 pfFlags, u32 fourCC, u32 bpp, std::array<u32, 4> rgba,
          u32 caps2, u32 dataBytes) {
    Bytes b;
    // 4 bytes of signature and a 124-byte header come before the data. The data itself stays zero,
    // since the probe tests look at sizes and header fields.
    b.resize(128 + dataBytes);
    b.P32(0, 0x20534444);
    b.P32(4, 124);
    // The 0x20000 bit accompanies a nonzero mip count. With mips 0 the bit is off and the probe is
    // expected to report one level.
    b.P32(8, 0x1007 | (mips ? 0x20000 : 0));
    b.P32(12, h);
    b.P32(16, w);
    b.P32(28, mips);
    b.P32(76, 32);
    b.P32(80, pfFlags);
    b.P32(84, fourCC);
    b.P32(88, bpp);
    // The masks go in as red, green, blue, alpha at 92, 96, 100 and 104, whatever pfFlags says
    // about their use.
    for (u32 i = 0; i < 4; ++i) b.P32(92 + 4 * i, rgba[i]);
    b.P32(112, caps2);
    return b;
}

// Level counts follow from the data as well as the header. A DXT5 block is 16 bytes, so the 4 x 4
// chain has 3 levels of 16 and a huge mip count is cut to 3. An 8 x 8 level needs 64 bytes, so 63
// hold no level and the file is refused.
TEST(ImgDds, ProbeTable) {
    const u32 dxt1 = 0x31545844, dxt5 = 0x35545844;
    struct Case {
        const char* what;
        Bytes file;
        bool accepted;
        GrPixelFormat format;
        u32 levels, kind;
    };
    u32 chain7 = 0;
    // Sums the levels from 512 x 512 down to 8 x 8 at 4 bytes a texel, 1398016 bytes. The header
    // claims 10 levels, but nothing is left for the 4 x 4 one, so 7 are reported.
    for (u32 k = 0; k < 7; ++k) chain7 += std::max(1u, 512u >> k) * std::max(1u, 512u >> k) * 4;
    // The two cube rows have the same 48 bytes, six faces of one 8-byte DXT1 block, and differ in
    // caps2: 0x7C00 sets five face bits and 0xFC00 sets six.
    const Case cases[] = {
        {"DXT1 4 x 4", Dds(4, 4, 0, 4, dxt1, 0, {}, 0, 8), true, DXT1, 1, 0},
        {"mips 10, data for 7", Dds(512, 512, 10, 0x41, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, chain7), true, A8R8G8B8, 7, 0},
        {"mips 2^32 - 1 on 4 x 4", Dds(4, 4, 0xFFFFFFFF, 4, dxt5, 0, {}, 0, 64), true, DXT5, 3, 0},
        {"no level fits", Dds(8, 8, 0, 4, dxt5, 0, {}, 0, 63), false, 0, 0, 0},
        {"L8", Dds(4, 4, 0, 0x20000, 0, 8, {0xFF, 0, 0, 0}, 0, 16), true, L8, 1, 0},
        {"A8", Dds(4, 4, 0, 0x2, 0, 8, {0, 0, 0, 0xFF}, 0, 16), true, A8, 1, 0},
        {"24-bit RGB", Dds(4, 4, 0, 0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 0, 48), true, R8G8B8, 1, 0},
        {"32-bit RGB", Dds(4, 4, 0, 0x40, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}, 0, 64), true, X8R8G8B8, 1, 0},
        {"masks of 32 bits in 16", Dds(4, 4, 0, 0x40, 0, 16, {0xFF0000, 0xFF00, 0xFF, 0}, 0, 64), false, 0, 0, 0},
        {"V8U8", Dds(4, 4, 0, 0x80000, 0, 16, {0xFF, 0xFF00, 0, 0}, 0, 32), true, V8U8, 1, 0},
        {"unknown fourCC", Dds(4, 4, 0, 4, 0x31495441, 0, {}, 0, 16), false, 0, 0, 0},
        {"fourCC without its flag", Dds(4, 4, 0, 0, dxt1, 0, {}, 0, 16), false, 0, 0, 0},
        {"cube with five faces", Dds(4, 4, 0, 4, dxt1, 0, {}, 0x200 | 0x7C00, 48), false, 0, 0, 0},
        {"cube", Dds(4, 4, 0, 4, dxt1, 0, {}, 0xFE00, 48), true, DXT1, 1, 2},
        {"width 0", Dds(0, 4, 0, 4, dxt1, 0, {}, 0, 16), false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GrPixelFormat f = 99;
        // The expected kinds are 0 and 2 and every accepted file has at least one level, so these
        // start values show up an output that was not stored.
        u32 n = 0, kind = 9;
        EXPECT_EQ(ImgDdsProbe(c.file.data(), u32(c.file.size()), &f, nullptr, &n, &kind), c.accepted)
            << c.what;
        if (!c.accepted) continue;
        EXPECT_EQ(f, c.format) << c.what;
        EXPECT_EQ(n, c.levels) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
    }
}

TEST(ImgDds, WriterFlagsAndRawDumps) {
    struct Case {
        GrPixelFormat format;
        u32 pfFlags;
    };
    for (const Case& c : {Case{A8, 0x2}, Case{L8, 0x20000}, Case{A8R8G8B8, 0x41},
                          Case{R5G6B5, 0x40}, Case{V8U8, 0x80000}, Case{DXT3, 0x4}}) {
        // Level count 0 asks for the full chain. For 8 x 4 that is four levels, 8 x 4, 4 x 2, 2 x
        // 1 and 1 x 1, which the loop below fills.
        u8** im = ImgMemCreate(c.format, {8, 4}, 0, nullptr);
        const u32 levels = ImgCalcLevelCount({8, 4});
        // Adding k to the pattern makes the same offset differ from level to level, so levels read
        // back in the wrong order would not match.
        for (u32 k = 0; k < levels; ++k)
            for (u64 i = 0; i < ImgCalcLevelBytes(c.format, {8, 4}, k); ++i) im[k][i] = u8(i * 7 + k);
        TArray<u8> out;
        ASSERT_TRUE(ImgDdsWrite(im, c.format, {8, 4}, levels, out));
        EXPECT_EQ(LeGet32(out.Ptr() + 80), c.pfFlags) << c.format;
        GrPixelFormat f;
        u32 n;
        ASSERT_TRUE(ImgDdsProbe(out.Ptr(), out.Count(), &f, nullptr, &n, nullptr));
        EXPECT_EQ(n, levels);
        u8** back = ImgMemCreate(f, {8, 4}, 0, nullptr);
        ASSERT_TRUE(ImgDdsRead(out.Ptr(), out.Count(), f, {8, 4}, n, back, nullptr));
        for (u32 k = 0; k < levels; ++k)
            EXPECT_EQ(0, memcmp(back[k], im[k], ImgCalcLevelBytes(c.format, {8, 4}, k)));
        TArray<u8> raw;
        // A raw dump takes a single level. The count checked after the second call equals exactly
        // one level without a header, which also shows that the refused call added nothing.
        EXPECT_FALSE(ImgRawWrite(im, c.format, {8, 4}, 2, raw));
        ASSERT_TRUE(ImgRawWrite(im, c.format, {8, 4}, 1, raw));
        EXPECT_EQ(raw.Count(), ImgCalcLevelBytes(c.format, {8, 4}, 0));
        MemFree(back);
        MemFree(im);
    }
    u8** dxt = ImgMemCreate(DXT1, {4, 4}, 1, nullptr);
    TArray<u8> out;
    ASSERT_TRUE(ImgDdsWrite(dxt, DXT1, {4, 4}, 1, out));
    // 128 bytes of header and one 8-byte block.
    EXPECT_EQ(out.Count(), 136u);
    MemFree(dxt);
}

TEST(ImgDds, CubeReaderWantsSixFaces) {
    Bytes full = Dds(4, 4, 0, 4, 0x31545844, 0, {}, 0xFE00, 48);
    // Each byte holds its own position, so a value read back tells which face and offset it came
    // from.
    for (u32 i = 0; i < 48; ++i) full[128 + i] = u8(i);
    u8*** cube = ImgMemCreateCube(DXT1, {4, 4}, 1);
    // One byte short means the sixth face is incomplete, and the whole read is refused.
    EXPECT_FALSE(ImgDdsReadCube(full.data(), u32(full.size()) - 1, DXT1, {4, 4}, 1, cube));
    ASSERT_TRUE(ImgDdsReadCube(full.data(), u32(full.size()), DXT1, {4, 4}, 1, cube));
    // Faces follow one another, 8 bytes each: face 5 starts at byte 40, and its byte 7 is 47.
    EXPECT_EQ(cube[5][0][7], 47);
    MemFree(cube);
}

// The general path written out from the kernel, in doubles.
std::vector<u32> Reference(const std::vector<u32>& src, ImgSize s, ImgSize d, double f) {
    std::vector<u32> out(size_t(d.width) * d.height);
    // Weights of the four taps at -1, 0, 1 and 2 for a fraction t in [0, 1). They add up to 1 for
    // any f and t. With f = 1 and t = 0.5 they are -0.125, 0.625, 0.625 and -0.125.
    auto weights = [f](double t, double* w) {
        w[0] = f * (2 * t * t - t * t * t - t);
        w[1] = (2 - f) * t * t * t + (f - 3) * t * t + 1;
        w[2] = (f - 2) * t * t * t + (3 - 2 * f) * t * t + f * t;
        w[3] = f * t * t * t - f * t * t;
    };
    // % keeps the sign of a negative index, so n is added before the second one: -1 in a row of 4
    // becomes 3.
    auto wrap = [](long i, u32 n) { return u32(((i % long(n)) + n) % n); };
    for (u32 y = 0; y < d.height; ++y)
        for (u32 x = 0; x < d.width; ++x) {
            // Maps pixel centres to pixel centres. Going from 4 to 2, x = 0 gives 0.5 * 4 / 2 -
            // 0.5 = 0.5, halfway between source texels 0 and 1.
            double sx = (x + 0.5) * s.width / d.width - 0.5, sy = (y + 0.5) * s.height / d.height - 0.5;
            double px = std::floor(sx), py = std::floor(sy), wx[4], wy[4];
            weights(sx - px, wx);
            weights(sy - py, wy);
            // c sums the colour with the kernel weights alone and pc multiplies in each texel's
            // alpha as well. Which one is used is known only after the alpha sum is complete.
            double a = 0, c[3] = {}, pc[3] = {};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    u32 v = src[wrap(long(py) - 1 + j, s.height) * s.width + wrap(long(px) - 1 + i, s.width)];
                    double w = wx[i] * wy[j], al = v >> 24;
                    a += w * al;
                    for (int k = 0; k < 3; ++k) {
                        c[k] += w * ((v >> (16 - 8 * k)) & 0xFF);
                        pc[k] += w * al * ((v >> (16 - 8 * k)) & 0xFF);
                    }
                }
            auto cl = [](double v) { return u32(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
            double ca = a < 0 ? 0 : a > 255 ? 255 : a;
            // The rounded alpha picks the rule: 0 and 255 use the plain sum, the values between
            // use pc divided by the unrounded alpha. A rounded alpha of at least 1 means ca is at
            // least 0.5, so the division never meets zero.
            u32 ra = cl(a), r = ra << 24;
            for (int k = 0; k < 3; ++k)
                r |= cl(ra == 0 || ra == 255 ? c[k] : pc[k] / ca) << (16 - 8 * k);
            out[size_t(y) * d.width + x] = r;
        }
    return out;
}

TEST(ImgScale, MatchesTheKernelWithWrappedTaps) {
    std::mt19937 rng(8);
    struct Case {
        ImgSize src, dst;
        float f;
    };
    // The sizes cover enlarging, odd ratios, exact halving at both values of f, and one axis
    // growing while the other shrinks.
    for (const Case& c : {Case{{2, 2}, {4, 4}, 0.5f}, Case{{5, 3}, {7, 8}, 0.5f},
                          Case{{16, 16}, {8, 8}, 1.0f}, Case{{6, 6}, {3, 3}, 0.5f},
                          Case{{9, 4}, {4, 9}, 1.0f}}) {
        std::vector<u32> src(size_t(c.src.width) * c.src.height);
        // About a third of the texels are forced opaque and the rest have random alpha.
        for (u32& v : src) v = rng() | (rng() % 3 == 0 ? 0xFF000000u : 0);
        std::vector<u32> dst(size_t(c.dst.width) * c.dst.height);
        ImgScaleResample(dst.data(), c.dst, src.data(), c.src, c.f);
        std::vector<u32> want = Reference(src, c.src, c.dst, c.f);
        for (size_t i = 0; i < dst.size(); ++i)
            for (u32 ch = 0; ch < 32; ch += 8) {
                // Each channel may differ by 1, which leaves room for rounding that is not done in
                // doubles as in Reference.
                int a = int((dst[i] >> ch) & 0xFF), b = int((want[i] >> ch) & 0xFF);
                EXPECT_LE(std::abs(a - b), 1) << c.src.width << "->" << c.dst.width << " at " << i;
            }
    }
}

TEST(ImgScale, HalvingWeightsAndWrapping) {
    // One lit texel in the corner of a 4 x 4 image: halving with f = 1 spreads it
    // with c = 0.625 and d = -0.125 per axis, wrapping round to the far side.
    std::vector<u32> src(16, 0xFF000000u);
    src[0] = 0xFF000000u | 200;
    std::vector<u32> dst(4);
    ImgScaleResample(dst.data(), {2, 2}, src.data(), {4, 4}, 1.0f);
    // 200 * 0.390625 is 78.125, so 78. Output 0 samples at 0.5 on both axes, where texel 0 has
    // weight 0.625. Output 1 samples at 2.5 across, and its last tap, 4, wraps to texel 0 with
    // weight -0.125.
    EXPECT_EQ(dst[0] & 0xFF, u32(std::lround(200 * 0.625 * 0.625)));
    EXPECT_EQ(dst[1] & 0xFF, 0u);  // -0.125 * 0.625 * 200 clamps to 0
    // The alpha-only weighted rule: an edge at alpha 0 keeps its plainly weighted colour.
    std::vector<u32> clear(16, 0x00FF8040u);
    ImgScaleResample(dst.data(), {2, 2}, clear.data(), {4, 4}, 0.5f);
    EXPECT_EQ(dst[3], 0x00FF8040u);
}

TEST(ImgScale, SampleAlpha) {
    // 8 x 4 DXT5: two blocks per row. Block 1 is six-value with a0 = 0, a1 = 2.
    std::vector<u8> img(32, 0);
    img[16] = 0;
    img[17] = 2;
    // Block 1: texel (7, 3) is index 15 of its block; give it index 2.
    u64 bits = u64(2) << (15 * 3);
    // The 16 three-bit indices fill 48 bits after the two end values, lowest byte first. Index 15
    // starts at bit 45, so only the last byte, at 23, becomes nonzero.
    for (u32 i = 0; i < 6; ++i) img[16 + 2 + i] = u8(bits >> (8 * i));
    EXPECT_EQ(ImgSampleAlpha(img.data(), DXT5, {8, 4}, 1.0f, 1.0f), 1u);  // (0 + 2 + 3) / 5
    img[0] = 77;
    // Coordinate 1 above stays on the last texel, (7, 3), and 0 is texel (0, 0). Block 0 has all
    // indices 0, which select its first end value, 77.
    EXPECT_EQ(ImgSampleAlpha(img.data(), DXT5, {8, 4}, 0.0f, 0.0f), 77u);
    // 6 x 8 has two blocks per row, the last one partly used: texel (5, 7) is in
    // block 3.
    std::vector<u8> tall(64, 0);
    // Blocks are 16 bytes, so block 3 starts at 48. Block 1, at 16, holds 11 so that reading the
    // wrong block row gives a different answer.
    tall[48] = tall[49] = 99;
    tall[16] = tall[17] = 11;
    EXPECT_EQ(ImgSampleAlpha(tall.data(), DXT5, {6, 8}, 1.0f, 1.0f), 99u);
    // 255 is the answer when there is no alpha to sample: for a DXT1 image, for a coordinate above
    // 1 and for a null image.
    EXPECT_EQ(ImgSampleAlpha(img.data(), DXT1, {8, 4}, 0.5f, 0.5f), 255u);
    EXPECT_EQ(ImgSampleAlpha(img.data(), DXT5, {8, 4}, 1.5f, 0.5f), 255u);
    EXPECT_EQ(ImgSampleAlpha(nullptr, DXT5, {8, 4}, 0.5f, 0.5f), 255u);
}

}  // namespace
