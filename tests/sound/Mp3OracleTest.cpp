// The decoder against the two reference decoders, libmpg123 and ffmpeg's, on
// the fixtures of tests/data/sound (made by make_fixtures.sh): every frame, per
// channel, within a few LSB of the reference's float output scaled as ours
// (x 32767). Where the two references disagree the decoder follows the
// standard's text; each such difference is asserted by its own case.
#include "sound/Mp3Api.h"
#include "sound/Mp3Kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Comparison {
    u32 samples = 0;  // unclipped, per channel
    u32 maxDiff = 0;
    u32 within1 = 0;
    double snr = 0;
};

std::vector<Comparison> Compare(const Mp3Kit::Pcm& ours, const Mp3Kit::FloatPcm& ref) {
    std::vector<Comparison> out(ref.channels);
    std::vector<double> signal(ref.channels), noise(ref.channels);
    size_t frames = ours.samples.size() / ours.channels;
    for (size_t i = 0; i < frames; ++i) {
        for (u32 c = 0; c < ref.channels; ++c) {
            double r = ref.samples[i * ref.channels + c] * 32767.0;
            if (r > 32767.0 || r < -32768.0)
                continue;
            double mine = ours.samples[i * ours.channels + c];
            u32 diff = u32(std::fabs(mine - std::nearbyint(r)));
            Comparison& k = out[c];
            ++k.samples;
            k.maxDiff = std::max(k.maxDiff, diff);
            k.within1 += diff <= 1;
            signal[c] += r * r;
            noise[c] += (mine - r) * (mine - r);
        }
    }
    for (u32 c = 0; c < ref.channels; ++c)
        out[c].snr = 10.0 * std::log10(signal[c] / std::max(noise[c], 1e-9));
    return out;
}

enum class Reference { Libmpg123, Ffmpeg };

Mp3Kit::FloatPcm DecodeWith(Reference ref, const std::vector<u8>& data) {
    return ref == Reference::Libmpg123 ? Mp3Kit::DecodeOracle(data) : Mp3Kit::DecodeFfmpeg(data);
}

// Ours against one reference: same length and format, every sample within
// 2 LSB, 99.9 % within 1, 90 dB.
void ExpectTheSame(const char* file, u32 rate, u32 channels, Reference reference) {
    std::vector<u8> data = Mp3Kit::ReadFixture(file);
    ASSERT_FALSE(data.empty()) << file;
    Mp3Kit::Pcm ours = Mp3Kit::DecodeOurs(data);
    Mp3Kit::FloatPcm ref = DecodeWith(reference, data);
    ASSERT_EQ(ours.rate, rate);
    ASSERT_EQ(ours.channels, channels);
    ASSERT_EQ(ref.rate, rate) << "the reference decoded " << file;
    ASSERT_EQ(ref.channels, channels);
    ASSERT_EQ(ours.samples.size(), ref.samples.size()) << file;
    for (const Comparison& c : Compare(ours, ref)) {
        ASSERT_GT(c.samples, 0u);
        EXPECT_LE(c.maxDiff, 2u) << file;
        EXPECT_GE(double(c.within1) / c.samples, 0.999) << file;
        EXPECT_GE(c.snr, 90.0) << file;
    }
}

struct Fixture {
    const char* file;
    u32 rate;
    u32 channels;
    bool libmpg123 = true;  // false: libmpg123 departs from the standard here (own case below)
    bool ffmpeg = true;     // false: ffmpeg departs from the standard here (own case below)
};

const Fixture kFixtures[] = {
    {"joint44.mp3", 44100, 2},    {"stereo48.mp3", 48000, 2}, {"joint32.mp3", 32000, 2},
    {"mono44.mp3", 44100, 1},     {"crc320.mp3", 44100, 2},   {"vbr44.mp3", 44100, 2},
    {"mpeg2_22.mp3", 22050, 2},   {"mpeg2_24.mp3", 24000, 1, true, false}, {"mpeg25_11.mp3", 11025, 2},
    {"mpeg25_8.mp3", 8000, 1},    {"short44.mp3", 44100, 2},  {"intensity44.mp3", 44100, 2},
    {"short22.mp3", 22050, 2},
    {"intensity_short44.mp3", 44100, 2, false, true},
    {"intensity22.mp3", 22050, 2, false, false},
    {"intensity_short22.mp3", 22050, 2, false, false},
};

