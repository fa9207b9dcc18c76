/*
 * Drives the WASAPI output through its description's function pointers, on a host audio layer
 * where the tests choose the devices, the faults, the clock and the capture signal. On the playing
 * side a system is initialised and started, then advancing the clock makes the feeder mix blocks
 * into the endpoint, and a memory sink keeps what was played. On the recording side the clock
 * fills a ring from the capture device, which is read through the record lock or copied on into a
 * sample by the record update. Host settings belong to the process and not to one system, so the
 * fixtures put them back after each test. Faults, manual time and sinks are set before the call
 * that should meet them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sound/xmix/XMixVoiceRig.h"
#include "sound/xmix/XMixSoundMaker.h"
#include "host/audio/HostAudio.h"
#include "platform/system/OsSystemInfo.h"
#include "sound/xmix/output/xmix_output_wasapi.h"
#include "sound/xmix/xmix_soundi.h"

namespace {

using xmixtest::Rig;

TEST(XMixWasapi, GuidFromWellFormedShortAndMalformedIds) {
    // The first three groups of the id are little-endian numbers, so 2e44c67a becomes 7A C6 44 2E,
    // 5193 becomes 93 51 and 4ac0 becomes C0 4A. The last two groups keep the order they are
    // written in.
    const XMixGuid expected = {{0x7A, 0xC6, 0x44, 0x2E, 0x93, 0x51, 0xC0, 0x4A, 0x8F, 0x6B, 0x12, 0x34, 0x56, 0x78,
                                0x9A, 0xBC}};
    const std::u16string good = u"{0.0.0.00000000}.{2e44c67a-5193-4ac0-8f6b-123456789ABC}";
    // The prefix up to the second point is 17 characters and the bracketed GUID is 38. The short
    // and long cases below are cut from this length.
    ASSERT_EQ(good.size(), 55u);
    const struct {
        std::u16string id;
        bool ok;
    } cases[] = {
        {good, true},
        {good.substr(0, 54), false},                                      // short: the closing bracket missing
        {good + u"}", false},                                             // long
        {u"", false},
        {u"{0.0.0.00000000}.{2e44c67a-5193-4ac0-8f6b-123456789ABG}", false}, // not hex
        {u"{0.0.0.00000000}.{2e44c67a+5193-4ac0-8f6b-123456789ABC}", false}, // no dash
        {u"{0.0.0.00000000}-{2e44c67a-5193-4ac0-8f6b-123456789ABC}", false}, // no point
    };
    for (const auto& c : cases) {
        XMixGuid guid;
        // Filling with 0xEE first shows that a refused id still writes the result: the loop below
        // expects sixteen zero bytes, not the old contents.
        std::memset(guid.bytes, 0xEE, sizeof(guid.bytes));
        EXPECT_EQ(XMixWasapiGuidFromId(c.id.c_str(), &guid), c.ok) << c.id.size();
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(guid.bytes[i], c.ok ? expected.bytes[i] : 0) << c.id.size() << " byte " << i;
    }
    XMixGuid guid;
    EXPECT_FALSE(XMixWasapiGuidFromId(nullptr, &guid));
    EXPECT_FALSE(XMixWasapiGuidFromId(good.c_str(), nullptr));
}

class XMixWasapiOutput : public ::testing::Test {
protected:
    // The test's own objects are locals of its body and are gone by now, so no system is still
    // playing when the sinks and the clock are switched back. A derived fixture that overrides
    // this has to call it, or its settings leak into the next test.
    void TearDown() override {
        host::AudioSetFaults({});
        host::AudioDeviceClearForTest();
        host::AudioClientUseMemorySinks(false);
        host::AudioCaptureSetSine(0.0);
        host::AudioClockProcess().setManual(false);
    }
    // A system on the WASAPI output, mixing floats.
    struct Made {
        Rig rig{kXMixOutputWasapi, 1024};
        OutputState* state;
        OutputDescription* d;
        // The description and state are taken from the system's current output, so the pointers
        // hold only as long as that output does. The float format is set on both the system and
        // its software unit before any init, to agree with the endpoint's float mix.
        Made() {
            rig.system->softwareFormat = kXMixFormatFloat;
            rig.system->soundcardUnit->description.format = kXMixFormatFloat;
            state = &rig.system->output->state;
            d = &rig.system->output->description;
        }
        // Rate, format and mode go in by address and may come back changed. The format is copied
        // into a local, so a caller that wants to know what was granted passes `given`. With 4
        // blocks of 1024 frames the whole buffer is 4096 frames.
        XMixResult init(s32* rate, u32 format = kXMixFormatFloat, s32* mode = nullptr, u32* given = nullptr) {
            XMixResult r = d->initEx(state, 0, 0, rate, 2, &format, mode, 1024, 4, nullptr, nullptr, nullptr);
            if (given) *given = format;
            return r;
        }
        host::AudioClient* client() {
            // Starting from null lets a caller tell an output that has no client, as after a
            // failed init, from one that has.
            void* handle = nullptr;
            d->getHandle(state, &handle);
            return static_cast<host::AudioClient*>(handle);
        }
    };
};

// The twin shares the default's description and interface name but has another id, and the list
// still counts two entries: the default at index 0 and the headset at index 1. Matching is
// therefore seen by name here, not by id.
TEST_F(XMixWasapiOutput, TheDefaultEndpointIsListedFirstAndOnce) {
    host::AudioDeviceInfo twin;  // named like the default
    twin.id = u"{0.0.0.00000000}.{11111111-2222-3333-4444-555555555555}";
    twin.description = u"Speakers";
    twin.interfaceName = u"Korvane Audio Host";
    host::AudioDeviceAddForTest(twin);
    host::AudioDeviceInfo headset;
    headset.id = u"{0.0.0.00000000}.{a0b1c2d3-e4f5-0617-2839-4a5b6c7d8e9f}";
    headset.description = u"Headset";
    headset.interfaceName = u"USB";
    headset.flow = host::AudioFlow::Both;
    host::AudioDeviceAddForTest(headset);
    Made m;
    s32 count = 0;
    ASSERT_EQ(m.d->getDriverCount(m.state, &count), kXMixOk);
    EXPECT_EQ(count, 2);
    char name[64];
    XMixGuid guid;
    ASSERT_EQ(m.d->getDriverInfo(m.state, 0, name, sizeof(name), &guid), kXMixOk);
    EXPECT_STREQ(name, "Speakers (Korvane Audio Host)");
    // The full name would go on with the interface in brackets, as entry 0 does. Eight bytes leave
    // room for seven characters and the terminator, which is exactly "Headset".
    ASSERT_EQ(m.d->getDriverInfo(m.state, 1, name, 8, &guid), kXMixOk);
    EXPECT_STREQ(name, "Headset");  // at most length - 1 characters
    // Same byte order as in the id test: a0b1c2d3 is reversed to D3 C2 B1 A0, while 2839 stays 28
    // 39.
    const u8 headsetGuid[16] = {0xD3, 0xC2, 0xB1, 0xA0, 0xF5, 0xE4, 0x17, 0x06,
                                0x28, 0x39, 0x4A, 0x5B, 0x6C, 0x7D, 0x8E, 0x9F};
    EXPECT_EQ(std::memcmp(guid.bytes, headsetGuid, 16), 0);
    // Indices run from 0 to count - 1, so 2 is the first one refused.
    EXPECT_EQ(m.d->getDriverInfo(m.state, 2, name, sizeof(name), &guid), kXMixErrInvalidParam);
    EXPECT_EQ(m.d->getDriverCount(m.state, nullptr), kXMixErrInvalidParam);
}

TEST_F(XMixWasapiOutput, CapsAndInitFollowTheMixFormat) {
    Made m;
    u32 caps = 0;
    s32 low = 0, high = 0, mode = 0;
    ASSERT_EQ(m.d->getDriverCapsSpeakerMode(m.state, 0, &caps, &low, &high, &mode), kXMixOk);
    EXPECT_EQ(caps, 0xF8u);
    EXPECT_EQ(mode, kXMixSpeakerStereo);
    EXPECT_EQ(low, 48000);
    EXPECT_EQ(high, 48000);
    host::AudioFaults faults;
    // The system already exists when the mix changes. The second caps call must see six channels,
    // so the mix format has to be read at each call and not kept from the first.
    faults.mixChannels = 6;
    host::AudioSetFaults(faults);
    ASSERT_EQ(m.d->getDriverCapsSpeakerMode(m.state, 0, &caps, &low, &high, &mode), kXMixOk);
    // Six mix channels add the 0x04 bit to the stereo answer: 0xF8 + 0x04 = 0xFC.
    EXPECT_EQ(caps, 0xFCu);
    EXPECT_EQ(mode, kXMixSpeaker51);
    // Stereo asked of a 5.1 mix becomes 5.1; another rate takes the mix rate.
    s32 rate = 44100;
    mode = kXMixSpeakerStereo;
    // The call still passes 2 channels and 44100 Hz. Both the mode and the rate are overwritten
    // with what the endpoint mixes, and the caller has to go on with those values.
    ASSERT_EQ(m.init(&rate, kXMixFormatFloat, &mode), kXMixOk);
    EXPECT_EQ(mode, kXMixSpeaker51);
    EXPECT_EQ(rate, 48000);
    u32 frames = 0;
    ASSERT_EQ(m.client()->bufferSize(&frames), host::AudioResult::Ok);
    // 4 blocks of 1024 frames, counted at the granted rate; the change from 44100 to 48000 does
    // not stretch the buffer.
    EXPECT_EQ(frames, 4096u);
    m.d->close(m.state);
}

TEST_F(XMixWasapiOutput, InitFailures) {
    const struct {
        u32 format;
        host::AudioFaults faults;
        XMixResult result;
    } cases[] = {
        {kXMixFormatFloat, [] { host::AudioFaults f; f.initializeFails = true; return f; }(), kXMixErrOutputInit},
        {kXMixFormatFloat, [] { host::AudioFaults f; f.noDevice = true; return f; }(), kXMixErrOutputInit},
    };
    for (const auto& c : cases) {
        // The fault is in place before the system is made, so whichever step opens the device
        // meets it.
        host::AudioSetFaults(c.faults);
        Made m;
        s32 rate = 48000;
        EXPECT_EQ(m.init(&rate, c.format), c.result) << c.format;
        EXPECT_EQ(m.client(), nullptr);
        // Close is called after a failed init too, and has to cope with an output that never got a
        // client.
        m.d->close(m.state);
    }
    // Shared mode plays the float mix only: a 16-bit request mixes in float.
    host::AudioSetFaults({});
    Made m;
    s32 rate = 48000;
    u32 given = 0;
    EXPECT_EQ(m.init(&rate, kXMixFormatPcm16, nullptr, &given), kXMixOk);
    EXPECT_EQ(given, kXMixFormatFloat);
    EXPECT_NE(m.client(), nullptr);
    m.d->close(m.state);
}

TEST_F(XMixWasapiOutput, AFullBufferLendsNothingAndADryOneMovesTheNextBlock) {
    Made m;
    s32 rate = 48000;
    ASSERT_EQ(m.init(&rate), kXMixOk);
    // The pointers and lengths start out non-null and non-zero, so the checks below prove that the
    // lock cleared them and did not just leave them alone.
    void* p1 = &rate;
    void* p2 = &rate;
    u32 l1 = 1, l2 = 1;
    // The buffer starts full of silence.
    ASSERT_EQ(m.d->lock(m.state, 0, 1024 * 8, &p1, &p2, &l1, &l2), kXMixOk);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(l1, 0u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
    // Played dry and 1500 frames on: the clock is in block 1, so block 2 is next.
    std::vector<float> played(2 * (4096 + 1500));
    m.client()->endpoint()->consume(played.data(), 4096 + 1500);
    u32 position = 0;
    ASSERT_EQ(m.d->getPosition(m.state, &position), kXMixOk);
    // The clock stands at 5596 frames, and the position is taken within the buffer: 5596 - 4096 =
    // 1500. 1500 / 1024 gives block 1.
    EXPECT_EQ(position, 1500u);
    EXPECT_EQ(m.rig.system->output->nextBlock, 2);
    // Now a block fits, and goes back through unlock.
    ASSERT_EQ(m.d->lock(m.state, 0, 1024 * 8, &p1, &p2, &l1, &l2), kXMixOk);
    EXPECT_NE(p1, nullptr);
    EXPECT_EQ(l1, 1024u * 8u);
    EXPECT_EQ(m.d->unlock(m.state, p1, p2, l1, l2), kXMixOk);
    // The endpoint had run dry, so the one block handed back is all that is queued.
    EXPECT_EQ(m.client()->endpoint()->queued(), 1024u);
    m.d->close(m.state);
}

TEST_F(XMixWasapiOutput, ASinePlaysThroughTheFeederIntoTheDevice) {
    // The automatic choice at the reported Windows 6.1.
    {
        XMix::System other;
        ASSERT_EQ(XMix::System_Create(&other), kXMixOk);
        ASSERT_EQ(XMixSystemSetOutput(other.address(), kXMixOutputAuto), kXMixOk);
        EXPECT_STREQ(other.address()->output->description.name, "XMix WASAPI Output");
        other.release();
    }
    // Manual time and memory sinks are chosen before the system is made and initialised, so the
    // client is opened with both in force and real time plays no part in the result.
    host::AudioClockProcess().setManual(true);
    host::AudioClientUseMemorySinks(true);
    Made m;
    s32 rate = 48000;
    ASSERT_EQ(m.init(&rate), kXMixOk);
    m.rig.addSine(440.0);
    ASSERT_EQ(m.d->start(m.state), kXMixOk);
    // Each step plays 48 frames, a small part of the 4096-frame buffer, which leaves the feeder
    // room to refill between steps. 2000 steps play 96000 frames.
    for (int ms = 0; ms < 2000; ++ms) host::AudioClockProcess().advance(1);
    host::AudioClient* client = m.client();
    // The samples and the underrun count are taken before stop, so nothing that stopping does can
    // alter them.
    const std::vector<float> stereo = client->memorySink()->samples();
    const u64 dry = client->endpoint()->underrunFrames();
    ASSERT_EQ(m.d->stop(m.state), kXMixOk);
    EXPECT_EQ(dry, 0u);
    ASSERT_EQ(stereo.size(), 2u * 96000u);
    // After the buffer of silence it started with, the left channel is the
    // centred sine: sqrt(0.5) of full scale.
    std::vector<float> left;
    // The sink also kept the 4096 frames of opening silence, so reading starts at float 2 * 4096.
    // Even indices are the left channel.
    for (size_t i = 2 * 4096; i < stereo.size(); i += 2) left.push_back(stereo[i]);
    xmixtest::ExpectSine440(left, std::sqrt(0.5), 0.0);
    m.d->close(m.state);
}

// A mono float sound recorded from the stereo capture device.
class XMixWasapiRecord : public XMixWasapiOutput {
protected:
    // The sample belongs to a rig of its own, apart from the system that records into it. The
    // clock is made manual first, so no capture time passes unless a test advances it.
    void SetUp() override {
        host::AudioClockProcess().setManual(true);
        host::AudioCaptureSetSine(1000.0);
        // One second of mono float at 48000 Hz, made through the raw codec as creation will.
        m_source.assign(48000, 0.0f);
        XMixCreateSoundExInfo info = xmixtest::RawInfo(kXMixFormatFloat, 1, 48000);
        XMixCodec* codec = xmixtest::OpenRaw(m_soundRig.system, XMixFileCreate<XMixMemoryFile>(), m_source.data(),
                                             u32(m_source.size() * 4), &info, kXMixModeSoftware);
        ASSERT_NE(codec, nullptr);
        m_made = xmixtest::MakeSample(m_soundRig.system, codec);
        ASSERT_NE(m_made, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp gave up early, so the sample may still be
        // null. It is released here, while the rig that owns its system is still alive.
        if (m_made) m_made->release(true);
        XMixWasapiOutput::TearDown();
    }
    // The ring's frames from the start, through the record lock.
    std::vector<float> ring(Made& m, u32 frames) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 l1 = 0, l2 = 0;
        EXPECT_EQ(m.d->recordLock(m.state, 0, frames * 4, &p1, &p2, &l1, &l2), kXMixOk);
        std::vector<float> values(frames);
        std::memcpy(values.data(), p1, std::min(l1, frames * 4));
        return values;
    }
    // The capture's sine at half scale, with 48 frames to a cycle: frame 12 gives 0.5 * sin(pi /
    // 2) = 0.5.
    static float Captured(u64 frame) { return float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(frame) / 48000.0)); }
    xmixtest::Rig m_soundRig{0};
    std::vector<float> m_source;
    SampleSoftware* m_made = nullptr;
};

TEST_F(XMixWasapiRecord, AMonoSoundKeepsTheFirstChannelOfAStereoDevice) {
    Made m;
    s32 count = 0;
    ASSERT_EQ(m.d->recordDriverCount(m.state, &count), kXMixOk);
    EXPECT_EQ(count, 1);
    // A null sound is refused without leaving the output in a recording state, as the proper start
    // straight after must still succeed.
    EXPECT_EQ(m.d->recordStart(m.state, 0, nullptr, false), kXMixErrInvalidParam);
    ASSERT_EQ(m.d->recordStart(m.state, 0, m_made, false), kXMixOk);
    host::AudioClockProcess().advance(100);
    u32 position = 0;
    ASSERT_EQ(m.d->recordGetPosition(m.state, &position), kXMixOk);
    // 100 ms at 48 frames a millisecond. The position counts frames, while the lock's offsets and
    // lengths are in bytes.
    EXPECT_EQ(position, 4800u);
    const std::vector<float> got = ring(m, 4800);
    for (u32 k = 0; k < 4800; ++k) ASSERT_NEAR(got[k], Captured(k), 1e-6f) << k;
    // The ring is 500 ms; a lock past its end comes in two parts, one at or past it is refused.
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // The ring holds 24000 frames. Starting at 23000 leaves 1000 before the end, and the other
    // 1000 come from the start as the second part.
    ASSERT_EQ(m.d->recordLock(m.state, 23000 * 4, 2000 * 4, &p1, &p2, &l1, &l2), kXMixOk);
    EXPECT_EQ(l1, 1000u * 4u);
    EXPECT_EQ(l2, 1000u * 4u);
    EXPECT_NE(p2, nullptr);
    EXPECT_EQ(m.d->recordLock(m.state, 24000 * 4, 4, &p1, &p2, &l1, &l2), kXMixErrInvalidParam);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(l1, 0u);
    ASSERT_EQ(m.d->recordStop(m.state), kXMixOk);
    // Once stopped there is no ring to lend, and the error differs from the one for a bad offset.
    EXPECT_EQ(m.d->recordLock(m.state, 0, 4, &p1, &p2, &l1, &l2), kXMixErrInternal);
    // Playback after recording shares the output's lock.
    s32 rate = 48000;
    ASSERT_EQ(m.init(&rate), kXMixOk);
    m.d->close(m.state);
}

TEST_F(XMixWasapiRecord, APacketLongerThanTheRingLeavesItsNewestFrames) {
    Made m;
    ASSERT_EQ(m.d->recordStart(m.state, 0, m_made, true), kXMixOk);
    host::AudioClockProcess().advance(1000);  // one packet of 48000 frames into a ring of 24000
    u32 position = 1;
    ASSERT_EQ(m.d->recordGetPosition(m.state, &position), kXMixOk);
    // 48000 frames go twice round a ring of 24000, so the position is back at 0. It was set to 1
    // beforehand to show that the call wrote it.
    EXPECT_EQ(position, 0u);
    const std::vector<float> got = ring(m, 24000);
    for (u32 k = 0; k < 24000; ++k) ASSERT_NEAR(got[k], Captured(24000 + k), 1e-6f) << k;
    // Closing while recording stops the record first.
    m.d->close(m.state);
    // Time goes on after the close, so a capture that was still attached would deliver a packet to
    // an output that has let go of its ring.
    host::AudioClockProcess().advance(100);
}

}  // namespace

namespace {

// Lowest byte first, as RIFF files need: 0x12345678 is stored as 78 56 34 12.
void PutU32(std::vector<u8>& b, u32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(u8(v >> (8 * i)));
}
void PutU16(std::vector<u8>& b, u16 v) {
    b.push_back(u8(v));
    b.push_back(u8(v >> 8));
}

// A WAV file heard by the capture device at the output's rate lands in a
// sample made through the raw codec, sample for sample.
TEST_F(XMixWasapiRecord, AWavCaptureRecordsIntoASampleAsItWas) {
    std::vector<s16> pcm(4800);
    // A ramp from -16000 to 4799 * 7 - 16000 = 17593 stays within 16 bits and never repeats a
    // value, so a lost or shifted sample shows at once.
    for (u32 k = 0; k < pcm.size(); ++k) pcm[k] = s16(s32(k * 7) - 16000);
    std::vector<u8> file = {'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of format chunk, 8 of data
    // header and the samples, here 36 + 9600.
    PutU32(file, 36 + u32(pcm.size()) * 2);
    for (char c : std::string("WAVEfmt ")) file.push_back(u8(c));
    PutU32(file, 16);
    // The format fields in order: PCM, one channel, 48000 Hz, 48000 * 2 bytes a second, 2 bytes a
    // frame and 16 bits a sample.
    PutU16(file, 1);
    PutU16(file, 1);
    PutU32(file, 48000);
    PutU32(file, 96000);
    PutU16(file, 2);
    PutU16(file, 16);
    for (char c : std::string("data")) file.push_back(u8(c));
    PutU32(file, u32(pcm.size()) * 2);
    const u8* raw = reinterpret_cast<const u8*>(pcm.data());
    file.insert(file.end(), raw, raw + pcm.size() * 2);
    // The process id keeps test processes that run side by side from writing over each other's
    // file.
    const std::string path = ::testing::TempDir() + "xmix_capture_" + std::to_string(::getpid()) + ".wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    ASSERT_TRUE(host::AudioCaptureSetWav(path.c_str()));

    Made m;
    ASSERT_EQ(m.d->recordStart(m.state, 0, m_made, false), kXMixOk);
    XMixOutputObject* output = m.rig.system->output;
    // The record was started on the output directly, so the fields that the record update works
    // from are filled in by hand. The buffer length is the ring's 24000 frames, and the float
    // buffer holds one block of 1024 mono samples.
    output->recording = 1;
    output->recordTarget = m_made;
    output->recordFormat = kXMixFormatFloat;
    output->recordBufferLength = 24000;
    output->recordRate = 48000;
    output->recordBlockLength = 1024;
    output->recordFloatBuffer = static_cast<float*>(XMixMemAlloc(1024 * sizeof(float), "t", __LINE__, 0, false));
    // Twenty passes of 10 ms give 9600 frames, twice the length of the file, so its 4800 frames
    // are through before the comparison.
    for (int ms = 0; ms < 200; ms += 10) {
        host::AudioClockProcess().advance(10);
        u32 read = 0;
        ASSERT_EQ(XMixOutputRecordUpdate(output, &read), kXMixOk);
    }
    EXPECT_GE(output->recordWritePosition, 4800u);
    const auto* got = static_cast<const float*>(m_made->data);
    // Exact equality is fair: any 16-bit value divided by 32768 fits a float without rounding.
    for (u32 k = 0; k < pcm.size(); ++k) ASSERT_EQ(got[k], float(pcm[k]) / 32768.0f) << k;
    m.rig.system->initialised = 1;  // record stop asks for a running system
    XMixSystemRecordStop(m.rig.system);
    m.rig.system->initialised = 0;
    m.d->close(m.state);
    std::remove(path.c_str());
    host::AudioCaptureSetSine(0.0);
}

}  // namespace

// The whole road on WASAPI: init starts the feeder, a sample plays on a channel.
TEST_F(XMixWasapiOutput, AnInitialisedSystemPlaysASampleOnAChannel) {
    host::AudioClockProcess().setManual(true);
    host::AudioClientUseMemorySinks(true);
    XMix::System handle;
    ASSERT_EQ(XMix::System_Create(&handle), kXMixOk);
    ASSERT_EQ(handle.setDSPBufferSize(1024, 4), kXMixOk);
    ASSERT_EQ(handle.setOutput(kXMixOutputWasapi), kXMixOk);
    XMixSystemObject* system = handle.address();
    system->softwareFormat = kXMixFormatFloat;  // the endpoint mixes in float
    ASSERT_EQ(handle.init(4, 0, nullptr), kXMixOk);
    std::vector<float> data(48000);
    // 440 whole cycles fit in the 48000 samples, so the looped sample joins up without a click.
    for (u32 n = 0; n < 48000; ++n) data[n] = float(std::sin(2.0 * M_PI * 440.0 * double(n) / 48000.0));
    SampleSoftware* sample =
        xmixtest::MakeSoftwareSample(system, kXMixFormatFloat, 1, 48000, data.data(), 48000.0f,
                                     kXMixModeLoopNormal | kXMixModeSoftware);
    XMix::Channel channel;
    ASSERT_EQ(handle.playSound(-1, XMix::Sound(sample), false, &channel), kXMixOk);
    for (int ms = 0; ms < 2000; ++ms) host::AudioClockProcess().advance(1);
    void* client = nullptr;
    ASSERT_EQ(system->output->description.getHandle(&system->output->state, &client), kXMixOk);
    const std::vector<float> stereo = static_cast<host::AudioClient*>(client)->memorySink()->samples();
    ASSERT_GE(stereo.size(), 2u * 96000u);
    std::vector<float> left;
    for (size_t i = 2 * 4096; i < 2u * 96000u; i += 2) left.push_back(stereo[i]);
    xmixtest::ExpectSine440(left, std::sqrt(0.5), 2.0 / 32768.0);
    ASSERT_EQ(channel.stop(), kXMixOk);
    // The system is closed before the sample it played is released, and the handle goes last
    // because the sample was made in its system.
    ASSERT_EQ(XMixSystemClose(system), kXMixOk);
    sample->release(true);
    ASSERT_EQ(handle.release(), kXMixOk);
}
