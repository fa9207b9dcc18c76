// The ASIO output on a test driver registered in the registry stand-in and
// the audio host's class table.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/audio/HostAudioAsio.h"
#include "host/registry/Registry.h"
#include "platform/storage/FileTestUtil.h"
#include "sound/xmix/XMixRig.h"
#include "sound/xmix/XMixVoiceRig.h"
#include "sound/xmix/output/asiolist.h"
#include "sound/xmix/output/xmix_output_asio.h"
#include "sound/xmix/xmix.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_soundi.h"

namespace {

// The three differ in their last digit. SetUp registers a factory for the first alone, so only
// that one can become a driver. The second can be listed with a server file yet not be loaded, and
// the third stands for an entry whose file is absent.
const char kClsid[] = "{6F3A1C20-5B7D-4E11-9A42-3C8E0D7B1F55}";
const char kUnregisteredClsid[] = "{6F3A1C20-5B7D-4E11-9A42-3C8E0D7B1F56}";
const char kGoneClsid[] = "{6F3A1C20-5B7D-4E11-9A42-3C8E0D7B1F57}";

// What the test driver is made with.
struct DriverSetup {
    // The length of each list is the number of channels in that direction, and each element is the
    // sample type of one channel.
    std::vector<s32> inputTypes = {host::kAsioInt16Lsb, host::kAsioInt16Lsb};
    std::vector<s32> outputTypes = {host::kAsioFloat32Lsb, host::kAsioFloat32Lsb};
    // At 48000 Hz, 480 frames last 10 ms, the time from one switch to the next.
    s32 bufferSize = 480;
    double rate = 48000.0;
    bool outputReady = true;
    bool initFails = false;
};
// The driver reads this at each call and keeps no copy, so a test has to change it before the
// system is initialised; buffer widths are fixed when the buffers are made.
DriverSetup g_setup;

// A driver that switches buffers on the manual clock, on the clock's thread:
// every buffer period, alternating halves and the two switch calls. Its inputs
// hear a 1000 Hz sine of amplitude 0.5; its output buffers stay for tests.
class TestDriver final : public host::AsioDriver {
public:
    // The newest driver alive, or null. The output creates the driver itself, so this is how a
    // test reaches it and sees that it has been released.
    static TestDriver* s_last;
    TestDriver() { s_last = this; }
    ~TestDriver() override {
        // Takes the listener off the clock first; otherwise the next tick would call into a
        // destroyed object.
        disposeBuffers();
        // A newer driver may have taken the place already, and its pointer must stay.
        if (s_last == this) s_last = nullptr;
    }
    bool init(void*) override { return !g_setup.initFails; }
    void getDriverName(char* name) override { std::strcpy(name, "Test ASIO"); }
    s32 getDriverVersion() override { return 1; }
    void getErrorMessage(char* text) override { std::strcpy(text, "refused"); }
    s32 start() override {
        running = true;
        return host::kAsioOk;
    }
    s32 stop() override {
        running = false;
        return host::kAsioOk;
    }
    s32 getChannels(s32* in, s32* out) override {
        *in = s32(g_setup.inputTypes.size());
        *out = s32(g_setup.outputTypes.size());
        return host::kAsioOk;
    }
    s32 getLatencies(s32* in, s32* out) override {
        *in = *out = g_setup.bufferSize;
        return host::kAsioOk;
    }
    s32 getBufferSize(s32* minimum, s32* maximum, s32* preferred, s32* granularity) override {
        *minimum = *maximum = *preferred = g_setup.bufferSize;
        *granularity = 0;
        return host::kAsioOk;
    }
    s32 canSampleRate(double r) override { return r == g_setup.rate ? host::kAsioOk : host::kAsioInvalidMode; }
    s32 getSampleRate(double* r) override {
        *r = g_setup.rate;
        return host::kAsioOk;
    }
    // Refuses every rate, even the one it runs at, so the output has to work with the rate the
    // driver already has.
    s32 setSampleRate(double) override { return host::kAsioInvalidMode; }
    s32 getClockSources(void*, s32* count) override {
        *count = 0;
        return host::kAsioOk;
    }
    s32 setClockSource(s32) override { return host::kAsioOk; }
    // Counts the frames of finished periods: it moves on only after a switch has returned.
    s32 getSamplePosition(u64* samples, u64* ns) override {
        *samples = position;
        *ns = 0;
        return host::kAsioOk;
    }
    s32 getChannelInfo(host::AsioChannelInfo* info) override {
        const std::vector<s32>& types = info->isInput ? g_setup.inputTypes : g_setup.outputTypes;
        // The negative test comes first, as a cast to size_t would turn -1 into a huge number.
        if (info->channel < 0 || size_t(info->channel) >= types.size()) return host::kAsioInvalidParameter;
        info->isActive = 1;
        info->group = 0;
        info->type = types[size_t(info->channel)];
        // Names count from 1, so channel 7 of the outputs is "Out 8".
        std::snprintf(info->name, sizeof(info->name), "%s %d", info->isInput ? "In" : "Out", info->channel + 1);
        return host::kAsioOk;
    }
    s32 createBuffers(host::AsioBufferInfo* infos, s32 count, s32 size, const host::AsioCallbacks* c) override {
        // Copies the table, so the driver does not depend on how long the caller keeps its own.
        callbacks = *c;
        for (s32 i = 0; i < count; ++i) {
            const std::vector<s32>& types = infos[i].isInput ? g_setup.inputTypes : g_setup.outputTypes;
            const s32 type = types[size_t(infos[i].channel)];
            // Bytes per sample. Types not named here take 4, which includes the 32-bit containers
            // with 16 or 24 used bits.
            const size_t width = type == host::kAsioInt16Lsb ? 2 : type == host::kAsioInt24Lsb ? 3
                               : type == host::kAsioFloat64Lsb ? 8 : 4;
            for (int h = 0; h < 2; ++h) {
                memory.emplace_back(size_t(size) * width, u8(0xAB));  // not silence until written
                // Adding to memory may move the inner vectors, but their bytes stay where they are
                // on the heap, so the pointers given out earlier remain valid.
                infos[i].buffers[h] = memory.back().data();
            }
            buffers.push_back(infos[i]);
        }
        host::AudioClockProcess().addListener(Tick, this);
        listening = true;
        return host::kAsioOk;
    }
    s32 disposeBuffers() override {
        // The flag makes a second call do nothing, such as the destructor's after the output has
        // already disposed of the buffers.
        if (listening) host::AudioClockProcess().removeListener(Tick, this);
        listening = false;
        return host::kAsioOk;
    }
    s32 controlPanel() override { return host::kAsioOk; }
    s32 future(s32, void*) override { return host::kAsioInvalidParameter; }
    s32 outputReady() override {
        // Counted so that a test can tell how many switches the output really handled.
        ++readyCalls;
        return g_setup.outputReady ? host::kAsioOk : host::kAsioNotPresent;
    }
    // There is no reference count: a single release ends the driver.
    void release() override { delete this; }

