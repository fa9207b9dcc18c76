#include <gtest/gtest.h>

#include <cstring>

#include "platform/system/OsSystemInfo.h"
#include "sound/xmix/xmix_pluginfactory.h"

namespace {

TEST(XMixPlugin, GettersRefillOneRecord) {
    OutputDescription* first = OutputNoSound();
    first->name = "changed";
    first->polling = 7;
    OutputDescription* second = OutputNoSound();
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second->name, "XMix NoSound Output");
    EXPECT_EQ(second->version, kXMixPluginVersion);
    EXPECT_EQ(second->polling, 1u);
    EXPECT_EQ(second->outputType, kXMixOutputNoSound);
    EXPECT_EQ(OutputNoSoundNrt()->outputType, kXMixOutputNoSoundNrt);
    EXPECT_EQ(OutputNoSoundNrt()->polling, 0u);
    EXPECT_STREQ(OutputWavWriterNrt()->name, "XMix WavWriter Output - Non real-time");
    EXPECT_EQ(OutputWavWriterNrt()->outputType, kXMixOutputWavWriterNrt);
}

TEST(XMixPlugin, RegistrationKeepsCopiesInOrder) {
    XMixPluginFactory factory;
    XMixPluginFactoryConstruct(&factory);
    u32 kind = 99;
    s32 index = -1;
    const OutputDescription* outputs[] = {OutputWavWriterNrt(), OutputNoSound(), OutputNoSoundNrt()};
    for (s32 i = 0; i < 3; ++i) {
        ASSERT_EQ(XMixPluginRegisterOutput(&factory, outputs[i], &kind, &index), kXMixOk);
        EXPECT_EQ(kind, kXMixPluginKindOutput);
        EXPECT_EQ(index, i);
    }
    const OutputDescription* copy = XMixPluginGetOutput(&factory, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, OutputNoSound());
    EXPECT_EQ(copy->outputType, kXMixOutputNoSound);
    EXPECT_EQ(XMixPluginGetOutput(&factory, 3), nullptr);

    CodecDescription codec{};
    codec.name = "XMix Raw Codec";
    codec.codecType = 16;
    ASSERT_EQ(XMixPluginRegisterCodec(&factory, &codec, &kind, &index), kXMixOk);
    EXPECT_EQ(kind, kXMixPluginKindCodec);
    EXPECT_EQ(index, 0);

    DspDescription dsp;
    std::memset(&dsp, 'z', sizeof(dsp.name));
    std::strcpy(dsp.name, "XMix Echo");
    dsp.typeKey = 6;
    dsp.read = nullptr;
    for (s32 i = 0; i < 2; ++i) {
        ASSERT_EQ(XMixPluginRegisterDsp(&factory, &dsp, &kind, &index), kXMixOk);
        EXPECT_EQ(kind, kXMixPluginKindDsp);
        EXPECT_EQ(index, i);
    }
    const DspDescription* echo = XMixPluginGetDsp(&factory, 1);
    ASSERT_NE(echo, nullptr);
    EXPECT_STREQ(echo->name, "XMix Echo");
    EXPECT_EQ(echo->name[kXMixDspNameLength - 1], 0);  // copied as a string
    EXPECT_EQ(echo->typeKey, 6);

    EXPECT_EQ(XMixPluginRegisterOutput(&factory, nullptr, &kind, &index), kXMixErrInvalidParam);
    EXPECT_EQ(XMixPluginRegisterCodec(&factory, nullptr, &kind, &index), kXMixErrInvalidParam);
    EXPECT_EQ(XMixPluginRegisterDsp(&factory, nullptr, &kind, &index), kXMixErrInvalidParam);
    XMixPluginFactoryRelease(&factory);
    EXPECT_EQ(XMixPluginGetOutput(&factory, 0), nullptr);
}

TEST(XMixPlugin, DefaultOutputFollowsTheReportedVersion) {
    struct Case {
        u8 major, minor;
        s32 type;
    };
    const Case cases[] = {{5, 1, kXMixOutputDirectSound}, {6, 0, kXMixOutputWasapi}, {6, 1, kXMixOutputWasapi}};
    for (const Case& c : cases) {
        OsSetReportedWindowsVersion(c.major, c.minor);
        s32 type = -1;
        EXPECT_EQ(XMixGetDefaultOutputType(&type), kXMixOk);
        EXPECT_EQ(type, c.type) << int(c.major) << "." << int(c.minor);
    }
    OsSetReportedWindowsVersion(kOsDefaultWindowsMajor, kOsDefaultWindowsMinor);
    EXPECT_EQ(XMixGetDefaultOutputType(nullptr), kXMixErrInvalidParam);
}

}  // namespace
