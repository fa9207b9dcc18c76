/*
 * Checks four delay effects by feeding known signals through a unit and comparing the output, and
 * at times the unit's internal fields, with values worked out by hand. Each test makes a rig,
 * builds units from that rig's system, sets parameters by index, then runs interleaved float
 * samples. A unit keeps its delay line from one run to the next, so the order of set, mask and run
 * calls is part of what is tested. Echo tests look for impulses at exact frames, while the chorus
 * and flange tests compare delayed sines, since their taps fall between frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound/xmix/dsp/XMixEffectRig.h"
#include "sound/xmix/dsp/xmix_dsp_chorus.h"
#include "sound/xmix/dsp/xmix_dsp_echo.h"
#include "sound/xmix/dsp/xmix_dsp_flange.h"
#include "sound/xmix/dsp/xmix_dsp_itecho.h"

namespace {

using xmixtest::EffectRig;
using xmixtest::EffectUnit;

// The samples are interleaved, so the first channels entries are frame 0 and the rest stays
// silent: Impulse(300, 2) gives 600 floats with only v[0] and v[1] set. frames must be at least 1,
// because the loop writes frame 0 without looking at the size.
std::vector<float> Impulse(u32 frames, s32 channels, float level = 1.0f) {
    std::vector<float> v(size_t(frames) * size_t(channels));
    for (s32 c = 0; c < channels; ++c) v[size_t(c)] = level;
    return v;
}

// ---- Echo

TEST(XMixEcho, DelayBecomesWholeFramesAndAChangeSilencesTheTail) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspEchoGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    // e points at the unit's live fields, so each later read through it shows the effect of the
    // latest set or run.
    DspEcho* e = u.fields<DspEcho>();
    ASSERT_EQ(u.set(0, 1.0f), kXMixOk);
    // One millisecond is 44.1 frames and the fraction is dropped; ten milliseconds are exactly
    // 441.
    EXPECT_EQ(e->length, 44u);
    EXPECT_EQ(e->channels, 2);
    ASSERT_EQ(u.set(0, 10.0f), kXMixOk);
    EXPECT_EQ(e->length, 441u);
    // 300 frames are fewer than the 441 of the line, so the impulse is still waiting in the buffer
    // when the delay changes.
    u.run(Impulse(300, 2), 2);
    ASSERT_EQ(u.set(0, 20.0f), kXMixOk);
    // The new line is 882 frames long, so 2000 frames read it through more than twice and anything
    // left of the impulse would be heard.
    const std::vector<float> out = u.run(std::vector<float>(2000 * 2, 0.0f), 2);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(XMixEcho, MaxChannelsKeepsItsBufferAcrossOtherChanges) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspEchoGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    DspEcho* e = u.fields<DspEcho>();
    // The channel maximum goes in first, so that the decay and wet changes after it would show up
    // if they put the buffer back to another width.
    u.set(2, 8.0f);
    u.set(1, 0.3f);
    u.set(4, 0.7f);
    EXPECT_EQ(e->channels, 8);
    // Eight channels of length frames, at two bytes for each 16-bit sample.
    EXPECT_EQ(e->bufferBytes, 8u * e->length * 2u);
    std::string text;
    EXPECT_EQ(u.get(2, &text), 8.0f);
    EXPECT_EQ(text, "8");
}

TEST(XMixEcho, AnImpulseEchoesAtEveryDelayDecayingAndSaturatesBeyondFullScale) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspEchoGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    u.set(0, 10.0f);
    u.set(1, 0.5f);
    u.set(4, 0.8f);
    // Six delays' worth of frames holds the dry impulse and echoes 1 to 5, the last at frame 2205.
    const std::vector<float> out = xmixtest::Channel(u.run(Impulse(441 * 6, 2), 2), 2, 0);
    EXPECT_EQ(out[0], 1.0f);
    for (u32 i = 1; i < out.size(); ++i) {
        // Off the multiples of 441 the output must be exactly zero, so an echo that is one frame
        // early or late fails here.
        if (i % 441) {
            ASSERT_EQ(out[i], 0.0f) << i;
            continue;
        }
        const u32 k = i / 441;
        // Wet 0.8 scales the first echo and decay 0.5 each further one: 0.8, 0.4, 0.2 and so on.
        // The tolerance grows by one 16-bit step per echo, because the sound goes through the
        // 16-bit buffer again each time round.
        EXPECT_NEAR(out[i], 0.8 * std::pow(0.5, double(k - 1)), double(k) / 32767.0) << k;
    }

    // Decay 1: the second pass recirculates 0.9 + 0.9.
    EffectUnit full(rig.system, XMixDspEchoGetDescription());
    full.set(0, 1.0f);
    full.set(1, 1.0f);
    DspEcho* e = full.fields<DspEcho>();
    std::vector<float> in(44 * 2 * 2, 0.0f);
    in[0] = 0.9f;
    in[1] = -0.9f;
    // 88 samples are 44 stereo frames, one full pass of the line, so the next run starts again at
    // buffer[0] and adds to what this one stored there.
    full.run(std::vector<float>(in.begin(), in.begin() + 88), 2);
    EXPECT_EQ(e->buffer[0], s16(0.9f * 32767.0f));
    EXPECT_EQ(e->buffer[1], s16(-0.9f * 32767.0f));
    full.run(std::vector<float>(in.begin(), in.begin() + 88), 2);
    // 0.9 + 0.9 is 1.8, past what 16 bits hold, so the sum must stop at the limits of the type; a
    // plain cast could wrap round and flip the sign.
    EXPECT_EQ(e->buffer[0], 32767);
    EXPECT_EQ(e->buffer[1], -32768);
}

// The paths unrolled for 1, 2, 6 and 8 channels give what the general loop
// gives: the general loop runs with one more channel, disabled.
TEST(XMixEcho, UnrolledPathsEqualTheGeneralLoop) {
    EffectRig rig;
    for (s32 channels : {1, 2, 6, 8}) {
        EffectUnit fast(rig.system, XMixDspEchoGetDescription()), general(rig.system, XMixDspEchoGetDescription());
        for (EffectUnit* u : {&fast, &general}) {
            // The general unit runs with up to nine channels, so the maximum must be above eight
            // for its buffer to hold them.
            u->set(2, 16.0f);
            u->set(0, 7.0f);
            u->set(1, 0.9f);
            u->set(3, 0.7f);
        }
        // Sets one bit for each compared channel and leaves the extra one off: 6 channels give
        // 0x3F, with bit 6 clear.
        general.mask(u16((1u << channels) - 1));
        const u32 frames = 3000;
        const std::vector<float> x = xmixtest::EffectNoise(size_t(frames) * size_t(channels), 0.9f);
        // The extra channel holds a constant 0.25, which makes any write to it easy to see.
        std::vector<float> wide(size_t(frames) * size_t(channels + 1), 0.25f);
        for (u32 i = 0; i < frames; ++i) {
            for (s32 c = 0; c < channels; ++c) wide[i * u32(channels + 1) + u32(c)] = x[i * u32(channels) + u32(c)];
        }
        const std::vector<float> a = fast.run(x, channels, 700);
        const std::vector<float> b = general.run(wide, channels + 1, 700);
        for (u32 i = 0; i < frames; ++i) {
            for (s32 c = 0; c < channels; ++c) {
                // Equality is exact, not near: both paths must do the same arithmetic and the same
                // rounding. Seven milliseconds are 308 frames, so 3000 frames take the line round
                // nine times.
                ASSERT_EQ(a[i * u32(channels) + u32(c)], b[i * u32(channels + 1) + u32(c)]) << channels << " " << i;
            }
            // A disabled channel must come out as it went in, even though it lies between channels
            // that are processed.
            ASSERT_EQ(b[i * u32(channels + 1) + u32(channels)], 0.25f);
        }
    }
}

TEST(XMixEcho, AReadBeyondTheBufferCopiesAndShortLinesCopy) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspEchoGetDescription());
    // The buffer is made for two channels, so the four-channel run below asks for more than it
    // holds and must fall back to a copy.
    u.set(2, 2.0f);
    u.run(xmixtest::EffectNoise(500 * 2), 2);
    const std::vector<float> in = xmixtest::EffectNoise(500 * 4);
    u.mask(0x0005);  // a change on channels the buffer does not hold as laid out
    EXPECT_EQ(u.run(in, 4), in);

    // At 800 frames a second one millisecond is 0.8 of a frame, which drops to a line of 0 frames.
    // With no line to read, the input must pass unchanged.
    EffectRig slow(800);
    EffectUnit v(slow.system, XMixDspEchoGetDescription());
    ASSERT_EQ(v.set(0, 1.0f), kXMixOk);
    EXPECT_EQ(v.fields<DspEcho>()->length, 0u);
    const std::vector<float> stereo = xmixtest::EffectNoise(300 * 2);
    EXPECT_EQ(v.run(stereo, 2), stereo);
}

// ---- IT echo

TEST(XMixItEcho, TwoChannelsEchoTheRestPassAndPanDelayIsOnlyReported) {
    // Runs the same input with the pan delay off and on, and keeps both outputs for the comparison
    // at the end.
    EffectRig rig;
    std::vector<float> outs[2];
    for (s32 pan = 0; pan < 2; ++pan) {
        EffectUnit u(rig.system, XMixDspItEchoGetDescription());
        ASSERT_EQ(u.created, kXMixOk);
        // The left line becomes 441 frames and the right 882, so a mix-up of the two sides shows.
        u.set(2, 10.0f);
        u.set(3, 20.0f);
        u.set(4, float(pan));
        std::string text;
        EXPECT_EQ(u.get(4, &text), float(pan));
        EXPECT_EQ(text, pan ? "on" : "off");
        std::vector<float> in = Impulse(441 * 5, 6);
        // Starting at 2 and stepping by 6, i + c covers channels 2 to 5 of each frame. Each sample
        // gets its own index as value, so a shifted or swapped copy is caught.
        for (size_t i = 2; i < in.size(); i += 6) {
            for (size_t c = 0; c < 4; ++c) in[i + c] = float(i + c);
        }
        outs[pan] = u.run(in, 6);
        for (size_t i = 2; i < in.size(); i += 6) {
            for (size_t c = 0; c < 4; ++c) ASSERT_EQ(outs[pan][i + c], in[i + c]);
        }
        const std::vector<float> left = xmixtest::Channel(outs[pan], 6, 0), right = xmixtest::Channel(outs[pan], 6, 1);
        // The dry half of the impulse.
        EXPECT_FLOAT_EQ(left[0], 0.5f);
        // The left echoes fall at frames 441, 882, 1323 and 1764 with levels 0.5, 0.25, 0.125 and
        // 0.0625.
        for (u32 k = 1; k <= 4; ++k) EXPECT_NEAR(left[441 * k], 0.5 * std::pow(0.5, double(k - 1)), 1e-6) << k;
        EXPECT_NEAR(right[882], 0.5, 1e-6);
        EXPECT_EQ(left[440], 0.0f);
    }
    // The pan switch reads back as set but must not change a single sample.
    EXPECT_EQ(outs[0], outs[1]);
}

// Both lines take in an impulse, then the left channel is switched off and on again. Bit 1 stays
// set in both masks, so the right line must keep its content while the left one loses it.
TEST(XMixItEcho, AMaskChangeSilencesTheChangedLine) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspItEchoGetDescription());
    u.set(2, 10.0f);
    u.set(3, 10.0f);
    u.run(Impulse(100, 2), 2);
    u.mask(0x0002);
    u.run(std::vector<float>(100 * 2, 0.0f), 2);
    u.mask(0x0003);
    const std::vector<float> out = u.run(std::vector<float>(500 * 2, 0.0f), 2);
    const std::vector<float> left = xmixtest::Channel(out, 2, 0), right = xmixtest::Channel(out, 2, 1);
    for (float v : left) ASSERT_EQ(v, 0.0f);
    // 200 frames have already run since the impulse, so its echo after 441 frames appears at frame
    // 241 of this output.
    EXPECT_NEAR(right[441 - 200], 0.5f, 1e-6);
}

// ---- Chorus and flange at rate 0: fixed fractional delays.

// x(t) of a low sine at a fractional frame time (0 before the start).
double SineAt(double t, double hz) {
    // The 0.5 and the 44100 are the level and rate of the sines fed to the units, so a test at
    // another level or rate cannot use this function as it is.
    return t < 0.0 ? 0.0 : 0.5 * std::sin(2.0 * M_PI * hz * t / 44100.0);
}

TEST(XMixChorus, AtRateZeroEachTapIsAFixedInterpolatedDelay) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspChorusGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    u.set(5, 0.0f);
    u.set(6, 0.2f);
    u.set(1, 0.3f);
    u.set(2, 0.2f);
    u.set(3, 0.1f);
    u.set(0, 0.4f);
    DspChorus* f = u.fields<DspChorus>();
    const u32 n = f->length;
    // 3528 frames are 80 ms at 44100.
    ASSERT_EQ(n, 3528u);
    std::vector<float> table(kDspCosineTableSize);
    DspCosineTableFill(table.data());
    const float h = float(n / 2), g = 0.2f * 0.5f;
    // Offsets run forward from the oldest frame, so the delay is n minus the offset. With h 1764
    // and g 0.1, the outer taps have cosine 0 and sit at 2116.8, a delay of 1411.2 frames; the
    // middle one has cosine 1 and sits at 2469.6, a delay of 1058.4.
    const double o1 = h + float(n) * g * (DspCosine(table.data(), -0.25f) + 1.0f);
    const double o2 = h + float(n) * g * (DspCosine(table.data(), 0.0f) + 1.0f);
    const double o3 = h + float(n) * g * (DspCosine(table.data(), 0.25f) + 1.0f);
    const double hz = 50.0;
    const std::vector<float> in = xmixtest::EffectSine(4 * n, 2, hz, 44100.0);
    const std::vector<float> out = xmixtest::Channel(u.run(in, 2), 2, 1);
    double worst = 0.0;
    // The first n frames are skipped, because the line is still filling then.
    for (u32 i = n + 1; i < out.size(); ++i) {
        const double t = double(i);
        // The dry part is a factor of 32768/32767 above its set level; the taps are not. The
        // difference is far smaller than the bound below.
        const double expected = 0.4 * SineAt(t, hz) * 32768.0 / 32767.0 + 0.3 * SineAt(t - (n - o1), hz) +
                                0.2 * SineAt(t - (n - o2), hz) + 0.1 * SineAt(t - (n - o3), hz);
        worst = std::max(worst, std::fabs(expected - out[i]));
    }
    EXPECT_LT(worst, 1e-3);
}

// With a rate the three taps sweep, a quarter turn apart: each frame reads
// the delays the phase gave after the frame before.
TEST(XMixChorus, AMovingPhaseSweepsEachTapAQuarterTurnApart) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspChorusGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    const float rate = 7.0f;
    u.set(5, rate);
    u.set(6, 0.2f);
    u.set(1, 0.3f);
    u.set(2, 0.2f);
    u.set(3, 0.1f);
    u.set(0, 0.4f);
    const u32 n = u.fields<DspChorus>()->length;
    ASSERT_EQ(n, 3528u);
    std::vector<float> table(kDspCosineTableSize);
    DspCosineTableFill(table.data());
    const float h = float(n / 2), g = 0.2f * 0.5f, increment = rate / 44100.0f;
    const double hz = 50.0;
    // 4 * n frames are 0.32 s, in which 7 Hz makes about 2.24 turns, so the taps pass through
    // their whole range and the phase wraps twice.
    const std::vector<float> in = xmixtest::EffectSine(4 * n, 2, hz, 44100.0);
    const std::vector<float> out = xmixtest::Channel(u.run(in, 2), 2, 1);
    float phase = 0.0f;
    double worst = 0.0;
    // Starts at frame 1 with phase 0, so frame i is compared with the delays for (i - 1)
    // increments.
    for (u32 i = 1; i < out.size(); ++i) {
        const double o1 = h + float(n) * g * (DspCosine(table.data(), phase - 0.25f) + 1.0f);
        const double o2 = h + float(n) * g * (DspCosine(table.data(), phase) + 1.0f);
        const double o3 = h + float(n) * g * (DspCosine(table.data(), phase + 0.25f) + 1.0f);
        phase += increment;
        if (phase >= 1.0f) phase -= std::floor(phase);
        // The skip stands after the phase step on purpose: the phase has to advance during the
        // fill too, or it would lag the unit's by the whole line.
        if (i <= n) continue;
        const double t = double(i);
        const double expected = 0.4 * SineAt(t, hz) * 32768.0 / 32767.0 + 0.3 * SineAt(t - (n - o1), hz) +
                                0.2 * SineAt(t - (n - o2), hz) + 0.1 * SineAt(t - (n - o3), hz);
        worst = std::max(worst, std::fabs(expected - out[i]));
    }
    EXPECT_LT(worst, 1e-3);
}

TEST(XMixChorus, DelayZeroKeepsFourFramesAndExtraChannelsPass) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspChorusGetDescription());
    ASSERT_EQ(u.set(4, 0.0f), kXMixOk);
    EXPECT_EQ(u.fields<DspChorus>()->length, 4u);
    u.set(4, 30.0f);
    const std::vector<float> in = xmixtest::EffectNoise(3000 * 5);
    // Channel 2 is enabled here and must still pass, since the effect works on the first two
    // channels only.
    u.mask(0x0007);
    const std::vector<float> out = u.run(in, 5);
    bool changed = false;
    for (size_t i = 0; i < in.size(); i += 5) {
        for (size_t c = 2; c < 5; ++c) ASSERT_EQ(out[i + c], in[i + c]);
        // Guards against a unit that merely copies its input, which would satisfy the checks on
        // the other channels.
        changed = changed || out[i] != in[i];
    }
    EXPECT_TRUE(changed);
}

TEST(XMixFlange, AtRateZeroTheTapIsAFixedDelayAndFullScaleSaturates) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspFlangeGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    u.set(3, 0.0f);
    u.set(2, 0.8f);
    DspFlange* f = u.fields<DspFlange>();
    const u32 n = f->length;
    ASSERT_EQ(n, 352u);
    std::vector<float> table(kDspCosineTableSize);
    DspCosineTableFill(table.data());
    // With cosine 0 the offset is 351 * 0.8 * 0.5 = 140.4, so the tap reads 352 - 140.4 = 211.6
    // frames back.
    const double o = (DspCosine(table.data(), -0.25f) + 1.0f) * float(n - 1) * 0.8f * 0.5f;
    const double hz = 60.0;
    const std::vector<float> out = xmixtest::Channel(u.run(xmixtest::EffectSine(8 * n, 2, hz, 44100.0), 2), 2, 0);
    double worst = 0.0;
    for (u32 i = n + 1; i < out.size(); ++i) {
        // The mix parameters are left alone here, so 0.45 dry and 0.55 wet are the levels a new
        // unit starts with.
        const double expected = 0.45 * SineAt(double(i), hz) + 0.55 * SineAt(double(i) - (n - o), hz);
        worst = std::max(worst, std::fabs(expected - out[i]));
    }
    EXPECT_LT(worst, 1e-3);

    std::vector<float> full(2, 1.0f), result(2);
    // After the reset the single frame read next lands at the start of the buffer, where the two
    // checks look for it.
    u.unit->reset();
    u.read(full.data(), result.data(), 1, 2);
    EXPECT_EQ(f->buffer[0], 32767);
    EXPECT_EQ(f->buffer[1], 32767);
}

TEST(XMixFlange, ChannelsBeyondItsBufferPassThrough) {
    // The rig is set up with one channel, so the flange buffer has room for channel 0 alone and
    // the other two must be copied.
    EffectRig rig(44100, 1);
    EffectUnit u(rig.system, XMixDspFlangeGetDescription());
    const std::vector<float> in = xmixtest::EffectNoise(2000 * 3);
    const std::vector<float> out = u.run(in, 3);
    for (size_t i = 0; i < in.size(); i += 3) {
        ASSERT_EQ(out[i + 1], in[i + 1]);
        ASSERT_EQ(out[i + 2], in[i + 2]);
    }
}

}  // namespace
