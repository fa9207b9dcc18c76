// Recording through the DirectSound output's capture buffer.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/audio/HostAudioDs.h"
#include "sound/xmix/XMixRig.h"
#include "sound/xmix/XMixVoiceRig.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_soundi.h"

namespace {

using xmixtest::Rig;

// Puts the audio clock under the tests' control, so that a test decides how much time the capture
// sees. Faults, the capture sine and the clock mode are set through global calls, so TearDown puts
// them back, or they would reach the next test.
class XMixDsoundRecord : public ::testing::Test {
protected:
    void SetUp() override { host::AudioClockProcess().setManual(true); }
    void TearDown() override {
        host::DsSetFaults({});
        host::AudioCaptureSetSine(0.0);
        host::AudioClockProcess().setManual(false);
    }
    struct Made {
        // Members are initialised in this order, and the output, state, description and sound all
        // come from the rig, so it has to stay first. The destructor's body runs before the
        // members are destroyed: recording stops and the output closes while the sound and the rig
        // still exist.
        Rig rig{kXMixOutputDirectSound, 1024};
        XMixOutputObject* output = rig.system->output;
        OutputState* state = &output->state;
        OutputDescription* d = &output->description;
        std::vector<s16> silence = std::vector<s16>(44100, 0);
        // One second of 16-bit mono at 44100 Hz.
        SampleSoftware* sound =
            xmixtest::MakeSoftwareSample(rig.system, kXMixFormatPcm16, 1, 44100, silence.data(), 44100.0f);
        ~Made() {
            d->recordStop(state);
            d->close(state);
            sound->release(true);
        }
    };
};

TEST_F(XMixDsoundRecord, RecordDriversAreTheCaptureDevicesWithAGuid) {
    const struct {
        bool noDevice;
        s32 count;
    } cases[] = {{false, 1}, {true, 0}};  // the primary capture entry alone is no driver
    for (const auto& c : cases) {
        host::DsFaults f;
        f.noCaptureDevice = c.noDevice;
        host::DsSetFaults(f);
        Made m;
        // -1 is neither of the expected counts, so a count left unwritten shows up.
        s32 count = -1;
        ASSERT_EQ(m.d->recordDriverCount(m.state, &count), kXMixOk);
        EXPECT_EQ(count, c.count);
        char name[64];
        XMixGuid guid;
        if (count) {
            ASSERT_EQ(m.d->recordDriverInfo(m.state, 0, name, sizeof(name), &guid), kXMixOk);
            EXPECT_STREQ(name, "Microphone (Korvane Audio Host)");
            EXPECT_EQ(std::memcmp(guid.bytes, host::kDsCaptureGuid, 16), 0);
        }
        // Valid indices run from 0 to count - 1, so the count itself is refused. Without a capture
        // device that is index 0.
        EXPECT_EQ(m.d->recordDriverInfo(m.state, count, name, sizeof(name), &guid), kXMixErrInvalidParam);
        EXPECT_EQ(m.d->recordDriverInfo(m.state, -1, name, sizeof(name), &guid), kXMixErrInvalidParam);
    }
}

// The buffer is the sound: 88200 bytes for a second of 16-bit mono at 44100 Hz.
// Without looping it fills once; a read position at its end is no position.
TEST_F(XMixDsoundRecord, TheCaptureBufferHoldsTheSoundAndEndsWithIt) {
    Made m;
    EXPECT_EQ(m.d->recordStart(m.state, 0, nullptr, false), kXMixErrInvalidParam);
    EXPECT_EQ(m.d->recordStart(m.state, 1, m.sound, false), kXMixErrInvalidParam);  // past the list
    ASSERT_EQ(m.d->recordStart(m.state, -1, m.sound, false), kXMixOk);  // the default device
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    ASSERT_EQ(m.d->recordLock(m.state, 0, 88200, &p1, &p2, &l1, &l2), kXMixOk);
    EXPECT_EQ(l1, 88200u);
    EXPECT_EQ(m.d->recordUnlock(m.state, p1, p2, l1, l2), kXMixOk);
    // One 2-byte sample more than the buffer holds: the lock fails as a whole and clears the first
    // pointer left over from the lock before.
    EXPECT_EQ(m.d->recordLock(m.state, 0, 88202, &p1, &p2, &l1, &l2), kXMixErrOutputDriverCall);
    EXPECT_EQ(p1, nullptr);
    // 500 ms at 44100 Hz come to 22050, so the position counts samples and not bytes.
    for (u32 i = 0; i < 500; ++i) host::AudioClockProcess().advance(1);
    u32 position = 0;
    ASSERT_EQ(m.d->recordGetPosition(m.state, &position), kXMixOk);
    EXPECT_EQ(position, 22050u);
    // Now 1100 ms have passed, beyond the sound's 1000 ms. The 7 stored next shows that the
    // failing call still writes the position, as 0.
    for (u32 i = 0; i < 600; ++i) host::AudioClockProcess().advance(1);
    position = 7;
    EXPECT_EQ(m.d->recordGetPosition(m.state, &position), kXMixErrOutputDriverCall);
    EXPECT_EQ(position, 0u);

    host::DsFaults f;
    f.captureLockFails = true;
    host::DsSetFaults(f);
    // Pointers and lengths start out non-empty, so the checks show that a failed lock clears all
    // four and leaves the caller no stale address to write to.
    p1 = p2 = &position;
    l1 = l2 = 5;
    EXPECT_EQ(m.d->recordLock(m.state, 0, 100, &p1, &p2, &l1, &l2), kXMixErrOutputDriverCall);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l1 + l2, 0u);
    EXPECT_EQ(m.d->recordUnlock(m.state, nullptr, nullptr, 0, 0), kXMixErrOutputDriverCall);
}