std::vector<Fixture> AgreeingWith(bool Fixture::*reference) {
    std::vector<Fixture> out;
    for (const Fixture& f : kFixtures)
        if (f.*reference) out.push_back(f);
    return out;
}

std::string FixtureName(const ::testing::TestParamInfo<Fixture>& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
}

class Mp3Libmpg123 : public ::testing::TestWithParam<Fixture> {};
class Mp3Ffmpeg : public ::testing::TestWithParam<Fixture> {};

TEST_P(Mp3Libmpg123, Matches) {
    const Fixture& f = GetParam();
    ExpectTheSame(f.file, f.rate, f.channels, Reference::Libmpg123);
}

TEST_P(Mp3Ffmpeg, Matches) {
    const Fixture& f = GetParam();
    ExpectTheSame(f.file, f.rate, f.channels, Reference::Ffmpeg);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mp3Libmpg123, ::testing::ValuesIn(AgreeingWith(&Fixture::libmpg123)), FixtureName);
INSTANTIATE_TEST_SUITE_P(Fixtures, Mp3Ffmpeg, ::testing::ValuesIn(AgreeingWith(&Fixture::ffmpeg)), FixtureName);

// The one difference from libmpg123 on MPEG-1 short blocks: a window whose right
// channel has lines in the last band (12) keeps that band out of intensity
// stereo, as the per-window bound of ISO/IEC 11172-3 says and ffmpeg does (the
// fixture matches ffmpeg above); libmpg123 gives band 12 the position of band
// 11 all the same, over the mid/side sum. Band 12 lies above 15.6 kHz: the
// two readings differ by little energy.
TEST(Mp3OracleDifference, Libmpg123TakesTheLastShortBandIntoIntensityBelowTheBound) {
    std::vector<u8> data = Mp3Kit::ReadFixture("intensity_short44.mp3");
    ASSERT_FALSE(data.empty());
    const Mp3Kit::Pcm ours = Mp3Kit::DecodeOurs(data);
    const Mp3Kit::FloatPcm ref = Mp3Kit::DecodeOracle(data);
    ASSERT_EQ(ours.samples.size(), ref.samples.size());
    for (const Comparison& c : Compare(ours, ref)) {
        EXPECT_GT(c.maxDiff, 2u) << "the fixture reaches band 12 with the right channel";
        EXPECT_GT(c.snr, 30.0);
    }
}

// ffmpeg's decoder ends long band 17 at 24 kHz on line 330 where ISO/IEC
// 13818-3 (and libmpg123, which the fixture matches above) has 332.
TEST(Mp3OracleDifference, FfmpegSplitsTheLongBandsAt24kHzOtherwise) {
    std::vector<u8> data = Mp3Kit::ReadFixture("mpeg2_24.mp3");
    ASSERT_FALSE(data.empty());
    const Mp3Kit::Pcm ours = Mp3Kit::DecodeOurs(data);
    const Mp3Kit::FloatPcm ref = Mp3Kit::DecodeFfmpeg(data);
    ASSERT_EQ(ours.samples.size(), ref.samples.size());
    for (const Comparison& c : Compare(ours, ref)) {
        EXPECT_GT(c.maxDiff, 2u);
        EXPECT_GT(c.snr, 60.0);
    }
}

