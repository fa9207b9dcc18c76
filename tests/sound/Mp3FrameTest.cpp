// The frame reader: frame search and its limits, header acceptance, frame and
// main-data lengths, and frames whose main data lies before the reservoir.
#include "sound/Mp3Api.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The defaults describe a stereo frame of 417 bytes at 44.1 kHz without CRC; each test names only
// the fields it changes.
struct FrameShape {
    u32 version = 1;  // 1 MPEG-1, 0 MPEG-2 or 2.5
    u32 mpeg25 = 0;
    u32 bitrateIndex = 9;  // 128 kbit/s in MPEG-1
    u32 rateIndex = 0;
    u32 padding = 0;
    u32 mode = 0;  // 3 = single channel
    u32 crc = 0;
    u32 mainDataBegin = 0;
};

// In kbit/s, indexed by bitrateIndex. Shapes must use 1 to 14: index 0 would give a frame without
// room for its header, and 15 lies outside the tables.
const u32 kBitrate1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const u32 kBitrate2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
const u32 kRate1[] = {44100, 48000, 32000};

// Integer division drops the fraction: 128000 * 144 / 44100 gives 417, plus one byte if padded.
// MPEG-2 halves the rate and 2.5 quarters it, as in 32000 * 72 / 12000 = 192. A set version
// overrides mpeg25.
u32 FrameBytes(const FrameShape& f) {
    u32 rate = kRate1[f.rateIndex] >> (f.version ? 0 : f.mpeg25 ? 2 : 1);
    u32 bitrate = (f.version ? kBitrate1 : kBitrate2)[f.bitrateIndex] * 1000;
    return bitrate * (f.version ? 144 : 72) / rate + f.padding;
}

// A frame of silence-shaped bytes: header, optional CRC, side information
// carrying only main_data_begin, zero main data.
void AppendFrame(std::vector<u8>& out, const FrameShape& f) {
    size_t at = out.size();
    out.resize(at + FrameBytes(f), 0);
    // Two header bits are inverted against the shape: bit 20 is clear for MPEG-2.5 and bit 16 is
    // clear when a CRC follows. The default shape gives 0xFFFB9000.
    u32 w = 0xFFE00000u | (f.mpeg25 ? 0 : 1u) << 20 | f.version << 19 | 1u << 17 | (f.crc ? 0 : 1u) << 16 |
            f.bitrateIndex << 12 | f.rateIndex << 10 | f.padding << 9 | f.mode << 6;
    // The header is stored with its highest byte first.
    for (u32 i = 0; i < 4; ++i)
        out[at + i] = u8(w >> (24 - 8 * i));
    size_t side = at + (f.crc ? 6 : 4);
    if (f.version) {  // 9 bits
        // In MPEG-1 main_data_begin has 9 bits and spills into the next byte: 511 becomes 0xFF,
        // 0x80. MPEG-2 has 8 bits, so its limit is 255.
        out[side] = u8(f.mainDataBegin >> 1);
        out[side + 1] = u8((f.mainDataBegin & 1) << 7);
    } else {
        out[side] = u8(f.mainDataBegin);
    }
}

class Mp3FrameTest : public ::testing::Test {
protected:
    void SetUp() override { Mp3Initialize(); }
    std::unique_ptr<Mp3Stream> stream = std::make_unique<Mp3Stream>();
    u8 pcm[IMp3::kFramePcmBytes];

    // Each call starts with the whole buffer free, so a frame overwrites the one before it.
    s32 Decode() {
        u8* cursor = pcm;
        u32 room = sizeof(pcm);
        return Mp3Decode(stream.get(), &cursor, &room);
    }
};

TEST(Mp3GetFrameBytes, ByRateAndChannels) {
    struct Case {
        // A frame has 1152 samples per channel from 32000 Hz up and 576 below: 1152 * 2 * 2 =
        // 4608, while 31999 Hz mono gives 576 * 2 = 1152.
        u32 rate, channels, bytes;
    } cases[] = {{44100, 2, 4608}, {22050, 2, 2304}, {32000, 1, 2304}, {31999, 1, 1152}};
    for (const Case& c : cases)
        EXPECT_EQ(Mp3GetFrameBytes(c.rate, c.channels, 2), c.bytes) << c.rate;
}

