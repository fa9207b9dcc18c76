/*
 * Exercises the system object before and around initialisation: choosing an output, plugin
 * registration, buffer and speaker settings, driver queries and access to the DSP head. Calls go
 * in through the public handle or the internal functions, and the results are then read back from
 * the object's own fields. Several tests set the initialised flag by hand to reach the refusals
 * that apply after init, and only the last test runs a real init.
 */
#include <gtest/gtest.h>

#include "platform/system/OsSystemInfo.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_pluginfactory.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

class XMixSystem : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(XMix::System_Create(&m_handle), kXMixOk);
        // Points at the object the handle stands for, so it must not be used once TearDown has
        // released the handle.
        m_system = m_handle.address();
    }
    void TearDown() override { m_handle.release(); }
    XMix::System m_handle;
    XMixSystemObject* m_system = nullptr;
};

TEST_F(XMixSystem, SetOutputKeepsTheCurrentObjectAndChoosesByTheReportedVersion) {
    ASSERT_EQ(m_handle.setOutput(kXMixOutputNoSound), kXMixOk);
    XMixOutputObject* first = m_system->output;
    EXPECT_EQ(m_handle.setOutput(kXMixOutputNoSound), kXMixOk);
    EXPECT_EQ(m_system->output, first);
    // The index is the position in the registration order, counted from zero, where the no-sound
    // output is the seventh entry. It is not the output type.
    EXPECT_EQ(m_system->outputIndex, 6);
    EXPECT_EQ(m_handle.setOutput(3), kXMixErrPluginMissing);

    const struct {
        u8 major;
        s32 type;
    } cases[] = {{5, kXMixOutputDirectSound}, {6, kXMixOutputWasapi}};
    // Type 0 leaves the choice to the system: a reported major version of 5 gives DirectSound and
    // 6 gives WASAPI. The second round also shows that an output already in place is replaced when
    // the choice differs.
    for (const auto& c : cases) {
        OsSetReportedWindowsVersion(c.major, 1);
        ASSERT_EQ(m_handle.setOutput(0), kXMixOk);
        EXPECT_EQ(m_system->outputType, c.type);
        EXPECT_STREQ(m_system->output->description.name,
                     c.type == kXMixOutputWasapi ? "XMix WASAPI Output" : "XMix DirectSound Output");
    }
    // The version is set through a free function and not on the fixture's system, so it is put at
    // 6.1 whatever the last case was.
    OsSetReportedWindowsVersion(6, 1);
    // Setting the flag alone reaches the refusal without starting an output. It is cleared again
    // so that TearDown releases the system in the state it is really in.
    m_system->initialised = 1;
    EXPECT_EQ(m_handle.setOutput(kXMixOutputNoSound), kXMixErrAfterInit);
    m_system->initialised = 0;
}

TEST_F(XMixSystem, PluginsRegisterInTheirFixedOrder) {
    ASSERT_EQ(XMixSystemLoadPlugins(m_system), kXMixOk);
    const char* outputs[] = {"XMix DirectSound Output", "XMix WinMM Output", "XMix WASAPI Output",
                             "XMix ASIO Output", "XMix OpenAL Output", "XMix WavWriter Output - Non real-time",
                             "XMix NoSound Output", "XMix NoSound Output - Non real-time"};
    XMixPluginFactory* f = m_system->plugins;
    OutputDescription* output = nullptr;
    for (s32 i = 0; i < 8; ++i) {
        ASSERT_EQ(XMixPluginFactoryGetOutput(f, i, &output), kXMixOk);
        EXPECT_STREQ(output->name, outputs[i]);
    }
    // Eight outputs take the indices 0 to 7, so 8 is the first one past the end.
    EXPECT_EQ(XMixPluginFactoryGetOutput(f, 8, &output), kXMixErrPluginMissing);
    const char* codecs[] = {"XMix Tag Reader Codec", "XMix Wav Codec", "XMix Raw Codec", "XMix User Reader Codec"};
    CodecDescription* codec = nullptr;
    for (s32 i = 0; i < 4; ++i) {
        ASSERT_EQ(XMixPluginFactoryGetCodec(f, i, &codec), kXMixOk);
        EXPECT_STREQ(codec->name, codecs[i]);
    }
    // The system remembers where the wav codec landed, so this number must follow if the codec
    // order above changes.
    EXPECT_EQ(m_system->wavCodecIndex, 1);
    ASSERT_EQ(XMixPluginFactoryGetCodec(f, 2, &codec), kXMixOk);
    EXPECT_NE(codec->open, nullptr);  // the raw codec is built; the others are placeholders
    EXPECT_EQ(codec->codecType, 16);
    DspDescription* dsp = nullptr;
    // Lookup goes by position and not by type key: the entry at 15 carries the key 18.
    ASSERT_EQ(XMixPluginFactoryGetDsp(f, 15, &dsp), kXMixOk);
    EXPECT_STREQ(dsp->name, "SFX Reverb");
    EXPECT_EQ(dsp->typeKey, 18);
    EXPECT_EQ(XMixPluginFactoryGetDsp(f, 27, &dsp), kXMixErrPluginMissing);
    EXPECT_EQ(XMixSystemSetOutput(m_system, 3), kXMixErrPluginMissing);
}

