/*
 * Checks the DXT block coder on single 4 x 4 blocks. The decoding tests build blocks by hand from
 * endpoints and indices, and the encoding tests mostly decode their result again and bound the
 * error. The order of the two endpoints chooses the palette in colour and alpha halves alike, so
 * many checks look at that order as well as at the pixels. The choice of encoder is shared state,
 * which the comparison test sets back to wide when it is done.
 */
#include "image/ImgDxt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "base/rtl/ByteLe.h"
#include "image/ImgBlt.h"
#include "image/ImgChannel.h"

namespace {

// A colour half {c0, c1, indices}.
void ColourHalf(u8* p, u16 c0, u16 c1, u32 idx) {
    LePut16(p, c0);
    LePut16(p + 2, c1);
    LePut32(p + 4, idx);
}

TEST(ImgDxtDecode, ColourPalettes) {
    u8 b[8];
    u32 px[16];
    // Equal endpoints are three-colour: index 3 is the average colour, transparent.
    ColourHalf(b, 0x1234, 0x1234, 0xE4E4E4E4);  // indices 0, 1, 2, 3 in every row
    ImgDxtDecodeBlock(px, b, IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
    // The expected colour is built from the widening tables, so the decoder has to use the same
    // expansion for its endpoints.
    const u32 c = ImgChannelWiden.from5to8[0x1234 >> 11] << 16 | ImgChannelWiden.from6to8[(0x1234 >> 5) & 63] << 8 |
                  ImgChannelWiden.from5to8[0x1234 & 31];
    EXPECT_EQ(px[0], 0xFF000000u | c);
    EXPECT_EQ(px[2], 0xFF000000u | c);
    // The same colour with alpha 0, not black.
    EXPECT_EQ(px[3], c);

    // Red over blue, four colours.
    ColourHalf(b, 0xF800, 0x001F, 0xE4E4E4E4);
    ImgDxtDecodeBlock(px, b, IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFF0000FFu);
    // Two thirds red and one third blue: 170 and 85, or 0xAA and 0x55. Index 3 has the shares
    // swapped.
    EXPECT_EQ(px[2], 0xFFAA0055u);
    EXPECT_EQ(px[3], 0xFF5500AAu);

    // In the 16-byte formats a three-colour half keeps index 3 at colour 2.
    u8 b16[16] = {};
    std::memset(b16, 0xFF, 8);
    // The smaller endpoint comes first, which selects three colours.
    ColourHalf(b16 + 8, 0x001F, 0xF800, 0xE4E4E4E4);
    ImgDxtDecodeBlock(px, b16, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_PLAIN);
    EXPECT_EQ(px[3], px[2]);
    // The average of 0 and 255 is rounded up to 128, and the alpha comes from the first half, here
    // full.
    EXPECT_EQ(px[2], 0xFF800080u);
}

TEST(ImgDxtDecode, AlphaPalettes) {
    u32 v[8];
    ImgDxtAlphaPalette(v, 255, 0);
    // Larger endpoint first gives six steps between them, rounded: 6 * 255 / 7 is 218.6, so 219.
    const u32 down[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(v[i], down[i]);
    ImgDxtAlphaPalette(v, 0, 255);
    // Smaller endpoint first gives only four steps between them, and the last two entries are
    // fixed at 0 and 255.
    const u32 up[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(v[i], up[i]);
}

TEST(ImgDxtDecode, Kinds) {
    u32 px[16];
    u8 b[16];
    // Premultiplied: alpha nibble 8 (136), stored red 68 and 200.
    LePut64(b, 0x8888888888888888ull);
    ColourHalf(b + 8, u16((68 >> 3) << 11), u16((200 >> 3) << 11), 0x44444444);  // 0, 1, 0, 1...
    ImgDxtDecodeBlock(px, b, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_PREMULTIPLIED);
    // The endpoints widen to 66 and 206. Dividing by the alpha with 68 added for rounding gives
    // (66 * 255 + 68) / 136 = 124 for the first; the second would be 386 and is held at 255.
    const u32 r0 = ImgChannelWiden.from5to8[68 >> 3], r1 = ImgChannelWiden.from5to8[200 >> 3];
    EXPECT_EQ(px[0] >> 24, 136u);
    EXPECT_EQ((px[0] >> 16) & 0xFF, (r0 * 255 + 68) / 136);
    EXPECT_EQ((px[1] >> 16) & 0xFF, 255u);
    EXPECT_LT(r0 * 255 + 68, 256u * 136);
    EXPECT_GT(r1 * 255 + 68, 256u * 136);

    // A premultiplied pixel with alpha 0 keeps its stored colour.
    LePut64(b, 0);
    // Alpha 0 must bypass the division.
    ImgDxtDecodeBlock(px, b, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_PREMULTIPLIED);
    EXPECT_EQ(px[0], r0 << 16);

    // Brightness: L 128 times red 255 gives 128, alpha 255.
    b[0] = 128;
    b[1] = 128;
    std::memset(b + 2, 0, 6);
    // All indices are 0 in both halves, so each pixel has L 128 and pure red.
    ColourHalf(b + 8, 0xF800, 0xF800, 0);
    ImgDxtDecodeBlock(px, b, IMG_DXT_ALPHA_INTERP, IMG_DXT_BRIGHTNESS);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(px[i], 0xFF800000u);
}

TEST(ImgDxtEncode, EqualGreyPixels) {
    u32 px[16];
    for (u32& p : px) p = 0xFF080808;
    u8 b[8];
    u32 words = 0;
    ImgDxtEncodeBlock(b, &words, px, IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
    EXPECT_EQ(words, 2u);
    // Even a block of one colour needs a strictly larger first endpoint, since equal ones would
    // select three colours and make index 3 transparent.
    EXPECT_GT(LeGet16(b), LeGet16(b + 2));
    u32 out[16];
    ImgDxtDecodeBlock(out, b, IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
    for (u32 i = 0; i < 16; ++i)
        for (u32 s = 0; s < 24; s += 8) EXPECT_LE(std::abs(int((out[i] >> s) & 0xFF) - 8), 4);
}

TEST(ImgDxtEncode, TransparentDxt1Block) {
    u32 px[16];
    // The alphas run from 0 to 120, all below 128, so the whole block counts as transparent.
    for (u32 i = 0; i < 16; ++i) px[i] = (i * 8) << 24 | 0x336699;
    u8 b[8];
    u32 words = 0;
    ImgDxtEncodeBlock(b, &words, px, IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
    EXPECT_LT(LeGet16(b), LeGet16(b + 2));
    // Index 3 in all 16 places, which is transparent only because the first endpoint is the
    // smaller.
    EXPECT_EQ(LeGet32(b + 4), 0xFFFFFFFFu);
    u32 out[16];
    ImgDxtDecodeBlock(out, b, IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
    for (u32 p : out) EXPECT_EQ(p >> 24, 0u);
}

TEST(ImgDxtEncode, AlphaHalves) {
    u32 px[16];
    u8 b[8];
    for (u32& p : px) p = 128u << 24;
    ImgDxtEncodeAlphaInterp(b, px);
    EXPECT_EQ(b[0], 128);
    // The second endpoint is made one larger, and all indices stay 0, so the pixels take the first
    // endpoint exactly.
    EXPECT_EQ(b[1], 129);
    EXPECT_EQ(LeGet64(b) >> 16, 0u);

    // Every alpha reproduced within the spacing of the palette.
    for (u32 i = 0; i < 16; ++i) px[i] = (i * 17) << 24;
    ImgDxtEncodeAlphaInterp(b, px);
    u32 out[16] = {};
    ImgDxtDecodeAlphaInterp(out, b);
    // Eight values over 0 to 255 lie about 36.4 apart, so the nearest is at most 18.2 away; 19
    // leaves room for rounding.
    for (u32 i = 0; i < 16; ++i) EXPECT_LE(std::abs(int(out[i] >> 24) - int(i * 17)), 19) << i;

    for (u32 i = 0; i < 16; ++i) px[i] = (i * 17) << 24;
    ImgDxtEncodeAlphaExplicit(b, px);
    // i * 17 is the nibble i doubled, so pixel i stores i, with pixel 0 in the lowest bits.
    EXPECT_EQ(LeGet64(b), 0xFEDCBA9876543210ull);

    // Only 0 and 255 with one value between: the six-value form keeps 0 and 255 exact.
    for (u32 i = 0; i < 16; ++i) px[i] = (i % 3 == 0 ? 0 : (i % 3 == 1 ? 255 : 100)) << 24;
    ImgDxtEncodeAlphaInterp(b, px);
    // The fixed entries supply 0 and 255, which leaves the endpoints free for 100.
    EXPECT_LE(b[0], b[1]);
    ImgDxtDecodeAlphaInterp(out, b);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(out[i] >> 24, px[i] >> 24);
}

TEST(ImgDxtEncode, FormatsRoundTripSmoothBlocks) {
    struct Case {
        u32 alphaType, kind, tolerance, words;
    };
    // Premultiplied colours of a varying alpha leave the line: a wider margin.
    const Case cases[] = {{1, 0, 10, 2}, {2, 0, 10, 4}, {2, 1, 20, 4}, {3, 0, 10, 4},
                          {3, 1, 20, 4}, {3, 2, 12, 4}, {3, 3, 0, 2}};
    for (const Case& c : cases) {
        u32 px[16], in[16];
        for (u32 i = 0; i < 16; ++i) {
            // Colours on a line, as smooth image areas are.
            const u32 a = c.alphaType == 1 ? 255 : 160 + 6 * i;
            in[i] = a << 24 | (40 + 3 * i) << 16 | (60 + 2 * i) << 8 | (200 - 2 * i);
            px[i] = in[i];
        }
        u8 b[16];
        u32 words = 0;
        ImgDxtEncodeBlock(b, &words, px, c.alphaType, c.kind);
        ASSERT_EQ(words, c.words);
        u32 out[16];
        ImgDxtDecodeBlock(out, b, c.alphaType, c.kind);
        for (u32 i = 0; i < 16; ++i) {
            const u32 a = in[i] >> 24;
            // Kind 2 is compared by colour only and kind 3 by alpha only. The limit of 17 is one
            // step of four-bit alpha.
            if (c.kind != 2 && c.alphaType != 1) {
                EXPECT_LE(std::abs(int(out[i] >> 24) - int(a)), 17);
            }
            if (c.kind == 3) continue;
            for (u32 s = 0; s < 24; s += 8)
                EXPECT_LE(std::abs(int((out[i] >> s) & 0xFF) - int((in[i] >> s) & 0xFF)), int(c.tolerance))
                    << c.alphaType << "/" << c.kind << " pixel " << i << " shift " << s;
        }
    }
}

// The 256-bit encoder must give exactly the blocks of the plain one, over blocks
// of noise, of few colours and of partly transparent pixels.
TEST(ImgDxtEncode, WideEncoderMatchesThePlainOne) {
    std::mt19937 rng(5);
    const u32 alphaTypes[] = {IMG_DXT_ALPHA_NONE, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_ALPHA_INTERP};
    for (u32 round = 0; round < 600; ++round) {
        u32 in[16];
        // With the smaller spread only the low half of each byte varies, so the colours of a block
        // stay close together.
        const u32 base = rng(), spread = round % 3 == 0 ? 0xFFFFFFFF : 0x0F0F0F0F;
        for (u32& v : in) v = base ^ (rng() & spread);
        const u32 alphaType = alphaTypes[round % 3];
        // Zeroed, so that comparing all 16 bytes also works for blocks that fill only 8.
        u8 blocks[2][16] = {};
        u32 words[2] = {0, 0};
        for (int wide = 0; wide < 2; ++wide) {
            ImgDxtSetWideEncoder(wide == 1);
            u32 px[16];
            // Both encoders get a fresh copy, so the second run does not depend on what the first
            // did to its pixels.
            std::memcpy(px, in, sizeof px);
            ImgDxtEncodeBlock(blocks[wide], &words[wide], px, alphaType, IMG_DXT_PLAIN);
        }
        // Set back before the ASSERTs, which leave the test on failure.
        ImgDxtSetWideEncoder(true);
        ASSERT_EQ(words[0], words[1]);
        ASSERT_EQ(0, std::memcmp(blocks[0], blocks[1], sizeof blocks[0])) << "round " << round;
    }
}

TEST(ImgDxtSolid, BlocksDecodeToTheirColour) {
    for (bool three : {false, true}) {
        // The steps 17, 15 and 51 all divide 255, so both ends of each channel are tried.
        for (u32 r = 0; r < 256; r += 17) {
            for (u32 g = 0; g < 256; g += 15) {
                for (u32 b = 0; b < 256; b += 51) {
                    const u32 colour = 0xFF000000u | r << 16 | g << 8 | b;
                    u8 half[8];
                    ImgDxtSolidBlock(half, colour, three);
                    if (!three) {
                        // Only the four-colour form needs this order; with three set, the opaque
                        // result below shows that index 3 was not used.
                        ASSERT_GT(LeGet16(half), LeGet16(half + 2));
                    }
                    u32 px[16];
                    ImgDxtDecodeBlock(px, half, IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
                    for (u32 i = 0; i < 16; ++i) ASSERT_EQ(px[i], px[0]);
                    ASSERT_EQ(px[0] >> 24, 255u);
                    // A solid colour may use a mix of two endpoints, which gets closer than five
                    // or six bits alone.
                    for (u32 s = 0; s < 24; s += 8)
                        ASSERT_LE(std::abs(int((px[0] >> s) & 0xFF) - int((colour >> s) & 0xFF)), 2)
                            << std::hex << colour << " three " << three;
                }
            }
        }
    }
    // A colour the endpoints hold exactly.
    u8 half[8];
    ImgDxtSolidBlock(half, 0xFFFF0000, false);
    u32 px[16];
    ImgDxtDecodeBlock(px, half, IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
    EXPECT_EQ(px[5], 0xFFFF0000u);

    u8 alpha[8];
    ImgDxtSolidAlphaBlock(alpha, 77);
    u32 a[16] = {};
    ImgDxtDecodeAlphaInterp(a, alpha);
    // Alpha endpoints have a full eight bits, so a single alpha is kept exactly.
    for (u32 v : a) EXPECT_EQ(v >> 24, 77u);
}

}  // namespace
