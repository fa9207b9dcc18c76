// The decoder against libmpg123 on the fixtures of tests/data/sound (made by
// make_fixtures.sh): every frame, per channel, within a few LSB of the oracle's
// float output scaled as ours (x 32767).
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

struct Fixture {
    const char* file;
    u32 rate;
    u32 channels;
    bool oracleBand12 = false;  // decode with the oracle's rule for short band 12
};

const Fixture kFixtures[] = {
    {"joint44.mp3", 44100, 2},    {"stereo48.mp3", 48000, 2}, {"joint32.mp3", 32000, 2},
    {"mono44.mp3", 44100, 1},     {"crc320.mp3", 44100, 2},   {"vbr44.mp3", 44100, 2},
    {"mpeg2_22.mp3", 22050, 2},   {"mpeg2_24.mp3", 24000, 1}, {"mpeg25_11.mp3", 11025, 2},
    {"mpeg25_8.mp3", 8000, 1},    {"short44.mp3", 44100, 2},  {"intensity44.mp3", 44100, 2},
    {"intensity_short44.mp3", 44100, 2, true},
};

class Mp3Oracle : public ::testing::TestWithParam<Fixture> {};

TEST_P(Mp3Oracle, MatchesLibmpg123) {
    const Fixture& f = GetParam();
    std::vector<u8> data = Mp3Kit::ReadFixture(f.file);
    ASSERT_FALSE(data.empty()) << f.file;
    IMp3::s_lastShortBandAsOracle = f.oracleBand12;
    Mp3Kit::Pcm ours = Mp3Kit::DecodeOurs(data);
    IMp3::s_lastShortBandAsOracle = false;
    Mp3Kit::FloatPcm ref = Mp3Kit::DecodeOracle(data);
    ASSERT_EQ(ours.rate, f.rate);
    ASSERT_EQ(ours.channels, f.channels);
    ASSERT_EQ(ref.rate, f.rate);
    ASSERT_EQ(ref.channels, f.channels);
    ASSERT_EQ(ours.samples.size(), ref.samples.size()) << f.file;
    for (const Comparison& c : Compare(ours, ref)) {
        ASSERT_GT(c.samples, 0u);
        EXPECT_LE(c.maxDiff, 2u) << f.file;
        EXPECT_GE(double(c.within1) / c.samples, 0.999) << f.file;
        EXPECT_GE(c.snr, 90.0) << f.file;
    }
}

// Short-block intensity stereo by the standard's rule differs from the oracle
// only in band 12 of the windows whose right channel reaches into it.
TEST(Mp3OracleBand12, OnlyTheLastShortBandDiffers) {
    std::vector<u8> data = Mp3Kit::ReadFixture("intensity_short44.mp3");
    ASSERT_FALSE(data.empty());
    const Mp3Kit::Pcm standard = Mp3Kit::DecodeOurs(data);
    IMp3::s_lastShortBandAsOracle = true;
    const Mp3Kit::Pcm oracle = Mp3Kit::DecodeOurs(data);
    IMp3::s_lastShortBandAsOracle = false;
    ASSERT_EQ(standard.samples.size(), oracle.samples.size());
    EXPECT_NE(standard.samples, oracle.samples) << "the fixture reaches band 12 with the right channel";
    // The rest agrees with the oracle (above); band 12 lies above 15.6 kHz, so
    // the two rules differ by little energy.
    double signal = 0, noise = 0;
    for (size_t i = 0; i < standard.samples.size(); ++i) {
        signal += double(oracle.samples[i]) * oracle.samples[i];
        const double d = double(standard.samples[i]) - oracle.samples[i];
        noise += d * d;
    }
    EXPECT_GT(10.0 * std::log10(signal / noise), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mp3Oracle, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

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