TEST_F(XMixSystem, SetUpCallsCheckTheirArguments) {
    // A single buffer is refused even with a valid length, and a zero length even with enough
    // buffers; three buffers of 512 pass.
    EXPECT_EQ(m_handle.setDSPBufferSize(1024, 1), kXMixErrInvalidParam);
    EXPECT_EQ(m_handle.setDSPBufferSize(0, 4), kXMixErrInvalidParam);
    ASSERT_EQ(m_handle.setDSPBufferSize(512, 3), kXMixOk);
    u32 length = 0;
    s32 count = 0;
    XMixSystemGetDSPBufferSize(m_system, &length, &count);
    EXPECT_EQ(length, 512u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(m_handle.setSoftwareChannels(-1), kXMixErrInvalidParam);
    m_system->initialised = 1;
    EXPECT_EQ(m_handle.setDSPBufferSize(1024, 4), kXMixErrAfterInit);
    EXPECT_EQ(m_handle.setSoftwareChannels(8), kXMixErrAfterInit);
    // The speaker test below has mode 5 accepted, so here it is the state that refuses it and not
    // the value.
    EXPECT_EQ(m_handle.setSpeakerMode(5), kXMixErrAfterInit);
    // With every result pointer null, the call still answers with the state error.
    EXPECT_EQ(m_handle.getDriverCaps(0, nullptr, nullptr, nullptr, nullptr), kXMixErrAfterInit);
    m_system->initialised = 0;
}

TEST_F(XMixSystem, SpeakerDefaultsAndModes) {
    // The constructor's stereo mode puts the front pair at the sides; the others keep their defaults.
    const s32 stereo[] = {270, 90, 0, 0, 225, 135, 270, 90};
    for (s32 i = 0; i < 8; ++i) EXPECT_EQ(m_system->speakers[i].angle, stereo[i]) << i;
    // There are eight speakers, so index 8 is the first invalid one.
    EXPECT_EQ(XMixSystemSet3DSpeakerPosition(m_system, 8, 0, 1, true), kXMixErrInvalidParam);

    ASSERT_EQ(m_handle.setSpeakerMode(kXMixSpeaker71), kXMixOk);
    // Angles run from 0 to 359, so the left front speaker is at 315 rather than -45. Only the
    // front pair differs from the stereo list above.
    const s32 angles[] = {315, 45, 0, 0, 225, 135, 270, 90};
    for (s32 i = 0; i < 8; ++i) EXPECT_EQ(m_system->speakers[i].angle, angles[i]) << i;
    ASSERT_EQ(m_handle.setSpeakerMode(kXMixSpeakerQuad), kXMixOk);
    EXPECT_EQ(m_system->outputChannels, 4);
    // Quad sorts six records without the centre and the low-frequency speaker.
    const s32 sorted[] = {1, 5, 4, 0};
    // The list runs by rising angle: with the angles above, ids 1, 5, 4 and 0 stand at 45, 135,
    // 225 and 315.
    for (s32 k = 0; k < 4; ++k) {
        ASSERT_NE(m_system->sortedSpeakers[k], nullptr) << k;
        EXPECT_EQ(m_system->sortedSpeakers[k]->id, sorted[k]) << k;
    }
    EXPECT_EQ(m_system->sortedSpeakers[4], nullptr);

    const struct {
        s32 mode;
        s32 channels;
    } modes[] = {{1, 1}, {2, 2}, {4, 5}, {5, 6}, {6, 8}, {7, 2}};
    // The order of the rows matters: the last one leaves two channels, which is the count the raw
    // mode below has to keep.
    for (const auto& m : modes) {
        ASSERT_EQ(m_handle.setSpeakerMode(m.mode), kXMixOk);
        EXPECT_EQ(m_system->outputChannels, m.channels) << m.mode;
    }
    ASSERT_EQ(m_handle.setSpeakerMode(0), kXMixOk);
    EXPECT_EQ(m_system->outputChannels, 2);  // raw keeps the count
}

TEST(XMixAngle, FixedPointArctangent) {
    const struct {
        s32 x, y, angle;
    } cases[] = {{0, 256, 0}, {256, 0, 90}, {0, -256, 180}, {-256, 0, 270}, {0, 0, 0}, {256, 256, 45}};
    // Zero degrees lies along positive y and the angle grows towards positive x, so (256, 0) is 90
    // and not 0. The origin has no direction and must give 0.
    for (const auto& c : cases) EXPECT_EQ(XMixFastAtan2Deg(c.x, c.y), c.angle) << c.x << "," << c.y;
}

// An output whose capabilities name hardware voices.
XMixResult CapsWithHardware(OutputState*, s32, u32* caps, s32* low, s32* high, s32* mode, s32* hw2D, s32* hw3D,
                            s32* total) {
    *caps = 1;
    *low = 8000;
    *high = 96000;
    *mode = 5;
    *hw2D = 16;
    *hw3D = 32;
    *total = 48;
    return kXMixOk;
}

TEST_F(XMixSystem, DriverQueriesAskTheOutput) {
    ASSERT_EQ(m_handle.setOutput(kXMixOutputWavWriterNrt), kXMixOk);
    s32 count = 0;
    ASSERT_EQ(m_handle.getNumDrivers(&count), kXMixOk);
    EXPECT_EQ(count, 1);
    char name[8];
    // The name has seven characters, so with its terminator it fills the eight bytes exactly.
    ASSERT_EQ(m_handle.getDriverInfo(0, name, sizeof(name), nullptr), kXMixOk);
    EXPECT_STREQ(name, "xmixout");
    // With one driver, 0 is the only valid index.
    EXPECT_EQ(m_handle.getDriverInfo(1, name, sizeof(name), nullptr), kXMixErrInvalidParam);
    // Starting at 1 shows that the old value is dropped: bit 0 is missing from the expected 0xFC.
    u32 caps = 1;
    s32 low = -1, high = -1, mode = -1;
    ASSERT_EQ(m_handle.getDriverCaps(0, &caps, &low, &high, &mode), kXMixOk);
    EXPECT_EQ(caps, 0xFCu);
    EXPECT_EQ(mode, 2);

    // The callback is replaced on the live output, so the same query now takes both paths: the
    // extended one sets 1, and 0xFC | 1 gives 0xFD. Its speaker mode of 5 also stands in place of
    // the earlier 2.
    m_system->output->description.getDriverCapsExtended = CapsWithHardware;
    ASSERT_EQ(m_handle.getDriverCaps(0, &caps, &low, &high, &mode), kXMixOk);
    EXPECT_EQ(caps, 0xFDu);  // the plain callback ORs its bits in
    EXPECT_EQ(mode, 5);
    s32 a = 0, b = 0, t = 0;
    // The three counts come from the replaced callback, so this step depends on the assignment
    // above.
    ASSERT_EQ(m_handle.getHardwareChannels(&a, &b, &t), kXMixOk);
    EXPECT_EQ(a, 16);
    EXPECT_EQ(b, 32);
    EXPECT_EQ(t, 48);
    s32 driver = -1;
    ASSERT_EQ(m_handle.getDriver(&driver), kXMixOk);
    EXPECT_EQ(driver, 0);
}

TEST_F(XMixSystem, DspHeadAndRecordStopBeforeInit) {
    XMixDspUnit* head = nullptr;
    EXPECT_EQ(XMixSystemGetDSPHead(m_system, &head), kXMixErrInternal);
    EXPECT_EQ(XMixSystemRecordStop(m_system), kXMixErrUninitialised);
    ASSERT_EQ(m_handle.setOutput(kXMixOutputNoSoundNrt), kXMixOk);
    // From here the system is really initialised, so TearDown releases a running one, unlike in
    // the tests that only set the flag. The head requested above with an error now exists and is
    // the soundcard unit.
    ASSERT_EQ(m_handle.init(0, kXMixInitStreamFromUpdate, nullptr), kXMixOk);
    ASSERT_EQ(XMixSystemGetDSPHead(m_system, &head), kXMixOk);
    EXPECT_EQ(head, m_system->soundcardUnit);
    // The lock is given back before TearDown releases the system.
    EXPECT_EQ(XMixSystemLockDSP(m_system), kXMixOk);
    EXPECT_EQ(XMixSystemUnlockDSP(m_system), kXMixOk);
}

}  // namespace
