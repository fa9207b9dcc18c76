// What the decode tasks decide about sound data: the "AMP" header, the trim of
// its skips, and whole decode against streaming.
#include "sound/SndThread.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ISndThread;

std::vector<u8> AmpData(u32 bytes, u32 leading, u32 trailing) {
    std::vector<u8> data(bytes, 0);
    const u8 header[] = {'A', 'M', 'P', u8(leading), u8(leading >> 8), u8(leading >> 16), u8(leading >> 24),
                         u8(trailing), u8(trailing >> 8), u8(trailing >> 16), u8(trailing >> 24)};
    std::copy(std::begin(header), std::end(header), data.begin());
    return data;
}

TEST(SndDecodeAmp, HeaderNeedsMoreThanTenBytes) {
    std::vector<u8> data = AmpData(11, 576, 1000);
    u32 leading, trailing;
    EXPECT_EQ(ReadAmpHeader(data.data(), 11, &leading, &trailing), 11u);
    EXPECT_EQ(leading, 576u);
    EXPECT_EQ(trailing, 1000u);
    EXPECT_EQ(ReadAmpHeader(data.data(), 10, &leading, &trailing), 0u);
    EXPECT_EQ(leading + trailing, 0u);
    data[2] = 'Q';
    EXPECT_EQ(ReadAmpHeader(data.data(), 11, &leading, &trailing), 0u);
}

TEST(SndDecodeAmp, TrimCutsWholeSampleFramesAndClamps) {
    SndWaveFormat stereo{1, 2, 44100, 176400, 4, 16, 0};
    SndWaveFormat mono{1, 1, 44100, 88200, 2, 16, 0};
    // Frame i of stereo holds left 2i, right 2i+1, so a cut that splits a frame swaps channels.
    std::vector<u8> pcm;
    for (u32 i = 0; i < 100; ++i)
        for (u8 v : {u8(2 * i), u8(0), u8(2 * i + 1), u8(0)})
            pcm.push_back(v);
    TrimSkips(pcm, stereo, 3, 5);
    ASSERT_EQ(pcm.size(), 92u * 4);
    EXPECT_EQ(pcm[0], 6);  // left of frame 3
    EXPECT_EQ(pcm[2], 7);
    EXPECT_EQ(pcm[pcm.size() - 2], 2 * 94 + 1);  // right of frame 94, the last kept

    std::vector<u8> short1(40);
    TrimSkips(short1, mono, 15, 5);
    EXPECT_TRUE(short1.empty());
    std::vector<u8> untouched(40, 9);
    TrimSkips(untouched, mono, 0, 0);
    EXPECT_EQ(untouched.size(), 40u);
    std::vector<u8> huge(40);
    TrimSkips(huge, stereo, 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_TRUE(huge.empty());
}

TEST(SndDecodeAmp, WholeOrStreamed) {
    struct Case {
        u32 bytes;
        u32 flags;
        bool amp;
        u32 leading, trailing;
        u32 streams;
    } cases[] = {
        {300000, 0x10, true, 576, 1000, 0},  // seamless loop: whole
        {300000, 0x4000, true, 0, 1, 0},
        {300000, 0x10, false, 0, 0, 1},
        {300000, 0x10, true, 0, 0, 1},
        {300000, 0, true, 576, 1000, 1},  // not looping
        {200000, 0, false, 0, 0, 0},
        {0x40000, 0, false, 0, 0, 0},
        {0x40001, 0, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<u8> data = c.amp ? AmpData(c.bytes, c.leading, c.trailing) : std::vector<u8>(c.bytes, 0xAA);
        EXPECT_EQ(SndDecodeShouldStream(data.data(), c.bytes, c.flags), c.streams) << c.bytes << " " << c.flags;
    }
}

}  // namespace
