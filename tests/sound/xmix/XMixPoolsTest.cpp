/*
 * Checks how the mixer hands out its limited resources: channels from an output's pool, speaker
 * level matrices and sample buffers. It also covers the defaults of a sound group and the busy
 * share of the profile timer. The pool fixture creates a system and attaches a software output to
 * it, and tests that need channels create them first. The timer tests drive the process-wide host
 * clock by hand, so their times are exact.
 */
#include <gtest/gtest.h>

#include "host/audio/HostAudio.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/output/xmix_output_emulated.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

class XMixPools : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(XMix::System_Create(&m_handle), kXMixOk);
        m_system = m_handle.address();
        ASSERT_EQ(XMixOutputSoftwareCreate(m_system, &m_output), kXMixOk);
        // The system gets the output here, and TearDown releases only the system handle.
        m_system->softwareOutput = m_output;
    }
    void TearDown() override { m_handle.release(); }
    XMix::System m_handle;
    XMixSystemObject* m_system = nullptr;
    XMixOutputSoftware* m_output = nullptr;
};

TEST_F(XMixPools, AllocationTakesIdleChannelsOrGivesThemBack) {
    ASSERT_EQ(m_output->createChannels(3), kXMixOk);
    XMixChannelPool* pool = m_output->pool;
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(m_output->pool2, pool);
    // Channel 0 is in use and channel 2 is kept back, which leaves only channel 1 for an ordinary
    // request.
    pool->channels[0]->flags |= kXMixRealAllocated;
    pool->channels[2]->flags |= kXMixRealKeptBack;

    ChannelReal* got[3] = {};
    s32 count = -1;
    // Two are asked for and one is found. The call fails, reports the 1 it found and makes that
    // channel idle again, so a failed request leaves nothing taken.
    EXPECT_EQ(XMixChannelPoolAllocate(pool, got, -1, 2, &count, false), kXMixErrNoChannel);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(pool->channels[1]->flags & (kXMixRealAllocated | kXMixRealTaken), 0u);
    EXPECT_NE(pool->channels[1]->flags & kXMixRealIdle, 0u);

    // Kept-back channels only when allowed; taking one clears the mark.
    ASSERT_EQ(m_output->getFreeChannel(0x10, got, 2, 0, &count, true), kXMixOk);
    EXPECT_EQ(count, 2);
    // Channel 2 now counts as well, so the request for two succeeds.
    EXPECT_EQ(got[1], pool->channels[2]);
    EXPECT_EQ(got[1]->flags & kXMixRealKeptBack, 0u);

    // Starts at -1 so that the 0 below shows a failing call still writes the count.
    count = -1;
    EXPECT_EQ(XMixChannelPoolAllocate(pool, got, 3, 1, &count, false), kXMixErrNoChannel);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(XMixChannelPoolAllocate(pool, got, 0, 2, &count, false), kXMixErrNoChannel);
    EXPECT_EQ(XMixChannelPoolAllocate(pool, nullptr, -1, 1, &count, false),
              kXMixErrInvalidParam);
    // Three channels were created, so the last valid slot is 2.
    EXPECT_EQ(XMixChannelPoolSetChannel(pool, 3, pool->channels[0], nullptr), kXMixErrInvalidParam);
}

TEST_F(XMixPools, OutputsWithoutPoolsOrSystem) {
    ChannelReal* got[1];
    s32 count = 0;
    // No channels were created in this test, so there is no pool. That is reported as a lack of
    // channels, while a null array is a bad parameter.
    EXPECT_EQ(m_output->getFreeChannel(0, got, 1, 0, &count, false), kXMixErrNoChannel);
    EXPECT_EQ(m_output->getFreeChannel(0, nullptr, 1, 0, &count, false), kXMixErrInvalidParam);
    OutputEmulated* emulated = nullptr;
    // Creating without a system works; only init notices that it is missing.
    ASSERT_EQ(XMixOutputEmulatedCreate(nullptr, &emulated), kXMixOk);
    EXPECT_EQ(emulated->init(4), kXMixErrUninitialised);
    emulated->release();
    ASSERT_EQ(XMixOutputEmulatedCreate(m_system, &emulated), kXMixOk);
    // Zero channels is a valid request that makes no pool, and init may be called again with a
    // real number.
    EXPECT_EQ(emulated->init(0), kXMixOk);
    EXPECT_EQ(emulated->pool, nullptr);
    ASSERT_EQ(emulated->init(2), kXMixOk);
    EXPECT_EQ(emulated->getFreeChannel(0, got, 1, 0, &count, false), kXMixOk);
    emulated->release();
}