// MPEG-2 intensity stereo on files lame wrote at 22.05 kHz (long and short
// blocks, mode extension bit 0 set). The ratio base comes from the right
// channel's scalefac_compress bit: so read, the short-block file matches both
// references exactly wherever no band holds its largest position, and the
// left channel's bit puts it 353 LSB off. Each band's largest position
// (2^slen - 1, and 0 where the band has no bits) means no intensity, as
// ISO/IEC 13818-3 says; neither reference decoder knows that position
// (libmpg123 takes 7 as in MPEG-1, ffmpeg none), so the files stay close to
// both without matching them (Mp3Stereo's own case below pins the rule).
TEST(Mp3OracleDifference, Mpeg2IntensityStaysCloseToBothReferences) {
    for (const char* file : {"intensity22.mp3", "intensity_short22.mp3"}) {
        std::vector<u8> data = Mp3Kit::ReadFixture(file);
        ASSERT_FALSE(data.empty()) << file;
        const Mp3Kit::Pcm ours = Mp3Kit::DecodeOurs(data);
        ASSERT_EQ(ours.rate, 22050u);
        ASSERT_EQ(ours.channels, 2u);
        for (Reference reference : {Reference::Libmpg123, Reference::Ffmpeg}) {
            const Mp3Kit::FloatPcm ref = DecodeWith(reference, data);
            ASSERT_EQ(ref.samples.size(), ours.samples.size()) << file;
            for (const Comparison& c : Compare(ours, ref)) {
                EXPECT_GT(c.maxDiff, 2u) << file << ": the file holds bands at their largest position";
                EXPECT_GT(c.snr, 15.0) << file;
            }
        }
    }
}

// One MPEG-2 joint-stereo granule with intensity stereo and an all-zero right
// channel (every band above the bound): the band's position picks the ratio
// from the right channel's base bit; the band's largest position leaves the
// band as it is.
TEST(Mp3Stereo, Mpeg2IntensityRatioAndTheIllegalPosition) {
    Mp3Initialize();
    struct Case {
        u32 rightBit, leftBit, position, maximum;
        float left, right;  // factors on the left line
    } cases[] = {
        {0, 1, 1, 15, 0.8408964f, 1.0f},   // odd: the left line scaled by base^1, base 2^-1/4
        {1, 0, 1, 15, 0.70710677f, 1.0f},  // the right channel's bit picks 2^-1/2
        {1, 0, 4, 15, 1.0f, 0.5f},         // even: the right line scaled by base^2
        {0, 0, 0, 15, 1.0f, 1.0f},         // position 0: both sides equal
        {0, 0, 3, 3, 1.0f, 0.0f},          // the largest position of a 2-bit band: no intensity
        {0, 0, 0, 0, 1.0f, 0.0f},          // a band without bits holds its largest position
    };
    for (const Case& c : cases) {
        auto s = std::make_unique<Mp3Stream>();
        s->channels = 2;
        s->header.version = 0;
        s->header.rateIndex = 0;  // 22.05 kHz
        s->header.mode = 1;
        s->header.modeExt = 1;  // intensity, no mid/side
        s->side.gr[0][0].scalefacCompress = c.leftBit;
        s->side.gr[0][1].scalefacCompress = c.rightBit;
        for (u32 b = 0; b < 22; ++b) {
            s->scalefac[0][1].l[b] = u8(c.position);
            s->isMaxL[b] = u8(c.maximum);
        }
        s->count[0] = s->count[1] = IMp3::kLines;
        for (u32 i = 0; i < IMp3::kLines; ++i) {
            s->xr[0][i] = 1.0f;
            s->xr[1][i] = 0.0f;
        }
        Mp3Stereo(s.get(), 0);
        for (u32 i : {0u, 100u, 575u}) {
            EXPECT_FLOAT_EQ(s->xr[0][i], c.left) << "position " << c.position << " line " << i;
            EXPECT_FLOAT_EQ(s->xr[1][i], c.right) << "position " << c.position << " line " << i;
        }
    }
}

}  // namespace

