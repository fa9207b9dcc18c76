// The WinMM output: one looping wave block fed by the mixer, and recording
// through a ring of wave-in blocks.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "host/audio/HostAudioWinmm.h"
#include "sound/xmix/XMixRig.h"
#include "sound/xmix/XMixVoiceRig.h"
#include "sound/xmix/output/xmix_output_winmm.h"
#include "sound/xmix/xmix.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_soundi.h"

namespace {

using xmixtest::Rig;

// All tests here run on manual time with memory sinks, set up before any system exists. Real
// threads still mix and record, so a test that advances the clock has to wait for them, either
// through the mixer's semaphore or through `Settle`.
class XMixWinmm : public ::testing::Test {
protected:
    void SetUp() override {
        host::AudioClockProcess().setManual(true);
        host::AudioClientUseMemorySinks(true);
    }
    void TearDown() override {
        host::WaveSetFaults({});
        host::AudioSetFaults({});
        host::AudioCaptureSetSine(0.0);
        host::AudioClientUseMemorySinks(false);
        host::AudioClockProcess().setManual(false);
    }
    struct Made {
        Rig rig{kXMixOutputWinMm, 1024};
        XMixOutputObject* output = rig.system->output;
        OutputState* state = &output->state;
        OutputDescription* d = &output->description;
        // The destructor's body runs before the members go, so the output is closed while the rig
        // still holds its system. This also covers tests that leave early on a failed assertion,
        // and outputs whose init failed.
        ~Made() { d->close(state); }
        // By default 10 blocks of 1024 frames at 4 bytes each, a buffer of 40960 bytes. The rate
        // that init hands back is dropped.
        XMixResult init(u32 format = kXMixFormatPcm16, s32 channels = 2, s32 blocks = 10) {
            s32 rate = 48000;
            return d->init(state, 0, 0, &rate, channels, &format, 1024, blocks, nullptr);
        }
    };
    // Waits until the record thread has moved on every block the device filled.
    static void Settle(OutputState* state, u32 blocks) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        u32 filled = 0, processed = 0;
        do {
            WinMmGetRecordCounts(state, &filled, &processed);
            if (filled >= blocks && processed == filled) return;
            std::this_thread::yield();
        } while (std::chrono::steady_clock::now() < until);
        ADD_FAILURE() << "filled " << filled << ", processed " << processed;
    }
};

TEST_F(XMixWinmm, CapsAreTheFormatsTheDeviceOpens) {
    host::WaveFaults f;
    // Each entry is bits, float or not, and channels. With 8, 24 and 32-bit integer stereo
    // refused, 16-bit and float remain.
    f.refusedFormats = {{8, false, 2}, {24, false, 2}, {32, false, 2}};
    host::WaveSetFaults(f);
    Made m;
    u32 caps = 0;
    ASSERT_EQ(m.d->getDriverCaps(m.state, 0, &caps), kXMixOk);
    EXPECT_EQ(caps, 0x90u);  // 16-bit and float stereo; 8 channels is more than the endpoint mixes
    host::AudioFaults eight;
    eight.mixChannels = 8;
    host::AudioSetFaults(eight);
    ASSERT_EQ(m.d->getDriverCaps(m.state, 0, &caps), kXMixOk);
    // Eight mix channels let the 8-channel format open too, which adds 0x04 to the 0x90 above.
    EXPECT_EQ(caps, 0x94u);
    s32 count = 0;
    ASSERT_EQ(m.d->getDriverCount(m.state, &count), kXMixOk);
    EXPECT_EQ(count, 1);
    // Room for seven characters and the terminator, so the device's name is cut to that.
    char name[8];
    ASSERT_EQ(m.d->getDriverName(m.state, 0, name, sizeof(name)), kXMixOk);
    EXPECT_STREQ(name, "Korvane");
}

TEST_F(XMixWinmm, InitMakesOneEndlessHeaderOverTheWholeBuffer) {
    {
        Made m;
        ASSERT_EQ(m.init(kXMixFormatPcm16, 2, 10), kXMixOk);
        void* handle = nullptr;
        ASSERT_EQ(m.d->getHandle(m.state, &handle), kXMixOk);
        EXPECT_EQ(handle, WinMmGetDevice(m.state));
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 l1 = 0, l2 = 0;
        // The block passing the end of the 40960 bytes wraps to the start.
        ASSERT_EQ(m.d->lock(m.state, 40960 + 40000, 4096, &p1, &p2, &l1, &l2), kXMixOk);
        EXPECT_EQ(l1, 960u);
        EXPECT_EQ(l2, 3136u);
        EXPECT_EQ(static_cast<u8*>(p1) - static_cast<u8*>(p2), 40000);
    }
    // The rows fill the faults by position, refused formats first and then three switches. The
    // first row refuses 16-bit stereo, which is just what the default init asks for.
    const struct {
        host::WaveFaults faults;
        XMixResult result;
    } cases[] = {
        {{{{16, false, 2}}, false, false, false}, kXMixErrFormat},
        {{{}, true, false, false}, kXMixErrOutputCooperative},
        {{{}, false, true, false}, kXMixErrOutputCreateBuffer},
    };
    for (const auto& c : cases) {
        host::WaveSetFaults(c.faults);
        Made m;
        EXPECT_EQ(m.init(), c.result);
        // A failed init must leave no wave device behind, whichever step it failed at.
        EXPECT_EQ(WinMmGetDevice(m.state), nullptr);
    }
}

