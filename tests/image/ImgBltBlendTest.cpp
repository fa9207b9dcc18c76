// Blending (mode 1) and the partial writes into blocks (modes 2 to 5), and the
// block transcoders.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "image/ImgBlt.h"
#include "image/ImgDxt.h"
#include "image/ImgPal.h"

namespace {

using Block = std::array<u8, 16>;

// Alpha (or first) half lo, colour half hi.
Block B(u64 lo, u64 hi = 0) {
    // Bytes 0 to 7 take lo and bytes 8 to 15 take hi. An 8-byte format such as DXT1 or DXTA keeps
    // its whole block in lo, so one-argument calls leave the upper half zero.
    Block b{};
    LePut64(b.data(), lo);
    LePut64(b.data() + 8, hi);
    return b;
}

// A colour half as a 64-bit little-endian value.
constexpr u64 C(u16 c0, u16 c1, u32 idx) { return u64(c0) | u64(c1) << 16 | u64(idx) << 32; }

// Interpolated alpha half.
constexpr u64 IA(u8 a0, u8 a1, u64 idx48) { return u64(a0) | u64(a1) << 8 | idx48 << 16; }

// One 4 x 4 image, one level, a direct converter required.
void Blit(GrPixelFormat dstF, void* dst, GrPixelFormat srcF, const void* src, ImgBltMode mode,
         ImgSize size = {4, 4}) {
    // Both chains have a single level, so one-element pointer arrays are enough, and the null
    // pitches stand for tightly packed rows. No palette is passed, so a test of P8 has to call
    // ImgBltConvert itself.
    u8* d[1] = {static_cast<u8*>(dst)};
    const u8* s[1] = {static_cast<const u8*>(src)};
    u32 steps = 0;
    ImgBltConvert(d, nullptr, dstF, nullptr, s, nullptr, srcF, nullptr, &size, 1, mode, &steps);
    // Two steps would mean a detour through an intermediate image, which could hide a missing
    // direct converter behind the right pixels. A failed ASSERT in a helper returns from the
    // helper only, so the calling test still runs on to its own checks.
    ASSERT_EQ(steps, 1u);
}

// Unpacks one block to 16 pixels in A8R8G8B8 layout, four per row, so i % 4 is the column of px[i]
// in the tests below. The default branch serves DXT5.
void Decode(u32* px, const Block& b, GrPixelFormat f) {
    switch (f) {
    case DXT1: ImgDxtDecodeBlock(px, b.data(), 1, 0); break;
    case DXT3: ImgDxtDecodeBlock(px, b.data(), 2, 0); break;
    default: ImgDxtDecodeBlock(px, b.data(), 3, 0); break;
    }
}

// Compares whole blocks byte for byte, so a converter that decodes to the right colours but picks
// other endpoints or indices fails here. A change of encoding that is equally good to look at
// therefore needs new expected values.
TEST(ImgBltBlocks, ExactBlockResults) {
    struct Case {
        const char* what;
        ImgBltMode mode;
        GrPixelFormat dstF, srcF;
        Block dst, src, want;
    };
    // The first endpoint is the larger, which selects four-colour mode, with no transparent index.
    // Each index byte 0x1B is 00 01 10 11 in binary, read from the low bits up, so a row uses
    // indices 3, 2, 1, 0.
    const u64 redBlue = C(0xF800, 0x001F, 0x1B1B1B1B);
    // The first endpoint is the smaller, so in DXT1 index 3 is transparent. The byte 0xE4 gives a
    // row the indices 0, 1, 2, 3, which cuts out the last column; as DXT3 alpha such a row is
    // 0x0FFF, with the top nibble 0.
    const u64 threeColour = C(0x001F, 0xF800, 0xE4E4E4E4);
    // Alpha depends on the indices, not on the endpoints alone. In IA(255, 0, 0x249249249249) each
    // 3-bit index is 1, which picks the second endpoint, so the block is transparent although it
    // starts with 255. In IA(0, 255, 0xFFFFFFFFFFFF) the endpoints ascend and index 7 then means
    // 255, so it is opaque although it starts with 0. A fully transparent DXT1 block needs
    // endpoints that do not descend, hence the equal pair 0xF800, 0xF800 with index 3 throughout.
    const Case cases[] = {
        {"DXT3 <- transparent DXT1", 0, DXT3, DXT1, B(0), B(C(0, 0xFFFF, 0xFFFFFFFF)),
         B(0, C(0, 0xFFFF, 0xFFFFFFFF))},
        {"DXT3 <- four-colour DXT1", 0, DXT3, DXT1, B(0), B(redBlue), B(~0ull, redBlue)},
        {"DXT3 <- three-colour DXT1", 0, DXT3, DXT1, B(0), B(threeColour),
         B(0x0FFF0FFF0FFF0FFFull, threeColour)},
        {"DXT5 <- four-colour DXT1", 0, DXT5, DXT1, B(0), B(redBlue), B(~0ull, redBlue)},
        {"DXT1 <- opaque DXT3, endpoints ascending", 0, DXT1, DXT3, B(0), B(~0ull, threeColour), B(threeColour)},
        {"DXT1 <- transparent DXT3", 0, DXT1, DXT3, B(0), B(0, redBlue),
         B(C(0xF800, 0xF800, 0xFFFFFFFF))},
        {"DXT1 <- DXTL of brightness 0", 0, DXT1, DXTL, B(0), B(IA(0, 0, 0), redBlue),
         B(C(1, 0, 0x55555555))},
        {"DXT1 <- DXTL of brightness 255", 0, DXT1, DXTL, B(0), B(IA(255, 0, 0), threeColour), B(threeColour)},
        {"DXT3 <- DXT5 alpha", 0, DXT3, DXT5, B(0), B(IA(255, 0, 0x249249249249ull), redBlue), B(0, redBlue)},
        {"DXT5 <- DXTA", 0, DXT5, DXTA, B(0), B(IA(7, 9, 0x123)), B(IA(7, 9, 0x123), C(0xFFFF, 0xFFFE, 0))},
        {"DXT5 onto DXT5, opaque source", 1, DXT5, DXT5, B(IA(3, 4, 5), threeColour), B(IA(255, 0, 0), redBlue),
         B(IA(255, 0, 0), redBlue)},
        {"DXT3 onto DXT3, transparent source", 1, DXT3, DXT3, B(0x1234, threeColour), B(0, redBlue),
         B(0x1234, threeColour)},
        {"DXT1 onto DXT1, four-colour source", 1, DXT1, DXT1, B(threeColour), B(redBlue), B(redBlue)},
        {"DXT1 <- opaque DXT3 blend", 1, DXT1, DXT3, B(threeColour), B(~0ull, redBlue), B(redBlue)},
        {"DXT5 onto DXT5 alpha only", 4, DXT5, DXT5, B(IA(1, 2, 3), threeColour), B(IA(9, 8, 7), redBlue),
         B(IA(9, 8, 7), threeColour)},
        {"DXT3 onto DXT3 alpha only", 4, DXT3, DXT3, B(5, threeColour), B(6, redBlue), B(6, threeColour)},
        {"DXT3 <- DXTA of 136", 4, DXT3, DXTA, B(0, redBlue), B(IA(136, 136, 0)), B(0x8888888888888888ull, redBlue)},
        {"DXT5 <- DXTA alpha only", 4, DXT5, DXTA, B(0, redBlue), B(IA(136, 1, 0x7)), B(IA(136, 1, 0x7), redBlue)},
        {"DXT1 alpha onto opaque DXT1", 4, DXT1, DXT1, B(redBlue), B(C(0xF000, 0x1000, 0)), B(redBlue)},
        {"DXT1 alpha: opaque source onto three-colour", 4, DXT1, DXT1, B(threeColour), B(redBlue),
         B(C(0x001F, 0xF800, 0))},
        {"DXT5 max alpha, transparent source", 5, DXT5, DXT5, B(IA(3, 4, 5), threeColour),
         B(IA(0, 200, 0), redBlue), B(IA(3, 4, 5), threeColour)},
        {"DXT5 max alpha, opaque source", 5, DXT5, DXT5, B(IA(3, 4, 5), threeColour),
         B(IA(255, 0, 0), redBlue), B(IA(255, 0, 0), threeColour)},
        {"DXT5 keep alpha, opaque source", 3, DXT5, DXT5, B(IA(3, 4, 5), threeColour),
         B(IA(0, 255, 0xFFFFFFFFFFFFull), redBlue), B(IA(3, 4, 5), redBlue)},
        {"DXT3 keep alpha, transparent source", 3, DXT3, DXT2, B(0x77, threeColour), B(0, redBlue),
         B(0x77, threeColour)},
    };
    for (const Case& c : cases) {
        // The blit writes in place and modes 1 to 5 also read the old block, so each case works on
        // its own copy.
        Block dst = c.dst;
        Blit(c.dstF, dst.data(), c.srcF, c.src.data(), c.mode);
        // DXT1 and DXTA fill 8 of the 16 bytes; the rest of the array is not part of the result
        // and is left out of the comparison.
        const size_t bytes = c.dstF == DXT1 || c.dstF == DXTA ? 8 : 16;
        EXPECT_EQ(std::memcmp(dst.data(), c.want.data(), bytes), 0) << c.what;
    }
}

// The alpha half is judged by its decoded value, since several endpoint and index choices give
// alpha 0 throughout. The colour half has to be carried over bit for bit.
TEST(ImgBltBlocks, TransparentDxt1IntoDxt5) {
    Block dst{};
    const Block src = B(C(0, 0xFFFF, 0xFFFFFFFF));
    Blit(DXT5, dst.data(), DXT1, src.data(), 0);
    u32 px[16];
    Decode(px, dst, DXT5);
    for (u32 p : px) EXPECT_EQ(p >> 24, 0u);
    EXPECT_EQ(std::memcmp(dst.data() + 8, src.data(), 8), 0);
}

TEST(ImgBltBlocks, PartialWritesIntoDxt1) {
    const u64 threeColour = C(0x001F, 0xF800, 0xE4E4E4E4);
    std::vector<u32> src(16, 0x00FF0000);  // red, alpha 0

    // Alpha only with alpha 0 everywhere: every pixel transparent.
    Block dst = B(C(0xF800, 0x001F, 0));
    // Mode 4 takes the alpha and keeps the colour. The block starts in four-colour mode, which
    // cannot express transparency, so the converter has to rewrite the block and not just its
    // indices.
    Blit(DXT1, dst.data(), A8R8G8B8, src.data(), 4);
    u32 px[16];
    Decode(px, dst, DXT1);
    for (u32 p : px) EXPECT_EQ(p >> 24, 0u);

    // Colour only: transparent pixels stay transparent, colours change.
    for (u32& p : src) p = 0xFF00FF00;
    dst = B(threeColour);
    Blit(DXT1, dst.data(), A8R8G8B8, src.data(), 2);
    Decode(px, dst, DXT1);
    for (u32 i = 0; i < 16; ++i) {
        // The destination's index 3 sits in the last column of each row, so pixels 3, 7, 11 and 15
        // must still be cut out after the colours have been encoded again.
        EXPECT_EQ(px[i] >> 24, i % 4 == 3 ? 0u : 255u) << i;
        if (i % 4 != 3) {
            EXPECT_EQ(px[i] & 0xFFFFFF, 0x00FF00u);
        }
    }

    // Blend keeping alpha, DXT1 onto DXT1: the source colour, the destination's cut-out.
    dst = B(threeColour);
    // The second endpoint is one less than the first, which forces four-colour mode and so an
    // opaque block. With index 0 throughout only the first endpoint shows, and 0x07E0 decodes to
    // exactly 0x00FF00.
    const Block green = B(C(0x07E0, 0x07E0 - 1, 0));
    Blit(DXT1, dst.data(), DXT1, green.data(), 3);
    Decode(px, dst, DXT1);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(px[i] >> 24, i % 4 == 3 ? 0u : 255u) << i;
        if (i % 4 != 3) {
            EXPECT_EQ(px[i] & 0xFFFFFF, 0x00FF00u);
        }
    }
}

