// The XMix device: its start on the automatic output and on the WAV writer,
// the buffers it makes from engine PCM, their volume, pan and replays, and the
// sound that reaches the WAV writer and the audio host's sinks.

#include "sound/XMixDev.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/audio/HostAudio.h"
#include "host/audio/HostAudioDs.h"
#include "platform/crash/EdReport.h"
#include "platform/system/OsSystemInfo.h"
#include "sound/Mp3Kit.h"
#include "sound/SndKit.h"
#include "sound/SndUtility.h"
#include "sound/xmix/xmix_channeli.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_systemi.h"

namespace sndtest {
namespace {

char s_window;

SndWaveFormat Mono48() {
    return SndWaveFormat{1, 1, 48000, 96000, 2, 16, 0};
}

std::vector<s16> Sine(u32 frames, double amplitude, double hz = 440.0) {
    std::vector<s16> v(frames);
    for (u32 i = 0; i < frames; ++i) v[i] = s16(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * i / 48000.0)));
    return v;
}

double Rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += double(v) * v;
    return std::sqrt(sum / double(x.size()));
}

// The strongest of 400..480 Hz in 10 Hz steps (Goertzel).
double PeakHz(const std::vector<float>& x) {
    double best = 0.0, bestHz = 0.0;
    for (double hz = 400.0; hz <= 480.0; hz += 10.0) {
        const double w = 2.0 * M_PI * hz / 48000.0, c = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (float v : x) {
            const double s = v + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double m = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (m > best) {
            best = m;
            bestHz = hz;
        }
    }
    return bestHz;
}

class XMixDevTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        host::AudioClockProcess().setManual(true);
        host::AudioClientUseMemorySinks(true);
        XMixDevResetForTest();
        XMixDevSetTestOutput(0, nullptr);
        XMixDevSetTestOutputPatch(nullptr);
        SndSetWindow(&s_window);
        m_path = ::testing::TempDir() + "xmixdev_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
    }
    void TearDown() override {
        for (SoundDeviceBuffer* b : m_buffers) Dev()->ReleaseBuffer(b);
        Dev()->Shutdown();
        XMixDevSetTestOutput(0, nullptr);
        XMixDevSetTestOutputPatch(nullptr);
        SndSetWindow(nullptr);
        host::AudioClientUseMemorySinks(false);
        host::AudioClockProcess().setManual(false);
        OsSetReportedWindowsVersion(6, 1);
        std::remove(m_path.c_str());
        SndTest::TearDown();
    }
    static SoundDevice* Dev() { return XMixDeviceGet(); }
    void StartOnWavWriter() {
        XMixDevSetTestOutput(kXMixOutputWavWriterNrt, const_cast<char*>(m_path.c_str()));
        ASSERT_EQ(Dev()->Initialize(), 1u);
    }
    SoundDeviceBuffer* Buffer(const std::vector<s16>& pcm, u32 flags = 0) {
        const SndWaveFormat f = Mono48();
        SoundDeviceBuffer* b = Dev()->CreateSound(flags, &f, u32(pcm.size() * 2), pcm.data());
        if (b) m_buffers.push_back(b);
        return b;
    }
    static XMixChannelObject* Channel(SoundDeviceBuffer* b) {
        XMixChannelObject* c = nullptr;
        return XMixChannelValidate(XMix::Channel(XMixDevGetChannel(b)), &c) == kXMixOk ? c : nullptr;
    }
    static void Play(SoundDeviceBuffer* b, s32 volume, u32 flags = 0, float pan = 0.0f) {
        SndPlayParams p{};
        p.flags = flags;
        p.volume = volume;
        p.pan = pan;
        const SndWaveFormat f = Mono48();
        Dev()->Play(&p, &f, b);
    }
    std::vector<u8> Written() {
        std::ifstream in(m_path, std::ios::binary);
        return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<SoundDeviceBuffer*> m_buffers;
    std::string m_path;
};