TEST_F(XMixWinmm, ThePositionFollowsTheBytesPlayed) {
    Made m;
    ASSERT_EQ(m.init(kXMixFormatPcm16, 2, 10), kXMixOk);
    host::WaveOut* device = WinMmGetDevice(m.state);
    // The mixer passes in step with the clock, as the device's own pace would have it.
    m.rig.system->initFlags |= kXMixInitEventDrivenMixer;
    ASSERT_EQ(m.d->start(m.state), kXMixOk);
    auto* polled = static_cast<OutputPolled*>(m.output);
    for (u32 i = 0; i < 1000; ++i) {
        host::AudioClockProcess().advance(1);
        // One wake and one wait for each millisecond keep the clock and the mixer in lockstep: the
        // next advance comes only after the pass has signalled that it is done.
        ASSERT_EQ(XMixThreadWake(&polled->thread, 0), kXMixOk);
        ASSERT_EQ(XMixSemWait(polled->mixDone), kXMixOk);
    }
    u64 bytes = 0;
    ASSERT_EQ(host::WaveOutPositionBytes(device, &bytes), host::WaveResult::Ok);
    // A second is 192000 bytes. The window is 199680 give or take 5760, so the device may be from
    // 1% to 7% ahead of that.
    EXPECT_NEAR(double(bytes), 48000.0 * 4.0 * 1.04, 48000.0 * 4.0 * 0.03);  // a second of 16-bit stereo
    u32 position = 0;
    ASSERT_EQ(m.d->getPosition(m.state, &position), kXMixOk);
    // The device counts bytes without end, while the position is in frames within the 40960-byte
    // buffer. For example, 199680 % 40960 = 35840, which is frame 8960. The clock stands still
    // between the two reads, so they can be compared exactly.
    EXPECT_EQ(position, u32(bytes % 40960 / 4));
    ASSERT_EQ(m.d->stop(m.state), kXMixOk);
}

// The game's -sndwinmm road: a system on the WinMM output plays a sine that
// reaches the wave-out device whole.
TEST_F(XMixWinmm, ASinePlaysThroughTheWaveOutDevice) {
    XMix::System handle;
    ASSERT_EQ(XMix::System_Create(&handle), kXMixOk);
    ASSERT_EQ(handle.setDSPBufferSize(1024, 4), kXMixOk);
    ASSERT_EQ(handle.setOutput(kXMixOutputWinMm), kXMixOk);
    // The event-driven flag has to be given at init, as the loop below wakes the mixer thread
    // itself for each pass.
    ASSERT_EQ(handle.init(4, kXMixInitEventDrivenMixer, nullptr), kXMixOk);
    XMixSystemObject* system = handle.address();
    std::vector<float> data(48000);
    for (u32 n = 0; n < 48000; ++n) data[n] = float(std::sin(2.0 * M_PI * 440.0 * double(n) / 48000.0));
    SampleSoftware* sample = xmixtest::MakeSoftwareSample(system, kXMixFormatFloat, 1, 48000, data.data(), 48000.0f,
                                                          kXMixModeLoopNormal | kXMixModeSoftware);
    XMix::Channel channel;
    ASSERT_EQ(handle.playSound(-1, XMix::Sound(sample), false, &channel), kXMixOk);
    auto* polled = static_cast<OutputPolled*>(system->output);
    for (int ms = 0; ms < 2000; ++ms) {
        host::AudioClockProcess().advance(1);
        ASSERT_EQ(XMixThreadWake(&polled->thread, 0), kXMixOk);
        ASSERT_EQ(XMixSemWait(polled->mixDone), kXMixOk);
    }
    const std::vector<float> stereo = host::WaveOutMemorySink(WinMmGetDevice(&system->output->state))->samples();
    ASSERT_GE(stereo.size(), 2u * 96000u);
    std::vector<float> left;
    // The first 24000 frames, half a second, are left out as start-up. The 72000 that remain hold
    // 660 whole cycles of 440 Hz.
    for (size_t i = 2 * 24000; i < 2u * 96000u; i += 2) left.push_back(stereo[i]);
    xmixtest::ExpectSine440(left, std::sqrt(0.5), 2.0 / 32768.0);
    ASSERT_EQ(channel.stop(), kXMixOk);
    ASSERT_EQ(XMixSystemClose(system), kXMixOk);
    sample->release(true);
    ASSERT_EQ(handle.release(), kXMixOk);
}

