/*
 * Checks the compressor, normalizer, distortion and oscillator against gains, curves and periods
 * computed in the tests. Each test builds its units from one rig, sets parameters by index, and
 * then compares whole output buffers or settled peaks. The oscillator tests go through a small
 * wrapper that fills the output with a marker value before each read. Units keep their envelope or
 * phase between runs, and several checks depend on that. The distortion test also changes a global
 * switch between mixing paths and sets it to true at its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound/xmix/dsp/XMixEffectRig.h"
#include "sound/xmix/dsp/xmix_dsp_compressor.h"
#include "sound/xmix/dsp/xmix_dsp_distortion.h"
#include "sound/xmix/dsp/xmix_dsp_normalize.h"
#include "sound/xmix/dsp/xmix_dsp_oscillator.h"
#include "sound/xmix/xmix_dspconnection.h"

namespace {

using xmixtest::EffectRig;
using xmixtest::EffectUnit;

// from counts samples, not frames, so interleaved input has to be split with Channel first if from
// is meant as a time. The result is 0 when from is at or past the end.
double Peak(const std::vector<float>& v, size_t from) {
    double p = 0.0;
    for (size_t i = from; i < v.size(); ++i) p = std::max(p, double(std::fabs(v[i])));
    return p;
}

// ---- Compressor

TEST(XMixCompressor, BelowTheThresholdOnlyTheMakeUpApplies) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspCompressorGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    u.set(3, 6.0f);
    const std::vector<float> in = xmixtest::EffectSine(44100, 2, 440.0, 44100.0, 1.0f);
    const std::vector<float> out = u.run(in, 2);
    // 6 dB is a factor of about 1.995. The sine peaks at 1.0, so the output goes well above full
    // scale and must not be clipped.
    const float makeUp = std::pow(10.0f, 6.0f * 0.05f);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], makeUp * in[i], 1e-6) << i;
}

TEST(XMixCompressor, AttackCoefficientAndTheSettledLevel) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspCompressorGetDescription());
    u.set(1, 10.0f);
    // 10 ms are 441 frames, and exp(-1/441) is about 0.99773.
    EXPECT_NEAR(u.fields<DspCompressor>()->attackCoefficient, 0.99773, 1e-5);
    u.set(0, -20.0f);
    u.set(3, 6.0f);
    // 12 dB over the threshold.
    const float amplitude = std::pow(10.0f, -8.0f / 20.0f);
    // -8 dB is an amplitude of about 0.398. Two seconds are run and only the second one is
    // measured, so the attack has long settled.
    const std::vector<float> out = u.run(xmixtest::EffectSine(44100 * 2, 1, 440.0, 44100.0, amplitude), 1);
    const double settled = 20.0 * std::log10(Peak(out, 44100));
    // The settled peak sits at the threshold plus the make-up, -14 dB, and the 12 dB of excess is
    // gone; 1 dB is left for ripple.
    EXPECT_NEAR(settled, -20.0 + 6.0, 1.0);
}

TEST(XMixCompressor, DisabledChannelsAndChannelsPastSixteenAreCopied) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspCompressorGetDescription());
    u.set(0, -40.0f);
    // Clears bit 1 only. The mask has 16 bits, so channels 16 and 17 have no bit at all and must
    // be copied too.
    u.mask(0xFFFD);
    const std::vector<float> in = xmixtest::EffectSine(4096, 18, 300.0, 44100.0, 0.9f);
    const std::vector<float> out = u.run(in, 18);
    for (size_t i = 0; i < in.size(); i += 18) {
        ASSERT_EQ(out[i + 1], in[i + 1]);
        ASSERT_EQ(out[i + 16], in[i + 16]);
        ASSERT_EQ(out[i + 17], in[i + 17]);
    }
    // Channel 0 starts at 0.9 and must have dropped, which shows that the unit did compress while
    // it copied the others.
    EXPECT_LT(Peak(xmixtest::Channel(out, 18, 0), 2048), 0.5);
}

// ---- Normalize

TEST(XMixNormalize, TheGainFollowsThePeakToItsLimits) {
    EffectRig rig;
    {
        // Fade 0: the peak is the threshold or the sample's level at once.
        EffectUnit u(rig.system, XMixDspNormalizeGetDescription());
        ASSERT_EQ(u.created, kXMixOk);
        u.set(0, 0.0f);
        const std::vector<float> in = {0.05f, 0.5f, -0.2f, 0.0f};
        const std::vector<float> out = u.run(in);
        // 0.05 is under the threshold of 0.1, so the gain is 1 / 0.1 = 10 and the output 0.5. The
        // next two samples are over it and are each raised to full scale, with their sign kept.
        EXPECT_FLOAT_EQ(out[0], 0.05f * 10.0f);
        EXPECT_FLOAT_EQ(out[1], 1.0f);
        EXPECT_FLOAT_EQ(out[2], -1.0f);
        EXPECT_FLOAT_EQ(out[3], 0.0f);
    }
    {
        // The defaults: 0.05 ends at 0.05 x min(20, 1/0.1) once the fade has run.
        EffectUnit u(rig.system, XMixDspNormalizeGetDescription());
        const std::vector<float> out = u.run(std::vector<float>(44100 * 6, 0.05f));
        // The gain starts near 1 and climbs: a first sample under 0.06 means a gain below 1.2.
        EXPECT_LT(out[0], 0.06f);
        EXPECT_FLOAT_EQ(out.back(), 0.5f);
    }
    {
        // After silence with threshold 0 a faint signal gets the maximum.
        EffectUnit u(rig.system, XMixDspNormalizeGetDescription());
        u.set(1, 0.0f);
        u.set(0, 100.0f);
        // One second of silence is ten times the 100 ms fade, so the tracked peak has fallen away
        // before the faint signal starts.
        u.run(std::vector<float>(44100, 0.0f));
        const std::vector<float> out = u.run(std::vector<float>(10, 0.001f));
        // The level alone would ask for a gain of 1 / 0.001 = 1000, and the maximum of 20 holds it
        // back.
        EXPECT_FLOAT_EQ(out[0], 0.001f * 20.0f);
    }
}

// ---- Distortion

TEST(XMixDistortion, TheCurveOnBothPathsAndDisabledChannelsUntouched) {
    // k stays finite at the top level, and at level 0 it is 0, which turns the curve (1 + k)x / (1
    // + k|x|) into x itself. That is why level 0 below expects exact equality.
    EXPECT_EQ(XMixDspDistortionK(1.0f), 19994.682f);
    EXPECT_EQ(XMixDspDistortionK(0.0f), 0.0f);
    EffectRig rig;
    for (bool vector : {true, false}) {
        // The switch is global, not part of the unit, so it is set before the unit is made and
        // run.
        XMixDspConnectionSetVectorMix(vector);
        for (float level : {0.0f, 0.5f, 0.9f, 1.0f}) {
            EffectUnit u(rig.system, XMixDspDistortionGetDescription());
            ASSERT_EQ(u.created, kXMixOk);
            u.set(0, level);
            u.mask(0xFFFD);
            // 1001 frames of 3 channels are 3003 samples, not a multiple of four, so code that
            // works on four at a time also has a remainder to handle.
            const std::vector<float> in = xmixtest::EffectNoise(1001 * 3, 1.0f);
            const std::vector<float> out = u.run(in, 3, 1001);
            const float k = XMixDspDistortionK(level);
            for (size_t i = 0; i < in.size(); ++i) {
                if (i % 3 == 1 || level == 0.0f) {
                    ASSERT_EQ(out[i], in[i]) << i;
                    continue;
                }
                // With k = 2 an input of 0.5 gives 3 * 0.5 / 2 = 0.75, while 0 and full scale stay
                // where they are.
                const double curve = (1.0 + k) * in[i] / (1.0 + k * std::fabs(in[i]));
                // The tolerance is relative to the curve, about 1 part in 2731, plus a small
                // constant that keeps it above zero for inputs near silence.
                ASSERT_NEAR(out[i], curve, std::fabs(curve) * 1.5 / 4096.0 + 1e-7) << vector << " " << level;
            }
        }
    }
    XMixDspConnectionSetVectorMix(true);
}

// ---- Oscillator

struct Oscillator {
    Oscillator(EffectRig& rig, float waveform, float hz) : u(rig.system, XMixDspOscillatorGetDescription()) {
        EXPECT_EQ(u.created, kXMixOk);
        u.set(0, waveform);
        u.set(1, hz);
    }
    std::vector<float> play(u32 n) {
        // The input is silent but not null, because a null input makes the unit write nothing. 7
        // lies outside the range of the waveforms, so samples that were not written stand out.
        std::vector<float> in(n, 0.0f), out(n, 7.0f);
        EXPECT_EQ(u.read(in.data(), out.data(), n, 1), kXMixOk);
        return out;
    }
    DspOscillator* f() { return u.fields<DspOscillator>(); }
    EffectUnit u;
};

TEST(XMixOscillator, WaveformsRepeatAtTheirPeriod) {
    EffectRig rig;
    EXPECT_EQ(XMixDspOscillatorGetDescription()->channels, 1);
    Oscillator saw(rig, 2.0f, 441.0f);
    // 441 / 44100 is 0.01 of a turn a sample, so a turn lasts 100 samples.
    EXPECT_FLOAT_EQ(saw.f()->increment, 0.01f);
    const std::vector<float> up = saw.play(1000);
    EXPECT_FLOAT_EQ(up[0], -1.0f);
    u32 wraps = 0, previous = 0;
    for (u32 i = 1; i < up.size(); ++i) {
        ASSERT_TRUE(up[i] >= -1.0f && up[i] < 1.0f);
        // The saw rises at each sample except where it wraps, so a sample that does not rise marks
        // a new period. Adding 0.01 in floats may move the wrap by one sample, hence the tolerance
        // of 1.
        if (up[i] > up[i - 1]) continue;
        EXPECT_NEAR(double(i - previous), 100.0, 1.0);
        previous = i;
        ++wraps;
    }
    // Wraps come near 100, 200 and so on up to 900; the tenth would be near sample 1000, past the
    // end.
    EXPECT_EQ(wraps, 9u);

    Oscillator square(rig, 1.0f, 441.0f);
    const std::vector<float> sq = square.play(1000);
    u32 last = 0;
    for (u32 i = 1; i < sq.size(); ++i) {
        ASSERT_TRUE(sq[i] == 1.0f || sq[i] == -1.0f);
        if (sq[i] != sq[i - 1]) {
            // The first change has no earlier one to measure from. The square flips once per turn,
            // so changes are 100 samples apart and a full cycle takes 200.
            if (last) {
                EXPECT_NEAR(double(i - last), 100.0, 1.0);
            }
            last = i;
        }
    }
    // Without this a constant output would pass the loop above.
    EXPECT_NE(last, 0u);

    Oscillator sine(rig, 0.0f, 441.0f);
    const std::vector<float> s = sine.play(1000);
    EXPECT_EQ(s[0], 0.0f);
    for (u32 i = 0; i < 1000; ++i) ASSERT_NEAR(s[i], std::sin(2.0 * M_PI * i / 100.0), 1e-3);
    // The sine keeps its phase in radians, below two pi, unlike the saw, which counts in turns.
    EXPECT_LT(sine.f()->phase, 6.2831855f);

    Oscillator triangle(rig, 4.0f, 441.0f);
    for (float v : triangle.play(1000)) ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
}

TEST(XMixOscillator, PhaseNoiseAndTheEdges) {
    EffectRig rig;
    // The sine's phase carries over to the saw, which takes it down a turn a sample.
    Oscillator o(rig, 0.0f, 441.0f);
    // 30 samples of the sine leave the phase near 1.885 radians.
    o.play(30);
    const float phase = o.f()->phase;
    EXPECT_GT(phase, 1.0f);
    o.u.set(0, 2.0f);
    const std::vector<float> saw = o.play(1);
    // The saw takes 1.885 as turns, so its first sample is about 2.77, outside the usual range.
    // The step then adds 0.01 and removes one turn, which leaves about 0.895.
    EXPECT_FLOAT_EQ(saw[0], 2.0f * phase - 1.0f);
    EXPECT_FLOAT_EQ(o.f()->phase, phase + 0.01f - 1.0f);

    Oscillator noise(rig, 5.0f, 441.0f);
    const std::vector<float> n = noise.play(20000);
    double sum = 0.0;
    for (float v : n) {
        ASSERT_GE(v, -1.0f);
        ASSERT_LT(v, 1.0f);
        sum += v;
    }
    EXPECT_NEAR(sum / double(n.size()), 0.0, 0.05);
    Oscillator again(rig, 5.0f, 441.0f);
    // A new unit must repeat the sequence exactly, so the noise starts from the same state each
    // time, whatever other units have played.
    EXPECT_EQ(again.play(20000), n);

    // A null input writes nothing; an unknown waveform writes nothing.
    std::vector<float> out(16, 7.0f);
    EXPECT_EQ(noise.u.read(nullptr, out.data(), 16, 1), kXMixOk);
    // Written straight into the field, so the value does not go through set.
    o.f()->waveform = 6;
    EXPECT_EQ(o.play(16), std::vector<float>(16, 7.0f));
    std::string text = "x";
    EXPECT_EQ(o.u.get(0, &text), 6.0f);
    // text started as "x", so this shows that a waveform without a name clears the string and does
    // not leave the old one.
    EXPECT_EQ(text, "");
}

TEST(XMixOscillator, AFrequencyAboveTheRateKeepsThePhaseWithinATurn) {
    EffectRig rig(8000);
    for (float waveform : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}) {
        // 22000 / 8000 is 2.75 turns a sample, so removing a single turn per step would let the
        // phase grow without end.
        Oscillator o(rig, waveform, 22000.0f);
        const std::vector<float> out = o.play(100000);
        // The sine's turn is two pi because its phase is in radians; the other waveforms use 1.
        const float turn = waveform == 0.0f ? 6.2831855f : 1.0f;
        EXPECT_LE(std::fabs(o.f()->phase), turn) << waveform;
        for (float v : out) ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << waveform;
    }
    // 2.75 turns a sample: the square changes sign at every sample that passes an odd count.
    Oscillator square(rig, 1.0f, 22000.0f);
    const std::vector<float> sq = square.play(8);
    // The unwrapped phase runs 0, 2.75, 5.5, 8.25, 11, 13.75, 16.5, 19.25, so the steps pass 2, 3,
    // 3, 3, 2, 3 and 3 whole turns. The sign holds on the twos and flips on the threes.
    const float expected[] = {1, 1, -1, 1, -1, -1, 1, -1};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(sq[i], expected[i]) << i;
}

}  // namespace
