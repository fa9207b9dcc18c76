/*
 * Checks voices that make no sound and merely keep a channel's place in time, so that it can
 * return to a real voice at the right spot. The fixture wires two such voices to hand-made channel
 * records and drives update with explicit milliseconds, which covers loops, pauses, delayed starts
 * and the move of the head unit between groups. The last test runs a complete system on a manual
 * clock instead: a more important sound takes the single voice, time passes, and the file written
 * afterwards is compared with the source.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "../XMixRunning.h"
#include "host/audio/HostAudio.h"
#include "sound/xmix/output/xmix_output_emulated.h"
#include "sound/xmix/xmix_channelgroupi.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

using xmixtest::VoiceRig;

// Counts connections instead of stopping at the first, so a unit joined twice shows up as 2. A
// null target or a failed query gives 0.
s32 TimesFeeding(XMixDspUnit* target, XMixDspUnit* unit) {
    s32 count = 0, found = 0;
    if (!target || XMixDspGetNumInputs(target, &count, true) != kXMixOk) return 0;
    for (s32 i = 0; i < count; ++i) {
        XMixDspUnit* input = nullptr;
        if (XMixDspGetInput(target, i, &input, nullptr, true) == kXMixOk && input == unit) ++found;
    }
    return found;
}

bool FeedsInto(XMixDspUnit* target, XMixDspUnit* unit) {
    return TimesFeeding(target, unit) > 0;
}

// Two emulated voices beside an initialised system, with channel records of
// their own standing for the logical channels.
class XMixEmulated : public ::testing::Test {
protected:
    void SetUp() override {
        // This output is created beside the one the system already has, and init(2) fills its pool
        // with the two voices used below.
        ASSERT_EQ(XMixOutputEmulatedCreate(m_rig.system, &m_output), kXMixOk);
        ASSERT_EQ(m_output->init(2), kXMixOk);
        for (s32 i = 0; i < 2; ++i) {
            // Record and voice point at each other: the voice reads frequency, group and start
            // time through publicChannel, and the record lists the voice as its one real channel.
            m_voices[i] = static_cast<ChannelEmulated*>(m_output->pool->channels[i]);
            m_records[i].system = m_rig.system;
            m_records[i].group = m_rig.system->masterGroup;
            m_records[i].realCount = 1;
            m_records[i].real[0] = m_voices[i];
            m_voices[i]->publicChannel = &m_records[i];
        }
    }
    void TearDown() override {
        // The voices refer to the system and its groups, so the output goes first, while m_rig is
        // still alive.
        m_output->release();
    }
    // Plays a 44100 Hz sound of length frames on voice 0 from position.
    ChannelEmulated* play(u32 frames, u32 mode, u32 position = 0, u32 loopStart = 0, u32 loopLength = 0,
                          s32 loopCount = -1, float frequency = 44100.0f) {
        XMixSoundObject* sound = m_rig.sample(kXMixFormatPcm16, 1, frames, nullptr, 44100.0f);
        ChannelEmulated* v = m_voices[0];
        v->sound = sound;
        v->mode = mode;
        v->loopStart = loopStart;
        v->loopLength = loopLength;
        v->loopCount = loopCount;
        EXPECT_EQ(v->allocate(sound), kXMixOk);
        // Position and flags are written after allocate, so they are what the first update starts
        // from.
        v->position = position;
        v->flags = (v->flags & ~kXMixRealIdle) | kXMixRealPlaying;
        // The speed is read from the channel record and not from the voice, and its sign gives the
        // direction.
        m_records[0].frequency = frequency;
        return v;
    }
    VoiceRig m_rig;
    OutputEmulated* m_output = nullptr;
    ChannelEmulated* m_voices[2] = {};
    XMixChannelObject m_records[2];
};

// At 44100 Hz, 10 ms are 441 frames. The turning loop goes from 1900 to 2341, 341 past its end at
// 2000, and is folded back to 1659; another 10 ms lead to 1218. With loop count 1, 30 ms reach
// 1323 and wrap to 323, then 882 more pass the end again and stop at 1000. The long stall covers
// 4410000044 frames, more than 32 bits hold, and a single remainder gives 1044.
TEST_F(XMixEmulated, ThePositionFollowsTheClockThroughLoopsAndEnds) {
    struct Case {
        const char* what;
        u32 frames, mode, position, loopStart, loopLength;
        s32 loopCount;
        float frequency;
        s32 ms[2];
        u32 position1, position2;
        bool playing;
        u8 direction;
    };
    // The second step may be 0 ms, which must leave the position as it was.
    const Case cases[] = {
        {"44100 Hz at pitch 1 for 100 ms", 100000, kXMixModeLoopOff, 0, 0, 0, -1, 44100.0f, {100, 0}, 4410, 4410,
         true, 0},
        {"a plain sound stops at its length", 1000, kXMixModeLoopOff, 900, 0, 0, -1, 44100.0f, {10, 0}, 1000, 1000,
         false, 0},
        {"a bidirectional loop turns at its end and runs back", 4000, kXMixModeLoopBidi, 1900, 1000, 1000, -1,
         44100.0f, {10, 10}, 1659, 1218, true, 1},
        {"loop count 1 wraps once then stops at the loop end", 4000, kXMixModeLoopNormal, 0, 0, 1000, 1, 44100.0f,
         {30, 20}, 323, 1000, false, 0},
        {"a loop of length 0 ends at its start", 4000, kXMixModeLoopNormal, 500, 500, 0, -1, 44100.0f, {10, 0},
         500, 500, false, 0},
        {"an endless loop after a long stall lands inside it by one remainder", 4000, kXMixModeLoopNormal, 0, 1000,
         1000, -1, 44100.0f, {100000001, 0}, 1044, 1044, true, 0},
        {"a negative frequency plays backwards through the loop start", 4000, kXMixModeLoopNormal, 1100, 1000, 1000,
         -1, -44100.0f, {10, 0}, 1659, 1659, true, 0},
        {"a bidirectional loop with count 1 turns once then runs on back", 4000, kXMixModeLoopBidi, 1900, 1000,
         1000, 1, 44100.0f, {10, 20}, 1659, 777, true, 1},
        {"a plain sound played backwards ends at its start", 4000, kXMixModeLoopOff, 300, 0, 0, -1, -44100.0f,
         {10, 0}, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelEmulated* v = play(c.frames, c.mode, c.position, c.loopStart, c.loopLength, c.loopCount, c.frequency);
        ASSERT_EQ(v->update(c.ms[0]), kXMixOk);
        EXPECT_EQ(v->position, c.position1);
        ASSERT_EQ(v->update(c.ms[1]), kXMixOk);
        EXPECT_EQ(v->position, c.position2);
        EXPECT_EQ((v->flags & kXMixRealPlaying) != 0, c.playing);
        EXPECT_EQ(v->direction, c.direction);
        // The cases share voice 0, so it is stopped before the next one sets it up again.
        v->stop(true);
    }
}

TEST_F(XMixEmulated, APausedOrNotYetStartedVoiceHoldsItsPlace) {
    ChannelEmulated* v = play(100000, kXMixModeLoopOff, 100);
    v->flags |= kXMixRealPaused;
    ASSERT_EQ(v->update(100), kXMixOk);
    EXPECT_EQ(v->position, 100u);
    v->flags &= ~kXMixRealPaused;
    // One sample beyond what has been mixed so far, so the start still lies in the future.
    m_records[0].dspClockStart = m_rig.system->mixedSamples + 1;
    ASSERT_EQ(v->update(100), kXMixOk);
    EXPECT_EQ(v->position, 100u);
    m_records[0].dspClockStart = 0;
    ASSERT_EQ(v->update(100), kXMixOk);
    // 100 + 4410: the time spent paused or waiting is not made up afterwards.
    EXPECT_EQ(v->position, 4510u);
    bool isVirtual = false;
    EXPECT_EQ(v->isVirtual(&isVirtual), kXMixOk);
    EXPECT_TRUE(isVirtual);
    EXPECT_EQ(v->isVirtual(nullptr), kXMixErrInvalidParam);
}

// The head unit is the voice's place in the mixing graph. It has to stay connected to exactly the
// group of its channel, so that effects and settings follow when a real voice takes over or gives
// way.
TEST_F(XMixEmulated, TheHeadUnitJoinsTheGroupAndMovesWithTheChannel) {
    ChannelEmulated* v = play(1000, kXMixModeLoopOff);
    XMixDspUnit* head = nullptr;
    ASSERT_EQ(v->getDspHead(&head), kXMixOk);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->description.name, "EmulatedChannel DSPHead Unit");
    EXPECT_EQ(v->getDspHead(nullptr), kXMixErrInvalidParam);
    // A negative lower limit lets the voice run backwards; the graphless voice below has a
    // positive one.
    EXPECT_LT(v->minFrequency, 0.0f);
    XMixDspUnit* master = ChannelGroupInputUnit(m_rig.system->masterGroup);
    EXPECT_TRUE(FeedsInto(master, head));

    ChannelGroup* other = nullptr;
    ASSERT_EQ(XMixSystemCreateChannelGroup(m_rig.system, "other", &other), kXMixOk);
    ASSERT_EQ(v->changeGroup(m_rig.system->masterGroup, other), kXMixOk);
    EXPECT_TRUE(FeedsInto(ChannelGroupInputUnit(other), head));
    EXPECT_FALSE(FeedsInto(master, head));
    // Moving to the group it is already in must not cut the connection.
    ASSERT_EQ(v->changeGroup(other, other), kXMixOk);
    EXPECT_TRUE(FeedsInto(ChannelGroupInputUnit(other), head));

    // The next sound takes the head to its own group, once.
    ASSERT_EQ(v->allocate(v->sound), kXMixOk);
    ASSERT_EQ(v->allocate(v->sound), kXMixOk);
    // A second connection would feed the same head into the group twice, so the count is checked
    // and not just its presence.
    EXPECT_EQ(TimesFeeding(master, head), 1);
    EXPECT_FALSE(FeedsInto(ChannelGroupInputUnit(other), head));

    // Finishing leaves the head silent and bypassed, and the voice free.
    ASSERT_EQ(v->finish(true), kXMixOk);
    // Masking both bits checks two things at once: active is clear and bypass is set.
    EXPECT_EQ(head->flags & (kXMixDspActive | kXMixDspBypass), kXMixDspBypass);
    EXPECT_NE(v->flags & kXMixRealIdle, 0u);
    ChannelGroupRelease(other);
}

// getDspHead succeeds and hands back null here, so a caller has to test the pointer as well as the
// result.
TEST(XMixEmulatedGraphless, WithoutTheGraphTheVoiceHasNoHead) {
    XMix::System handle;
    ASSERT_EQ(XMix::System_Create(&handle), kXMixOk);
    // Set before the output is created, because its voices decide on a head when they are made.
    handle.address()->initFlags |= kXMixInitSoftwareDisabled;
    OutputEmulated* output = nullptr;
    ASSERT_EQ(XMixOutputEmulatedCreate(handle.address(), &output), kXMixOk);
    ASSERT_EQ(output->init(1), kXMixOk);
    auto* v = static_cast<ChannelEmulated*>(output->pool->channels[0]);
    // Starts as a value that is not null, so the null below must have been written by the call.
    XMixDspUnit* head = reinterpret_cast<XMixDspUnit*>(1);
    EXPECT_EQ(v->getDspHead(&head), kXMixOk);
    EXPECT_EQ(head, nullptr);
    EXPECT_GT(v->minFrequency, 0.0f);
    output->release();
    handle.release();
}

}  // namespace

namespace {

// Restores the running clock even when an ASSERT leaves the test early. Declared ahead of the
// system, it is destroyed after it, so the clock stays manual until the system is gone.
struct ManualClock {
    ManualClock() { host::AudioClockProcess().setManual(true); }
    ~ManualClock() { host::AudioClockProcess().setManual(false); }
};

u32 PositionOf(xmixtest::Running& s, XMix::Channel ch) {
    u32 position = 0;
    EXPECT_EQ(XMixChannelGetPosition(s.object(ch), &position, kXMixTimeUnitPcm), kXMixOk);
    return position;
}

bool IsVirtual(xmixtest::Running& s, XMix::Channel ch) {
    bool v = false;
    EXPECT_EQ(XMixChannelIsVirtual(s.object(ch), &v), kXMixOk);
    return v;
}

// A channel pushed off the only voice for half a second comes back half a
// second further into its sound, and what the WAV writer then writes is the
// sound from there.
TEST(XMixEmulatedSweep, AVoiceSweptBackResumesWhereTheClockLeftIt) {
    const std::string path = ::testing::TempDir() + "xmix_emulated_resume.wav";
    constexpr u32 kBlock = 1024;  // what each update writes
    std::vector<s16> ramp(96000);
    // Values climb by one per frame from 1000 to 30999 and fit in 16 bits, so within one climb a
    // sample's value tells which frame it came from.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = s16(1000 + i % 30000);
    u32 resumed = 0;
    u32 blocksBefore = 0;
    {
        ManualClock clock;
        xmixtest::Running s(4, kXMixOutputWavWriterNrt, const_cast<char*>(path.c_str()), 1);
        XMixSoundObject* sound = s.pcm(ramp, 1, kXMixModeSoftware | kXMixMode2D | kXMixModeLoopOff);
        XMixSoundObject* tone = s.pcm(std::vector<s16>(4800, 1000), 1, kXMixModeSoftware | kXMixMode2D |
                                                                         kXMixModeLoopNormal);
        ASSERT_TRUE(sound && tone);
        // A lower number means more important: the tone at 10 pushes the sound at 200 off the
        // single voice.
        sound->setDefaults(48000.0f, 1.0f, 0.0f, 200);
        tone->setDefaults(48000.0f, 1.0f, 0.0f, 10);
        host::AudioClockProcess().advance(1000);
        XMix::Channel low = s.play(sound);
        ASSERT_EQ(s.handle.update(), kXMixOk);
        XMix::Channel high = s.play(tone);
        ASSERT_EQ(s.handle.update(), kXMixOk);
        ASSERT_TRUE(IsVirtual(s, low));
        const u32 before = PositionOf(s, low);

        host::AudioClockProcess().advance(500);
        ASSERT_EQ(s.handle.update(), kXMixOk);
        ASSERT_TRUE(IsVirtual(s, low));
        resumed = PositionOf(s, low);
        // 500 ms at 48000 Hz are 24000 frames, counted by the clock while the sound is not being
        // mixed.
        EXPECT_EQ(resumed, before + 24000);
        // One block for each of the three updates so far.
        blocksBefore = 3;

        ASSERT_EQ(XMixChannelStop(s.object(high)), kXMixOk);
        ASSERT_EQ(s.handle.update(), kXMixOk);  // swept back, then a block written from there
        ASSERT_FALSE(IsVirtual(s, low));
        // The same update first gives the voice back and then writes a block, so the position is
        // already 1024 frames past the place of return.
        EXPECT_EQ(PositionOf(s, low), resumed + kBlock);
        ASSERT_EQ(s.handle.update(), kXMixOk);
        // The file is read back below, so the system has to finish writing it first.
        ASSERT_EQ(XMixSystemClose(s.system), kXMixOk);
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<u8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Removed before the checks on its contents, so a failing one leaves no file behind.
    std::remove(path.c_str());
    host::AudioWavData wav;
    ASSERT_TRUE(host::AudioWavParse(file.data(), file.size(), &wav));
    const u32 channels = wav.channels;
    // Three blocks from before the return and two after it, 5120 frames, with one float per
    // channel in each.
    ASSERT_GE(wav.frames.size(), size_t(blocksBefore + 2) * kBlock * channels);
    // Past any level ramp at the hand-back, each frame is the source at the
    // resumed place, scaled alike.
    const u32 first = blocksBefore * kBlock;
    auto source = [&](u32 frame) { return float(ramp[resumed + frame - first]) / 32768.0f; };
    // Pan and volume scale every frame alike, so one frame gives the factor and the others are
    // checked against it. It is taken 512 frames in, after the level has settled.
    const float k = wav.frames[size_t(first + 512) * channels] / source(first + 512);
    // Without this lower bound a silent file would pass, as k would be 0 and so would every
    // expected value.
    EXPECT_GT(k, 0.1f);
    for (u32 f = first + 512; f < first + 2 * kBlock; f += 37) {
        EXPECT_NEAR(wav.frames[size_t(f) * channels], k * source(f), 2e-3f) << f;
    }
}

}  // namespace