    static void Tick(void* self) { static_cast<TestDriver*>(self)->tick(); }
    void tick() {
        const u64 now = host::AudioClockProcess().nowUs();
        if (!running) {
            // While stopped, the start of the period follows the clock, so a later start does not
            // make up for the time before it.
            lastUs = now;
            return;
        }
        // In microseconds: 480 frames at 48000 Hz give 10000.
        const u64 period = u64(double(g_setup.bufferSize) * 1e6 / g_setup.rate);
        // One advance of the clock may cover several periods. A step of 25 ms gives two switches
        // and leaves 5 ms for the next tick.
        while (now - lastUs >= period) {
            lastUs += period;
            // The inputs are filled before the switch, since the callback reads them during the
            // call. The phase comes from position, so the sine runs on unbroken from one buffer to
            // the next.
            for (const host::AsioBufferInfo& b : buffers) {
                if (!b.isInput) continue;
                auto* p = static_cast<s16*>(b.buffers[half]);
                for (s32 i = 0; i < g_setup.bufferSize; ++i) {
                    const double t = double(position + u64(i)) / g_setup.rate;
                    p[i] = s16(std::lround(0.5 * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * t)));
                }
            }
            // Taking turns makes one run cover both callbacks, which have to do the same work.
            if (switches % 2 == 0) {
                callbacks.bufferSwitch(half, 1);
            } else {
                host::AsioTime time = {};
                callbacks.bufferSwitchTimeInfo(&time, half, 1);
            }
            // The half just handed over is kept, so a test can look at the samples written last
            // although half has already flipped.
            lastHalf = half;
            half ^= 1;
            ++switches;
            position += u64(g_setup.bufferSize);
        }
    }

