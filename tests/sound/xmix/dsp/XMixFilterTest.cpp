/*
 * Compares the filter effects with sox and with responses worked out from their formulas, and
 * checks the edge cases: extreme cutoffs, cutoff jumps, speaker masks and failing parameters. A
 * Unit feeds a signal through the read callback in blocks, and the result is held against the
 * reference sample by sample or as the gain of a steady sine. The fixture gives each test a fresh
 * rig at 44100 Hz, the rate that the sox helper and the gain helper also assume. The sox
 * comparison is skipped where sox isn't installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sound/xmix/XMixRig.h"
#include "host/audio/HostAudio.h"
#include "sound/xmix/dsp/xmix_dsp_effect.h"
#include "sound/xmix/dsp/xmix_dsp_filter.h"

namespace {

using xmixtest::Rig;

// A unit of the description on a system of the rate, processed directly.
struct Unit {
    // The rig has to outlive the unit, which is created on the rig's system and released in the
    // destructor.
    Unit(Rig& rig, const DspDescription* d) {
        EXPECT_EQ(XMixDspCreate(rig.system, d, &unit), kXMixOk);
    }
    ~Unit() {
        if (unit) unit->release(true);
    }
    void set(s32 index, float value) { EXPECT_EQ(unit->setParameter(index, value), kXMixOk); }
    // The filter's history carries over between the blocks and also from one run to the next; only
    // a new unit, a reset or a change the filter itself reacts to clears it.
    std::vector<float> run(const std::vector<float>& in, s32 channels = 1) {
        std::vector<float> out(in.size());
        const u32 frames = u32(in.size()) / u32(channels);
        for (u32 at = 0; at < frames; at += 1024) {
            const u32 n = std::min(1024u, frames - at);
            EXPECT_EQ(unit->description.read(&unit->state, const_cast<float*>(in.data()) + at * u32(channels),
                                             out.data() + at * u32(channels), n, channels, channels),
                      kXMixOk);
        }
        return out;
    }
    XMixDspUnit* unit = nullptr;
};

// The fixed seed makes the noise the same on every call, so separate runs can be compared.
std::vector<float> Noise(u32 n, u32 seed = 3) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    std::vector<float> v(n);
    for (float& x : v) x = d(random);
    return v;
}

std::vector<float> Sine(u32 n, double hz, double rate, float amplitude = 0.5f) {
    std::vector<float> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = amplitude * float(std::sin(2.0 * M_PI * hz * double(i) / rate));
    return v;
}

// Writes a mono file of 32-bit floats with a 44-byte header. The samples go out as they lie in
// memory, so this relies on a little-endian host; the header fields are built byte by byte and
// don't.
void WriteFloatWav(const std::string& path, const std::vector<float>& samples, u32 rate) {
    std::ofstream f(path, std::ios::binary);
    auto u32le = [&](u32 v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        f.write(b, 4);
    };
    auto u16le = [&](u16 v) {
        const char b[2] = {char(v), char(v >> 8)};
        f.write(b, 2);
    };
    const u32 bytes = u32(samples.size() * 4);
    f.write("RIFF", 4);
    // The RIFF size counts what follows it: 36 header bytes and the data. One second at 44100 Hz
    // has 176400 data bytes, so 176436 is written.
    u32le(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32le(16);
    u16le(3);  // IEEE float
    u16le(1);
    u32le(rate);
    // Bytes per second, then bytes per frame: one channel of four bytes.
    u32le(rate * 4);
    u16le(4);
    u16le(32);
    f.write("data", 4);
    u32le(bytes);
    f.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(bytes));
}

// The shell's exit status is 0 only if sox was found and ran; its output is thrown away.
bool HaveSox() {
    return std::system("sox --version > /dev/null 2>&1") == 0;
}

// sox's output for the input and effect, read back as floats.
std::vector<float> Sox(const std::vector<float>& in, const std::string& effect) {
    // The test's name goes into the file names, so two tests that run at once don't overwrite each
    // other's files.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string a = ::testing::TempDir() + "xmix_" + name + "_in.wav";
    const std::string b = ::testing::TempDir() + "xmix_" + name + "_out.wav";
    WriteFloatWav(a, in, 44100);
    // Asking for 32-bit float output keeps sox from rounding the result to integers, which would
    // swamp a tolerance of 1e-4.
    const std::string command = "sox -q '" + a + "' -e floating-point -b 32 '" + b + "' " + effect;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream f(b, std::ios::binary);
    std::vector<u8> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    host::AudioWavData wav;
    EXPECT_TRUE(host::AudioWavParse(bytes.data(), bytes.size(), &wav));
    std::remove(a.c_str());
    std::remove(b.c_str());
    return wav.frames;
}

// The largest difference from sample 4410 on, which is 100 ms at 44100 Hz, so differences at the
// start don't count. Only the common length is compared, and signals of 4410 samples or fewer give
// 0.
double WorstAfter100ms(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = 0.0;
    for (size_t i = 4410; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
    return worst;
}

// The gain of a unit for a steady sine, after it settles.
double SineGain(Unit& u, double hz) {
    std::vector<float> in = Sine(44100, hz, 44100.0);
    std::vector<float> out = u.run(in);
    double a = 0.0, b = 0.0;
    for (size_t i = 22050; i < in.size(); ++i) {
        a += double(in[i]) * in[i];
        b += double(out[i]) * out[i];
    }
    return std::sqrt(b / a);
}

class XMixFilters : public ::testing::Test {
protected:
    void SetUp() override { rig.system->sampleRate = 44100; }
    Rig rig;
};

TEST_F(XMixFilters, BiquadsMatchSox) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    const std::vector<float> in = Noise(44100);
    {
        Unit u(rig, XMixDspHighpassGetDescription());
        u.set(0, 3000.0f);
        // The resonance is used as the Q of the sox filter without conversion.
        u.set(1, 2.0f);
        EXPECT_LT(WorstAfter100ms(u.run(in), Sox(in, "highpass 3000 2q")), 1e-4);
    }
    {
        Unit u(rig, XMixDspParamEqGetDescription());
        u.set(0, 2000.0f);
        u.set(1, 0.5f);
        u.set(2, 2.5f);
        // The sox equalizer takes its A as 10^(dB/40), so a gain parameter of 2.5 is passed as
        // about 15.92 dB. The peak amplitude gain is therefore 2.5 squared, or 6.25.
        const double db = 40.0 * std::log10(2.5);
        char effect[96];
        // The bandwidth is the reciprocal of Q: 0.5 becomes a Q of 2.
        std::snprintf(effect, sizeof(effect), "equalizer 2000 %.9fq %.9f", 1.0 / 0.5, db);
        EXPECT_LT(WorstAfter100ms(u.run(in), Sox(in, effect)), 1e-4);
    }
    {
        Unit u(rig, XMixDspLowpassGetDescription());
        u.set(0, 1500.0f);
        u.set(1, 3.0f);
        char effect[128];
        // The lowpass equals two second-order sections in series. The divisors are the damping
        // terms of a fourth-order Butterworth filter, scaled here by the resonance: 3 gives Q
        // values of about 3.92 and 1.62.
        std::snprintf(effect, sizeof(effect), "lowpass 1500 %.9fq lowpass 1500 %.9fq", 3.0 / 0.765367,
                      3.0 / 1.847759);
        EXPECT_LT(WorstAfter100ms(u.run(in), Sox(in, effect)), 1e-4);
    }
}

TEST_F(XMixFilters, ItAndSimpleLowpassesHaveTheirStatedResponses) {
    // The IT lowpass at 22000 Hz, resonance 1: its coefficients give |H| at 1 kHz and 10 kHz.
    const double fg = 0.3726, fb0 = 0.6653, fb1 = -0.0379;
    Unit it(rig, XMixDspItLowpassGetDescription());
    it.set(0, 22000.0f);
    it.set(1, 1.0f);
    for (double hz : {1000.0, 10000.0}) {
        // This is a delay of one sample at the given frequency, so z * z is a delay of two.
        const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * hz / 44100.0);
        // At zero frequency the gain is 0.3726 / (1 - 0.6653 + 0.0379), which is 1.
        const double h = fg / std::abs(1.0 - fb0 * z - fb1 * z * z);
        EXPECT_NEAR(SineGain(it, hz), h, 2e-3) << hz;
    }
    Unit simple(rig, XMixDspLowpassSimpleGetDescription());
    simple.set(0, 1000.0f);
    // The usual RC smoothing factor: the sample time over itself plus the time constant. For 1000
    // Hz it is about 0.125.
    const double dt = 1.0 / 44100.0, a = dt / (dt + 1.0 / (2.0 * M_PI * 1000.0));
    for (double hz : {500.0, 3000.0}) {
        const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * hz / 44100.0);
        // The square stands for two equal one-pole stages in series.
        const double h = std::pow(std::abs(a / (1.0 - (1.0 - a) * z)), 2.0);
        EXPECT_NEAR(SineGain(simple, hz), h, 1e-3) << hz;
    }
}

TEST_F(XMixFilters, EdgesOfTheHighpassSimpleLowpassAndEq) {
    const std::vector<float> in = Noise(4096);
    Unit high(rig, XMixDspHighpassGetDescription());
    high.set(0, 22000.0f);
    // At the top cutoff the highpass has to give exact zeros, not merely small values.
    for (float v : high.run(in)) ASSERT_EQ(v, 0.0f);
    high.set(0, 1.5f);
    // The unit has just run at 22000 Hz, so this also shows that nothing of that run leaks into
    // the copy.
    EXPECT_EQ(high.run(in), in);
    high.set(0, 0.5f);  // the base holds it at 1
    EXPECT_EQ(high.run(in), in);

    Unit simple(rig, XMixDspLowpassSimpleGetDescription());
    simple.set(0, 22000.0f);
    EXPECT_EQ(simple.run(in), in);
    // The first output of an impulse is a^2; above fs/pi a rises linearly
    // from 2/3 to 1 at 22000 Hz.
    const float c = 44100.0f * 0.31830987f;
    std::vector<float> impulse(64, 0.0f);
    impulse[0] = 1.0f;
    for (float t : {0.0f, 0.5f, 0.999f}) {
        // Without the reset the tail of the previous impulse would add to the first output, which
        // must be a^2 alone.
        simple.unit->reset();
        // The cutoff starts 1 Hz above fs/pi, about 14037 Hz. For t = 0.5 it is about 18019 Hz and
        // a is expected to be 0.833. At fs/pi the RC formula also gives 2/3, so the two ranges
        // meet; t stops short of 1 because at 22000 Hz the input is copied.
        simple.set(0, c + 1.0f + t * (22000.0f - c - 1.0f));
        const float expected = 2.0f / 3.0f + t / 3.0f;
        EXPECT_NEAR(std::sqrt(simple.run(impulse)[0]), expected, 1e-3) << t;
    }

    // A large cutoff jump clears the history; a small one keeps it.
    const std::vector<float> silence(256, 0.0f);
    // The highpass starts at its default of 5000 Hz, so 200 is a jump of 4800 Hz and 4500 one of
    // 500 Hz. With silence as input, whatever comes out first is left-over history.
    for (float to : {200.0f, 4500.0f}) {
        Unit u(rig, XMixDspHighpassGetDescription());
        u.run(in);
        u.set(0, to);
        const float first = u.run(silence)[0];
        if (to == 200.0f) {
            EXPECT_LT(std::fabs(first), 1e-15f);
        } else {
            EXPECT_GT(std::fabs(first), 1e-6f);
        }
    }

    Unit eq(rig, XMixDspParamEqGetDescription());
    const std::vector<float> out = eq.run(in);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 1e-6) << i;
}

TEST_F(XMixFilters, NoCutoffGivesNaNAtAnyOutputRate) {
    // The lambdas give all the getters one signature, since pointers to functions with different
    // return types don't convert to each other.
    const DspDescription* (*getters[])() = {
        []() -> const DspDescription* { return XMixDspLowpassGetDescription(); },
        []() -> const DspDescription* { return XMixDspItLowpassGetDescription(); },
        []() -> const DspDescription* { return XMixDspLowpassSimpleGetDescription(); },
        []() -> const DspDescription* { return XMixDspHighpassGetDescription(); },
        []() -> const DspDescription* { return XMixDspParamEqGetDescription(); }};
    const std::vector<float> in = Noise(2048);
    for (s32 rate : {32000, 44100, 48000}) {
        // The rate is set before the units are created on the system.
        rig.system->sampleRate = rate;
        for (auto getter : getters) {
            Unit u(rig, getter());
            // Steps by half again from 10 Hz, which gives 19 cutoffs, the last near 14779 Hz.
            for (float cutoff = 10.0f; cutoff <= 22000.0f; cutoff *= 1.5f) {
                // Going back to 22000 after each cutoff makes the same unit jump up and down with
                // its history in place. At a rate of 32000 that cutoff lies above half the rate.
                for (float cut : {cutoff, 22000.0f}) {
                    u.set(0, cut);
                    for (float v : u.run(in)) {
                        // The input stays within 0.3, so a bound of 100 catches a filter that runs
                        // away before it overflows.
                        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.0f) << u.unit->description.name << " " << rate << " " << cut;
                    }
                }
            }
        }
    }
}

// A unit whose parameters record the order they are set in; index 1 fails.
std::vector<s32> g_setOrder;
XMixResult RecordingSet(DspState*, s32 index, float) {
    // The index is recorded before the failure is returned, so the failing call shows in the list
    // too.
    g_setOrder.push_back(index);
    return index == 1 ? kXMixErrMemory : kXMixOk;
}

TEST_F(XMixFilters, TheEffectFrame) {
    // A mask with no channel below the count copies exactly; a null input
    // leaves the output alone.
    Unit u(rig, XMixDspHighpassGetDescription());
    std::vector<float> in = Noise(512);
    u.unit->state.speakerMask = 0xFFFC;
    EXPECT_EQ(u.run(in, 2), in);
    // Bit 1 alone selects the second of the two interleaved channels.
    u.unit->state.speakerMask = 0x0002;  // only the right channel is filtered
    std::vector<float> out = u.run(in, 2);
    for (size_t i = 0; i < in.size(); i += 2) ASSERT_EQ(out[i], in[i]);
    EXPECT_NE(out[1], in[1]);
    std::vector<float> keep(8, 7.0f);
    EXPECT_EQ(u.unit->description.read(&u.unit->state, nullptr, keep.data(), 4, 2, 2), kXMixOk);
    EXPECT_EQ(keep, std::vector<float>(8, 7.0f));
    // An undefined index writes nothing.
    float value = 9.0f;
    char text[32] = "unchanged";
    EXPECT_EQ(u.unit->description.getParameter(&u.unit->state, 5, &value, text), kXMixOk);
    EXPECT_EQ(value, 9.0f);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(u.unit->getParameter(0, &value, text, 32), kXMixOk);
    EXPECT_STREQ(text, "5000.00");
    EXPECT_EQ(XMixDspNoOp(nullptr), kXMixOk);

    // Create sets the defaults in index order and stops at the first failure.
    static const DspParameterDescription parameters[] = {
        {0, 1, 0.5f, "a", "", ""}, {0, 1, 0.5f, "b", "", ""}, {0, 1, 0.5f, "c", "", ""}};
    DspDescription d = DspEffectDescription("test", 99, 16);
    d.parameterCount = 3;
    d.parameters = parameters;
    d.setParameter = RecordingSet;
    d.create = DspEffectApplyDefaults;
    XMixDspUnit* failed = nullptr;
    g_setOrder.clear();
    EXPECT_EQ(XMixDspCreate(rig.system, &d, &failed), kXMixErrMemory);
    EXPECT_EQ(failed, nullptr);
    // Index 2 is missing because the failure at index 1 ended the loop, and the creation reports
    // that same error and leaves the unit null.
    EXPECT_EQ(g_setOrder, (std::vector<s32>{0, 1}));
}

}  // namespace