TEST_F(Mp3FrameTest, OpenDescribesTheFirstFrame) {
    // Side information takes 32 bytes for stereo and 17 for mono in MPEG-1, and 17 and 9 in the
    // lower versions, which also have one granule instead of two. A CRC lengthens the header from
    // 4 to 6 bytes.
    struct Case {
        FrameShape shape;
        u32 rate, channels, sideInfo, granules, headerLength;
    } cases[] = {
        {{}, 44100, 2, 32, 2, 4},
        {{.mode = 3}, 44100, 1, 17, 2, 4},
        {{.rateIndex = 2, .crc = 1}, 32000, 2, 32, 2, 6},
        {{.version = 0, .bitrateIndex = 8}, 22050, 2, 17, 1, 4},
        {{.version = 0, .mpeg25 = 1, .bitrateIndex = 4, .rateIndex = 1, .mode = 3}, 12000, 1, 9, 1, 4},
        // the reserved pairing of the 2.5 flag with version 1 reads as MPEG-1
        {{.version = 1, .mpeg25 = 1, .rateIndex = 1}, 48000, 2, 32, 2, 4},
    };
    // All cases reopen the same stream, so Mp3Open has to replace every value left by the case
    // before.
    for (const Case& c : cases) {
        std::vector<u8> data;
        AppendFrame(data, c.shape);
        SndWaveFormat format{};
        ASSERT_EQ(Mp3Open(stream.get(), data.data(), u32(data.size()), &format), 1u) << c.rate;
        EXPECT_EQ(format.formatTag, 1);
        EXPECT_EQ(format.samplesPerSec, c.rate);
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_EQ(format.blockAlign, c.channels * 2);
        EXPECT_EQ(format.bitsPerSample, 16);
        EXPECT_EQ(format.avgBytesPerSec, c.rate * c.channels * 2);
        EXPECT_EQ(stream->sideInfoLength, c.sideInfo);
        EXPECT_EQ(stream->granules, c.granules);
        EXPECT_EQ(stream->headerLength, c.headerLength);
        // For the default shape this is 417 - 4 - 32 = 381 bytes.
        EXPECT_EQ(stream->mainDataLength,
                  FrameBytes(c.shape) - c.headerLength - c.sideInfo) << c.rate;
    }
}

TEST_F(Mp3FrameTest, FramesAdvanceByTheirLengthWithPadding) {
    std::vector<u8> data;
    AppendFrame(data, {});
    AppendFrame(data, {.padding = 1});
    AppendFrame(data, {});
    ASSERT_EQ(Mp3Open(stream.get(), data.data(), u32(data.size()), nullptr), 1u);
    EXPECT_EQ(stream->frameLength, 417u);
    // The padded frame is 418 bytes long: 417, then 417 + 418 = 835, then 835 + 417 = 1252.
    u32 ends[] = {417, 835, 1252};
    for (u32 end : ends) {
        Decode();
        EXPECT_EQ(stream->parsePos, end);
    }
    // At the end Decode returns 0 and the position stays put, which is how a caller tells the end
    // from a frame without output.
    EXPECT_EQ(Decode(), 0);
    EXPECT_EQ(stream->parsePos, 1252u);
}

TEST_F(Mp3FrameTest, GarbageBeforeTheFirstFrame) {
    struct Case {
        u32 garbage;
        // The search gives up between 4093 and 4097 bytes of garbage.
        u32 opens;
    } cases[] = {{0, 1}, {3, 1}, {4000, 1}, {4093, 1}, {4097, 0}, {6000, 0}};
    for (const Case& c : cases) {
        // A sync begins with an 0xFF byte, so a run of 0x41 cannot be taken for a header.
        std::vector<u8> data(c.garbage, 0x41);
        AppendFrame(data, {});
        EXPECT_EQ(Mp3Open(stream.get(), data.data(), u32(data.size()), nullptr), c.opens) << c.garbage;
    }
    std::vector<u8> onlyGarbage(5000, 0xFF);  // sync-like bytes of layer 0 are rejected
    EXPECT_EQ(Mp3Open(stream.get(), onlyGarbage.data(), u32(onlyGarbage.size()), nullptr), 0u);
}