TEST(ImgBltBlocks, ImagesOfOddSizes) {
    // 5 x 3 pixels make 2 x 1 blocks; decoding writes 15 pixels, nothing beyond.
    std::vector<u32> pixels(5 * 3);
    // Red climbs by 50 per column, 0 to 200, while green and blue stay fixed. Swapped columns or a
    // wrong row stride would then miss the expected red by far more than the tolerance.
    for (u32 i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | (i % 5 * 50) << 16 | 0x8040;
    std::vector<u8> blocks(2 * 16, 0xCD);
    Blit(DXT5, blocks.data(), A8R8G8B8, pixels.data(), 0, {5, 3});
    // Two blocks decode to 8 x 4 pixels, of which 5 x 3 belong to the image. The sixteenth entry
    // is a marker right behind the last of them.
    std::vector<u32> back(5 * 3 + 1, 0x12345678);
    Blit(A8R8G8B8, back.data(), DXT5, blocks.data(), 0, {5, 3});
    EXPECT_EQ(back[15], 0x12345678u);
    // The encoding is lossy, so red may be off by up to 12, which is still well below the step of
    // 50 between columns.
    for (u32 i = 0; i < 15; ++i) EXPECT_LE(std::abs(int((back[i] >> 16) & 0xFF) - int(i % 5 * 50)), 12) << i;

    // 1 x 1: the whole block is the one pixel.
    const u32 one = 0xFF3366CC;
    Block b{};
    Blit(DXT1, b.data(), A8R8G8B8, &one, 0, {1, 1});
    u32 px[16];
    Decode(px, b, DXT1);
    // The positions outside the image must repeat the pixel exactly, not merely come close to it.
    for (u32 p : px) EXPECT_EQ(p, px[0]);
}

TEST(ImgBltBlocks, DecodedFormats) {
    struct Case {
        GrPixelFormat dstF, srcF;
        Block src;
        u32 bytes;
        // Values are held as the pixel's own bytes, low byte first, with unused high bytes zero.
        // Checking two columns shows that the index or alpha of the right pixel is used.
        u32 pixel0, pixel3;  // pixels 0 and 3 of the first row
    };
    const u64 equal = C(0xFFFF, 0xFFFF, 0xC0);  // pixel 3 transparent
    // In the DXT2 row the colour is stored multiplied by alpha, and decoding divides it out: red
    // 0x4000 widens to 66, alpha 8 widens to 136, and 66 * 255 / 136 rounds to 124, or 0x7C. Pixel
    // 3 has alpha 0, where no division is possible, and keeps 66, or 0x42. In the R5G6B5 row with
    // index 3, pixel 3 is one third red and two thirds blue: 85 and 170 narrow to 10 and 21, which
    // gives 0x5015.
    const Case cases[] = {
        {A8R8G8B8, DXT1, B(equal), 4, 0xFFFFFFFF, 0x00FFFFFF},
        {A8, DXT1, B(equal), 1, 0xFF, 0},
        {A1R5G5B5, DXT1, B(equal), 2, 0xFFFF, 0x7FFF},
        {R5G6B5, DXT1, B(C(0xF800, 0x001F, 0xC0)), 2, 0xF800, 0x5015},
        {L8, DXT1, B(C(0xF800, 0x001F, 0)), 1, 56, 56},
        {A8R8G8B8, DXTA, B(IA(0, 255, 0x1)), 4, 0xFFFFFFFF, 0x00FFFFFF},
        {A8R8G8B8, DXTN, B(IA(200, 0, 0), C(0x07E0, 0x07E0, 0)), 4, 0xFFC8FF00, 0xFFC8FF00},
        {A8R8G8B8, DXT5, B(IA(136, 0, 0), C(0xF800, 0x001F, 0)), 4, 0x88FF0000, 0x88FF0000},
        {A4R4G4B4, DXT3, B(0x888, C(0xF800, 0x001F, 0)), 2, 0x8F00, 0x0F00},
        {A8R8G8B8, DXT2, B(0x888, C(0x4000, 0x4000, 0)), 4, 0x887C0000, 0x00420000},
        {R5G6B5, DXTL, B(IA(255, 0, 0), C(0xF800, 0xF800, 0)), 2, 0xF800, 0xF800},
    };
    for (const Case& c : cases) {
        // Room for 16 pixels of 4 bytes, the widest format in the table.
        u8 out[64];
        std::memset(out, 0, sizeof out);
        Blit(c.dstF, out, c.srcF, c.src.data(), 0);
        // Copying c.bytes into a zeroed u32 puts a narrow pixel into the low bytes, which relies
        // on a little-endian machine.
        u32 p0 = 0, p3 = 0;
        std::memcpy(&p0, out, c.bytes);
        std::memcpy(&p3, out + 3 * c.bytes, c.bytes);
        EXPECT_EQ(p0, c.pixel0) << c.dstF << " <- " << c.srcF;
        EXPECT_EQ(p3, c.pixel3) << c.dstF << " <- " << c.srcF;
    }
}

TEST(ImgBltBlend, BlendRule) {
    // Level 7 over equal colours keeps every value.
    std::vector<u32> src(256), dst(256);
    // Alpha 119 is 7 * 17, so source and destination are weighted 7 and 8 fifteenths. The two
    // table entries must add up to the original value for all 256 inputs, or repeated blending of
    // equal colours would drift. The alpha result is the larger of 119 and 255.
    for (u32 x = 0; x < 256; ++x) {
        src[x] = 119u << 24 | x * 0x010101u;
        dst[x] = 0xFF000000u | x * 0x010101u;
    }
    Blit(A8R8G8B8, dst.data(), A8R8G8B8, src.data(), 1, {256, 1});
    for (u32 x = 0; x < 256; ++x) EXPECT_EQ(dst[x], 0xFF000000u | x * 0x010101u);

    struct Case {
        GrPixelFormat dstF, srcF;
        u32 dst, src, want;
    };
    // Alpha is reduced to 16 levels, about alpha / 17 rounded. Alpha 9 gives level 1, and 255 * 1
    // / 15 = 17 = 0x11 of red over black, while the larger alpha 0x40 stays. Alpha 0x80 gives
    // level 8: white over black becomes 136, which narrows to 17, 34, 17, or 0x8C51. A8 keeps the
    // larger value, and formats without alpha, such as R5G6B5 and L8, are simply replaced.
    const Case cases[] = {
        {A8R8G8B8, A8R8G8B8, 0x40102030, 0x00FFFFFF, 0x40102030},
        {A8R8G8B8, A8R8G8B8, 0x40102030, 0xFFA0B0C0, 0xFFA0B0C0},
        {A8R8G8B8, A8R8G8B8, 0x40102030, 0x08FFFFFF, 0x40102030},  // alpha 8 is level 0
        {A8R8G8B8, A8R8G8B8, 0x40000000, 0x09FF0000, 0x40110000},  // alpha 9 is level 1
        {X8R8G8B8, X8R8G8B8, 0x40000000, 0x09FF0000, 0x40110000},
        {X8R8G8B8, A8R8G8B8, 0x40000000, 0x09FF0000, 0x40110000},
        {A8, A8, 200, 10, 200},
        {A8, A8R8G8B8, 10, 0xC8000000, 200},
        {R5G6B5, R5G6B5, 0x1234, 0xF00F, 0xF00F},
        {L8, L8, 0x12, 0x34, 0x34},
        {A1R5G5B5, A1R5G5B5, 0x1234, 0x7FFF, 0x1234},
        {A1R5G5B5, A1R5G5B5, 0x1234, 0x8421, 0x8421},
        {I8, I8, 0x00, 0xFF, 0xFF},
        {A8L8, A8L8, 0x2010, 0xFF80, 0xFF80},
        {L8, A8R8G8B8, 0x00, 0xFFFF0000, 56},
        {R5G6B5, A8R8G8B8, 0x0000, 0x80FFFFFF, 0x8C51},
    };
    for (const Case& c : cases) {
        u32 d = c.dst;
        Blit(c.dstF, &d, c.srcF, &c.src, 1, {1, 1});
        const u32 bytes = ImgFormatBitsPerPixel(c.dstF) / 8;
        // Bytes of d above the pixel are not part of the result. Four bytes need their own branch,
        // because shifting a 32-bit value by 32 is undefined.
        const u32 mask = bytes == 4 ? ~0u : (1u << (8 * bytes)) - 1;
        EXPECT_EQ(d & mask, c.want) << c.dstF << " <- " << c.srcF << " over " << std::hex << c.dst;
    }
}

TEST(ImgBltBlend, PalettesBlend) {
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i * 0x010101u;
    palette[1] = 0x7FFF0000;  // not opaque enough to draw
    palette[2] = 0xFFFF0000;
    u8 dst[2] = {66, 66}, src[2] = {1, 2};
    u8* d[1] = {dst};
    const u8* s[1] = {src};
    const ImgSize size{2, 1};
    // The same palette serves both sides. Source index 1 has alpha 0x7F and leaves index 66 in
    // place; index 2 is opaque red, and the destination palette holds that very colour at entry 2.
    ImgBltConvert(d, palette, P8, nullptr, s, palette, P8, nullptr, &size, 1, 1, nullptr);
    EXPECT_EQ(dst[0], 66);
    EXPECT_EQ(dst[1], 2);
}

TEST(ImgBltBlocks, BlendIntoBlocksMatchesPixels) {
    // Half-transparent grey over a solid block: the blend of the decoded pixels.
    for (GrPixelFormat f : {DXT1, DXT3, DXT5}) {
        Block dst{};
        std::vector<u32> solid(16, 0xFF204060);
        Blit(f, dst.data(), A8R8G8B8, solid.data(), 0);
        // Alpha 0x80 is level 8, so the expected red is (32 * 7 + 192 * 8) / 15 = 117. The margin
        // of 6 covers the loss of encoding twice, and alpha stays 255 as the larger of the two.
        std::vector<u32> over(16, 0x80C0C0C0);
        Blit(f, dst.data(), A8R8G8B8, over.data(), 1);
        u32 px[16];
        Decode(px, dst, f);
        for (u32 p : px) {
            EXPECT_NEAR(int((p >> 16) & 0xFF), (0x20 * 7 + 0xC0 * 8) / 15, 6) << f;
            EXPECT_EQ(p >> 24, 255u);
        }
    }
}

}  // namespace