TEST_F(XMixPools, SpeakerLevelMatricesAreReusedZeroedAndNeverOverrun) {
    // Set before the first allocation, as it limits the pool: two matrices can be out at once and
    // the third request fails.
    m_system->maxChannels = 2;
    XMixSpeakerLevelsPool& pool = m_system->speakerLevels;
    float* a = nullptr;
    float* b = nullptr;
    float* c = nullptr;
    ASSERT_EQ(XMixSpeakerLevelsPoolAlloc(&pool, &a), kXMixOk);
    ASSERT_EQ(XMixSpeakerLevelsPoolAlloc(&pool, &b), kXMixOk);
    EXPECT_NE(a, b);
    EXPECT_EQ(XMixSpeakerLevelsPoolAlloc(&pool, &c), kXMixErrMemory);
    a[0] = 1.0f;
    // Writing the first level and the last, 2 * 6 - 1 = 11, lets the checks below show that a
    // reused matrix is cleared from end to end.
    a[2 * 6 - 1] = 2.0f;  // the last level of 2 speakers x 6 inputs
    ASSERT_EQ(XMixSpeakerLevelsPoolFree(&pool, a), kXMixOk);
    ASSERT_EQ(XMixSpeakerLevelsPoolAlloc(&pool, &c), kXMixOk);
    EXPECT_EQ(c, a);
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[11], 0.0f);
}

TEST_F(XMixPools, SoftwareSampleSizes) {
    XMixWaveFormat format = {kXMixFormatPcm16, 2, 1000, 0};
    SampleSoftware* sample = nullptr;
    ASSERT_EQ(XMixOutputSoftwareCreateSample(m_output, 0, &format, &sample), kXMixOk);
    // 1000 frames of 2 channels with 2 bytes each are 4000 bytes; the guard is not part of this
    // size.
    EXPECT_EQ(sample->dataSize, 4000u);
    EXPECT_EQ(sample->guardSize, 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sample->data) % 16, 0u);
    // The data starts on a 16-byte boundary at least 16 bytes into the raw block, so there is room
    // in front of it. Code that frees the memory must therefore not take data for the start of the
    // block.
    EXPECT_GE(static_cast<u8*>(sample->data) - static_cast<u8*>(sample->raw), 16);
    SampleSoftwareRelease(sample, true);

    format.format = 6;
    sample = nullptr;
    EXPECT_EQ(XMixOutputSoftwareCreateSample(m_output, 0, &format, &sample), kXMixErrFormat);
    format.format = kXMixFormatPcm8;
    // In this mode the sample is made without a buffer, and data stays null.
    ASSERT_EQ(XMixOutputSoftwareCreateSample(m_output, kXMixModeCallerData, &format, &sample), kXMixOk);
    EXPECT_EQ(sample->data, nullptr);
    SampleSoftwareRelease(sample, true);
    EXPECT_EQ(XMixOutputSoftwareCreateSample(m_output, 0, &format, nullptr), kXMixErrInvalidParam);
    s32 limit = 0;
    m_output->description.sampleChannelLimit(&m_output->state, 0, &limit);
    EXPECT_EQ(limit, 16);
}

TEST(XMixSoundGroup, DefaultsAndRelease) {
    auto* group = static_cast<XMixSoundGroupObject*>(XMixMemCalloc(sizeof(XMixSoundGroupObject), "t", 1, 0));
    // Zeroed memory alone would give 0 for both values checked next, so Init has to set them.
    XMixSoundGroupInit(group);
    EXPECT_EQ(group->maxAudible, -1);
    EXPECT_EQ(group->volume, 1.0f);
    s32 playing = -1;
    EXPECT_EQ(XMixSoundGroupGetNumPlaying(group, &playing), kXMixOk);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(XMixSoundGroupGetNumPlaying(group, nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(XMixSoundGroupRelease(group), kXMixOk);
}

class XMixTimer : public ::testing::Test {
protected:
    void SetUp() override { m_clock.setManual(true); }
    // Runs even when an ASSERT ends a test early, so the shared clock does not stay manual.
    void TearDown() override { m_clock.setManual(false); }
    host::AudioClock& m_clock = host::AudioClockProcess();
};

TEST_F(XMixTimer, BusyShareConvergesAndPausesDoNotCount) {
    XMixProfileTimer timer = {};
    XMixProfileTimerInit(&timer);
    // One round lasts 1 + 3 + 1 + 5 = 10 ms, of which 2 ms are busy, hence 20 percent. If the
    // paused 3 ms counted, the result would be 50. The many rounds let the value settle to within
    // 0.01.
    for (int i = 0; i < 400; ++i) {
        XMixProfileTimerStart(&timer);
        m_clock.advance(1);
        XMixProfileTimerPause(&timer, true);
        m_clock.advance(3);  // paused time is not busy time
        XMixProfileTimerPause(&timer, false);
        m_clock.advance(1);
        XMixProfileTimerEnd(&timer, 95);
        m_clock.advance(5);
    }
    float usage = 0.0f;
    ASSERT_EQ(XMixProfileTimerGetUsage(&timer, &usage), kXMixOk);
    EXPECT_NEAR(usage, 20.0f, 0.01f);
    EXPECT_EQ(XMixProfileTimerGetUsage(&timer, nullptr), kXMixErrInvalidParam);

    // A timer that is not running ignores pauses.
    XMixProfileTimerPause(&timer, true);
    // The ignored pause leaves the nesting count at 0 and the measured share unchanged.
    EXPECT_EQ(timer.pauseNesting, 0);
    XMixProfileTimerGetUsage(&timer, &usage);
    EXPECT_NEAR(usage, 20.0f, 0.01f);
}

}  // namespace