    host::AsioCallbacks callbacks = {};
    std::vector<std::vector<u8>> memory;
    std::vector<host::AsioBufferInfo> buffers;
    bool running = false;
    bool listening = false;
    u64 lastUs = 0;
    s32 half = 0, lastHalf = 0;
    u32 switches = 0;
    u64 position = 0;
    u32 readyCalls = 0;
};
TestDriver* TestDriver::s_last = nullptr;

void* MakeDriver() {
    // The factory returns void*, and the pointer has to be an AsioDriver* before that, because it
    // can only be turned back into the type it was made from.
    return static_cast<host::AsioDriver*>(new TestDriver);
}

// Scales a stored sample so that full scale is 1. The bytes are copied or put together one by one
// because the caller steps through a raw buffer, where 3-byte samples are not aligned.
float Decode(const u8* p, s32 type) {
    switch (type) {
    case host::kAsioInt16Lsb: {
        s16 v;
        std::memcpy(&v, p, 2);
        return float(v) / 32768.0f;
    }
    // The three bytes go to the top of a 32-bit word, and the signed shift down by 8 then spreads
    // the sign: FF FF FF becomes FFFFFF00 and then -1, so the result is -1/8388608.
    case host::kAsioInt24Lsb: return float(s32(u32(p[0]) << 8 | u32(p[1]) << 16 | u32(p[2]) << 24) >> 8) / 8388608.0f;
    case host::kAsioFloat32Lsb: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case host::kAsioFloat64Lsb: {
        double v;
        std::memcpy(&v, p, 8);
        return float(v);
    }
    // Also reached by the 32-bit container types. Their scale would differ, but the test expects
    // only zeros from them, and zero is the same in any scale.
    default: {
        s32 v;
        std::memcpy(&v, p, 4);
        return float(double(v) / 2147483648.0);
    }
    }
}

class XMixAsio : public ::testing::Test {
protected:
    void SetUp() override {
        host::AudioClockProcess().setManual(true);
        // Gives every test the default driver again, whatever the one before it changed.
        g_setup = {};
        u8 clsid[16];
        ASSERT_TRUE(AsioClsidFromText(kClsid, clsid));
        host::AudioClassRegisterForTest(clsid, MakeDriver);
    }
    // The class table, the registry folders and the clock belong to the whole process, so each is
    // put back for the next test.
    void TearDown() override {
        host::AudioClassClearForTest();
        host::RegistrySetFolders("", "");
        host::AudioClockProcess().setManual(false);
    }
    // The machine store lists drivers: name, CLSID, description (empty: none)
    // and whether its server file is there.
    struct Entry {
        std::string name, clsid, description;
        bool fileThere;
    };
    // Writes a registry file with two keys for each driver: the entry in the ASIO list and the
    // class key that names its server file. Call it before the system looks for drivers.
    void Install(const std::vector<Entry>& entries) {
        std::string text = "KorvaneRegistry 1\n";
        for (const Entry& e : entries) {
            // Four backslashes in this source are two in the registry file.
            text += "key \"software\\\\asio\\\\" + e.name + "\"\n";
            text += "text \"clsid\" \"" + e.clsid + "\"\n";
            if (!e.description.empty()) text += "text \"description\" \"" + e.description + "\"\n";
            const std::string file = m_folder.Native(e.name + ".dll");
            // Two bytes are enough because the file only has to exist. The class key names its
            // path either way.
            if (e.fileThere) m_folder.Write(e.name + ".dll", "MZ");
            text += "key \"Software\\\\Classes\\\\CLSID\\\\" + e.clsid + "\\\\InprocServer32\"\n";
            text += "text \"\" \"" + file + "\"\n";
        }
        std::filesystem::create_directories(m_folder.Native("machine"));
        m_folder.Write("machine/registry.txt", text);
        host::RegistrySetFolders(m_folder.Native("user"), m_folder.Native("machine"));
        ASSERT_EQ(host::RegistryFilePath(host::RegRoot::Machine), m_folder.Native("machine/registry.txt"));
    }
    filetest::TempFolder m_folder;
};