// The core's record path reads the capture sine into the sound, its frequency kept.
TEST_F(XMixDsoundRecord, TheCaptureSineReachesTheSound) {
    host::AudioCaptureSetSine(1000.0);
    Made m;
    ASSERT_EQ(m.d->recordStart(m.state, 0, m.sound, true), kXMixOk);
    // Set by hand because recordStart was called on the driver and not through the system. Format,
    // length and rate match the sound, and the float buffer has room for one block of 256 mono
    // samples.
    m.rig.system->initialised = 1;  // what the system's record start sets up
    m.output->recording = 1;
    m.output->recordLoop = 1;
    m.output->recordTarget = m.sound;
    m.output->recordFormat = kXMixFormatPcm16;
    m.output->recordBufferLength = 44100;
    m.output->recordRate = 44100;
    m.output->recordBlockLength = 256;
    m.output->recordFloatBuffer = static_cast<float*>(XMixMemAlloc(256 * sizeof(float), "t", 1, 0, false));
    // 250 ms at 44100 Hz are 11025 samples. That is no multiple of 256 (43 blocks make 11008), so
    // the expected count includes 17 samples beyond the last whole block.
    for (u32 i = 0; i < 250; ++i) host::AudioClockProcess().advance(1);
    u32 read = 0;
    ASSERT_EQ(XMixOutputRecordUpdate(m.output, &read), kXMixOk);
    EXPECT_EQ(read, 11025u);
    std::vector<float> got(11025);
    const s16* pcm = static_cast<const s16*>(m.sound->data);
    for (u32 i = 0; i < 11025; ++i) got[i] = float(pcm[i]) / 32768.0f;
    // In 11025 samples 1000 Hz makes 250 whole cycles and 700 Hz 175, so the tone hardly leaks
    // into the comparison frequency.
    EXPECT_GT(xmixtest::Magnitude(got, 1000.0, 44100.0), 20.0 * xmixtest::Magnitude(got, 700.0, 44100.0));
    double sum = 0.0;
    for (float v : got) sum += double(v) * v;
    // A sine of amplitude 0.5 has a root mean square of 0.5 / sqrt(2), about 0.354, so this checks
    // the level as the line above checks the pitch.
    EXPECT_NEAR(std::sqrt(sum / 11025.0), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(XMixSystemRecordStop(m.rig.system), kXMixOk);
}

}  // namespace
