// The OpenAL output on the real library (OpenAL Soft), headless: a
// configuration written here chooses its wave-file driver. The tests check the
// output's own rules against what the library reports, and the sound it wrote.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sound/xmix/output/XMixOpenALKit.h"
#include "sound/xmix/xmix_systemi.h"

#if defined(__SANITIZE_THREAD__)
// OpenAL Soft's mixer thread and its callers order their shared blocks with
// atomics inside the library, which is not instrumented: the thread checker
// sees plain copies there. Only reports that pass through the library go.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libopenal.so.1\n";
}
#endif

namespace {

using xmixtest::AlMade;
using xmixtest::Sine16;

// OpenAL Soft mixes in periods of 1024 frames: the ring of blocks must hold
// more than one period, as the system's own 4 blocks of 1024 do.
constexpr u32 kBlock = 1024;

// The library reads its configuration once per process: one folder serves
// every test here.
const std::string& Folder() {
    // The lambda runs once per process, on the first call, so each later call gets the same path.
    // mkdtemp rewrites the X characters in place and needs a writable buffer ending in NUL, hence
    // the copy into a vector. If it fails the folder is an empty string, which SetUpTestSuite
    // tests for.
    static const std::string folder = [] {
        std::string tmpl = ::testing::TempDir() + "kv_openal_XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        const char* made = mkdtemp(name.data());
        return made ? std::string(made) + "/" : std::string();
    }();
    return folder;
}

// The configuration names this one path, so the tests that play share the file. Each must read it
// after its own device has closed and before another test plays.
std::string WavePath() {
    return Folder() + "openal.wav";
}

// Decides once per suite whether the library can be loaded, and skips each test in SetUp when it
// can't. A body therefore runs only with the library installed.
class XMixOpenALReal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A probe only: the handle is dropped at once, because the output under test does its own
        // loading and unloading, which the last test checks.
        void* so = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
        s_present = so != nullptr;
        if (so) dlclose(so);
        if (!s_present || Folder().empty()) return;
        const std::string conf = Folder() + "alsoft.conf";
        std::ofstream out(conf);
        out << "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\nhrtf = false\n"
            << "[wave]\nfile = " << WavePath() << "\n";
        out.close();
        // Both variables must be in place before a test first opens a device, since the
        // configuration is read only once. The final 1 replaces a value inherited from the
        // caller's environment.
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_LOGLEVEL", "0", 1);
    }
    void SetUp() override {
        if (!s_present) GTEST_SKIP() << "OpenAL Soft (libopenal.so.1) is not installed";
        // The library plays in real time here, so the output's clock has to run as well; under a
        // manual clock that nobody advances, the stream would get no new blocks.
        host::AudioClockProcess().setManual(false);
    }
    // The wave file the device wrote (complete once the device closed).
    static bool ReadWave(host::AudioWavData* wav) {
        // A missing file reads as zero bytes and gives false, just like one that doesn't parse;
        // the callers then skip instead of failing.
        std::ifstream in(WavePath(), std::ios::binary);
        const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return !bytes.empty() && host::AudioWavParse(bytes.data(), bytes.size(), wav);
    }
    static std::vector<float> Channel(const host::AudioWavData& wav, u32 which) {
        std::vector<float> x;
        // Frames are interleaved: with 2 channels, which = 1 takes indices 1, 3, 5 and so on. The
        // channel count is the step, so it must not be 0; callers assert 2 first.
        for (size_t i = which; i < wav.frames.size(); i += wav.channels) x.push_back(wav.frames[i]);
        return x;
    }
    static double Rms(const std::vector<float>& x) {
        double sum = 0.0;
        for (float v : x) sum += double(v) * v;
        // The empty case returns 0 before the division by the size.
        return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
    }
    // Real time for the device to play: the wave driver writes as it mixes.
    static void Play() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

    static bool s_present;
};
bool XMixOpenALReal::s_present = false;

