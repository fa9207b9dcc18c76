// The system's update: finished channels, the virtual-voice sweep, sound
// group fades, the DSP clock without a mixer, listeners and 3-D settings.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "XMixRunning.h"
#include "host/audio/HostAudio.h"
#include "sound/xmix/xmix_channel_real.h"

namespace {

using xmixtest::Running;

// A looping sound has no end to reach, so an update does not free its channel the way it frees a
// finished one.
constexpr u32 kLoop2D = kXMixModeSoftware | kXMixMode2D | kXMixModeLoopNormal;
// 4800 mono frames are 0.1 s at the 48000 Hz that PlayAt sets.
const std::vector<s16> kTone(4800, 1000);

// The process clock stands still until the test moves it.
struct ManualClock {
    ManualClock() { host::AudioClockProcess().setManual(true); }
    // The clock is shared by the whole process, so the destructor hands it back even when a failed
    // ASSERT leaves the test early.
    ~ManualClock() { host::AudioClockProcess().setManual(false); }
};

bool Virtual(Running& s, XMix::Channel ch) {
    bool v = false;
    EXPECT_EQ(XMixChannelIsVirtual(s.object(ch), &v), kXMixOk);
    return v;
}

// The priority goes into the sound's defaults before the play, so one sound can start several
// channels of different rank. A lower number is more important: 10 beats 200.
XMix::Channel PlayAt(Running& s, XMixSoundObject* sound, s32 priority) {
    sound->setDefaults(48000.0f, 1.0f, 0.0f, priority);
    return s.play(sound);
}

TEST(XMixUpdate, WithoutAMixerTheClockAdvancesByTheElapsedTime) {
    ManualClock clock;
    // With software disabled there is no software output and nothing mixes, so the update itself
    // has to move mixedSamples forward.
    Running s(4, kXMixOutputNoSoundNrt, nullptr, 8, kXMixInitStreamFromUpdate | kXMixInitSoftwareDisabled);
    ASSERT_EQ(s.system->softwareOutput, nullptr);
    host::AudioClockProcess().advance(1000);  // a clock at 0 reads as "never updated"
    const u64 before = s.system->mixedSamples;
    ASSERT_EQ(s.handle.update(), kXMixOk);
    EXPECT_EQ(s.system->mixedSamples, before);  // the first update's elapsed is 0
    host::AudioClockProcess().advance(500);
    ASSERT_EQ(s.handle.update(), kXMixOk);
    // An advance of 500 ms at 48 samples per millisecond gives 24000.
    EXPECT_EQ(s.system->mixedSamples - before, 24000u);
}

TEST(XMixUpdate, AFinishedChannelIsFreedByTheNextUpdate) {
    Running s(4);
    XMix::Channel ch = s.play(s.pcm(std::vector<s16>(512, 100), 1, kXMixModeSoftware | kXMixModeLoopOff));
    // 2048 mixed frames run well past the 512 of the sound, which does not loop.
    s.mix(2048);
    bool playing = true;
    // Mixing ends the sound but leaves the handle valid: isPlaying still answers, with false. The
    // update then retires the channel, and the same handle is refused.
    ASSERT_EQ(ch.isPlaying(&playing), kXMixOk);
    EXPECT_FALSE(playing);
    ASSERT_EQ(s.handle.update(), kXMixOk);
    EXPECT_EQ(ch.isPlaying(&playing), kXMixErrInvalidHandle);
    // The used list is circular with its head inside the system, so a head that points to itself
    // means the list is empty.
    EXPECT_EQ(s.system->usedChannels.next, &s.system->usedChannels);
}

TEST(XMixUpdate, TheSweepKeepsTheImportantOnTheRealVoice) {
    // The last argument leaves one real voice for the four channels played below.
    Running s(4, kXMixOutputNoSoundNrt, nullptr, 1);
    XMixSoundObject* sound = s.pcm(kTone, 1, kLoop2D);
    std::vector<XMix::Channel> channels;
    // The most important channel is played first and takes the voice, so the later ones start
    // virtual and the sweep has nothing to swap.
    for (s32 priority : {10, 20, 30, 40}) channels.push_back(PlayAt(s, sound, priority));
    EXPECT_FALSE(Virtual(s, channels[0]));
    for (size_t i = 1; i < channels.size(); ++i) EXPECT_TRUE(Virtual(s, channels[i]));
    ASSERT_EQ(s.handle.update(), kXMixOk);
    EXPECT_FALSE(Virtual(s, channels[0]));
    for (size_t i = 1; i < channels.size(); ++i) EXPECT_TRUE(Virtual(s, channels[i]));
}

TEST(XMixUpdate, AMoreImportantVirtualChannelTakesTheVoiceAndTheVictimKeepsItsState) {
    Running s(4, kXMixOutputNoSoundNrt, nullptr, 1);
    XMixSoundObject* sound = s.pcm(kTone, 1, kLoop2D);
    XMix::Channel low = PlayAt(s, sound, 200);
    ASSERT_EQ(low.setVolume(0.7f), kXMixOk);
    ASSERT_EQ(low.setPan(-0.5f), kXMixOk);
    // Volume, pan and pause are set while the channel still owns the real voice, so the checks
    // below show that they outlive its loss.
    ASSERT_EQ(low.setPaused(true), kXMixOk);
    XMix::Channel high = PlayAt(s, sound, 10);
    // Playing does not take the voice from a less important channel. The new one starts virtual,
    // and the exchange waits for the update.
    ASSERT_TRUE(Virtual(s, high));
    ASSERT_EQ(s.handle.update(), kXMixOk);
    EXPECT_FALSE(Virtual(s, high));
    EXPECT_TRUE(Virtual(s, low));
    XMixChannelObject* c = s.object(low);
    float volume = 0.0f;
    bool paused = false;
    XMixChannelGetVolume(c, &volume);
    XMixChannelGetPaused(c, &paused);
    EXPECT_FLOAT_EQ(volume, 0.7f);
    EXPECT_FLOAT_EQ(c->pan, -0.5f);
    EXPECT_TRUE(paused);
    EXPECT_EQ(c->group, s.system->masterGroup);
    // No real voice serves two channels.
    EXPECT_NE(s.object(high)->real[0], c->real[0]);
    // A second update changes nothing.
    ASSERT_EQ(s.handle.update(), kXMixOk);
    EXPECT_FALSE(Virtual(s, high));
    EXPECT_TRUE(Virtual(s, low));
}

TEST(XMixUpdate, AMuteGroupKeepsItsMostImportantAudible) {
    Running s(8);
    XMixSoundGroupObject* group = nullptr;
    ASSERT_EQ(XMixSystemCreateSoundGroup(s.system, "limited", &group), kXMixOk);
    group->maxAudible = 2;
    group->maxAudibleBehavior = 1;
    // Without a fade time one update brings the volumes to their final values, so the test can
    // compare them exactly.
    group->fadeTime = 0.0f;
    XMixSoundObject* sound = s.pcm(kTone, 1, kLoop2D);
    ASSERT_EQ(sound->setSoundGroup(group), kXMixOk);
    std::vector<XMix::Channel> channels;
    for (s32 priority : {40, 10, 30, 20}) channels.push_back(PlayAt(s, sound, priority));
    ASSERT_EQ(s.handle.update(), kXMixOk);
    // The priorities in play order are 40, 10, 30, 20. The limit of 2 keeps 10 and 20, at indexes
    // 1 and 3, at full volume and mutes the others.
    const float expected[] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (size_t i = 0; i < channels.size(); ++i) {
        EXPECT_FLOAT_EQ(s.object(channels[i])->fadeVolume, expected[i]) << i;
    }
    XMixSoundGroupRelease(group);
}

TEST(XMixUpdate, SettingsAndListeners) {
    Running s(4);
    // A NaN makes ordinary range comparisons false, so it needs a case of its own beside the zero
    // distance factor and the negative doppler scale.
    const float nan = std::nanf("");
    EXPECT_EQ(s.handle.set3DSettings(1, 0, 1), kXMixErrInvalidParam);
    EXPECT_EQ(s.handle.set3DSettings(-1, 1, 1), kXMixErrInvalidParam);
    EXPECT_EQ(s.handle.set3DSettings(1, 1, nan), kXMixErrInvalidParam);
    EXPECT_EQ(s.handle.set3DSettings(2, 0.5f, 3), kXMixOk);
    float doppler = 0, factor = 0, rolloff = 0;
    XMixSystemGet3DSettings(s.system, &doppler, &factor, &rolloff);
    EXPECT_EQ(doppler, 2.0f);
    EXPECT_EQ(factor, 0.5f);
    EXPECT_EQ(rolloff, 3.0f);

    const XMixVector p = {1, 2, 3}, f = {1, 0, 0};
    EXPECT_EQ(s.handle.set3DListenerAttributes(4, &p, nullptr, nullptr, nullptr), kXMixErrInvalidParam);
    XMixListener& l = s.system->listeners[0];
    // A new forward raises the turned flag on two calls, then no more.
    const bool turned[] = {true, true, false};
    for (bool expected : turned) {
        ASSERT_EQ(s.handle.update(), kXMixOk);  // clears the marks
        ASSERT_EQ(s.handle.set3DListenerAttributes(0, nullptr, nullptr, &f, nullptr), kXMixOk);
        EXPECT_EQ(l.turned != 0, expected);
    }
    // The position differs from the stored one on the first call alone. Unlike the turned flag,
    // the moved flag is already down on the first repeat.
    const bool moved[] = {true, false};
    for (bool expected : moved) {
        ASSERT_EQ(s.handle.update(), kXMixOk);
        ASSERT_EQ(s.handle.set3DListenerAttributes(0, &p, nullptr, nullptr, nullptr), kXMixOk);
        EXPECT_EQ(l.moved != 0, expected);
    }
    // right = up x forward: up (0, 1, 0), forward (1, 0, 0).
    EXPECT_FLOAT_EQ(l.right.z, -1.0f);
}

}  // namespace