TEST_F(XMixDevTest, StartsWithItsSetUpAndReportsOnce) {
    StartOnWavWriter();
    XMixSystemObject* system = XMixDevGetSystem();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->outputType, kXMixOutputWavWriterNrt);
    EXPECT_EQ(system->softwareChannels, 128);
    EXPECT_EQ(system->maxChannels, 128);
    EXPECT_EQ(system->dspBlockLength, 1024u);
    const u32 quality = SndGetQuality();  // the writer's driver is not emulated: buffers by quality
    EXPECT_EQ(system->dspBufferTotal, (quality < 2 ? 8u : quality == 2 ? 6u : 4u) * 1024u);
    EXPECT_STREQ(Dev()->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(Dev()->GetVendorName(), "Unknown Vendor");
    EXPECT_EQ(Dev()->GetEaxLevel(), 0u);
    EXPECT_EQ(Dev()->GetHardwareBufferCount(), 0u);
    const TArray<char>& extra = IEdError::EdExtraText();
    const std::string report(extra.begin(), extra.end());
    EXPECT_NE(report.find("DirectSound Device Info"), std::string::npos);
    EXPECT_NE(report.find("EAX support  = None\r\nDevice count = 1\r\n"), std::string::npos) << report;
    Dev()->Shutdown();
    EXPECT_EQ(XMixDevGetSystem(), nullptr);

    Dev()->SetForceStereo(1);
    StartOnWavWriter();
    EXPECT_EQ(XMixDevGetSystem()->speakerMode, 2);
}

// Drivers a test gives the WAV writer's output: the device picks its name,
// buffer count and speaker mode from them.
struct FakeDriver {
    const char* name;
    u32 caps;
    s32 minRate, maxRate, speakerMode;
};
std::vector<FakeDriver> s_drivers;
s32 s_initCalls = 0;
std::vector<s32> s_initChannels;
decltype(OutputDescription::init) s_wavInit = nullptr;

XMixResult FakeCount(OutputState*, s32* count) {
    *count = s32(s_drivers.size());
    return kXMixOk;
}
XMixResult FakeName(OutputState*, s32 i, char* name, s32 length) {
    std::snprintf(name, size_t(length), "%s", s_drivers[size_t(i)].name);
    return kXMixOk;
}
XMixResult FakeCaps(OutputState*, s32 i, u32* caps, s32* minRate, s32* maxRate, s32* mode) {
    const FakeDriver& d = s_drivers[size_t(i)];
    *caps = d.caps;
    *minRate = d.minRate;
    *maxRate = d.maxRate;
    *mode = d.speakerMode;
    return kXMixOk;
}
// Opens only in stereo, as a driver whose own mode fails to start.
XMixResult StereoOnlyInit(OutputState* state, s32 driver, u32 flags, s32* rate, s32 channels, u32* format,
                          u32 blockLength, s32 blockCount, void* extra) {
    ++s_initCalls;
    s_initChannels.push_back(channels);
    if (channels != 2) return kXMixErrOutputInit;
    return s_wavInit(state, driver, flags, rate, channels, format, blockLength, blockCount, extra);
}
void GiveDrivers(XMixOutputObject* output) {
    output->description.getDriverCount = FakeCount;
    output->description.getDriverName = FakeName;
    output->description.getDriverCapsSpeakerMode = FakeCaps;
    s_wavInit = output->description.init;
    output->description.init = StereoOnlyInit;
}

// Without a "Primary Sound Driver" the device takes the first driver whose
// caps, rates and mode match 0, 0, 0 and stereo; an emulated first driver gets
// ten buffers; a driver mode that fails to open is retried in stereo.
TEST_F(XMixDevTest, DriverNameBuffersAndTheStereoRetryFollowTheDrivers) {
    struct Case {
        std::vector<FakeDriver> drivers;
        const char* deviceName;
        u32 bufferTotal;
        std::vector<s32> initChannels;
    };
    const u32 quality = SndGetQuality();
    const u32 byQuality = (quality < 2 ? 8u : quality == 2 ? 6u : 4u) * 1024u;
    const Case cases[] = {
        {{{"Surround Card", 0x10, 8000, 48000, kXMixSpeakerStereo}, {"Plain Card", 0, 0, 0, kXMixSpeakerStereo}},
         "Plain Card", byQuality, {2}},
        {{{"Emulated Card", 0x2, 0, 0, kXMixSpeakerStereo}}, "Unknown Device", 10u * 1024u, {2}},
        {{{"Quad Card", 0, 0, 0, kXMixSpeakerQuad}}, "Unknown Device", byQuality, {4, 2}},
    };
    XMixDevSetTestOutputPatch(GiveDrivers);
    for (const Case& c : cases) {
        s_drivers = c.drivers;
        s_initCalls = 0;
        s_initChannels.clear();
        StartOnWavWriter();
        XMixSystemObject* system = XMixDevGetSystem();
        ASSERT_NE(system, nullptr) << c.deviceName;
        EXPECT_STREQ(Dev()->GetDeviceName(), c.deviceName);
        EXPECT_EQ(system->dspBufferTotal, c.bufferTotal) << c.drivers[0].name;
        EXPECT_EQ(s_initChannels, c.initChannels) << c.drivers[0].name;
        EXPECT_EQ(system->speakerMode, kXMixSpeakerStereo) << c.drivers[0].name;
        Dev()->Shutdown();
    }
}