TEST_F(XMixOpenALReal, TheDeviceListAndInitFollowWhatTheLibraryReports) {
    AlMade m(kBlock);
    s32 count = 0;
    ASSERT_EQ(m.d->getDriverCount(m.state, &count), kXMixOk);
    ASSERT_GE(count, 1);
    const OpenALApi& al = m.data()->api;
    // Each listed name has to work as an argument to alcOpenDevice, so the list can't hold names
    // that are only for display. The api table is already filled here because getDriverCount
    // loaded the library.
    for (s32 i = 0; i < count; ++i) {
        char name[256] = {};
        ASSERT_EQ(m.d->getDriverName(m.state, i, name, sizeof(name)), kXMixOk);
        void* device = al.alcOpenDevice(name);
        ASSERT_NE(device, nullptr) << name;
        s32 major = 0, minor = 0;
        al.alcGetIntegerv(device, 0x1000, 4, &major);
        al.alcGetIntegerv(device, 0x1001, 4, &minor);
        al.alcCloseDevice(device);
        EXPECT_GE(major, 1) << name;
        EXPECT_GE(minor, 1) << name;
        std::printf("OpenAL device %d: \"%s\", version %d.%d\n", i, name, major, minor);
    }
    u32 caps = 0;
    s32 hw = 0;
    // The caps are queried before init and compared with its outcome further down; outputs that
    // aren't wanted are passed as null.
    ASSERT_EQ(m.d->getDriverCapsExtended(m.state, 0, &caps, nullptr, nullptr, nullptr, nullptr, nullptr, &hw), kXMixOk);
    ASSERT_EQ(m.init(2), kXMixOk);
    OpenALOutput* o = m.data();
    // The level and the source limit follow the extensions the device reports.
    static const struct {
        const char* name;
        s32 level;
        s32 limit;
    } kLevels[] = {{"EAX5.0", kOpenALEax50, 128}, {"EAX4.0", kOpenALEax40, 60},
                   {"EAX3.0", kOpenALEax30, 60},  {"EAX2.0", kOpenALEax20, 30}};
    // These defaults hold when no extension is found. The table runs from the highest level down
    // and stops at the first match, so a device with both EAX4.0 and EAX3.0 gives level
    // kOpenALEax40 and limit 60.
    s32 level = kOpenALEaxNone, limit = 8;
    for (const auto& l : kLevels) {
        if (o->api.alIsExtensionPresent(l.name)) {
            level = l.level;
            limit = l.limit;
            break;
        }
    }
    // Missing entry points take away the level but not the limit: EAX4.0 without EAXSet expects
    // kOpenALEaxNone and still up to 60 sources.
    if (!o->api.alGetProcAddress("EAXSet") || !o->api.alGetProcAddress("EAXGet")) level = kOpenALEaxNone;
    EXPECT_EQ(o->eaxLevel, level);
    // Only an upper bound, as the device may grant fewer sources than the limit.
    EXPECT_LE(o->sourcesObtained, limit);
    // A stereo mix reserves two sources at the end of the list: with 8 obtained, 0 to 5 are
    // hardware channels and 6 is the first mix source.
    EXPECT_EQ(o->hardwareChannels, o->sourcesObtained - 2);
    EXPECT_EQ(o->firstMixSource, o->hardwareChannels);
    // Checking the limit too singles out a device with no EAX extension at all, rather than one
    // that merely lacks the entry points.
    if (level == kOpenALEaxNone && limit == 8) {
        EXPECT_EQ(caps & 0xF00, 0u);
        EXPECT_EQ(hw, 8);
    }
    const char* extensions = o->api.alGetString(0xB004);
    std::printf("OpenAL %s, renderer %s; extensions: %s\n", o->api.alGetString(0xB002),
                o->api.alGetString(0xB003), extensions ? extensions : "(none)");
    std::printf("OpenAL init: EAX level %d, caps 0x%x, %d sources, %d hardware channels\n", o->eaxLevel, caps,
                o->sourcesObtained, o->hardwareChannels);
}

