/*
 * Checks the lookup tables that convert colour channels between 4, 5, 6 and 8 bits, the blend
 * weights, and the start-up checks that guard them. Widening followed by narrowing must return the
 * first value, which the round trips of whole pixels rely on. The death tests damage local copies,
 * so the shared tables stay intact for the other tests.
 */
#include "image/ImgChannel.h"

#include <gtest/gtest.h>

#include <cstring>

// Pins both sides of several thresholds. The four-bit values listed all fit (v - (v >> 4) + 8) >>
// 4: 127 gives 128 >> 4 = 8, and 144 gives 143 >> 4 = 8.
TEST(ImgChannel, NarrowingExamples) {
    EXPECT_EQ(ImgChannelNarrow.from8to5[3], 0);
    EXPECT_EQ(ImgChannelNarrow.from8to5[4], 1);
    EXPECT_EQ(ImgChannelNarrow.from8to5[251], 31);
    EXPECT_EQ(ImgChannelNarrow.from8to5[255], 31);
    EXPECT_EQ(ImgChannelNarrow.from8to4[7], 0);
    EXPECT_EQ(ImgChannelNarrow.from8to4[8], 1);
    EXPECT_EQ(ImgChannelNarrow.from8to4[24], 1);
    EXPECT_EQ(ImgChannelNarrow.from8to4[127], 8);
    EXPECT_EQ(ImgChannelNarrow.from8to4[144], 8);
    EXPECT_EQ(ImgChannelNarrow.from8to4[145], 9);
    EXPECT_EQ(ImgChannelNarrow.from8to4[247], 15);
    EXPECT_EQ(ImgChannelNarrow.from8to6[1], 0);
    EXPECT_EQ(ImgChannelNarrow.from8to6[2], 1);
}

// Widening repeats the top bits below the value, so full stays full: five-bit 31 gives 255, while
// 1 gives 8.
TEST(ImgChannel, WideningExamples) {
    EXPECT_EQ(ImgChannelWiden.from5to8[31], 255);
    EXPECT_EQ(ImgChannelWiden.from5to8[1], 8);
    EXPECT_EQ(ImgChannelWiden.from6to8[63], 255);
    EXPECT_EQ(ImgChannelWiden.from6to8[1], 4);
    EXPECT_EQ(ImgChannelWiden.from4to8[0xA], 0xAA);
}

TEST(ImgChannel, NarrowingUndoesWideningForEveryWidthPair) {
    const ImgChannelWidenTables& w = ImgChannelWiden;
    const ImgChannelNarrowTables& n = ImgChannelNarrow;
    for (u32 v = 0; v < 16; ++v) {
        EXPECT_EQ(n.from8to4[w.from4to8[v]], v);
        EXPECT_EQ(n.from5to4[w.from4to5[v]], v);
        EXPECT_EQ(n.from6to4[w.from4to6[v]], v);
    }
    for (u32 v = 0; v < 32; ++v) {
        EXPECT_EQ(n.from8to5[w.from5to8[v]], v);
        EXPECT_EQ(n.from6to5[w.from5to6[v]], v);
    }
    for (u32 v = 0; v < 64; ++v) EXPECT_EQ(n.from8to6[w.from6to8[v]], v);
}

TEST(ImgChannel, BlendWeights) {
    // Row k holds about x * k / 15. Rows k and 15 - k must add up to exactly x, so that blending a
    // colour with itself changes nothing and no sum passes 255.
    for (u32 x = 0; x < 256; ++x) {
        EXPECT_EQ(ImgBlendWeights[15][x], x);
        EXPECT_EQ(ImgBlendWeights[0][x], 0);
        for (u32 k = 0; k < 16; ++k) ASSERT_EQ(ImgBlendWeights[k][x] + ImgBlendWeights[15 - k][x], x);
    }
    EXPECT_EQ(ImgBlendWeights[7][255], 119);
    EXPECT_EQ(ImgBlendWeights[8][255], 136);
    EXPECT_EQ(ImgAlphaNibbleTop[0], 0u);
    // The nibble is doubled into a full byte at the top: 1 becomes 0x11.
    EXPECT_EQ(ImgAlphaNibbleTop[1], 0x11000000u);
    EXPECT_EQ(ImgAlphaNibbleTop[15], 0xFF000000u);
}

TEST(ImgChannel, AlphaLevelAndLuminance) {
    EXPECT_EQ(ImgAlphaLevel(0), 0u);
    // Differs from ImgChannelNarrow.from8to4, where 8 already gives 1, so the two cannot replace
    // each other.
    EXPECT_EQ(ImgAlphaLevel(8), 0u);
    EXPECT_EQ(ImgAlphaLevel(9), 1u);
    EXPECT_EQ(ImgAlphaLevel(255), 15u);
    EXPECT_EQ(ImgLuminance(0xFFFFFFFF), 255u);
    EXPECT_EQ(ImgLuminance(0xFF000000), 0u);
    // Red weighs 14443 / 65536, which makes 56 after the shift.
    EXPECT_EQ(ImgLuminance(0x00FF0000), (255u * 14443) >> 16);
}

TEST(ImgChannel, StartUpChecksPassOnTheTables) {
    ImgPrecCheck();
    ImgAlphaCheck();
}

TEST(ImgChannelDeath, StartUpChecksStopOnADamagedTable) {
    ImgChannelWidenTables widen = ImgChannelWiden;
    ImgChannelNarrowTables narrow = ImgChannelNarrow;
    narrow.from8to5[200] ^= 1;
    // EXPECT_EXIT runs the check in a child process, so the exit does not end the test run.
    EXPECT_EXIT(ImgPrecCheckTables(widen, narrow), testing::ExitedWithCode(1), "ImgPrec.cpp");
    // Restored before the next damage, so that the widening table alone causes the second exit.
    narrow = ImgChannelNarrow;
    widen.from5to6[31] = 62;
    EXPECT_EXIT(ImgPrecCheckTables(widen, narrow), testing::ExitedWithCode(1), "ImgPrec.cpp");

    u8 weights[16][256];
    u32 nibbles[16];
    std::memcpy(weights, ImgBlendWeights, sizeof weights);
    std::memcpy(nibbles, ImgAlphaNibbleTop, sizeof nibbles);
    weights[9][17] += 1;
    EXPECT_EXIT(ImgAlphaCheckTables(weights, nibbles), testing::ExitedWithCode(1), "ImgAlpha.cpp");
    std::memcpy(weights, ImgBlendWeights, sizeof weights);
    // A correct entry would repeat the nibble as 0x33; here its lower half is missing.
    nibbles[3] = 0x30000000;
    EXPECT_EXIT(ImgAlphaCheckTables(weights, nibbles), testing::ExitedWithCode(1), "ImgAlpha.cpp");
}