#include <random>

#include "image/ImgChannel.h"

namespace {

// The blend rule written out with the shared tables.
u32 ReferenceBlend(u32 s, u32 d) {
    // The weights for k and 15 - k are looked up separately and added. Each sum has to stay within
    // 255, since the channels are joined with OR and a carry would spill into the next one.
    const u32 k = ImgAlphaLevel(s >> 24);
    u32 out = std::max(s >> 24, d >> 24) << 24;
    for (u32 sh = 0; sh < 24; sh += 8)
        out |= u32(ImgBlendWeights[k][(s >> sh) & 0xFF] + ImgBlendWeights[15 - k][(d >> sh) & 0xFF]) << sh;
    return out;
}

TEST(ImgBltBlend, WholeRowsFollowTheRule) {
    // Rows of odd widths, so that runs of several pixels and single pixels both occur.
    std::mt19937 rng(11);
    // The fixed seed makes a failure repeatable. The expected pixels are worked out from dst
    // before the blit, and the blit runs on a copy.
    const ImgSize size{67, 61};
    std::vector<u32> src(67 * 61), dst(src.size());
    for (u32& v : src) v = u32(rng());
    for (u32& v : dst) v = u32(rng());
    std::vector<u32> want(dst.size());
    for (size_t i = 0; i < dst.size(); ++i) want[i] = ReferenceBlend(src[i], dst[i]);
    std::vector<u32> got = dst;
    Blit(A8R8G8B8, got.data(), A8R8G8B8, src.data(), 1, size);
    EXPECT_EQ(got, want);

    // R5G6B5 under an A8R8G8B8 source: widen, blend, narrow.
    std::vector<u16> d565(src.size());
    for (u16& v : d565) v = u16(rng());
    std::vector<u16> want565(d565.size());
    const auto& w = ImgChannelWiden;
    const auto& n = ImgChannelNarrow;
    for (size_t i = 0; i < d565.size(); ++i) {
        const u32 v = d565[i];
        // The destination counts as opaque, but its alpha is dropped again when the result is
        // narrowed. Widening and narrowing must use the shared tables, because plain shifts could
        // differ in the last bit and the comparison is exact.
        const u32 d = 0xFF000000u | u32(w.from5to8[v >> 11]) << 16 | u32(w.from6to8[(v >> 5) & 63]) << 8 |
                      w.from5to8[v & 31];
        const u32 c = ReferenceBlend(src[i], d);
        want565[i] = u16(n.from8to5[(c >> 16) & 0xFF] << 11 | n.from8to6[(c >> 8) & 0xFF] << 5 | n.from8to5[c & 0xFF]);
    }
    Blit(R5G6B5, d565.data(), A8R8G8B8, src.data(), 1, size);
    EXPECT_EQ(d565, want565);
}

}  // namespace

namespace {

TEST(ImgBltBlocks, Dxt1OverDxt1KeepsWhatTheSourceCutsOut) {
    // A three-colour source whose first column is transparent: those pixels keep
    // the destination, the others take the source colour.
    const u64 source = C(0x001F, 0xF800, 0x03030303);  // index 3 in column 0, 0 elsewhere
    Block dst = B(C(0x07E0, 0x07E0 - 1, 0));           // opaque green
    const Block src = B(source);
    Blit(DXT1, dst.data(), DXT1, src.data(), 1);
    u32 px[16];
    Decode(px, dst, DXT1);
    // Exact colours can be asked for because the result holds just two, green and blue, and both
    // are representable as endpoints.
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(px[i], i % 4 == 0 ? 0xFF00FF00u : 0xFF0000FFu) << i;
}

}  // namespace
