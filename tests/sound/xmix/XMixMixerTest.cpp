#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/xmix/MeteredSection.h"
#include "XMixRig.h"
#include "host/audio/HostAudio.h"
#include "sound/xmix/xmix_memory.h"

namespace {

using xmixtest::Rig;

TEST(XMixMixer, IntervalFromBlockLengthAndRate) {
    const struct {
        u32 length;
        s32 rate;
        u32 ms;
    } cases[] = {{1024, 48000, 10}, {441, 44100, 3}, {512, 44100, 3}, {32, 48000, 1}, {960, 48000, 10}};
    for (const auto& c : cases) EXPECT_EQ(XMixSoftwareMixerInterval(c.length, c.rate), c.ms) << c.length;
}

TEST(XMixMixer, AUnitWithoutInputsGivesSilence) {
    Rig rig;
    std::vector<s16> out(2 * 300, 0x5555);
    const u64 clock = XMixGetGlobalState()->mixClock;
    MeteredSection* mixed = XMixGetMixSemaphore();
    ASSERT_NE(mixed, nullptr);
    while (MeteredSectionEnter(mixed, 0) == 0) {
    }
    ASSERT_EQ(XMixDspReadSoundCard(rig.system->output, out.data(), 300), kXMixOk);
    for (s16 v : out) ASSERT_EQ(v, 0);
    EXPECT_EQ(rig.system->mixedSamples, 300u);
    // The library's clock moves by a block's milliseconds, in 32.32 fixed point.
    EXPECT_EQ(XMixGetGlobalState()->mixClock - clock, u64(1024.0 / 48000.0 * 1000.0 * 4294967296.0));
    // One unit on the mix semaphore per mix.
    EXPECT_EQ(MeteredSectionEnter(mixed, 0), 0u);
    EXPECT_EQ(MeteredSectionEnter(mixed, 0), kMeteredSectionTimeout);
    EXPECT_EQ(XMixDspReadSoundCard(rig.system->output, out.data(), 0), kXMixErrInvalidParam);
    EXPECT_EQ(XMixDspReadSoundCard(rig.system->output, nullptr, 10), kXMixErrInvalidParam);
}

// A unit that counts its reads and gives a constant.
s32 g_reads;
XMixResult CountingRead(DspState*, float*, float* out, u32 length, s32, s32 outChannels) {
    ++g_reads;
    for (u32 i = 0; i < length * u32(outChannels); ++i) out[i] = 0.125f;
    return kXMixOk;
}

TEST(XMixMixer, AUnitWithTwoOutputsRunsOncePerPass) {
    Rig rig(kXMixOutputNoSoundNrt, 256);
    DspDescription d = *xmixtest::SineDescription();
    d.read = CountingRead;
    XMixDspUnit* shared = rig.addPlain(&d);
    XMixDspUnit* left = rig.addPlain();
    XMixDspUnit* right = rig.addPlain();
    XMixDspUnit* target = rig.system->targetUnit;
    ASSERT_EQ(XMixDspAddInputNow(target, left, true, nullptr, nullptr, true), kXMixOk);
    ASSERT_EQ(XMixDspAddInputNow(target, right, true, nullptr, nullptr, true), kXMixOk);
    ASSERT_EQ(XMixDspAddInputNow(left, shared, true, nullptr, nullptr, true), kXMixOk);
    ASSERT_EQ(XMixDspAddInputNow(right, shared, true, nullptr, nullptr, true), kXMixOk);
    // Mixed in float for this test only: the output's block, which the close's
    // update fills, was made for the format the system started with.
    const u32 started = rig.system->softwareFormat, unitStarted = rig.system->soundcardUnit->description.format;
    rig.system->softwareFormat = kXMixFormatFloat;
    rig.system->soundcardUnit->description.format = kXMixFormatFloat;
    g_reads = 0;
    std::vector<float> out(2 * 600, -1.0f);
    const XMixResult mixed = XMixDspReadSoundCard(rig.system->output, out.data(), 600);
    rig.system->softwareFormat = started;
    rig.system->soundcardUnit->description.format = unitStarted;
    ASSERT_EQ(mixed, kXMixOk);
    EXPECT_EQ(g_reads, 3);  // blocks of 256, 256 and 88
    // Both paths carry the mono constant centred: 2 x 0.125 x sqrt(0.5) per side.
    const float expected = 2.0f * 0.125f * std::sqrt(0.5f);
    for (u32 i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected, 1e-6f) << i;
}

TEST(XMixMixer, AHistoryKeepsTheNewestFramesOfAUnit) {
    Rig rig(kXMixOutputNoSoundNrt, 256);
    XMixDspUnit* sine = rig.addSine(1000.0);
    ASSERT_EQ(DspFilterHistoryAlloc(sine, 500), kXMixOk);
    float* ring = nullptr;
    u32 position = 1, length = 0;
    DspFilterHistoryGet(sine, &ring, &position, &length);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(length, 500u);
    const u32 stride = u32(sine->historyStride);
    EXPECT_EQ(stride, 6u);  // the system's largest channel count
    std::vector<s16> out(2 * 768);
    ASSERT_EQ(XMixDspReadSoundCard(rig.system->output, out.data(), 768), kXMixOk);
    DspFilterHistoryGet(sine, nullptr, &position, nullptr);
    EXPECT_EQ(position, 768u % 500u);
    // The ring holds frames 268..767, the oldest at the write position; the
    // lanes past the unit's one channel are silent.
    for (u32 back = 1; back <= 500; ++back) {
        const u32 frame = 768 - back;
        const float* at = ring + size_t((position + 500 - back) % 500) * stride;
        EXPECT_NEAR(at[0], std::sin(2.0 * M_PI * 1000.0 * frame / 48000.0), 1e-6) << frame;
        for (u32 lane = 1; lane < stride; ++lane) ASSERT_EQ(at[lane], 0.0f) << frame;
    }
    // The same length keeps the ring, another makes it anew.
    ASSERT_EQ(DspFilterHistoryAlloc(sine, 500), kXMixOk);
    DspFilterHistoryGet(sine, nullptr, &position, nullptr);
    EXPECT_EQ(position, 268u);
    ASSERT_EQ(DspFilterHistoryAlloc(sine, kXMixDspHistoryFrames), kXMixOk);
    DspFilterHistoryGet(sine, nullptr, &position, &length);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(length, kXMixDspHistoryFrames);
    // The unit's release frees it (the leak checker watches).
}

class XMixPolled : public ::testing::Test {
protected:
    void SetUp() override { m_clock.setManual(true); }
    void TearDown() override { m_clock.setManual(false); }
    // Moves the clock on until the no-sound output's play position lies in block.
    void moveToBlock(Rig& rig, u32 block, u32 blocks) {
        auto* output = static_cast<OutputPolled*>(rig.system->output);
        for (int i = 0; i < 1000; ++i) {
            u32 position = 0;
            output->description.getPosition(&output->state, &position);
            if ((position / rig.system->dspBlockLength) % blocks == block) return;
            m_clock.advance(1);
        }
        FAIL() << "the play position never reached block " << block;
    }
    host::AudioClock& m_clock = host::AudioClockProcess();
};

decltype(OutputDescription::lock) g_noSoundLock;
std::vector<u32> g_lockedOffsets;
XMixResult RecordingLock(OutputState* state, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    g_lockedOffsets.push_back(offset);
    return g_noSoundLock(state, offset, length, p1, p2, l1, l2);
}

TEST_F(XMixPolled, APassFillsTheBlocksBehindThePlayPosition) {
    Rig rig(kXMixOutputNoSound, 480);
    ASSERT_EQ(XMixSystemSetDSPBufferSize(rig.system, 480, 2), kXMixOk);
    rig.addSine(1000.0);
    auto* output = static_cast<OutputPolled*>(rig.system->output);
    output->extraBlocks = 2;
    s32 rate = 48000;
    u32 format = kXMixFormatPcm16;
    ASSERT_EQ(output->description.init(&output->state, 0, 0, &rate, 2, &format, 480, 4, nullptr), kXMixOk);
    ASSERT_EQ(XMixSemCreate(&output->mixDone), kXMixOk);
    g_noSoundLock = output->description.lock;
    output->description.lock = RecordingLock;
    g_lockedOffsets.clear();

    moveToBlock(rig, 2, 4);
    output->lastBlock = 1;
    ASSERT_EQ(XMixOutputPolledMix(output), kXMixOk);
    EXPECT_EQ(output->lastBlock, 2);
    EXPECT_EQ(g_lockedOffsets, std::vector<u32>{3 * 480 * 4});  // block 1 - 2 + 4
    EXPECT_EQ(rig.system->mixedSamples, 480u);
    EXPECT_EQ(MeteredSectionEnter(output->mixDone, 0), 0u);

    // With the play position in the block just written, a pass writes nothing but still says it is done.
    ASSERT_EQ(XMixOutputPolledMix(output), kXMixOk);
    EXPECT_EQ(g_lockedOffsets.size(), 1u);
    EXPECT_EQ(rig.system->mixedSamples, 480u);
    EXPECT_EQ(MeteredSectionEnter(output->mixDone, 0), 0u);
    output->description.close(&output->state);
}

}  // namespace
