/*
 * Checks how plugins are described, registered and created. Registration copies descriptions of
 * outputs, codecs and DSP units into the factory, where they are found again by kind and index,
 * and units can be created straight from a description. The factory tests make a factory of their
 * own with NewFactory and release it at the end. The last test chooses the default output from the
 * reported Windows version, a process-wide setting that it restores.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/system/OsSystemInfo.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_pluginfactory.h"

namespace {

TEST(XMixPlugin, GettersRefillOneRecord) {
    OutputDescription* first = OutputNoSound();
    // The getter returns the same record on each call and writes its fields anew, so these edits
    // are gone after the second call. Code that needs a lasting or altered description must keep
    // its own copy.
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

// Init runs on zeroed memory. The caller owns the result and ends it with
// XMixPluginFactoryRelease.
XMixPluginFactory* NewFactory() {
    auto* factory = static_cast<XMixPluginFactory*>(XMixMemCalloc(sizeof(XMixPluginFactory), "t", __LINE__, 0));
    XMixPluginFactoryInit(factory);
    return factory;
}

TEST(XMixPlugin, RegistrationKeepsCopiesInOrder) {
    XMixPluginFactory* factory = NewFactory();
    // Both start at values that no registration here gives, so the checks prove they were written.
    u32 kind = 99;
    s32 index = -1;
    const OutputDescription* outputs[] = {OutputWavWriterNrt(), OutputNoSound(), OutputNoSoundNrt()};
    for (s32 i = 0; i < 3; ++i) {
        ASSERT_EQ(XMixPluginFactoryRegisterOutput(factory, outputs[i], &kind, &index), kXMixOk);
        EXPECT_EQ(kind, kXMixPluginKindOutput);
        EXPECT_EQ(index, i);
    }
    OutputDescription* copy = nullptr;
    ASSERT_EQ(XMixPluginFactoryGetOutput(factory, 1, &copy), kXMixOk);
    // The factory holds a copy, so a later refill of the getter's record does not reach it.
    EXPECT_NE(copy, OutputNoSound());
    EXPECT_EQ(copy->outputType, kXMixOutputNoSound);
    EXPECT_EQ(XMixPluginFactoryGetOutput(factory, 3, &copy), kXMixErrPluginMissing);
    // A failed lookup clears the pointer that the successful one had set.
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(XMixPluginFactoryGetOutput(factory, -1, &copy), kXMixErrPluginMissing);
    EXPECT_EQ(XMixPluginFactoryGetOutput(factory, 0, nullptr), kXMixErrInvalidParam);

    // Unregistering the first codec moves the second into its place.
    const char* names[] = {"first", "second", "third"};
    // Indices count per kind: codecs start at 0 although three outputs are registered already.
    for (s32 i = 0; i < 3; ++i) {
        // This description dies with each round of the loop, and the lookup below still works
        // because the factory copied it. The names are string literals and outlive it.
        CodecDescription codec{};
        codec.name = names[i];
        ASSERT_EQ(XMixPluginFactoryRegisterCodec(factory, &codec, &kind, &index), kXMixOk);
        EXPECT_EQ(kind, kXMixPluginKindCodec);
        EXPECT_EQ(index, i);
    }
    ASSERT_EQ(XMixPluginFactoryUnregister(factory, kXMixPluginKindCodec, 0), kXMixOk);
    CodecDescription* codec = nullptr;
    ASSERT_EQ(XMixPluginFactoryGetCodec(factory, 0, &codec), kXMixOk);
    EXPECT_STREQ(codec->name, "second");
    s32 count = 0;
    EXPECT_EQ(XMixPluginFactoryGetNumCodecs(factory, &count), kXMixOk);
    EXPECT_EQ(count, 2);
    // A kind outside the known ones is a bad parameter; a known kind with an unused index is a
    // missing plugin.
    EXPECT_EQ(XMixPluginFactoryUnregister(factory, 3, 0), kXMixErrInvalidParam);
    EXPECT_EQ(XMixPluginFactoryUnregister(factory, kXMixPluginKindCodec, 5), kXMixErrPluginMissing);

    DspDescription dsp;
    // Fills the name with non-zero bytes, of which strcpy overwrites the first ten. A plain memory
    // copy would carry a 'z' into the last byte, where the check below expects 0.
    std::memset(&dsp, 'z', sizeof(dsp.name));
    std::strcpy(dsp.name, "XMix Echo");
    dsp.typeKey = 6;
    dsp.read = nullptr;
    dsp.pluginSpecific = nullptr;
    dsp.libraryHandle = nullptr;
    // Registering the same description twice gives two entries; duplicates are not merged.
    for (s32 i = 0; i < 2; ++i) {
        ASSERT_EQ(XMixPluginFactoryRegisterDsp(factory, &dsp, &kind, &index), kXMixOk);
        EXPECT_EQ(kind, kXMixPluginKindDsp);
        EXPECT_EQ(index, i);
    }
    DspDescription* echo = nullptr;
    ASSERT_EQ(XMixPluginFactoryGetDsp(factory, 1, &echo), kXMixOk);
    EXPECT_STREQ(echo->name, "XMix Echo");
    EXPECT_EQ(echo->name[kXMixDspNameLength - 1], 0);  // copied as a string
    EXPECT_EQ(echo->typeKey, 6);

    EXPECT_EQ(XMixPluginFactoryRegisterOutput(factory, nullptr, &kind, &index), kXMixErrInvalidParam);
    EXPECT_EQ(XMixPluginFactoryRegisterCodec(factory, nullptr, &kind, &index), kXMixErrInvalidParam);
    EXPECT_EQ(XMixPluginFactoryRegisterDsp(factory, nullptr, &kind, &index), kXMixErrInvalidParam);
    EXPECT_EQ(XMixPluginFactoryRelease(factory), kXMixOk);
}

TEST(XMixPlugin, PluginPathIsKeptUpTo255Characters) {
    XMixPluginFactory* factory = NewFactory();
    // 255 characters and the terminator take 256 bytes. One character more is refused whole rather
    // than cut, and the earlier path stays.
    const std::string fits(255, 'p');
    EXPECT_EQ(XMixPluginFactorySetPluginPath(factory, fits.c_str()), kXMixOk);
    EXPECT_EQ(std::string(factory->pluginPath), fits);
    EXPECT_EQ(XMixPluginFactorySetPluginPath(factory, (fits + "p").c_str()), kXMixErrInvalidParam);
    EXPECT_EQ(std::string(factory->pluginPath), fits);
    XMixPluginFactoryRelease(factory);
}

// Accepts any state without touching it, which gives the descriptions below a create callback.
XMixResult CountingCreate(DspState*) {
    return kXMixOk;
}

TEST(XMixPlugin, DspUnitsByCategoryAndForeignMarks) {
    XMixPluginFactory* factory = NewFactory();
    struct Case {
        u32 category;
        XMixResult result;
    };
    // Categories 0 and 4 can be created, 2 is refused for its format and 9 as a parameter. Only
    // category 0 is tried with zero channels; the others have one.
    const Case cases[] = {{0, kXMixOk}, {2, kXMixErrFormat}, {4, kXMixOk}, {9, kXMixErrInvalidParam}};
    for (const Case& c : cases) {
        DspDescription d = {};
        std::strcpy(d.name, "plain");
        d.category = c.category;
        d.channels = c.category == 0 ? 0 : 1;
        XMixDspUnit* unit = nullptr;
        EXPECT_EQ(XMixPluginFactoryCreateDsp(factory, &d, &unit), c.result) << c.category;
        // The pointer stays null when creation fails, so there is a unit to release only after
        // success.
        if (unit) unit->release(true);
    }
    // Only the upper-case name marks a foreign player; nothing is loaded for either.
    u32 record[2] = {0x12345678, 0};
    const char* names[] = {"WINAMPx", "winampx"};
    for (const char* name : names) {
        DspDescription d = {};
        std::strcpy(d.name, name);
        d.create = CountingCreate;
        d.pluginSpecific = record;
        XMixDspUnit* unit = nullptr;
        ASSERT_EQ(XMixPluginFactoryCreateDsp(factory, &d, &unit), kXMixOk);
        // The mark is the description's pluginSpecific pointer itself, not a copy of the record.
        EXPECT_EQ(unit->foreignPlayer, name[0] == 'W' ? static_cast<void*>(record) : nullptr) << name;
        EXPECT_EQ(unit->foreignEffect, nullptr);
        unit->release(true);
    }
    XMixPluginFactoryRelease(factory);
}

TEST(XMixPlugin, DefaultOutputFollowsTheReportedVersion) {
    struct Case {
        u8 major, minor;
        s32 type;
    };
    // The choice changes between 5.1 and 6.0, and 6.1 shows that later minor versions keep it.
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
