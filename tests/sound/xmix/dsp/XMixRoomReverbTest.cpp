/*
 * Runs the room reverb unit through the effect rig and checks its samples: where the first wet
 * sound appears, how freeze, width and the channel mask act, and that a dying tail stays free of
 * subnormals. A test builds a rig, then a unit on its system, sets parameters by index and feeds
 * interleaved float blocks through run or read. The unit keeps its state between calls, so the
 * order of settings and runs matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound/xmix/dsp/XMixEffectRig.h"
#include "sound/xmix/dsp/xmix_dsp_reverb.h"

namespace {

using xmixtest::EffectRig;
using xmixtest::EffectUnit;

// Gives v.size() when the whole vector is zero, so a silent output fails the index comparison
// instead of being read past its end.
size_t FirstNonZero(const std::vector<float>& v) {
    size_t i = 0;
    while (i < v.size() && v[i] == 0.0f) ++i;
    return i;
}

TEST(XMixRoomReverb, TheFirstWetSamplesComeAfterTheShortestCombs) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspReverbGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    // Parameter 3 at 0 takes out the direct sound; otherwise the click itself would be the first
    // nonzero sample, at frame 0.
    u.set(3, 0.0f);
    std::vector<float> in(4096 * 2, 0.0f);
    in[0] = in[1] = 1.0f;
    const std::vector<float> out = u.run(in, 2);
    EXPECT_EQ(FirstNonZero(xmixtest::Channel(out, 2, 0)), 1116u);
    EXPECT_EQ(FirstNonZero(xmixtest::Channel(out, 2, 1)), 1139u);
}

TEST(XMixRoomReverb, FreezeIgnoresTheInputAndKeepsTheTail) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspReverbGetDescription());
    u.set(3, 0.0f);
    u.run(xmixtest::EffectNoise(44100 * 2, 0.5f, 3), 2);
    // The value acts as a switch: 0.7 reads back as 1, and 0.2 further down as 0.
    ASSERT_EQ(u.set(5, 0.7f), kXMixOk);
    std::string text;
    EXPECT_EQ(u.get(5, &text), 1.0f);
    EXPECT_EQ(text, "FREEZE");
    // The first second lets the allpasses take up the frozen tail.
    const std::vector<float> out = xmixtest::Channel(u.run(xmixtest::EffectNoise(44100 * 2 * 4, 0.5f, 4), 2), 2, 0);
    const double first = xmixtest::Rms(out, 44100, 2 * 44100);
    EXPECT_GT(first, 0.01);
    // Seconds 2 and 3 must hold the level of second 1 within 1 percent, although noise is still
    // being fed in.
    for (size_t s = 2; s < 4; ++s) EXPECT_NEAR(xmixtest::Rms(out, s * 44100, (s + 1) * 44100) / first, 1.0, 0.01);
    u.set(5, 0.2f);
    EXPECT_EQ(u.get(5, &text), 0.0f);
    EXPECT_EQ(text, "NORMAL");
}

TEST(XMixRoomReverb, WidthZeroGivesBothSidesTheSameReverberation) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspReverbGetDescription());
    u.set(4, 0.0f);
    u.set(3, 0.0f);
    const std::vector<float> out = u.run(xmixtest::EffectNoise(8192 * 2), 2);
    bool any = false;
    for (size_t i = 0; i < out.size(); i += 2) {
        ASSERT_EQ(out[i], out[i + 1]) << i;
        any = any || out[i] != 0.0f;
    }
    EXPECT_TRUE(any);
}

TEST(XMixRoomReverb, OneEnabledSideRunsAloneAndTheOtherIsCopied) {
    EffectRig rig;
    EffectUnit one(rig.system, XMixDspReverbGetDescription()), both(rig.system, XMixDspReverbGetDescription());
    one.mask(0x0002);
    const std::vector<float> in = xmixtest::EffectNoise(8192 * 3);
    const std::vector<float> a = one.run(in, 3), b = both.run(in, 3);
    for (size_t i = 0; i < in.size(); i += 3) {
        ASSERT_EQ(a[i], in[i]);
        ASSERT_EQ(a[i + 1], b[i + 1]);  // width 1: the right side takes nothing of the left
        ASSERT_EQ(a[i + 2], in[i + 2]);
        ASSERT_EQ(b[i + 2], in[i + 2]);
    }
    // A mono read is the left side with a silent right input.
    EffectUnit mono(rig.system, XMixDspReverbGetDescription());
    const std::vector<float> m = mono.run(xmixtest::Channel(in, 3, 0), 1);
    EXPECT_NE(m, xmixtest::Channel(in, 3, 0));
}

TEST(XMixRoomReverb, NoSubnormalOutputWhileTheTailDiesAway) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspReverbGetDescription());
    u.set(0, 1.0f);
    u.run(xmixtest::EffectNoise(44100 * 2, 1.0f), 2);
    const std::vector<float> silence(4096 * 2, 0.0f);
    std::vector<float> out(silence.size());
    // Integer division gives 322 blocks, just under 30 seconds of silence, all fed to the same
    // unit so that its tail carries on.
    for (u32 b = 0; b < 30 * 44100 / 4096; ++b) {
        ASSERT_EQ(u.read(silence.data(), out.data(), 4096, 2), kXMixOk);
        for (float v : out) ASSERT_TRUE(xmixtest::Tame(v)) << b;
    }
}

}  // namespace