TEST_F(XMixDevTest, WithoutAWindowItDoesNotStart) {
    SndSetWindow(nullptr);
    EXPECT_EQ(Dev()->Initialize(), 0u);
    EXPECT_NE(std::find(LogLines().begin(), LogLines().end(), "Unable to initialize XMix."), LogLines().end());
    EXPECT_EQ(XMixDevGetSystem(), nullptr);
}

// -sndwinmm plays through the WinMM output; -sndasio finds no ASIO driver here.
TEST_F(XMixDevTest, TheSoundOptionsChooseWinMmAndAsio) {
    SndSetParam(kSndParamWinMm, 1);
    EXPECT_EQ(Dev()->Initialize(), 1u);
    SndSetParam(kSndParamWinMm, 0);
    XMixSystemObject* system = XMixDevGetSystem();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->output->description.outputType, kXMixOutputWinMm);
    EXPECT_EQ(system->dspBufferTotal, 10u * 1024u);
    Dev()->Shutdown();
    SndSetParam(kSndParamAsio, 1);
    EXPECT_EQ(Dev()->Initialize(), 0u);
    SndSetParam(kSndParamAsio, 0);
    EXPECT_NE(std::find(LogLines().begin(), LogLines().end(), "Unable to initialize XMix."), LogLines().end());
    EXPECT_EQ(XMixDevGetSystem(), nullptr);
}

TEST_F(XMixDevTest, VolumesAreLinearFromHundredthsOfADecibel) {
    StartOnWavWriter();
    SoundDeviceBuffer* b = Buffer(Sine(4800, 0.5), kSndFlagLoop);
    ASSERT_NE(b, nullptr);
    Play(b, 0, kSndFlagLoop);
    struct Case {
        s32 volume;
        float linear;
    };
    const Case cases[] = {{-2000, 0.1f}, {0, 1.0f}, {-15000, 1e-5f}, {-600, 0.50118723f}};
    for (const Case& c : cases) {
        Dev()->SetVolume(b, c.volume);
        float v = -1.0f;
        ASSERT_EQ(XMixChannelGetVolume(Channel(b), &v), kXMixOk);
        EXPECT_NEAR(v, c.linear, c.linear * 1e-5f) << c.volume;
    }
}

TEST_F(XMixDevTest, DatalessBuffersAreSilentAtAnySize) {
    StartOnWavWriter();
    const SndWaveFormat stereo = {1, 2, 44100, 176400, 4, 16, 0};
    for (u32 bytes : {1411200u, 1411201u, 3000000u}) {
        SoundDeviceBuffer* b = Dev()->CreateSound(0, &stereo, bytes, nullptr);
        ASSERT_NE(b, nullptr) << bytes;
        m_buffers.push_back(b);
        void *p1 = nullptr, *p2 = nullptr;
        u32 l1 = 0, l2 = 0;
        ASSERT_EQ(Dev()->Lock(b, 0, bytes / 4 * 4, &p1, &l1, &p2, &l2), 1u);
        const u8* data = static_cast<const u8*>(p1);
        u32 loud = 0;
        for (u32 i = 0; i < l1; ++i) loud += data[i] != 0;
        EXPECT_EQ(loud, 0u) << bytes;
        Dev()->Unlock(b, p1, l1, p2, l2);
    }
    EXPECT_EQ(Dev()->CreateSound(0, &stereo, (64u << 20) + 4, nullptr), nullptr);
}

