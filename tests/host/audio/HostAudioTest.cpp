/*
 * Checks the host audio ring and its sinks against a clock moved by hand, so that the played
 * frames can be counted exactly. The usual path is that SineWriter fills an endpoint, the clock
 * advances, the sink consumes, and the test reads the endpoint's counters or the sink's samples.
 * The SDL test is the exception, as it waits in real time for another thread. Fault switches and
 * environment variables belong to the whole process, so they have to be put back before another
 * test runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>
#include <vector>

#include "host/audio/HostAudio.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Writes a stereo sine, frame after frame, as far as the endpoint has room.
struct SineWriter {
    double hz;
    u32 rate;
    // Counts the frames the endpoint has accepted so far, which keeps the phase continuous from
    // one fill to the next.
    u64 frame = 0;

    // The phase moves on by what write() returned, not by what was offered, so a short write
    // leaves no gap in the sine.
    void fill(host::AudioEndpoint& endpoint) {
        u32 n = endpoint.freeFrames();
        std::vector<float> frames(size_t(n) * 2);
        for (u32 i = 0; i < n; ++i) {
            float v = float(0.5 * std::sin(2 * kPi * hz * double(frame + i) / rate));
            frames[2 * i] = v;
            // The right channel is the negated left, so swapped or merged channels fail the
            // comparison.
            frames[2 * i + 1] = -v;
        }
        frame += endpoint.write(frames.data(), n);
    }
};

class HostAudio : public ::testing::Test {
protected:
    void SetUp() override { m_clock.setManual(true); }
    void TearDown() override {
        host::AudioSetFaults({});
        unsetenv("KORVANE_AUDIO");
    }
    host::AudioClock m_clock;
};

// The ring is smaller than what passes through it, so the sine crosses its end
// many times; the sink takes exactly what the clock says has played.
TEST_F(HostAudio, SineReachesTheMemorySinkWhole) {
    // 1000 frames cover two steps of 480, so a refill before each step is enough to avoid an
    // underrun.
    host::AudioEndpoint endpoint(1000);
    auto sink = host::AudioSinkOpenMemory(endpoint, m_clock);
    SineWriter sine{440.0, 48000};
    for (int step = 0; step < 50; ++step) {
        sine.fill(endpoint);
        m_clock.advance(10);
        // 10 ms at 48000 Hz is 480 frames, so the count goes 480, 960 and so on up to 24000.
        EXPECT_EQ(endpoint.consumed(), u64(step + 1) * 480);
    }
    EXPECT_EQ(endpoint.underruns(), 0u);
    std::vector<float> got = sink->samples();
    ASSERT_EQ(got.size(), size_t(50 * 480 * 2));
    for (size_t i = 0; i < got.size() / 2; ++i) {
        // The expected value depends on the frame index alone, so a frame lost or repeated at the
        // ring's end puts everything after it out of step.
        float want = float(0.5 * std::sin(2 * kPi * 440.0 * double(i) / 48000));
        ASSERT_NEAR(got[2 * i], want, 1e-6) << "frame " << i;
        ASSERT_EQ(got[2 * i + 1], -got[2 * i]) << "frame " << i;
    }
}

TEST_F(HostAudio, ADryEndpointPlaysSilenceAndCountsIt) {
    // With one channel a frame is one float, so the array sizes below are also frame counts.
    host::AudioEndpoint endpoint(100, {8000, 1});
    const float ones[40] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(endpoint.write(ones, 40), 40u);
    float out[60];
    EXPECT_EQ(endpoint.consume(out, 60), 40u);  // runs out after 40
    EXPECT_EQ(out[39], 1.0f);
    EXPECT_EQ(out[40], 0.0f);
    // The 20 missing frames are counted one by one, but the call that ran short counts as a single
    // underrun.
    EXPECT_EQ(endpoint.underrunFrames(), 20u);
    EXPECT_EQ(endpoint.underruns(), 1u);

    endpoint.write(ones, 40);
    endpoint.setRunDry(true);  // the fault switch
    EXPECT_EQ(endpoint.consume(out, 10), 0u);
    EXPECT_EQ(out[0], 0.0f);
    // Running dry by the switch takes nothing from the queue: the 40 frames stay, and the 10
    // silent ones raise the underrun total from 20 to 30.
    EXPECT_EQ(endpoint.queued(), 40u);
    EXPECT_EQ(endpoint.underrunFrames(), 30u);
    EXPECT_EQ(endpoint.write(ones, 40), 40u);
    EXPECT_EQ(endpoint.write(ones, 40), 20u);  // full at 100
    // Only accepted frames count: 40 + 40 + 40 + 20.
    EXPECT_EQ(endpoint.written(), 140u);
}

TEST_F(HostAudio, WavSinkFileReadsBackInSox) {
    if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_host_audio_sink.wav";
    host::AudioEndpoint endpoint(48000);
    {
        // The sink lives in this inner scope so that it is destroyed before sox opens the file.
        auto sink = host::AudioSinkOpenWav(endpoint, m_clock, path.c_str());
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(sink->kind(), host::AudioSinkKind::Wav);
        SineWriter sine{440.0, 48000};
        for (int i = 0; i < 5; ++i) {
            sine.fill(endpoint);
            m_clock.advance(100);
        }
    }
    // Gives the first line sox prints for one header field, newline included, or an empty string
    // if it prints nothing.
    auto ask = [&](const char* option) {
        std::string command = std::string("sox --i ") + option + " " + path;
        FILE* p = popen(command.c_str(), "r");
        char line[128] = {};
        if (!std::fgets(line, sizeof(line), p)) line[0] = 0;
        pclose(p);
        return std::string(line);
    };
    EXPECT_EQ(ask("-r"), "48000\n");
    EXPECT_EQ(ask("-c"), "2\n");
    // Five steps of 100 ms at 48000 Hz make 24000 samples per channel.
    EXPECT_EQ(ask("-s"), "24000\n");
    EXPECT_EQ(ask("-b"), "16\n");
    std::remove(path.c_str());
}

TEST_F(HostAudio, SdlSinkRunsOnTheDummyDriver) {
    // SDL picks its driver when its audio starts, so the variable must be set before the sink is
    // opened.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    host::AudioEndpoint endpoint(4800);
    auto sink = host::AudioSinkOpenSdl(endpoint);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->kind(), host::AudioSinkKind::Sdl);
    SineWriter sine{440.0, 48000};
    // One fill of 4800 frames is enough, because the wait below asks for only 2400.
    sine.fill(endpoint);
    // SDL's own thread pulls; the limit only keeps a broken driver from hanging the run.
    EXPECT_TRUE(endpoint.waitConsumed(2400, 30000));
    // The sink goes first, while the endpoint it pulls from still exists.
    sink.reset();
    unsetenv("SDL_AUDIODRIVER");
}

TEST_F(HostAudio, KorvaneAudioChoosesTheSink) {
    std::string wav = "wav:" + ::testing::TempDir() + std::to_string(getpid()) + "_host_audio_choice.wav";
    struct Case {
        const char* value;
        bool sinkFails;
        host::AudioSinkKind kind;
    };
    // The last four rows expect a fallback: a failed open, an unknown word or an empty path still
    // gives a sink, of the null kind. Two rows point into the string wav, which must stay
    // unchanged while they are used.
    const Case cases[] = {
        {"null", false, host::AudioSinkKind::Null},
        {wav.c_str(), false, host::AudioSinkKind::Wav},
        {wav.c_str(), true, host::AudioSinkKind::Null},
        {"sdl", true, host::AudioSinkKind::Null},
        {"speakers", false, host::AudioSinkKind::Null},
        {"wav:", false, host::AudioSinkKind::Null},
    };
    host::AudioEndpoint endpoint;
    for (const Case& c : cases) {
        setenv("KORVANE_AUDIO", c.value, 1);
        host::AudioFaults faults;
        faults.sinkOpenFails = c.sinkFails;
        host::AudioSetFaults(faults);
        auto sink = host::AudioSinkOpenDefault(endpoint, m_clock);
        ASSERT_NE(sink, nullptr) << c.value;
        EXPECT_EQ(sink->kind(), c.kind) << c.value;
    }
    // Skips the four characters of "wav:" to get the plain path.
    std::remove(wav.c_str() + 4);
}

TEST_F(HostAudio, NullSinkConsumesOnTheClockAndDevicesCanBeCounted) {
    host::AudioEndpoint endpoint(48000);
    auto sink = host::AudioSinkOpenNull(endpoint, m_clock);
    SineWriter sine{440.0, 48000};
    sine.fill(endpoint);
    m_clock.advance(250);
    // 250 ms at 48 frames per ms.
    EXPECT_EQ(endpoint.consumed(), 12000u);
    EXPECT_EQ(host::AudioGetWaveOutCount(), 1u);
    host::AudioFaults faults;
    faults.waveOutCount = 0;
    faults.waveInCount = 3;
    host::AudioSetFaults(faults);
    EXPECT_EQ(host::AudioGetWaveOutCount(), 0u);
    EXPECT_EQ(host::AudioGetWaveInCount(), 3u);
}

}  // namespace
