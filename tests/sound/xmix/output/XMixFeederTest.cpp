#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "sound/xmix/XMixRig.h"
#include "host/audio/HostAudio.h"
#include "sound/xmix/MeteredSection.h"

namespace {

using xmixtest::Rig;

TEST(XMixFeeder, PeriodFromBlockLengthAndRate) {
    const struct {
        u32 length;
        s32 rate;
        float ms;
        u32 whole;
    } cases[] = {{1024, 44100, 10.0f, 10}, {256, 44100, 256000.0f / 44100.0f * 0.33333334f, 1}, {32, 48000, 1.0f, 1}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(XMixBlockRefillPeriod(c.length, c.rate), c.ms) << c.length;
        EXPECT_EQ(u32(XMixBlockRefillPeriod(c.length, c.rate)), c.whole) << c.length;
    }
}

// A device buffer of four blocks whose play position the test sets.
struct Device {
    std::vector<u8> buffer = std::vector<u8>(4 * 256 * 4);
    std::atomic<u32> position{0};
    std::vector<u32> locked;
    std::atomic<bool> stopped{false};
    std::atomic<bool> fedAfterStop{false};
    MeteredSection* fed = nullptr;
};
Device* g_device;

XMixResult DeviceGetPosition(OutputState*, u32* position) {
    *position = g_device->position;
    return kXMixOk;
}
XMixResult DeviceLock(OutputState*, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    if (g_device->stopped) g_device->fedAfterStop = true;
    g_device->locked.push_back(offset);
    *p1 = g_device->buffer.data() + offset;
    *l1 = length;
    *p2 = nullptr;
    *l2 = 0;
    return kXMixOk;
}
XMixResult DeviceUnlock(OutputState*, void*, void*, u32, u32) {
    if (g_device->fed) MeteredSectionLeave(g_device->fed, 1, nullptr);
    return kXMixOk;
}

class XMixFeederRun : public ::testing::Test {
protected:
    void SetUp() override {
        g_device = &m_device;
        OutputDescription& d = m_rig.system->output->description;
        d.getPosition = DeviceGetPosition;
        d.lock = DeviceLock;
        d.unlock = DeviceUnlock;
        m_rig.addSine(440.0);
    }
    void TearDown() override {
        host::AudioClockProcess().setManual(false);
        host::AudioSetFaults({});
    }
    Rig m_rig{kXMixOutputNoSoundNrt, 256};
    Device m_device;
};

TEST_F(XMixFeederRun, OneRunFillsEveryBlockThePlayPositionPassedInOrder) {
    host::AudioClockProcess().setManual(true);
    XMixOutputObject* output = m_rig.system->output;
    ASSERT_EQ(OutputTimerStart(output), kXMixOk);
    EXPECT_EQ(output->timerPeriod, XMixBlockRefillPeriod(256, 48000));
    m_device.position = 3 * 256 + 10;
    host::AudioClockProcess().advance(1);
    EXPECT_EQ(m_device.locked, (std::vector<u32>{0, 1024, 2048}));  // 16-bit stereo blocks
    EXPECT_EQ(output->nextBlock, 3);
    EXPECT_EQ(output->timerPrioritySet, 1);
    EXPECT_EQ(m_rig.system->mixedSamples, 3u * 256u);
    // The block under the play position is not touched; nothing runs after stop.
    host::AudioClockProcess().advance(1);
    EXPECT_EQ(m_device.locked.size(), 3u);
    EXPECT_EQ(OutputTimerStop(output), kXMixOk);
    EXPECT_EQ(output->feederLock, nullptr);
    m_device.position = 0;
    host::AudioClockProcess().advance(20);
    EXPECT_EQ(m_device.locked.size(), 3u);
    // Started again, it goes on from the block it would fill next.
    ASSERT_EQ(OutputTimerStart(output), kXMixOk);
    host::AudioClockProcess().advance(1);
    EXPECT_EQ(m_device.locked.back(), 3u * 1024u);
    EXPECT_EQ(output->nextBlock, 0);
    OutputTimerStop(output);
}

TEST_F(XMixFeederRun, NoTimerGives60) {
    host::AudioFaults faults;
    faults.noTimer = true;
    host::AudioSetFaults(faults);
    XMixOutputObject* output = m_rig.system->output;
    EXPECT_EQ(OutputTimerStart(output), kXMixErrOutputInit);
    EXPECT_EQ(output->feederLock, nullptr);
    EXPECT_EQ(output->timerActive, 0);
    EXPECT_EQ(OutputTimerStop(output), kXMixOk);
}

// On the real clock the timer thread feeds beside the test thread; once stop
// returns no feed runs, so the test may read what the feeds wrote (the thread
// sanitizer watches that).
TEST_F(XMixFeederRun, NoFeedRunsAfterStop) {
    m_device.fed = MeteredSectionCreate(0, 65535, nullptr);
    XMixOutputObject* output = m_rig.system->output;
    m_device.position = 2 * 256;
    ASSERT_EQ(OutputTimerStart(output), kXMixOk);
    ASSERT_EQ(MeteredSectionEnter(m_device.fed, kMeteredSectionInfinite), 0u);  // a first block was fed
    EXPECT_EQ(OutputTimerStop(output), kXMixOk);
    m_device.stopped = true;
    EXPECT_EQ(m_device.locked.front(), 0u);
    EXPECT_EQ(m_device.locked.size(), 2u);  // the run under way when stop came ended first
    EXPECT_FALSE(m_device.fedAfterStop);
    MeteredSectionClose(m_device.fed);
}

}  // namespace