TEST_F(XMixAsio, TheListHoldsDriversWhoseServerFileIsThere) {
    // The entry without its file comes first, so the two that remain must move up to indexes 0 and
    // 1.
    Install({{"Gone", kGoneClsid, "", false},
             {"Forty", kClsid, "A driver with forty characters in name!!", true},
             {"Plain", kUnregisteredClsid, "", true}});
    xmixtest::Rig rig{kXMixOutputAsio, 1024};
    OutputDescription& d = rig.system->output->description;
    OutputState* state = &rig.system->output->state;
    s32 count = 0;
    ASSERT_EQ(d.getDriverCount(state, &count), kXMixOk);
    EXPECT_EQ(count, 2);
    char name[32];
    ASSERT_EQ(d.getDriverName(state, 0, name, 32), kXMixOk);
    // The buffer of 32 takes 31 characters: the first 28 of the 40, then three dots.
    EXPECT_STREQ(name, "A driver with forty characte...");
    ASSERT_EQ(d.getDriverName(state, 1, name, 32), kXMixOk);
    EXPECT_STREQ(name, "Plain");  // no description: the key's name
    // Three bytes leave room for two characters and the closing zero.
    ASSERT_EQ(d.getDriverName(state, 0, name, 3), kXMixOk);
    EXPECT_STREQ(name, "A ");  // too short for the dots: what fits
    u32 caps = 1;
    EXPECT_EQ(d.getDriverCaps(state, 0, &caps), kXMixOk);
    // The second entry's class is registered nowhere: it does not load.
    s32 rate = 48000;
    u32 format = kXMixFormatPcm16;
    // The entry is listed because its file exists, but no factory answers for its class, so the
    // failure shows only at init.
    EXPECT_EQ(d.init(state, 1, 0, &rate, 2, &format, 1024, 4, nullptr), kXMixErrOutputInit);
    d.close(state);
}

// No driver on this machine: caps and init fail, and the device's road ends
// in "Unable to initialize XMix.".
TEST_F(XMixAsio, WithoutADriverCapsGive67AndInit60) {
    Install({});
    xmixtest::Rig rig{kXMixOutputAsio, 1024};
    OutputDescription& d = rig.system->output->description;
    OutputState* state = &rig.system->output->state;
    // With no driver to describe, the call fails even though there is no place for the result.
    EXPECT_EQ(d.getDriverCaps(state, 0, nullptr), kXMixErrOutputNoDriver);
    s32 rate = 48000;
    u32 format = kXMixFormatPcm16;
    EXPECT_EQ(d.init(state, 0, 0, &rate, 2, &format, 1024, 4, nullptr), kXMixErrOutputInit);
    d.close(state);
    // The same failure once more through the public interface; the handle can still be released
    // afterwards.
    XMix::System handle;
    ASSERT_EQ(XMix::System_Create(&handle), kXMixOk);
    ASSERT_EQ(handle.setOutput(kXMixOutputAsio), kXMixOk);
    EXPECT_EQ(handle.init(4, 0, nullptr), kXMixErrOutputInit);
    ASSERT_EQ(handle.release(), kXMixOk);
}