TEST_F(XMixDevTest, AReplayedBufferStopsItsFirstChannelAndDuplicatesShareTheSound) {
    StartOnWavWriter();
    SoundDeviceBuffer* b = Buffer(Sine(4800, 0.5), kSndFlagLoop);
    ASSERT_NE(b, nullptr);
    Play(b, 0, kSndFlagLoop);
    const u32 first = XMixDevGetChannel(b);
    Play(b, 0, kSndFlagLoop);
    const u32 second = XMixDevGetChannel(b);
    EXPECT_NE(first, second);
    bool playing = true;
    EXPECT_NE(XMix::Channel(first).isPlaying(&playing), kXMixOk);
    EXPECT_FALSE(playing);
    EXPECT_EQ(Dev()->IsPlaying(b), 1u);

    SoundDeviceBuffer* copy = Dev()->DuplicateBuffer(b);
    m_buffers.push_back(copy);
    Play(copy, -1000, kSndFlagLoop);
    EXPECT_EQ(Dev()->IsPlaying(copy), 1u);
    EXPECT_EQ(Dev()->IsPlaying(b), 1u);
    XMixSoundObject *one = nullptr, *two = nullptr;
    XMixChannelGetCurrentSound(Channel(b), &one);
    XMixChannelGetCurrentSound(Channel(copy), &two);
    EXPECT_EQ(one, two);
    // Releasing the buffer stops its channel; the duplicate plays on.
    const u32 handle = XMixDevGetChannel(b);
    Dev()->ReleaseBuffer(b);
    m_buffers.erase(m_buffers.begin());
    EXPECT_NE(XMix::Channel(handle).isPlaying(&playing), kXMixOk);
    EXPECT_EQ(Dev()->IsPlaying(copy), 1u);
    Dev()->EndLoop(copy);
}