TEST_F(Mp3FrameTest, FramesAtAnotherRateAreSkipped) {
    std::vector<u8> data;
    AppendFrame(data, {});
    AppendFrame(data, {.rateIndex = 1});
    AppendFrame(data, {});
    ASSERT_EQ(Mp3Open(stream.get(), data.data(), u32(data.size()), nullptr), 1u);
    Decode();
    EXPECT_EQ(stream->parsePos, 417u);
    // The 48 kHz frame is 128000 * 144 / 48000 = 384 bytes. One call passes over it and decodes
    // the third frame, ending at 417 + 384 + 417 = 1218.
    Decode();
    EXPECT_EQ(stream->parsePos, u32(data.size()));
    EXPECT_EQ(stream->sampleRate, 44100u);
}

TEST_F(Mp3FrameTest, MainDataBeforeTheReservoirProducesNothing) {
    std::vector<u8> data;
    // The first frame asks for 20 bytes of earlier main data, but nothing has been stored yet, so
    // its start falls before the reservoir and bitPos goes negative.
    AppendFrame(data, {.mainDataBegin = 20});
    AppendFrame(data, {});
    ASSERT_EQ(Mp3Open(stream.get(), data.data(), u32(data.size()), nullptr), 1u);
    EXPECT_EQ(Decode(), 0);
    EXPECT_EQ(stream->produced, 0u);
    EXPECT_LT(stream->bitPos, 0);
    EXPECT_EQ(stream->parsePos, 417u);  // the stream goes on with the next frame
}

TEST_F(Mp3FrameTest, TruncatedFramesEndTheStream) {
    std::vector<u8> data;
    AppendFrame(data, {.crc = 1});
    data.resize(5);  // header and half of the CRC
    EXPECT_EQ(Mp3Open(stream.get(), data.data(), u32(data.size()), nullptr), 0u);
    data.clear();
    AppendFrame(data, {});
    data.resize(20);  // side information cut short
    EXPECT_EQ(Mp3Open(stream.get(), data.data(), u32(data.size()), nullptr), 0u);
    // 36 bytes are the 4 of the header plus the 32 of side information.
    data.resize(36);  // side information whole, main data missing: zeros stand in
    ASSERT_EQ(Mp3Open(stream.get(), data.data(), u32(data.size()), nullptr), 1u);
    EXPECT_EQ(Decode(), 1);  // a frame of silence
    // The fill counts the full 417 - 36 = 381 bytes of main data, although none of them were in
    // the input.
    EXPECT_EQ(stream->reservoirFill, 381u);
    for (u32 i = 0; i < IMp3::kFramePcmBytes; ++i)
        ASSERT_EQ(pcm[i], 0) << i;
    EXPECT_EQ(Decode(), 0);  // then the end
}

TEST_F(Mp3FrameTest, ReservoirStaysInsideItsBytes) {
    std::vector<u8> data;
    // Large frames with the furthest look-back: 320000 * 144 / 32000 = 1440 bytes each, of which
    // 1404 are main data.
    for (u32 i = 0; i < 64; ++i)
        AppendFrame(data, {.bitrateIndex = 14, .rateIndex = 2, .mainDataBegin = 511});
    ASSERT_EQ(Mp3Open(stream.get(), data.data(), u32(data.size()), nullptr), 1u);
    // Decode results are ignored here; what counts is that the fill stays bounded and that 64
    // calls consume all 64 frames.
    for (u32 i = 0; i < 64; ++i) {
        Decode();
        ASSERT_LE(stream->reservoirFill, IMp3::kReservoirBytes);
    }
    EXPECT_EQ(stream->parsePos, u32(data.size()));
}

}  // namespace