namespace {

TEST(Mp3Decode, RoomAndReopen) {
    std::vector<u8> data = Mp3Kit::ReadFixture("joint44.mp3");
    ASSERT_FALSE(data.empty());
    Mp3Initialize();
    auto stream = std::make_unique<Mp3Stream>();
    ASSERT_EQ(Mp3Open(stream.get(), data.data(), u32(data.size()), nullptr), 1u);
    std::vector<u8> first(IMp3::kFramePcmBytes), again(IMp3::kFramePcmBytes);
    u8* cursor = first.data();
    u32 room = IMp3::kFramePcmBytes;
    ASSERT_EQ(Mp3Decode(stream.get(), &cursor, &room), 1);
    EXPECT_EQ(cursor, first.data() + 4608);
    EXPECT_EQ(room, 0u);
    // Too little room loses the frame and leaves cursor and room alone.
    u8* held = again.data();
    u32 short_ = 4607;
    EXPECT_EQ(Mp3Decode(stream.get(), &held, &short_), -2);
    EXPECT_EQ(held, again.data());
    EXPECT_EQ(short_, 4607u);
    // A reopen starts over from a clean state: the first frame again, exactly.
    ASSERT_EQ(Mp3Open(stream.get(), data.data(), u32(data.size()), nullptr), 1u);
    room = IMp3::kFramePcmBytes;
    ASSERT_EQ(Mp3Decode(stream.get(), &held, &room), 1);
    EXPECT_EQ(first, again);
}

// Output keeps the channels Mp3Open reported: single-channel frames in a stereo
// stream play on both sides, stereo frames in a single-channel stream are averaged.
TEST(Mp3Decode, ChannelCountOfTheFirstFrameHolds) {
    std::vector<u8> stereo = Mp3Kit::ReadFixture("joint44.mp3");
    std::vector<u8> mono = Mp3Kit::ReadFixture("mono44.mp3");
    ASSERT_FALSE(stereo.empty() || mono.empty());
    std::vector<u8> stereoThenMono = stereo, monoThenStereo = mono;
    stereoThenMono.insert(stereoThenMono.end(), mono.begin(), mono.end());
    monoThenStereo.insert(monoThenStereo.end(), stereo.begin(), stereo.end());

    Mp3Kit::Pcm a = Mp3Kit::DecodeOurs(stereoThenMono);
    Mp3Kit::Pcm s = Mp3Kit::DecodeOurs(stereo);
    ASSERT_EQ(a.channels, 2u);
    size_t tail = a.samples.size() - s.samples.size();
    ASSERT_GT(tail, 4608u);
    bool nonZero = false;
    for (size_t i = s.samples.size() + 4 * 1152; i + 1 < a.samples.size(); i += 2) {
        ASSERT_EQ(a.samples[i], a.samples[i + 1]) << i;
        nonZero = nonZero || a.samples[i] != 0;
    }
    EXPECT_TRUE(nonZero);

    Mp3Kit::Pcm b = Mp3Kit::DecodeOurs(monoThenStereo);
    Mp3Kit::Pcm m = Mp3Kit::DecodeOurs(mono);
    ASSERT_EQ(b.channels, 1u);
    // every frame decodes to 1152 samples, whatever its channel count
    EXPECT_EQ(b.samples.size(), m.samples.size() + s.samples.size() / 2);
}

}  // namespace