// A sine at a set volume and pan, mixed one block per commit into the WAV
// writer: every sample is the PCM times the gains within 1 LSB.
TEST_F(XMixDevTest, ASineReachesTheWavWriterWithItsGains) {
    StartOnWavWriter();
    const u32 frames = 4 * 1024;
    const std::vector<s16> pcm = Sine(frames, 0.8);
    SoundDeviceBuffer* b = Buffer(pcm);
    ASSERT_NE(b, nullptr);
    const float pan = -0.5f;
    Play(b, -600, kSndFlagPan, pan);
    for (int i = 0; i < 5; ++i) Dev()->Commit();
    EXPECT_EQ(Dev()->IsPlaying(b), 0u);
    Dev()->ReleaseBuffer(b);
    m_buffers.clear();
    Dev()->Shutdown();
    const std::vector<u8> file = Written();
    ASSERT_GE(file.size(), 68u + frames * 4);
    const double volume = std::pow(10.0, -600.0 / 2000.0);
    const double e = (pan + 1.0) / 2.0;
    const double gains[2] = {volume * std::sqrt(1.0 - e), volume * std::sqrt(e)};
    u32 mismatches = 0;
    for (u32 n = 0; n < frames; ++n) {
        for (u32 ch = 0; ch < 2; ++ch) {
            const double expected = double(pcm[n]) * gains[ch];
            const s16 got = s16(file[68 + 4 * n + 2 * ch] | file[69 + 4 * n + 2 * ch] << 8);
            if (std::fabs(double(got) - expected) > 1.0) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // After the sound: silence.
    for (size_t i = 68 + size_t(frames) * 4; i < file.size(); ++i) ASSERT_EQ(file[i], 0) << i;
}

// The automatic choice: WASAPI at the reported 6.1, DirectSound at 5.1; a
// looping sine heard on the memory sink for two seconds of manual clock.
TEST_F(XMixDevTest, TheAutomaticOutputIsHeard) {
    for (u8 major : {6, 5}) {
        OsSetReportedWindowsVersion(major, 1);
        // The DirectSound output is polled: the test drives its mixer.
        XMixDevSetTestOutput(0, nullptr, major == 5 ? kXMixInitEventDrivenMixer : 0);
        ASSERT_EQ(Dev()->Initialize(), 1u) << int(major);
        XMixSystemObject* system = XMixDevGetSystem();
        EXPECT_EQ(system->outputType, major == 6 ? kXMixOutputWasapi : kXMixOutputDirectSound);
        // Neither output lists a "Primary Sound Driver": the remembered caps stay
        // 0/0/0/2, which no driver here matches (their rates are not 0).
        EXPECT_STREQ(Dev()->GetDeviceName(), "Unknown Device");
        EXPECT_EQ(Dev()->GetEaxLevel(), 0u);
        SoundDeviceBuffer* b = Buffer(Sine(48000, 0.5), kSndFlagLoop);
        ASSERT_NE(b, nullptr);
        Play(b, 0, kSndFlagLoop);
        void* face = nullptr;
        ASSERT_EQ(system->output->description.getHandle(&system->output->state, &face), kXMixOk);
        auto samples = [&] {
            return major == 6 ? static_cast<host::AudioClient*>(face)->memorySink()->samples()
                              : static_cast<host::DsDevice*>(face)->memorySink()->samples();
        };
        const size_t before = samples().size();
        for (int ms = 0; ms < 2000; ++ms) {
            host::AudioClockProcess().advance(1);
            if (major == 5) {
                auto* polled = static_cast<OutputPolled*>(system->output);
                ASSERT_EQ(XMixThreadWake(&polled->thread, 0), kXMixOk);
                ASSERT_EQ(XMixSemWait(polled->mixDone), kXMixOk);
            }
            if (ms % 16 == 0) {
                Dev()->Commit();
                // The update woke the event-driven mixer too: wait for that
                // mix as well, or the clock runs ahead of a starved mixer.
                if (major == 5) {
                    ASSERT_EQ(XMixSemWait(static_cast<OutputPolled*>(system->output)->mixDone), kXMixOk);
                }
            }
        }
        const std::vector<float> stereo = samples();
        ASSERT_GE(stereo.size(), before + 2u * 90000u) << int(major);
        std::vector<float> left;
        // The first blocks were mixed before the play.
        for (size_t i = before + 2 * 8192; i + 1 < stereo.size(); i += 2) left.push_back(stereo[i]);
        const double expected = 0.5 * std::sqrt(0.5) / std::sqrt(2.0);
        EXPECT_NEAR(20.0 * std::log10(Rms(left) / expected), 0.0, 0.5) << int(major);
        EXPECT_EQ(PeakHz(left), 440.0);
        double steepest = 0.0;
        for (size_t i = 1; i < left.size(); ++i) steepest = std::max(steepest, std::fabs(double(left[i]) - left[i - 1]));
        EXPECT_LE(steepest, 0.5 * std::sqrt(0.5) * 2.0 * M_PI * 440.0 / 48000.0 * 1.05 + 3.0 / 32768.0) << int(major);
        Dev()->ReleaseBuffer(b);
        m_buffers.clear();
        Dev()->Shutdown();
    }
}

// On the real clock: the game thread plays, stops and releases buffers and
// commits while a second thread (as the decode thread does) locks, fills and
// fades its own looping buffers and asks after a serious error before each
// pass, which the game thread clears when sound shuts down; the mixer, stream
// and feeder threads run beside them. Nothing here waits on time: the threads
// meet on counts.
TEST_F(XMixDevTest, GameAndDecodeThreadsShareTheDevice) {
    host::AudioClockProcess().setManual(false);
    ASSERT_EQ(Dev()->Initialize(), 1u);
    const std::vector<s16> tone = Sine(9600, 0.25);
    SoundDeviceBuffer* ring = Buffer(std::vector<s16>(19200, 0), kSndFlagStreamed);
    ASSERT_NE(ring, nullptr);
    Play(ring, -300, kSndFlagStreamed);
    std::atomic<int> rounds{0};
    std::atomic<bool> done{false};
    std::thread decode([&] {
        for (int i = 0; !done || i < 50; ++i) {
            void *p1 = nullptr, *p2 = nullptr;
            u32 l1 = 0, l2 = 0;
            const u32 offset = u32(i % 8) * 4800;
            if (Dev()->Lock(ring, offset, 4800, &p1, &l1, &p2, &l2)) {
                std::memcpy(p1, tone.data(), std::min<u32>(l1, 4800));
                Dev()->Unlock(ring, p1, l1, p2, l2);
            }
            Dev()->SetVolume(ring, -(i % 20) * 100);
            u32 position = 0;
            Dev()->GetPlayPosition(ring, &position);
            EXPECT_EQ(Dev()->HasSeriousError(), 0u);
            ++rounds;
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i) {
        SoundDeviceBuffer* b = Buffer(tone, (i & 1) ? kSndFlagLoop : 0);
        ASSERT_NE(b, nullptr);
        Play(b, -(i % 10) * 200, kSndFlagPan, float(i % 3) - 1.0f);
        if (i % 3 == 0) {
            SoundDeviceBuffer* copy = Dev()->DuplicateBuffer(b);
            Play(copy, 0, 0);
            Dev()->ReleaseBuffer(copy);
        }
        Dev()->Commit();
        Dev()->ClearSeriousError();
        if (i % 2 == 0) {
            Dev()->ReleaseBuffer(b);
            m_buffers.pop_back();
        }
        std::this_thread::yield();
    }
    ASSERT_TRUE(WaitFor([&] { return rounds >= 50; }));
    done = true;
    decode.join();
    EXPECT_EQ(Dev()->IsPlaying(ring), 1u);
}

// The game's road, exact: an MP3 sine played by name through the engine on
// the XMix device, mixed one block per engine update into the WAV writer at
// the sine's rate. Every written sample is the decoder's PCM times the gain
// of the category volume and the centre pan, within 1 LSB; played looping,
// the sine runs on across its loop without a gap.
TEST_F(XMixDevTest, AnMp3PlayedByNameReachesTheWavWriterExactly) {
    const std::vector<u8> mp3 = Mp3Kit::ReadFixture("sine48.mp3");
    ASSERT_FALSE(mp3.empty());
    const Mp3Kit::Pcm pcm = Mp3Kit::DecodeOurs(mp3);
    ASSERT_EQ(pcm.rate, 48000u);
    ASSERT_EQ(pcm.channels, 1u);
    const std::u16string path = WriteFile("sine48.mp3", mp3);
    ISndMain::SetDevices(XMixDeviceGet(), &g_direct, &g_mute);
    XMixDevSetTestOutput(kXMixOutputWavWriterNrt, const_cast<char*>(m_path.c_str()));
    SndSetDeviceChoice(kSndChoiceXMix);
    SndInitialize(1);
    ASSERT_EQ(SndGetDevice(), XMixDeviceGet());
    SndSetCategoryVolume(0, 0.5f);
    SndUpdate();
    HSound sound = SndPlay(path.c_str(), kSndFlagLoop);
    XMixSystemObject* system = XMixDevGetSystem();
    auto playing = [&] { return system->usedChannels.next != &system->usedChannels; };
    ASSERT_TRUE(WaitFor([&] {
        Frame(10);
        return playing();
    }));
    const u32 length = u32(pcm.samples.size());
    for (u32 mixed = 0; mixed < 2 * length + 4096; mixed += 1024) Frame(10);
    SndStop(sound, 0);
    SndShutdown();
    const std::vector<u8> file = Written();
    ASSERT_GT(file.size(), 68u);
    const u32 frames = u32(file.size() - 68) / 4;
    auto written = [&](u32 frame, u32 ch) { return s16(file[68 + 4 * frame + 2 * ch] | file[69 + 4 * frame + 2 * ch] << 8); };
    const double gain = std::pow(10.0, double(SndVolumeToMb(0.5f)) / 2000.0) * std::sqrt(0.5);
    // The sound starts on a block boundary near the first frame that is not silent.
    u32 loud = 0;
    while (loud < frames && written(loud, 0) == 0) ++loud;
    ASSERT_LT(loud, frames);
    const u32 start = loud / 1024 * 1024;
    ASSERT_GE(frames, start + 2 * length);
    u32 mismatches = 0;
    for (u32 n = 0; n < 2 * length; ++n) {
        const double expected = double(pcm.samples[n % length]) * gain;
        for (u32 ch = 0; ch < 2; ++ch) {
            if (std::fabs(double(written(start + n, ch)) - expected) > 1.0) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace sndtest
