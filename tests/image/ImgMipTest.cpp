#include "image/ImgMip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Heap.h"
#include "image/ImgBlt.h"
#include "image/ImgDxt.h"

namespace {

// Level 1 from four (or two) pixels of level 0 given in a row-major 2 x 2,
// 2 x 1 or 1 x 2 image.
u32 MipOf(GrPixelFormat f, ImgSize size, std::vector<u32> pixels) {
    const u32 bytes = ImgFormatBitsPerPixel(f) / 8;
    std::vector<u8> src(pixels.size() * bytes), dst(4, 0);
    for (size_t i = 0; i < pixels.size(); ++i) std::memcpy(&src[i * bytes], &pixels[i], bytes);
    u8* levels[2] = {src.data(), dst.data()};
    ImgMipGenerate(levels, f, &size, nullptr, 1, 2);
    u32 v = 0;
    std::memcpy(&v, dst.data(), bytes);
    return v;
}

TEST(ImgMip, Filters) {
    struct Case {
        const char* what;
        GrPixelFormat f;
        ImgSize size;
        std::vector<u32> pixels;
        u32 want;
    };
    const Case cases[] = {
        {"opaque reds round", A8R8G8B8, {2, 2}, {0xFF0A0000, 0xFF0B0000, 0xFF0B0000, 0xFF0B0000}, 0xFF0B0000},
        {"weighted by alpha", A8R8G8B8, {2, 2}, {0xFFC80000, 0, 0, 0}, 0x3FC80000},
        {"top byte of X8R8G8B8 weighs", X8R8G8B8, {2, 2}, {0xFFC80000, 0, 0, 0}, 0x3FC80000},
        {"weighted 4-bit", A4R4G4B4, {2, 2}, {0xF800, 0x0000, 0x0000, 0x0000}, 0x3800},
        {"one opaque of four", A1R5G5B5, {2, 2}, {0x8000 | 10 << 10, 0, 0, 0}, 10 << 10},
        {"two opaque of four", A1R5G5B5, {2, 2}, {0x8000 | 10 << 10, 0x8000 | 13 << 10, 0, 0}, 0x8000 | 11 << 10},
        {"the opaque of two", A1R5G5B5, {2, 1}, {0x1234, 0x8421}, 0x8421},
        {"all opaque rounds", A1R5G5B5, {2, 1}, {0x8000 | 1, 0x8000 | 2}, 0x8000 | 2},
        {"six-bit green", R5G6B5, {2, 2}, {63 << 5, 63 << 5, 62 << 5, 62 << 5}, 63 << 5},
        {"bit 15 cleared", X1R5G5B5, {2, 2}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0x7FFF},
        {"three bytes", R8G8B8, {2, 1}, {0x010203, 0x020304}, 0x020304},
        {"luminance by alpha", A8L8, {2, 2}, {0xFF80, 0x0010, 0x0010, 0x0010}, 0x3F80},
        {"nibbles by alpha", A4L4, {1, 2}, {0xF8, 0x00}, 0x78},
        {"bytes", L8, {2, 2}, {1, 2, 2, 2}, 2},
        {"height only", A8, {1, 2}, {10, 21}, 16},
    };
    for (const Case& c : cases) EXPECT_EQ(MipOf(c.f, c.size, c.pixels), c.want) << c.what;
}

// Which operation a chain uses: recorded by a mipper registered ahead of none
// (a duplicate is never found), so drive the filter through sizes instead.
TEST(ImgMip, ShapesOfChains) {
    struct Case {
        ImgSize size;
        u32 levels;
    };
    for (const Case c : {Case{{4, 1}, 3}, Case{{1, 4}, 3}, Case{{8, 2}, 4}, Case{{12, 12}, 5}}) {
        u8** image = ImgMemCreate(L8, c.size, 0, nullptr);
        ASSERT_EQ(ImgCalcLevelCount(c.size), c.levels);
        for (u32 i = 0; i < c.size.width * c.size.height; ++i) image[0][i] = u8(i * 10);
        ImgMipGenerate(image, L8, &c.size, nullptr, 1, c.levels);
        // The last level averages what the chain kept of level 0.
        const u32 w1 = c.size.width, h1 = c.size.height;
        if (h1 == 1) {
            EXPECT_EQ(image[1][0], (0 + 10 + 1) / 2);
            EXPECT_EQ(image[1][1], (20 + 30 + 1) / 2);
            EXPECT_EQ(image[2][0], (5 + 25 + 1) / 2);
        } else if (w1 == 1) {
            EXPECT_EQ(image[1][1], (20 + 30 + 1) / 2);
            EXPECT_EQ(image[2][0], (5 + 25 + 1) / 2);
        } else if (w1 == 8) {
            EXPECT_EQ(image[1][0], (0 + 10 + 80 + 90 + 2) / 4);
            EXPECT_EQ(image[2][0], (image[1][0] + image[1][1] + 1) / 2);
        } else {
            // 12, 6, 3, 1, 1: an odd side halves to its floor; a 1 x 1 level copies.
            EXPECT_EQ(image[3][0], (image[2][0] + image[2][1] + image[2][3] + image[2][4] + 2) / 4);
            EXPECT_EQ(image[4][0], image[3][0]);
        }
        MemFree(image);
    }
}

TEST(ImgMip, PitchesKeepPadding) {
    // 4 x 4 R5G6B5 into 2 x 2 with rows of 8 bytes: 4 bytes of padding a row.
    std::vector<u16> src(4 * 4, 0x1234);
    std::vector<u8> dst(2 * 8, 0xEE);
    u8* levels[2] = {reinterpret_cast<u8*>(src.data()), dst.data()};
    const ImgSize size{4, 4};
    const u32 pitches[2] = {8, 8};
    ImgMipGenerate(levels, R5G6B5, &size, pitches, 1, 2);
    for (u32 y = 0; y < 2; ++y) {
        EXPECT_EQ(LeGet16(&dst[y * 8]), 0x1234);
        EXPECT_EQ(LeGet16(&dst[y * 8 + 2]), 0x1234);
        for (u32 x = 4; x < 8; ++x) EXPECT_EQ(dst[y * 8 + x], 0xEE);
    }
    // first == end does nothing.
    dst.assign(dst.size(), 0xEE);
    ImgMipGenerate(levels, R5G6B5, &size, pitches, 1, 1);
    EXPECT_EQ(dst[0], 0xEE);
    // Formats without a filter are left as they are.
    ImgMipGenerate(levels, V8U8, &size, pitches, 1, 2);
    EXPECT_EQ(dst[0], 0xEE);
    EXPECT_EQ(ImgMipLookup(DXTN), nullptr);
    EXPECT_EQ(ImgMipLookup(R32F), nullptr);
}

// A block level of 8 x 8 pixels (2 x 2 blocks) made from A8R8G8B8 pixels.
std::vector<u8> Blocks(GrPixelFormat f, ImgSize size, const std::vector<u32>& pixels) {
    const u32 bb = f == DXT1 || f == DXTA ? 8 : 16;
    std::vector<u8> out(((size.width + 3) / 4) * ((size.height + 3) / 4) * bb);
    u8* d[1] = {out.data()};
    const u8* s[1] = {reinterpret_cast<const u8*>(pixels.data())};
    ImgBltConvert(d, nullptr, f, nullptr, s, nullptr, A8R8G8B8, nullptr, &size, 1, 0, nullptr);
    return out;
}

std::vector<u32> Pixels(GrPixelFormat f, ImgSize size, const std::vector<u8>& blocks) {
    std::vector<u32> out(size.width * size.height);
    u8* d[1] = {reinterpret_cast<u8*>(out.data())};
    const u8* s[1] = {blocks.data()};
    ImgBltConvert(d, nullptr, A8R8G8B8, nullptr, s, nullptr, f, nullptr, &size, 1, 0, nullptr);
    return out;
}

TEST(ImgMip, BlockFilters) {
    struct Case {
        GrPixelFormat f;
        u32 a, b, c, d;  // the 2 x 2 group, repeated over the image
        u32 want;
        int tolerance;
    };
    const Case cases[] = {
        // One transparent of four: opaque, the colour of the others.
        {DXT1, 0x00000000, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0},
        // One opaque of four: transparent.
        {DXT1, 0xFF0000FF, 0, 0, 0, 0x000000FF, 0},
        // Alpha 595 / 4 = 148, stored as the nibble 9.
        {DXT3, 0x88FF0000, 0xDDFF0000, 0x22FF0000, 0xCCFF0000, 0x99FF0000, 0},
        {DXT5, 0x80402010, 0x80402012, 0x80402014, 0x80402016, 0x80402013, 2},
        {DXTA, 0xC7FFFFFF, 0xD8FFFFFF, 0x84FFFFFF, 0x73FFFFFF, 0xA6FFFFFF, 1},
        {DXT2, 0xFF204060, 0xFF204060, 0xFF204060, 0xFF204060, 0xFF204060, 4},
        {DXT4, 0xFF204060, 0xFF204060, 0xFF204060, 0xFF204060, 0xFF204060, 4},
        {DXTL, 0xFF402010, 0xFF402010, 0xFF402010, 0xFF402010, 0xFF402010, 6},
    };
    for (const Case& c : cases) {
        const ImgSize size{8, 8};
        std::vector<u32> px(64);
        for (u32 i = 0; i < 64; ++i) {
            const u32 x = i % 8, y = i / 8;
            px[i] = (y % 2 ? (x % 2 ? c.d : c.c) : (x % 2 ? c.b : c.a));
        }
        std::vector<u8> l0 = Blocks(c.f, size, px);
        std::vector<u8> l1(l0.size() / 4, 0);
        u8* levels[2] = {l0.data(), l1.data()};
        ImgMipGenerate(levels, c.f, &size, nullptr, 1, 2);
        const std::vector<u32> out = Pixels(c.f, {4, 4}, l1);
        for (u32 p : out) {
            if (c.f == DXT1 && !(c.want >> 24)) {
                EXPECT_EQ(p >> 24, 0u);
                continue;
            }
            for (u32 s = 0; s < 32; s += 8)
                EXPECT_LE(std::abs(int((p >> s) & 0xFF) - int((c.want >> s) & 0xFF)), c.tolerance)
                    << c.f << std::hex << " got " << p << " want " << c.want;
        }
    }
}

TEST(ImgMip, BlockRowsFollowPitches) {
    // The 2 x 8 level of a 4 x 16 DXT1 image with a destination pitch of 8: one
    // block per row, the second row 8 bytes after the first; the 1 x 4 level from
    // it the same with packed or zero pitches.
    std::vector<u32> px(4 * 16);
    for (u32 i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | (i / 4 * 16) << 8;
    std::vector<u8> l0 = Blocks(DXT1, {4, 16}, px);
    std::vector<u8> l1(16), l2a(8), l2b(8);
    u8* levels[3] = {l0.data(), l1.data(), l2a.data()};
    const ImgSize size{4, 16};
    const u32 pitches[3] = {8, 8, 8};
    ImgMipGenerate(levels, DXT1, &size, pitches, 1, 3);
    const std::vector<u32> row = Pixels(DXT1, {2, 8}, l1);
    EXPECT_NEAR(int((row[0] >> 8) & 0xFF), 8, 4);
    EXPECT_NEAR(int((row[14] >> 8) & 0xFF), 232, 6);
    u8* again[3] = {l0.data(), l1.data(), l2b.data()};
    ImgMipGenerate(again, DXT1, &size, nullptr, 2, 3);
    EXPECT_EQ(l2a, l2b);
}

}  // namespace

namespace {

TEST(ImgMip, PremultipliedBlocksAverageTheirColour) {
    // DXT2, alpha 136 everywhere, stored red 123: the filter works on red 230
    // (123 x 255 / 136) and the encoder multiplies by the alpha again.
    std::vector<u8> l0(4 * 16), l1(16);
    for (u32 b = 0; b < 4; ++b) {
        LePut64(&l0[b * 16], 0x8888888888888888ull);
        LePut16(&l0[b * 16 + 8], 15 << 11);
        LePut16(&l0[b * 16 + 10], 15 << 11);
        LePut32(&l0[b * 16 + 12], 0);
    }
    u8* levels[2] = {l0.data(), l1.data()};
    const ImgSize size{8, 8};
    ImgMipGenerate(levels, DXT2, &size, nullptr, 1, 2);
    u32 px[16];
    ImgDxtDecodeBlock(px, l1.data(), IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_PLAIN);
    for (u32 p : px) {
        EXPECT_EQ(p >> 24, 136u);
        EXPECT_NEAR(int((p >> 16) & 0xFF), 123, 4);
    }
}

}  // namespace