namespace {

// Frames written bit by bit for one case: MPEG-1 Layer III, 44.1 kHz, 128
// kbit/s, one channel; both granules alike, no scale-factor bits, one
// non-zero spectral line (value 1, Huffman table 1) among the first 18.
struct BitWriter {
    std::vector<u8> bytes;
    u32 bits = 0;
    void Put(u32 value, u32 count) {
        for (u32 i = count; i-- > 0;) {
            if (bits % 8 == 0) bytes.push_back(0);
            if (value >> i & 1) bytes.back() |= u8(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

enum class Block { Long, Mixed };

std::vector<u8> OneLineFrames(Block block, u32 line, u32 frames) {
    std::vector<u8> out;
    for (u32 f = 0; f < frames; ++f) {
        BitWriter w;
        w.Put(0xFFFB, 16);       // sync, MPEG-1, Layer III, no CRC
        w.Put(0x90, 8);          // 128 kbit/s, 44.1 kHz, no padding
        w.Put(0xC0, 8);          // single channel
        w.Put(0, 9);             // main_data_begin
        w.Put(0, 5);             // private bits
        w.Put(0, 4);             // scfsi
        for (u32 gr = 0; gr < 2; ++gr) {
            w.Put(12, 12);       // part2_3_length: eight pairs of "1", then "001" and a sign
            w.Put(9, 9);         // big_values: 18 lines
            w.Put(190, 8);       // global_gain: 2^-5
            w.Put(0, 4);         // scalefac_compress: no scale-factor bits
            if (block == Block::Mixed) {
                w.Put(1, 1);     // window switching
                w.Put(2, 2);     // short blocks
                w.Put(1, 1);     // mixed: long windows in subbands 0 and 1
                w.Put(1, 5);     // table_select: 1, 1
                w.Put(1, 5);
                w.Put(0, 9);     // subblock_gain
            } else {
                w.Put(0, 1);
                w.Put(1, 5);     // table_select: 1, 1, 1
                w.Put(1, 5);
                w.Put(1, 5);
                w.Put(15, 4);    // region0_count
                w.Put(7, 3);     // region1_count
            }
            w.Put(0, 3);         // preflag, scalefac_scale, count1table_select
        }
        for (u32 gr = 0; gr < 2; ++gr)
            for (u32 pair = 0; pair < 9; ++pair) {
                if (pair != line / 2) {
                    w.Put(1, 1);  // (0, 0)
                } else if (line & 1) {
                    w.Put(1, 3), w.Put(0, 1);  // (0, 1) "001", plus
                } else {
                    w.Put(1, 2), w.Put(0, 1);  // (1, 0) "01", plus
                }
            }
        w.bytes.resize(417, 0);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    return out;
}

u32 MaxDiff(const Mp3Kit::Pcm& ours, const Mp3Kit::FloatPcm& ref) {
    u32 worst = 0;
    for (size_t i = 0; i < ours.samples.size() && i < ref.samples.size(); ++i)
        worst = std::max(worst, u32(std::fabs(ours.samples[i] - std::nearbyint(ref.samples[i] * 32767.0))));
    return worst;
}

// Mixed blocks get no alias reduction at all, not even between subbands 0
// and 1, where ISO/IEC 11172-3 and libmpg123 apply it: a line next to that
// boundary (17) decodes otherwise than libmpg123 in a mixed block and the
// same in a long block; a line the butterflies do not reach (5) decodes the
// same in both.
TEST(Mp3AliasReduce, MixedBlocksGetNoneLongBlocksGetTheStandards) {
    const auto maxDiff = [](Block block, u32 line) {
        const std::vector<u8> data = OneLineFrames(block, line, 4);
        const Mp3Kit::Pcm ours = Mp3Kit::DecodeOurs(data);
        const Mp3Kit::FloatPcm ref = Mp3Kit::DecodeOracle(data);
        EXPECT_EQ(ours.samples.size(), 4u * 1152) << "line " << line;
        EXPECT_EQ(ref.samples.size(), ours.samples.size()) << "line " << line;
        bool sound = false;
        for (s16 v : ours.samples) sound = sound || v != 0;
        EXPECT_TRUE(sound) << "line " << line;
        return MaxDiff(ours, ref);
    };
    EXPECT_LE(maxDiff(Block::Long, 17), 2u);
    EXPECT_LE(maxDiff(Block::Long, 5), 2u);
    EXPECT_LE(maxDiff(Block::Mixed, 5), 2u);
    EXPECT_GT(maxDiff(Block::Mixed, 17), 50u) << "libmpg123 reduces the aliasing of subbands 0 and 1";
}

}  // namespace