TEST_F(XMixOpenALReal, TheMixPlaysASineIntoTheWaveFile) {
    {
        // The inner scope destroys the output, and with it the device, before the file is read;
        // until then the wave file is incomplete.
        AlMade m(kBlock);
        ASSERT_EQ(m.init(2), kXMixOk);
        m.rig.addSine(440.0);
        ASSERT_EQ(m.d->start(m.state), kXMixOk);
        Play();
        ASSERT_EQ(m.d->stop(m.state), kXMixOk);
    }
    host::AudioWavData wav;
    if (!ReadWave(&wav)) GTEST_SKIP() << "the wave driver did not take the test's configuration";
    ASSERT_EQ(wav.channels, 2u);
    ASSERT_EQ(wav.rate, 44100u);
    const std::vector<float> left = Channel(wav, 0);
    // 4096 frames are about 93 ms at 44100 Hz, well under the 400 ms played, so a late start of
    // the device is tolerated.
    ASSERT_GT(left.size(), 4096u);
    float peak = 0.0f;
    for (float v : left) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.5f);
    double best = 0.0, bestHz = 0.0;
    // Nine candidates, 400 to 480 Hz in steps of 10. The steps are exact in a double, so the
    // winner can be compared with 440.0 directly.
    for (double hz = 400.0; hz <= 480.0; hz += 10.0) {
        const double v = xmixtest::Magnitude(left, hz, 44100.0);
        if (v > best) {
            best = v;
            bestHz = hz;
        }
    }
    EXPECT_EQ(bestHz, 440.0);
}

TEST_F(XMixOpenALReal, AMonoSinePannedLeftOnAHardwareChannelIsLouderOnTheLeft) {
    {
        AlMade m(kBlock);
        ASSERT_EQ(m.init(2), kXMixOk);
        ASSERT_GT(m.data()->hardwareChannels, 0);
        OpenALSample* s = m.sample(1, 44100, 0x2 | 0x8, [](u32 f, s32) { return Sine16(f, 440.0); });
        // This sound goes through a channel with an OpenAL source of its own, not through the
        // software mix, so it tests the library's panning.
        OpenALChannel* ch = m.channel(0);
        ASSERT_EQ(ch->allocate(s), kXMixOk);
        ASSERT_EQ(ch->start(), kXMixOk);
        ASSERT_EQ(ch->setPan(-1.0f, 0.0f), kXMixOk);
        ASSERT_EQ(m.d->start(m.state), kXMixOk);
        Play();
        ASSERT_EQ(m.d->stop(m.state), kXMixOk);
        ch->stop(true);
    }
    host::AudioWavData wav;
    if (!ReadWave(&wav)) GTEST_SKIP() << "the wave driver did not take the test's configuration";
    ASSERT_EQ(wav.channels, 2u);
    const double left = Rms(Channel(wav, 0)), right = Rms(Channel(wav, 1));
    EXPECT_GT(left, 0.01);
    // The right side needn't be silent: 0.30 against 0.19 passes, since 1.5 * 0.19 is 0.285. The
    // floor on the left level keeps near silence from passing on the ratio alone.
    EXPECT_GT(left, 1.5 * right);
}

TEST_F(XMixOpenALReal, CloseUnloadsTheLibraryAndAQueryLoadsItAgain) {
    AlMade m(kBlock);
    ASSERT_EQ(m.init(2), kXMixOk);
    EXPECT_NE(m.data()->library, nullptr);
    ASSERT_EQ(m.d->close(m.state), kXMixOk);
    // The output's data outlives close, so it can be inspected. The function table is emptied with
    // the handle, because its pointers would lead into an unloaded library.
    EXPECT_EQ(m.data()->library, nullptr);
    EXPECT_EQ(m.data()->libraryLoaded, 0);
    EXPECT_EQ(m.data()->api.alGetError, nullptr);
    s32 count = 0;
    // No init comes before this call: a query alone is enough to load the library.
    ASSERT_EQ(m.d->getDriverCount(m.state, &count), kXMixOk);
    EXPECT_GE(count, 1);
    EXPECT_NE(m.data()->library, nullptr);
}

}  // namespace