TEST_F(XMixAsio, TheMessageHandlerAnswers) {
    // Selector 1 asks whether the selector given as the value is handled. Its answers fit the rows
    // below: 3 and 5 are said to be handled and answer 1, while 4 is not and answers 0.
    const struct {
        s32 selector, value, answer;
    } cases[] = {{1, 2, 1}, {1, 3, 1}, {1, 4, 0}, {1, 5, 1}, {1, 9, 1}, {1, 10, 0}, {2, 0, 2},
                 {3, 0, 1}, {4, 0, 0}, {5, 0, 1}, {6, 0, 1}, {7, 0, 1}, {8, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(AsioMessage(c.selector, c.value, nullptr, nullptr), c.answer) << c.selector;
}

// A system on the driver: 2 inputs and 8 outputs give 10 buffer infos, inputs
// first; each output type carries the mix, container types and outputs
// without a speaker of the mix carry silence; the inputs record into a ring
// of two buffers.
TEST_F(XMixAsio, ASystemPlaysAndRecordsOnTheDriver) {
    Install({{"Test", kClsid, "Test ASIO driver", true}});
    // Set before init, because that is when the driver is asked for its channels. The first five
    // are the types that have to carry sound.
    g_setup.outputTypes = {host::kAsioInt16Lsb,   host::kAsioInt24Lsb,   host::kAsioInt32Lsb,
                           host::kAsioFloat32Lsb, host::kAsioFloat64Lsb, host::kAsioInt32Lsb16,
                           host::kAsioInt16Lsb,   host::kAsioInt32Lsb24};
    XMix::System handle;
    ASSERT_EQ(XMix::System_Create(&handle), kXMixOk);
    ASSERT_EQ(handle.setOutput(kXMixOutputAsio), kXMixOk);
    XMixSystemObject* system = handle.address();
    // Outputs 0 to 5 take the left and right side of the mix in turn. Output 5 has a speaker and
    // yet must stay silent, because its container type is not converted.
    for (s32 i = 0; i < 6; ++i) system->outputSpeaker[i] = i % 2;
    system->outputSpeaker[6] = kXMixNoSpeaker;
    system->outputSpeaker[7] = 2;  // a speaker the stereo mix does not have
    ASSERT_EQ(handle.init(4, 0, nullptr), kXMixOk);
    TestDriver* driver = TestDriver::s_last;
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->running);
    s32 infos = 0;
    // The pointer leads to the output's own list, so it can be used only until the system is
    // closed.
    const host::AsioBufferInfo* info = AsioGetBufferInfos(&system->output->state, &infos);
    ASSERT_EQ(infos, 10);
    EXPECT_EQ(info[0].isInput, 1);
    EXPECT_EQ(info[1].channel, 1);
    EXPECT_EQ(info[2].isInput, 0);
    EXPECT_EQ(info[2].channel, 0);
    EXPECT_EQ(info[9].channel, 7);
    ASSERT_EQ(system->outputChannelNameCount, 8);
    EXPECT_STREQ(system->outputChannelNames[7], "Out 8");

    std::vector<float> data(48000);
    // One second holds 440 whole cycles, so the loop joins without a click.
    for (u32 n = 0; n < 48000; ++n) data[n] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(n) / 48000.0));
    SampleSoftware* sample = xmixtest::MakeSoftwareSample(system, kXMixFormatFloat, 1, 48000, data.data(), 48000.0f,
                                                          kXMixModeLoopNormal | kXMixModeSoftware);
    XMix::Channel channel;
    ASSERT_EQ(handle.playSound(-1, XMix::Sound(sample), false, &channel), kXMixOk);
    for (int ms = 0; ms < 200; ++ms) host::AudioClockProcess().advance(1);
    // At 10 ms a buffer, 200 ms make 20 switches; the check allows for one fewer.
    ASSERT_GE(driver->switches, 19u);
    EXPECT_EQ(driver->readyCalls, driver->switches + 1);  // init's probe, then one a switch
    // The two inputs come first in the list, so output o is at 2 + o.
    for (s32 o = 0; o < 8; ++o) {
        const host::AsioBufferInfo& b = info[2 + o];
        const s32 type = g_setup.outputTypes[size_t(o)];
        const size_t width = type == host::kAsioInt16Lsb ? 2 : type == host::kAsioInt24Lsb ? 3
                           : type == host::kAsioFloat64Lsb ? 8 : 4;
        const u8* p = static_cast<const u8*>(b.buffers[driver->lastHalf]);
        double sum = 0.0;
        for (s32 i = 0; i < g_setup.bufferSize; ++i) {
            const float v = Decode(p + size_t(i) * width, type);
            sum += double(v) * v;
        }
        const double rms = std::sqrt(sum / g_setup.bufferSize);
        if (o < 5) {
            // A sine of amplitude 0.5 has an RMS of 0.354, and the centred pan divides it by the
            // root of 2, which gives 0.25. The buffer holds 4.4 cycles of 440 Hz, not a whole
            // number, so a small tolerance is needed.
            EXPECT_NEAR(rms, 0.5 * std::sqrt(0.5) / std::sqrt(2.0), 0.02) << "output " << o;  // the centred pan
        } else {
            // Exactly zero, which the output has to write itself: an untouched buffer would still
            // hold the fill bytes.
            EXPECT_EQ(rms, 0.0) << "output " << o;
        }
    }
    // A buffer index the driver should never give is ignored.
    const u32 before = driver->readyCalls;
    AsioBufferSwitch(2, 1);
    EXPECT_EQ(driver->readyCalls, before);

    // Recording: without looping the ring of two buffers fills once.
    OutputDescription& d = system->output->description;
    OutputState* state = &system->output->state;
    std::vector<s16> none(2 * 4800, 0);
    SampleSoftware* target = xmixtest::MakeSoftwareSample(system, kXMixFormatPcm16, 2, 4800, none.data(), 48000.0f);
    ASSERT_EQ(d.recordStart(state, 0, target, false), kXMixOk);
    // Ten milliseconds are one switch, which delivers 480 frames.
    for (int ms = 0; ms < 10; ++ms) host::AudioClockProcess().advance(1);
    u32 position = 0;
    ASSERT_EQ(d.recordGetPosition(state, &position), kXMixOk);
    EXPECT_EQ(position, 480u);
    // Four more periods bring 1920 frames, but the ring has room for only 480 of them.
    for (int ms = 0; ms < 40; ++ms) host::AudioClockProcess().advance(1);
    ASSERT_EQ(d.recordGetPosition(state, &position), kXMixOk);
    EXPECT_EQ(position, 960u);  // full, and stopped
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // A frame in the ring is two floats, 8 bytes, although the target sample is 16-bit, so 960 * 8
    // covers the whole ring.
    ASSERT_EQ(d.recordLock(state, 0, 960 * 8, &p1, &p2, &l1, &l2), kXMixOk);
    const float* ring = static_cast<const float*>(p1);
    std::vector<float> left;
    for (u32 i = 0; i < 960; ++i) left.push_back(ring[2 * i]);
    // The 960 frames hold 20 whole cycles of 1000 Hz and 10 of 500 Hz. The driver's sine should
    // therefore stand out clearly against a frequency it does not contain.
    EXPECT_GT(xmixtest::Magnitude(left, 1000.0, 48000.0), 10.0 * xmixtest::Magnitude(left, 500.0, 48000.0));
    // The offset is the end of the ring, one byte past the last valid one.
    EXPECT_EQ(d.recordLock(state, 960 * 8, 4, &p1, &p2, &l1, &l2), kXMixErrInvalidParam);
    // Looping: it wraps.
    ASSERT_EQ(d.recordStart(state, 0, target, true), kXMixOk);
    // Three buffers are 1440 frames, more than the ring holds, so the position has to start again
    // from the front.
    for (int ms = 0; ms < 30; ++ms) host::AudioClockProcess().advance(1);
    ASSERT_EQ(d.recordGetPosition(state, &position), kXMixOk);
    EXPECT_LT(position, 960u);

    ASSERT_EQ(channel.stop(), kXMixOk);
    // Closing also ends the driver and its buffers, so the buffer list, driver and p1 must not be
    // used after this line.
    ASSERT_EQ(XMixSystemClose(system), kXMixOk);
    EXPECT_EQ(TestDriver::s_last, nullptr);  // released with the list
    AsioBufferSwitch(0, 1);                   // a late switch finds no output
    // The samples were made directly by the test and not through the system's interface, so it
    // releases them itself, before the system handle goes.
    sample->release(true);
    target->release(true);
    ASSERT_EQ(handle.release(), kXMixOk);
}

}  // namespace
