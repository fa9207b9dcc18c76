// Channels in 3-D: rolloff, cones and doppler per listener, and the standing
// of a channel among the playing ones (sort key and the volume rule).

#include <gtest/gtest.h>

#include <vector>

#include "XMixRunning.h"
#include "sound/xmix/xmix_channel_real.h"

namespace {

using xmixtest::Running;

// Plays looping tones on a small test system and checks the values a channel derives from its
// place and volume. In the 3-D tests a position goes in through the public channel handle,
// XMixChannelCalc3D is called directly, and the results are read from the fields of the channel
// object behind the handle. The later tests do the same with volume, reading the virtual state and
// the order of the system's sorted list. Changed positions, distances or listeners must be set
// before the calculation, because it stores its results and can skip unchanged input.
constexpr u32 kLoop2D = kXMixModeSoftware | kXMixMode2D | kXMixModeLoopNormal;
constexpr u32 kLoop3D = kXMixModeSoftware | kXMixMode3D | kXMixModeLoopNormal;
constexpr u32 kLinear = 0x200000;

const std::vector<s16> kTone(4800, 1000);

TEST(XMixChannel3D, AttributesNeed3DAndDistancesAreChecked) {
    Running s(4);
    XMix::Channel flat = s.play(s.pcm(kTone, 1, kLoop2D));
    const XMixVector at = {1, 2, 3};
    EXPECT_EQ(flat.set3DAttributes(&at, nullptr), kXMixErrNeeds3D);

    XMix::Channel placed = s.play(s.pcm(kTone, 1, kLoop3D));
    XMixChannelObject* c = s.object(placed);
    EXPECT_EQ(placed.set3DMinMaxDistance(10, 5), kXMixErrInvalidParam);
    EXPECT_EQ(placed.set3DMinMaxDistance(2, 50), kXMixOk);
    // Cleared by hand so the next lines can tell a real change from a repeat: the same pair 2 and
    // 50 must leave the flag down, while new attributes must raise it.
    c->flags &= ~kXMixChannel3DChanged;
    EXPECT_EQ(placed.set3DMinMaxDistance(2, 50), kXMixOk);
    EXPECT_EQ(c->flags & kXMixChannel3DChanged, 0u);
    EXPECT_EQ(placed.set3DAttributes(&at, nullptr), kXMixOk);
    EXPECT_NE(c->flags & kXMixChannel3DChanged, 0u);
}

TEST(XMixChannel3D, RolloffByDistance) {
    struct Case {
        u32 model;
        float minimum, maximum, distance, volume;
    };
    // The logarithmic rows give 1 / 2 = 0.5, then 1 / 10000 once the distance is held at the
    // maximum, then 4 / 4 = 1 inside the minimum. The linear rows give (10 - 5) / (10 - 0) = 0.5,
    // and 0 past the maximum. Equal limits would divide by zero, so they must give full volume on
    // both sides.
    const Case cases[] = {
        {0, 1, 10000, 2, 0.5f},          // logarithmic: min / distance
        {0, 1, 10000, 20000, 1e-4f},     // beyond the maximum: min / max
        {0, 4, 100, 1, 1.0f},            // inside the minimum
        {kLinear, 5, 5, 2, 1.0f},        // linear without a span
        {kLinear, 5, 5, 50, 1.0f},
        {kLinear, 0, 10, 5, 0.5f},
        {kLinear, 0, 10, 15, 0.0f},
    };
    Running s(4);
    for (const Case& k : cases) {
        XMix::Channel ch = s.play(s.pcm(kTone, 1, kLoop3D | k.model));
        ASSERT_EQ(ch.set3DMinMaxDistance(k.minimum, k.maximum), kXMixOk);
        const XMixVector at = {k.distance, 0, 0};
        ASSERT_EQ(ch.set3DAttributes(&at, nullptr), kXMixOk);
        XMixChannelObject* c = s.object(ch);
        ASSERT_EQ(XMixChannelCalc3D(c, 0), kXMixOk);
        EXPECT_NEAR(c->distanceVolume, k.volume, 1e-6f) << k.model << " at " << k.distance;
        EXPECT_FLOAT_EQ(c->distance, k.distance);
        // Seven cases run on four channels, so each gives its channel back before the next one
        // plays.
        ch.stop();
    }
}

TEST(XMixChannel3D, ConesNearestListenerAndDoppler) {
    Running s(4);
    XMix::Channel ch = s.play(s.pcm(kTone, 1, kLoop3D));
    XMixChannelObject* c = s.object(ch);
    // The cone angles are full widths, so the angle compared with them is twice the one off the
    // axis. A listener beside the source is 90 degrees off, counts as 180, and so already gets the
    // outside volume.
    c->coneInsideAngle = 90;
    c->coneOutsideAngle = 180;
    c->coneOutsideVolume = 0.25f;
    const XMixVector origin = {0, 0, 0}, still = {0, 0, 0};
    ASSERT_EQ(ch.set3DAttributes(&origin, &still), kXMixOk);
    struct Case {
        XMixVector listener;
        float cone;
    };
    // In front along the orientation: angle 0; behind: angle 360; beside: 180.
    const Case cones[] = {{{0, 0, 5}, 1.0f}, {{0, 0, -5}, 0.25f}, {{5, 0, 0}, 0.25f}};
    for (const Case& k : cones) {
        ASSERT_EQ(s.handle.set3DListenerAttributes(0, &k.listener, nullptr, nullptr, nullptr), kXMixOk);
        ASSERT_EQ(XMixChannelCalc3D(c, 0), kXMixOk);
        EXPECT_FLOAT_EQ(c->coneVolume, k.cone) << k.listener.x << "," << k.listener.z;
    }

    // Two listeners: the nearer decides, and nothing is doppler-shifted.
    const XMixVector far = {10, 0, 0}, near = {0, 0, 3}, moving = {-50, 0, 0};
    ASSERT_EQ(ch.set3DAttributes(&origin, &moving), kXMixOk);
    // The count is written directly to the system, so both listeners take part in the next
    // calculation. The one at distance 3 wins over the one at 10, giving 1 / 3, and the pitch
    // stays 1 although the source moves at 50 units a second.
    s.system->listenerCount = 2;
    ASSERT_EQ(s.handle.set3DListenerAttributes(0, &far, nullptr, nullptr, nullptr), kXMixOk);
    ASSERT_EQ(s.handle.set3DListenerAttributes(1, &near, nullptr, nullptr, nullptr), kXMixOk);
    ASSERT_EQ(XMixChannelCalc3D(c, 100), kXMixOk);
    EXPECT_FLOAT_EQ(c->distance, 3.0f);
    EXPECT_FLOAT_EQ(c->distanceVolume, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(c->coneVolume, 1.0f);
    EXPECT_FLOAT_EQ(c->dopplerPitch, 1.0f);

    // Approaching at 34 units a second with factors 1: 1.1.
    s.system->listenerCount = 1;
    const XMixVector start = {100, 0, 0}, approach = {-34, 0, 0};
    ASSERT_EQ(s.handle.set3DListenerAttributes(0, &origin, &still, nullptr, nullptr), kXMixOk);
    ASSERT_EQ(ch.set3DAttributes(&start, &approach), kXMixOk);
    ASSERT_EQ(XMixChannelCalc3D(c, 1000), kXMixOk);
    EXPECT_NEAR(c->dopplerPitch, 1.1f, 1e-5f);
    // Nothing moved: the stored results stand.
    c->flags &= ~kXMixChannel3DChanged;
    // Both marks must be down, the channel's and the listener's, for the calculation to be
    // skipped. The 0.5 written next is a value the calculation would not give here, so its
    // survival proves the skip.
    s.system->listeners[0].moved = 0;
    c->dopplerPitch = 0.5f;
    ASSERT_EQ(XMixChannelCalc3D(c, 1000), kXMixOk);
    EXPECT_FLOAT_EQ(c->dopplerPitch, 0.5f);
}

TEST(XMixChannel3D, QuietChannelsGoVirtualAndReturnOnlyThroughTheSweep) {
    Running s(4, kXMixOutputNoSoundNrt, nullptr, 8, kXMixInitStreamFromUpdate | kXMixInitVolume0Virtual);
    // Raises the threshold so that 0.05 counts as silent and 0.5 does not. The channel still
    // reports itself as playing and keeps its volume of 0.05 while it is virtual.
    s.system->volume0Level = 0.1f;
    XMix::Channel ch = s.play(s.pcm(kTone, 1, kLoop2D));
    XMixChannelObject* c = s.object(ch);
    ASSERT_EQ(ch.setVolume(0.05f), kXMixOk);
    bool isVirtual = false;
    ASSERT_EQ(XMixChannelIsVirtual(c, &isVirtual), kXMixOk);
    EXPECT_TRUE(isVirtual);
    EXPECT_NE(c->flags & kXMixChannelMadeVirtual, 0u);
    bool playing = false;
    EXPECT_EQ(ch.isPlaying(&playing), kXMixOk);
    EXPECT_TRUE(playing);
    float volume = 0.0f;
    XMixChannelGetVolume(c, &volume);
    EXPECT_FLOAT_EQ(volume, 0.05f);

    ASSERT_EQ(ch.setVolume(0.5f), kXMixOk);
    EXPECT_EQ(c->flags & kXMixChannelMadeVirtual, 0u);
    ASSERT_EQ(XMixChannelIsVirtual(c, &isVirtual), kXMixOk);
    EXPECT_TRUE(isVirtual);  // still virtual until the sweep
    // Raising the volume only clears the mark; this update is what gives the channel a real voice
    // again.
    ASSERT_EQ(s.handle.update(), kXMixOk);
    ASSERT_EQ(XMixChannelIsVirtual(c, &isVirtual), kXMixOk);
    EXPECT_FALSE(isVirtual);
    EXPECT_EQ(ch.isPlaying(&playing), kXMixOk);
    EXPECT_TRUE(playing);
}

TEST(XMixChannel3D, EqualKeysKeepTheLaterBehindAndTheKeyFollowsAudibility) {
    Running s(4);
    XMixSoundObject* sound = s.pcm(kTone, 1, kLoop2D);
    XMix::Channel a = s.play(sound), b = s.play(sound);
    XMixChannelObject* ca = s.object(a);
    XMixChannelObject* cb = s.object(b);
    // The key is 128 * 1001 = 128128, less 1000 for full volume, plus 1000. At half volume only
    // 500 comes off, so the key grows to 128628 and the channel moves back, since smaller keys
    // stand nearer the front.
    EXPECT_EQ(ca->sortKey, 128 * 1001 - 1000 + 1000);
    EXPECT_EQ(s.system->sortedChannels.next->owner, ca);
    ASSERT_EQ(a.setVolume(0.5f), kXMixOk);
    EXPECT_EQ(ca->sortKey, 128 * 1001 - 500 + 1000);
    EXPECT_EQ(s.system->sortedChannels.next->owner, cb);  // louder is more important
    ASSERT_EQ(a.setVolume(1.0f), kXMixOk);
    // Both keys are 128128 again, but the channel sorted last goes behind its equals, so a does
    // not regain the front it had at first.
    EXPECT_EQ(s.system->sortedChannels.next->owner, cb);  // equal again: behind the other
    EXPECT_EQ(s.system->sortedChannels.previous->owner, ca);
}

}  // namespace
