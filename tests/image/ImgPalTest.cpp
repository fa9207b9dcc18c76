/*
 * Checks the inverse palette, a table that maps a 16-bit R5G6B5 colour to the index of a close
 * opaque palette entry. One more lookup, IMG_PAL_TRANSPARENT, gives the entry with the lowest
 * alpha. A test fills 256 entries, builds the table, reads it and hands it back to
 * ImgPalFreeInverse.
 */
#include "image/ImgPal.h"

#include <gtest/gtest.h>

#include <random>

#include "image/ImgChannel.h"

namespace {

TEST(ImgPal, OneOpaqueEntryTakesEveryColour) {
    u32 palette[256] = {};
    palette[77] = 0xFF123456;
    u8* inverse = ImgPalBuildInverse(palette);
    for (u32 c = 0; c < 65536; c += 97) EXPECT_EQ(inverse[c], 77) << c;
    EXPECT_EQ(inverse[0xFFFF], 77);
    EXPECT_EQ(inverse[IMG_PAL_TRANSPARENT], 0);  // the first of the zero alphas
    ImgPalFreeInverse(inverse);
}

TEST(ImgPal, NoOpaqueEntryGivesIndexZero) {
    u32 palette[256];
    // Alphas run from 100 to 126, so no entry is opaque. Entries 200 and 201 then share the lowest
    // alpha, 5, and the first of them must win.
    for (u32 i = 0; i < 256; ++i) palette[i] = (100u + i % 27) << 24 | i;
    palette[200] = 0x05FFFFFF;
    palette[201] = 0x05000000;
    u8* inverse = ImgPalBuildInverse(palette);
    for (u32 c = 0; c < 65536; c += 101) EXPECT_EQ(inverse[c], 0) << c;
    EXPECT_EQ(inverse[IMG_PAL_TRANSPARENT], 200);
    ImgPalFreeInverse(inverse);
    EXPECT_TRUE(ImgPalHasAlpha(palette));
}

TEST(ImgPal, EqualColoursChooseTheLowerIndex) {
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i) palette[i] = 0xFF000000u | (i & 0xF0) << 16 | (i & 0x0F) << 12;
    palette[10] = 0xFF4080C0;
    palette[240] = 0xFF4080C0;
    u8* inverse = ImgPalBuildInverse(palette);
    const auto& n = ImgChannelNarrow;
    EXPECT_EQ(inverse[n.from8to5[0x40] << 11 | n.from8to6[0x80] << 5 | n.from8to5[0xC0]], 10);
    ImgPalFreeInverse(inverse);
    EXPECT_FALSE(ImgPalHasAlpha(palette));
}

TEST(ImgPal, CloseToTheExhaustiveSearch) {
    // The grid looks only near each colour: the choice is never far worse than
    // the best of all entries.
    std::mt19937 rng(5);
    u32 palette[256];
    for (u32& e : palette) e = 0xFF000000u | (u32(rng()) & 0xFFFFFF);
    u8* inverse = ImgPalBuildInverse(palette);
    const auto dist = [](u32 a, u32 b) {
        int d = 0;
        for (u32 s = 0; s < 24; s += 8) {
            const int x = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
            d += x * x;
        }
        return d;
    };
    const auto& w = ImgChannelWiden;
    u32 exact = 0;
    // A step of 7 is odd, so the samples vary all three channels, including the low bits of blue.
    for (u32 c = 0; c < 65536; c += 7) {
        const u32 rgb = u32(w.from5to8[c >> 11]) << 16 | u32(w.from6to8[(c >> 5) & 63]) << 8 | w.from5to8[c & 31];
        int best = 1 << 30;
        for (u32 e = 0; e < 256; ++e) best = std::min(best, dist(palette[e], rgb));
        const int got = dist(palette[inverse[c]], rgb);
        // Distances are compared rather than indices, so a different entry that is equally near
        // still counts as exact.
        exact += got == best;
        EXPECT_LE(got, best + 3 * 48 * 48) << c;
    }
    // About 9362 colours are sampled, and more than 6241 of them, two thirds, must get a nearest
    // entry.
    EXPECT_GT(exact, 65536u / 7 * 2 / 3);
    ImgPalFreeInverse(inverse);
}

}  // namespace
