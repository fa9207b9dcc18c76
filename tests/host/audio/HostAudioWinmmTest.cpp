/*
 * Checks the wave-out and wave-in calls on the manual process clock: formats taken or refused, a
 * looping block, and capture into queued blocks. Output goes to memory sinks, so a test can read
 * back what was played. Headers and their sample memory belong to the test and must outlive their
 * time in the device's queue. The order is open, prepare, queue, run the clock, reset, close.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "host/audio/HostAudioWinmm.h"

namespace {

class HostAudioWinmm : public ::testing::Test {
protected:
    void SetUp() override {
        host::AudioClockProcess().setManual(true);
        // Must be on before a device is opened, so that WaveOutMemorySink has samples to return.
        host::AudioClientUseMemorySinks(true);
    }
    void TearDown() override {
        host::WaveSetFaults({});
        host::AudioCaptureSetSine(0.0);
        host::AudioClientUseMemorySinks(false);
        host::AudioClockProcess().setManual(false);
    }
    static host::WaveFormat Format(u16 bits, u16 channels, u32 rate, bool isFloat = false) {
        host::WaveFormat f;
        f.channels = channels;
        f.bits = bits;
        f.rate = rate;
        // Bytes in one frame across all channels: 24-bit mono gives 3, which at 8000 Hz makes
        // 24000 bytes per second.
        f.blockAlign = u16(bits / 8 * channels);
        f.bytesPerSecond = f.blockAlign * rate;
        // More than 16 bits, more than two channels or float samples need the extensible form; the
        // rest keeps the default tag.
        if (bits > 16 || channels > 2 || isFloat) {
            f.tag = host::kWaveFormatExtensible;
            f.extraSize = 22;
            f.validBits = bits;
            f.subFormatFloat = isFloat;
        }
        return f;
    }
    static void Run(u32 ms) {
        // Steps of 1 ms give work tied to the clock its turn along the way, where one large jump
        // would not.
        for (u32 i = 0; i < ms; ++i) host::AudioClockProcess().advance(1);
    }
};

TEST_F(HostAudioWinmm, WaveOutTakesFormatsUpToTheMixChannels) {
    const struct {
        host::WaveFormat format;
        host::WaveResult result;
    } cases[] = {
        {Format(16, 2, 44100), host::WaveResult::Ok},
        {Format(32, 2, 48000, true), host::WaveResult::Ok},
        {Format(24, 1, 8000), host::WaveResult::Ok},
        {Format(16, 6, 48000), host::WaveResult::BadFormat},  // more than the endpoint mixes
        {Format(16, 2, 7999), host::WaveResult::BadFormat},
        {Format(16, 2, 192001), host::WaveResult::BadFormat},
    };
    for (const auto& c : cases) {
        host::WaveOut* device = nullptr;
        EXPECT_EQ(host::WaveOutOpen(&device, host::kWaveMapper, c.format), c.result) << c.format.channels;
        // The pointer starts as null, so only an open that filled it in is closed again.
        if (device) {
            EXPECT_EQ(host::WaveOutClose(device), host::WaveResult::Ok);
        }
    }
    host::WaveOut* device = nullptr;
    EXPECT_EQ(host::WaveOutOpen(&device, 1, Format(16, 2, 44100)), host::WaveResult::BadDevice);
    host::WaveFaults f;
    f.allocated = true;
    host::WaveSetFaults(f);
    // The same format opened without trouble above, so the result comes from the fault switch
    // alone.
    EXPECT_EQ(host::WaveOutOpen(&device, 0, Format(16, 2, 44100)), host::WaveResult::Allocated);
}

// The one looping block plays for ever; its byte position follows the clock.
TEST_F(HostAudioWinmm, ALoopingBlockPlaysAndItsPositionFollowsTheClock) {
    host::WaveOut* device = nullptr;
    ASSERT_EQ(host::WaveOutOpen(&device, 0, Format(16, 1, 48000)), host::WaveResult::Ok);
    // A constant level has no seam where the loop starts over, and any sample taken later must be
    // 16384 / 32768 = 0.5.
    std::vector<s16> block(4800, s16(16384));  // 100 ms of a constant half level
    host::WaveHeader h;
    h.data = reinterpret_cast<u8*>(block.data());
    h.length = 9600;
    // Both flags on one header make that block the whole loop.
    h.flags = host::kWaveHeaderBeginLoop | host::kWaveHeaderEndLoop;
    h.loops = 0xFFFFFFFF;
    EXPECT_EQ(host::WaveOutWrite(device, &h), host::WaveResult::Unprepared);
    ASSERT_EQ(host::WaveOutPrepare(device, &h), host::WaveResult::Ok);
    ASSERT_EQ(host::WaveOutWrite(device, &h), host::WaveResult::Ok);
    Run(1000);
    u64 bytes = 0;
    ASSERT_EQ(host::WaveOutPositionBytes(device, &bytes), host::WaveResult::Ok);
    // One second of 16-bit mono is 96000 bytes. The window runs from 96960 to 102720, so the
    // device may be 10 to 70 ms ahead of the clock.
    EXPECT_NEAR(double(bytes), 96000.0 * 1.04, 96000.0 * 0.03);  // a second, and the device's lead
    const std::vector<float> heard = host::WaveOutMemorySink(device)->samples();
    ASSERT_GE(heard.size(), 2u * 40000u);
    // Frame 30000 lies far beyond the block's 4800 samples, so it is heard only if the loop works.
    // The mono level must be on both channels.
    EXPECT_NEAR(heard[2 * 30000], 0.5f, 1e-3f);
    EXPECT_NEAR(heard[2 * 30000 + 1], 0.5f, 1e-3f);
    EXPECT_EQ(host::WaveOutClose(device), host::WaveResult::StillPlaying);
    // The loop does not end by itself, so the reset is what marks the header done and lets
    // unprepare and close succeed.
    ASSERT_EQ(host::WaveOutReset(device), host::WaveResult::Ok);
    EXPECT_TRUE(h.flags & host::kWaveHeaderDone);
    EXPECT_EQ(host::WaveOutUnprepare(device, &h), host::WaveResult::Ok);
    EXPECT_EQ(host::WaveOutClose(device), host::WaveResult::Ok);
}

// Atomic because the callback adds to it on the device's thread while the test reads it.
std::atomic<u32> g_returned{0};
void CountReturned(host::WaveIn*, u32 message, void*, host::WaveHeader* header) {
    // Blocks handed back empty by a reset carry the same message, so the recorded length tells
    // them apart.
    if (message == host::kWaveInData && header->recorded > 0) g_returned.fetch_add(1);
}

// Wave-in fills its queued blocks from the capture source and hands each one
// back on its own thread; a reset hands back the rest, and close waits for
// the callbacks to end.
TEST_F(HostAudioWinmm, WaveInReturnsFilledBlocksThenTheRestOnReset) {
    host::AudioCaptureSetSine(1000.0);
    g_returned = 0;
    host::WaveIn* device = nullptr;
    ASSERT_EQ(host::WaveInOpen(&device, 0, Format(16, 1, 48000), CountReturned, nullptr), host::WaveResult::Ok);
    // Both vectors get their full size here and must not grow afterwards, because the device keeps
    // pointers into them.
    std::vector<s16> ring(10 * 480);
    std::vector<host::WaveHeader> headers(10);
    for (u32 i = 0; i < 10; ++i) {
        headers[i].data = reinterpret_cast<u8*>(ring.data() + 480 * i);
        // 480 samples of 2 bytes, which is 10 ms at 48000 Hz.
        headers[i].length = 960;
        ASSERT_EQ(host::WaveInPrepare(device, &headers[i]), host::WaveResult::Ok);
        ASSERT_EQ(host::WaveInAddBuffer(device, &headers[i]), host::WaveResult::Ok);
    }
    ASSERT_EQ(host::WaveInStart(device), host::WaveResult::Ok);
    Run(50);  // five blocks of 10 ms
    // The clock is manual but the callbacks come from a real thread, so this wait uses real time,
    // with a limit in case they do not arrive.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_returned.load() < 5 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(g_returned.load(), 5u);
    double peak = 0.0;
    // Looks only at the five filled blocks. A 1000 Hz sine has 48 samples per period here, so its
    // peak of 0.5 is well covered.
    for (u32 i = 0; i < 480 * 5; ++i) peak = std::max(peak, std::fabs(double(ring[i]) / 32768.0));
    EXPECT_NEAR(peak, 0.5, 0.01);
    // The last block is still queued, as only five of the ten have been filled.
    EXPECT_EQ(host::WaveInUnprepare(device, &headers[9]), host::WaveResult::StillPlaying);
    ASSERT_EQ(host::WaveInReset(device), host::WaveResult::Ok);
    // Close comes before the flags and the count are read, so that no callback is still running by
    // then.
    ASSERT_EQ(host::WaveInClose(device), host::WaveResult::Ok);
    for (const host::WaveHeader& h : headers) EXPECT_TRUE(h.flags & host::kWaveHeaderDone);
    EXPECT_EQ(g_returned.load(), 5u);  // the rest came back empty
}

}  // namespace
