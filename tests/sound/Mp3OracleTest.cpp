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
};

const Fixture kFixtures[] = {
    {"joint44.mp3", 44100, 2},    {"stereo48.mp3", 48000, 2}, {"joint32.mp3", 32000, 2},
    {"mono44.mp3", 44100, 1},     {"crc320.mp3", 44100, 2},   {"vbr44.mp3", 44100, 2},
    {"mpeg2_22.mp3", 22050, 2},   {"mpeg2_24.mp3", 24000, 1}, {"mpeg25_11.mp3", 11025, 2},
    {"mpeg25_8.mp3", 8000, 1},    {"short44.mp3", 44100, 2},  {"intensity44.mp3", 44100, 2},
};

class Mp3Oracle : public ::testing::TestWithParam<Fixture> {};

TEST_P(Mp3Oracle, MatchesLibmpg123) {
    const Fixture& f = GetParam();
    std::vector<u8> data = Mp3Kit::ReadFixture(f.file);
    ASSERT_FALSE(data.empty()) << f.file;
    Mp3Kit::Pcm ours = Mp3Kit::DecodeOurs(data);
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

INSTANTIATE_TEST_SUITE_P(Fixtures, Mp3Oracle, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