// 44100 Hz 16-bit mono: blocks of 220 samples (440 bytes), a ring of 100 of
// them, 99 queued on the device; what comes back is the capture's sine.
TEST_F(XMixWinmm, RecordingKeepsNinetyNineBlocksQueuedAndReadsTheCapture) {
    host::AudioCaptureSetSine(1000.0);
    Made m;
    std::vector<s16> none(44100, 0);
    SampleSoftware* sound = xmixtest::MakeSoftwareSample(m.rig.system, kXMixFormatPcm16, 1, 44100, none.data(),
                                                         44100.0f);
    ASSERT_NE(sound, nullptr);
    s32 count = 0;
    ASSERT_EQ(m.d->recordDriverCount(m.state, &count), kXMixOk);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(m.d->recordStart(m.state, 0, sound, false), kXMixOk);
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // Offsets here are bytes into a ring of 100 * 440 = 44000. One byte is left at 43999, so nine
    // come from the start, and 44000 itself is already outside.
    ASSERT_EQ(m.d->recordLock(m.state, 43999, 10, &p1, &p2, &l1, &l2), kXMixOk);
    EXPECT_EQ(l1, 1u);
    EXPECT_EQ(l2, 9u);
    EXPECT_EQ(m.d->recordLock(m.state, 44000, 10, &p1, &p2, &l1, &l2), kXMixErrInvalidParam);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(l1, 0u);

    // What the system's record start sets up.
    m.rig.system->initialised = 1;
    m.output->recording = 1;
    m.output->recordTarget = sound;
    m.output->recordFormat = kXMixFormatPcm16;
    m.output->recordBufferLength = 22000;
    m.output->recordRate = 44100;
    m.output->recordBlockLength = 256;
    m.output->recordFloatBuffer = static_cast<float*>(XMixMemAlloc(256 * sizeof(float), "t", 1, 0, false));
    for (u32 blocks = 10; blocks <= 50; blocks += 10) {
        // 50 ms fill ten blocks of 220 samples, each just under 5 ms. The clock is then held until
        // the record thread has caught up, far short of the 99 blocks it could fall behind.
        for (u32 i = 0; i < 50; ++i) host::AudioClockProcess().advance(1);
        Settle(m.state, blocks);
    }
    u32 filled = 0, processed = 0;
    WinMmGetRecordCounts(m.state, &filled, &processed);
    // 250 ms are 11025 samples: 50 full blocks and 25 samples of a block not yet handed over.
    EXPECT_EQ(filled, 50u);  // 250 ms of 5 ms blocks
    u32 position = 0;
    ASSERT_EQ(m.d->recordGetPosition(m.state, &position), kXMixOk);
    EXPECT_EQ(position, 50u * 220u);
    u32 read = 0;
    ASSERT_EQ(XMixOutputRecordUpdate(m.output, &read), kXMixOk);
    // The update takes every finished block in one call, 50 * 220 samples, and copies them into
    // the sound that the test reads next.
    EXPECT_EQ(read, 11000u);
    std::vector<float> got(11000);
    const s16* pcm = static_cast<const s16*>(sound->data);
    for (u32 i = 0; i < 11000; ++i) got[i] = float(pcm[i]) / 32768.0f;
    // The sine must stand out at 1000 Hz against a frequency that was not played, which noise or
    // wrongly joined blocks would blur.
    EXPECT_GT(xmixtest::Magnitude(got, 1000.0, 44100.0), 20.0 * xmixtest::Magnitude(got, 700.0, 44100.0));
    double sum = 0.0;
    for (float v : got) sum += double(v) * v;
    // A sine of amplitude 0.5 has a root mean square of 0.5 / sqrt(2), about 0.354. Silent gaps
    // would pull it down.
    EXPECT_NEAR(std::sqrt(sum / 11000.0), 0.5 / std::sqrt(2.0), 0.01);

    // Around the ring: always 99 blocks queued, the one just filled left to read.
    // (A ring the record thread cannot keep up with loses sound: the clock
    // waits for it here.)
    for (u32 blocks = 60; blocks <= 170; blocks += 10) {
        for (u32 i = 0; i < 50; ++i) host::AudioClockProcess().advance(1);
        Settle(m.state, blocks);
    }
    WinMmGetRecordCounts(m.state, &filled, &processed);
    EXPECT_EQ(filled, 170u);
    ASSERT_EQ(m.d->recordGetPosition(m.state, &position), kXMixOk);
    // The block count runs on to 170, but the position is within the ring: 170 - 100 = 70 blocks,
    // or 15400 samples.
    EXPECT_EQ(position, 70u * 220u);
    // Recording stops before the sound is released, because the output still holds it as its
    // record target.
    EXPECT_EQ(XMixSystemRecordStop(m.rig.system), kXMixOk);
    sound->release(true);
}

}  // namespace
