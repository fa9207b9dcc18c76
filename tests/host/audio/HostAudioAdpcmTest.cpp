// The IMA ADPCM face: which formats it takes, the sizes it reports, and
// decoding by the standard's tables.

#include <gtest/gtest.h>

#include <vector>

#include "host/audio/HostAudioAdpcm.h"

namespace {

using Bytes = std::vector<u8>;

// A "fmt " body of IMA ADPCM: tag, channels, rate, block align, bits, samples per block.
Bytes Format(u16 tag, u16 channels, u16 blockAlign, u16 bits, u16 samplesPerBlock) {
    Bytes b;
    auto put16 = [&](u32 v) {
        b.push_back(u8(v));
        b.push_back(u8(v >> 8));
    };
    put16(tag);
    put16(channels);
    put16(22050);
    put16(0);
    put16(11100);
    put16(0);
    put16(blockAlign);
    put16(bits);
    put16(2);
    put16(samplesPerBlock);
    return b;
}

TEST(HostAudioAdpcm, OnlyConsistentImaFormatsOpen) {
    struct Case {
        const char* name;
        Bytes fmt;
        bool opens;
    } cases[] = {
        {"mono 256", Format(0x11, 1, 256, 4, 505), true},
        {"stereo 512", Format(0x11, 2, 512, 4, 505), true},
        {"smallest mono", Format(0x11, 1, 4, 4, 1), true},
        {"other tag", Format(0x02, 1, 256, 4, 505), false},
        {"three channels", Format(0x11, 3, 256, 4, 505), false},
        {"no channels", Format(0x11, 0, 256, 4, 505), false},
        {"3 bits", Format(0x11, 1, 256, 3, 505), false},
        {"samples disagree", Format(0x11, 1, 256, 4, 504), false},
        {"block below a header a channel", Format(0x11, 2, 6, 4, 1), false},
        {"stereo body not in groups", Format(0x11, 2, 12, 4, 5), false},
        {"short format", Format(0x11, 1, 256, 4, 505), false},
    };
    cases[10].fmt.resize(18);  // no samples per block
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::AdpcmStream* s = host::AdpcmOpen(c.fmt.data(), u32(c.fmt.size()));
        EXPECT_EQ(s != nullptr, c.opens);
        host::AdpcmClose(s);
    }
    host::AdpcmPcmFormat pcm;
    const Bytes stereo = Format(0x11, 2, 512, 4, 505);
    ASSERT_TRUE(host::AdpcmSuggest(stereo.data(), u32(stereo.size()), &pcm));
    EXPECT_EQ(pcm.channels, 2);
    EXPECT_EQ(pcm.rate, 22050u);
    EXPECT_EQ(pcm.bitsPerSample, 16);
    EXPECT_EQ(pcm.blockAlign, 4);
    const Bytes other = Format(0x55, 2, 512, 4, 505);
    EXPECT_FALSE(host::AdpcmSuggest(other.data(), u32(other.size()), &pcm));
}

TEST(HostAudioAdpcm, DecodesWholeBlocksByTheTables) {
    const Bytes fmt = Format(0x11, 1, 8, 4, 9);
    host::AdpcmStream* s = host::AdpcmOpen(fmt.data(), u32(fmt.size()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host::AdpcmSize(s, 8), 18u);
    EXPECT_EQ(host::AdpcmSize(s, 8 * 3 + 5), 54u);  // a partial block counts for nothing
    // Predictor 1000, step index 0; codes 7, 7, 8, 0, 15, 15, 1, 9 (low nibble first).
    const Bytes block = {0xE8, 0x03, 0, 0, 0x77, 0x08, 0xFF, 0x91, 1, 2, 3};
    std::vector<s16> out(20, 0);
    u32 used = 0;
    const u32 bytes =
        host::AdpcmConvert(s, block.data(), u32(block.size()), reinterpret_cast<u8*>(out.data()), 40, &used);
    EXPECT_EQ(bytes, 18u);
    EXPECT_EQ(used, 8u);
    // The standard's integer form step by step: 7 adds 7/8 + 7 + 3 + 1 = 11 at step 7, and so on.
    const std::vector<s16> want = {1000, 1011, 1041, 1037, 1040, 988, 876, 924, 881};
    EXPECT_EQ(std::vector<s16>(out.begin(), out.begin() + 9), want);
    // A destination too small for a block takes nothing.
    EXPECT_EQ(host::AdpcmConvert(s, block.data(), 8, reinterpret_cast<u8*>(out.data()), 17, &used), 0u);
    EXPECT_EQ(used, 0u);
    host::AdpcmClose(s);
}

}  // namespace
