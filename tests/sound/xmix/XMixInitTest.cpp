// System initialisation and close, channel and sound group creation, DSP
// creation, the shared block and the reverb objects.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "XMixVoiceRig.h"
#include "host/audio/HostAudio.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_geometry.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_pluginfactory.h"
#include "sound/xmix/xmix_channeli.h"
#include "sound/xmix/xmix_reverbi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Returns the object behind the handle, created but not initialised, so a test can still set
// fields that init reads. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
XMixSystemObject* Create(XMix::System* handle, s32 output = kXMixOutputNoSoundNrt) {
    EXPECT_EQ(XMix::System_Create(handle), kXMixOk);
    EXPECT_EQ(handle->setOutput(output), kXMixOk);
    return handle->address();
}

TEST(XMixInit, ZeroChannelsMakeNoEmulatedOutputAndEveryPlayGives10) {
    XMix::System handle;
    XMixSystemObject* system = Create(&handle);
    ASSERT_EQ(handle.init(0, kXMixInitStreamFromUpdate, nullptr), kXMixOk);
    EXPECT_TRUE(system->initialised);
    EXPECT_EQ(system->emulatedOutput, nullptr);
    EXPECT_EQ(system->channels, nullptr);
    EXPECT_NE(system->softwareOutput, nullptr);
    EXPECT_NE(system->masterGroup, nullptr);
    EXPECT_NE(system->masterSoundGroup, nullptr);
    EXPECT_EQ(handle.setSoftwareChannels(4), kXMixErrAfterInit);
    SampleSoftware* sample = xmixtest::MakeSoftwareSample(system, kXMixFormatPcm16, 1, 100, nullptr);
    // 123 is a leftover value: a failed play has to clear the handle to 0, or a caller could go on
    // using an old one.
    XMix::Channel channel(123);
    EXPECT_EQ(handle.playSound(-1, XMix::Sound(sample), false, &channel), kXMixErrNoChannel);
    EXPECT_EQ(channel.handle(), 0u);
    XMix::Channel any;
    EXPECT_EQ(handle.getChannel(0, &any), kXMixErrInvalidParam);
    sample->release(true);
    EXPECT_EQ(handle.release(), kXMixOk);
}

TEST(XMixInit, TooManyChannelsTouchNothing) {
    XMix::System handle;
    ASSERT_EQ(XMix::System_Create(&handle), kXMixOk);
    // Both counts are refused before an output is made, which the null output below shows; the
    // system can still be released.
    EXPECT_EQ(handle.init(4096, 0, nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(handle.init(-1, 0, nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(handle.address()->output, nullptr);
    EXPECT_FALSE(handle.address()->initialised);
    EXPECT_EQ(handle.release(), kXMixOk);
}

TEST(XMixInit, ASecondInitClosesFirstAndTheLastReleaseFreesTheListLock) {
    XMixGlobalState* global = XMixGetGlobalState();
    // Counts are compared with the value found at the start, so the test also holds while other
    // systems run.
    const s32 before = global->initialisedSystems;
    XMix::System a, b;
    XMixSystemObject* first = Create(&a);
    XMixSystemObject* second = Create(&b);
    ASSERT_EQ(a.init(8, kXMixInitStreamFromUpdate, nullptr), kXMixOk);
    XMixOutputObject* output = first->output;
    EXPECT_NE(first->emulatedOutput, nullptr);
    EXPECT_EQ(global->initialisedSystems, before + 1);
    // Init on a running system closes it first, so the count of running systems stays at before +
    // 1 instead of rising, and the maximum of 3 channels takes the place of 8.
    ASSERT_EQ(a.init(3, kXMixInitStreamFromUpdate, nullptr), kXMixOk);
    EXPECT_EQ(first->output, output);  // kept across the second init
    EXPECT_EQ(first->maxChannels, 3);
    EXPECT_EQ(global->initialisedSystems, before + 1);
    ASSERT_EQ(b.init(2, kXMixInitStreamFromUpdate, nullptr), kXMixOk);
    ASSERT_NE(global->listLock, nullptr);
    EXPECT_NE(global->diskLock, nullptr);
    EXPECT_EQ(XMixDiskLock(true), kXMixOk);
    EXPECT_EQ(XMixDiskLock(false), kXMixOk);
    ASSERT_EQ(a.release(), kXMixOk);
    EXPECT_NE(global->listLock, nullptr);  // the other system still runs
    EXPECT_TRUE(second->initialised);
    ASSERT_EQ(b.release(), kXMixOk);
    // The locks go with the last running system, which is b only if nothing ran before the test.
    if (before == 0) {
        EXPECT_EQ(global->listLock, nullptr);
        EXPECT_EQ(global->diskLock, nullptr) << "a later start makes its own";
    }
    EXPECT_EQ(global->initialisedSystems, before);
}

// A release that fails ends the close there with its error; a second close
// finishes the rest.
TEST(XMixInit, CloseStopsAtTheFirstReleaseError) {
    enum Lock { kListLock, kMixerLock };
    for (Lock which : {kListLock, kMixerLock}) {
        XMix::System handle;
        XMixSystemObject* system = Create(&handle);
        ASSERT_EQ(handle.init(4, kXMixInitStreamFromUpdate, nullptr), kXMixOk);
        // Alone, so that its close is the last one and frees the list lock.
        ASSERT_EQ(XMixGetGlobalState()->initialisedSystems, 1) << "an earlier test left a system running";
        // Makes the free of one lock report an error, so the close meets its first failure at a
        // known step: the list lock before the groups go, the mixer lock after the groups and the
        // output are gone.
        XMixCritFailFreeForTest(which == kListLock ? XMixGetGlobalState()->listLock : system->mixerLock);
        EXPECT_EQ(XMixSystemClose(system), kXMixErrInternal) << which;
        if (which == kListLock) {
            // The groups, the output and the mixer are still there.
            EXPECT_NE(system->masterGroup, nullptr);
            EXPECT_NE(system->output, nullptr);
            EXPECT_NE(system->mixerLock, nullptr);
        } else {
            // Everything up to the mixer's locks is gone; they and the rest stay.
            EXPECT_EQ(system->masterGroup, nullptr);
            EXPECT_EQ(system->output, nullptr);
            // The pointer is cleared even though its free reported an error, so the second close
            // does not free it again.
            EXPECT_EQ(system->mixerLock, nullptr);
            EXPECT_NE(system->dspLock, nullptr);
        }
        // The flag stays set after a failed close; the next close still has steps to do.
        EXPECT_TRUE(system->initialised);
        EXPECT_EQ(XMixSystemClose(system), kXMixOk) << which;
        EXPECT_FALSE(system->initialised);
        EXPECT_EQ(system->masterGroup, nullptr);
        EXPECT_EQ(system->dspLock, nullptr);
        EXPECT_EQ(XMixGetGlobalState()->listLock, nullptr);
        ASSERT_EQ(handle.release(), kXMixOk);
    }
}

// The close runs one last update before the output stops, so the WAV writer
// writes one block more than the updates asked for.
TEST(XMixInit, TheCloseRunsALastUpdate) {
    const std::string path = ::testing::TempDir() + "xmix_close_update.wav";
    // With 0 and 2 updates the file must hold 1 and 3 blocks.
    for (u32 updates : {0u, 2u}) {
        XMix::System handle;
        XMixSystemObject* system = Create(&handle, kXMixOutputWavWriterNrt);
        ASSERT_EQ(handle.init(4, kXMixInitStreamFromUpdate, const_cast<char*>(path.c_str())), kXMixOk);
        // Read now, since the release below ends the system.
        const u32 block = system->dspBlockLength;
        for (u32 i = 0; i < updates; ++i) ASSERT_EQ(handle.update(), kXMixOk);
        ASSERT_EQ(XMixSystemClose(system), kXMixOk);
        ASSERT_EQ(handle.release(), kXMixOk);
        std::ifstream in(path, std::ios::binary);
        std::vector<u8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        // The file is removed before the checks on its content, so a failure there leaves nothing
        // behind.
        std::remove(path.c_str());
        host::AudioWavData wav;
        ASSERT_TRUE(host::AudioWavParse(file.data(), file.size(), &wav)) << updates;
        // The size counts samples, not frames: 2 updates and the last one give 3 x block x
        // channels.
        EXPECT_EQ(wav.frames.size(), size_t(updates + 1) * block * wav.channels) << updates;
    }
}

TEST(XMixInit, TheStreamThreadRunsUnlessStreamsComeFromUpdate) {
    for (u32 flags : {0u, kXMixInitStreamFromUpdate}) {
        XMix::System handle;
        XMixSystemObject* system = Create(&handle);
        ASSERT_EQ(handle.init(4, flags, nullptr), kXMixOk);
        // Flags of 0 give the thread, kXMixInitStreamFromUpdate gives none; the lock exists in
        // both cases.
        EXPECT_EQ(system->streamThread != nullptr, flags == 0) << flags;
        EXPECT_NE(system->streamUpdateLock, nullptr);
        // The system is closed but not yet released, so its cleared fields can still be read.
        ASSERT_EQ(XMixSystemClose(system), kXMixOk);
        EXPECT_EQ(system->streamThread, nullptr);
        EXPECT_EQ(system->streamUpdateLock, nullptr);
        EXPECT_EQ(system->mixerLock, nullptr);
        EXPECT_EQ(system->output, nullptr);
        EXPECT_FALSE(system->initialised);
        EXPECT_EQ(handle.release(), kXMixOk);
    }
}

// Stands for an output that will not start; its error has to come back from init unchanged.
XMixResult FailingInit(OutputState*, s32, u32, s32*, s32, u32*, u32, s32, void*) {
    return kXMixErrOutputInit;
}

TEST(XMixInit, AFailingOutputInitCreatesNothingElse) {
    XMix::System handle;
    ASSERT_EQ(XMix::System_Create(&handle), kXMixOk);
    XMixSystemObject* system = handle.address();
    // The plug-ins are loaded by hand because the custom output has to be registered, and chosen
    // by setOutput, before init runs.
    ASSERT_EQ(XMixSystemLoadPlugins(system), kXMixOk);
    OutputDescription d = {};
    d.name = "failing output";
    d.version = kXMixPluginVersion;
    d.outputType = 99;
    d.init = FailingInit;
    u32 kind = 0;
    s32 index = 0;
    ASSERT_EQ(XMixPluginFactoryRegisterOutput(system->plugins, &d, &kind, &index), kXMixOk);
    ASSERT_EQ(handle.setOutput(99), kXMixOk);
    EXPECT_EQ(handle.init(16, 0, nullptr), kXMixErrOutputInit);
    EXPECT_FALSE(system->initialised);
    EXPECT_EQ(system->softwareOutput, nullptr);
    EXPECT_EQ(system->emulatedOutput, nullptr);
    EXPECT_EQ(system->masterGroup, nullptr);
    EXPECT_EQ(system->mixerLock, nullptr);
    EXPECT_EQ(system->streamThread, nullptr);
    EXPECT_EQ(system->channels, nullptr);
    EXPECT_EQ(handle.release(), kXMixOk);
}

TEST(XMixInit, ASystemWithoutSoftwareMixingHasNoMixerUnits) {
    XMix::System handle;
    XMixSystemObject* system = Create(&handle);
    ASSERT_EQ(handle.init(2, kXMixInitStreamFromUpdate | kXMixInitSoftwareDisabled, nullptr), kXMixOk);
    EXPECT_EQ(system->soundcardUnit, nullptr);
    EXPECT_EQ(system->softwareOutput, nullptr);
    XMixDspUnit* unit = nullptr;
    // Without software mixing there is no soundcard unit to build a graph under, so even type 1,
    // which needs no registered plug-in, is refused.
    EXPECT_EQ(XMixSystemCreateDSPByType(system, 1, &unit), kXMixErrNeedsSoftware);
    EXPECT_EQ(handle.release(), kXMixOk);
}

// Channel groups, sound groups and DSP creation.

TEST(XMixGroups, NamesMusicGroupAndUnits) {
    xmixtest::VoiceRig rig;
    XMixSystemObject* system = rig.system;
    char name[64] = {};
    ASSERT_EQ(system->masterGroup->head->getInfo(name, nullptr, nullptr, nullptr, nullptr), kXMixOk);
    EXPECT_STREQ(name, "ChannelGroup:XMix master group");
    ChannelGroup* group = nullptr;
    ASSERT_EQ(XMixSystemCreateChannelGroup(system, "abcdefghijklmnopqrstuvwxyz0123", &group), kXMixOk);
    ASSERT_EQ(group->head->getInfo(name, nullptr, nullptr, nullptr, nullptr), kXMixOk);
    // The unit's name ends after 31 characters: "ChannelGroup:" takes 13 and leaves 18 for the
    // group's name. The group itself keeps all 30.
    EXPECT_STREQ(name, "ChannelGroup:abcdefghijklmnopqr");
    EXPECT_STREQ(group->name, "abcdefghijklmnopqrstuvwxyz0123");
    ChannelGroup* unnamed = nullptr;
    ASSERT_EQ(XMixSystemCreateChannelGroup(system, nullptr, &unnamed), kXMixOk);
    EXPECT_EQ(unnamed->name, nullptr);
    ASSERT_EQ(unnamed->head->getInfo(name, nullptr, nullptr, nullptr, nullptr), kXMixOk);
    EXPECT_STREQ(name, "ChannelGroup");
    EXPECT_EQ(XMixSystemCreateChannelGroup(system, "x", nullptr), kXMixErrInvalidParam);

    ChannelGroup* music1 = nullptr;
    ChannelGroup* music2 = nullptr;
    ASSERT_EQ(XMixSystemCreateChannelGroup(system, "music", &music1), kXMixOk);
    // The name "music" makes a group the output's music group, and the newest one wins.
    EXPECT_EQ(system->output->musicGroup, music1);
    ASSERT_EQ(XMixSystemCreateChannelGroup(system, "music", &music2), kXMixOk);
    EXPECT_EQ(system->output->musicGroup, music2);
    ChannelGroup* master = nullptr;
    ASSERT_EQ(XMixSystemGetMasterChannelGroup(system, &master), kXMixOk);
    EXPECT_EQ(master, system->masterGroup);
    // The groups' units hang under the target unit once the commands ran.
    XMixSystemRunDspCommands(system, true);
    // The five are the units of the master group, the two groups made first and both music groups.
    EXPECT_EQ(system->targetUnit->inputCount, 5);
    // Releasing the music group clears the output's reference; another group leaves it.
    ASSERT_EQ(ChannelGroupRelease(music1), kXMixOk);
    EXPECT_EQ(system->output->musicGroup, music2);
    ASSERT_EQ(ChannelGroupRelease(music2), kXMixOk);
    EXPECT_EQ(system->output->musicGroup, nullptr);

    XMixSoundGroupObject* sounds = nullptr;
    ASSERT_EQ(XMixSystemCreateSoundGroup(system, "effects", &sounds), kXMixOk);
    EXPECT_STREQ(sounds->name, "effects");
    EXPECT_EQ(sounds->maxAudible, -1);
    EXPECT_EQ(sounds->maxAudibleBehavior, 0);
    EXPECT_EQ(system->inactiveSoundGroups.next, sounds);
    EXPECT_EQ(XMixSoundGroupRelease(sounds), kXMixOk);
}

TEST(XMixGroups, DspCreation) {
    xmixtest::VoiceRig rig;
    XMixSystemObject* system = rig.system;
    // Type 1 needs no registered plug-in.
    s32 count = 0;
    ASSERT_EQ(XMixPluginFactoryGetNumDsps(system->plugins, &count), kXMixOk);
    // Counting down keeps the indices still to come valid while entries disappear.
    for (s32 i = count - 1; i >= 0; --i) {
        ASSERT_EQ(XMixPluginFactoryUnregister(system->plugins, kXMixPluginKindDsp, i), kXMixOk);
    }
    XMixDspUnit* mixer = nullptr;
    // No DSP is registered any more, so type 1 must come from the system itself, while type 3
    // below is missing.
    ASSERT_EQ(XMixSystemCreateDSPByType(system, 1, &mixer), kXMixOk);
    s32 type = 0;
    mixer->getType(&type);
    EXPECT_EQ(type, 1);
    char name[64] = {};
    mixer->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "XMix Mixer unit");
    EXPECT_EQ(mixer->description.format, kXMixFormatFloat);
    EXPECT_EQ(mixer->release(true), kXMixOk);
    // A value that is not null, so that the failed creation must be what clears it. The test does
    // not follow it.
    XMixDspUnit* none = reinterpret_cast<XMixDspUnit*>(1);
    EXPECT_EQ(XMixSystemCreateDSPByType(system, 3, &none), kXMixErrPluginMissing);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(XMixSystemCreateDSPFromDescription(system, nullptr, &none), kXMixErrInvalidParam);
    EXPECT_EQ(XMixSystemCreateDSPByType(system, 1, nullptr), kXMixErrInvalidParam);
}

TEST(XMixGroups, TheSharedBlockLivesWhileReferenced) {
    xmixtest::VoiceRig rig;
    XMixSystemObject* system = rig.system;
    void* a = XMixSharedBlockAcquire(system, kXMixSharedBlockBytes, "test", __LINE__);
    ASSERT_NE(a, nullptr);
    // Acquiring again hands out the same block and counts a second reference, so it takes two
    // releases to free it.
    EXPECT_EQ(XMixSharedBlockAcquire(system, kXMixSharedBlockBytes, "test", __LINE__), a);
    XMixSharedBlockRelease(system, "test", __LINE__);
    EXPECT_EQ(system->sharedBlock, a);
    XMixSharedBlockRelease(system, "test", __LINE__);
    EXPECT_EQ(system->sharedBlock, nullptr);
    XMixSharedBlockRelease(system, "test", __LINE__);  // below 0 never
    EXPECT_EQ(system->sharedBlockRefs, 0);
}

// Reverb: where a test checks which parameters are sent, a recording unit of
// type 18 stands for the SFX reverb.

struct Recorded {
    s32 index;
    float value;
};
// Shared by the reverb tests, so a test clears it just before the call whose parameters it wants
// to see.
std::vector<Recorded> g_sent;

XMixResult RecordParameter(DspState*, s32 index, float value) {
    g_sent.push_back({index, value});
    return kXMixOk;
}
XMixResult RecordCreate(DspState*) {
    return kXMixOk;
}

// Replaces the registered SFX reverb with a unit that records what it is sent. It has to run
// before the reverb creates the unit under test.
void RegisterRecordingReverb(XMixSystemObject* system) {
    // Static because the registered description points to this table after the function has
    // returned.
    static DspParameterDescription parameters[15];
    for (DspParameterDescription& p : parameters) {
        // The range is wide enough to let values such as -10000 through unclamped.
        p.minimum = -100000.0f;
        p.maximum = 100000.0f;
    }
    s32 count = 0;
    XMixPluginFactoryGetNumDsps(system->plugins, &count);
    for (s32 i = 0; i < count; ++i) {
        DspDescription* d = nullptr;
        if (XMixPluginFactoryGetDsp(system->plugins, i, &d) == kXMixOk && d->typeKey == kXMixDspTypeSfxReverb) {
            ASSERT_EQ(XMixPluginFactoryUnregister(system->plugins, kXMixPluginKindDsp, i), kXMixOk);
            // The removal makes the old count and indices stale, so the loop must not go on with
            // them.
            break;
        }
    }
    DspDescription d = {};
    std::snprintf(d.name, sizeof(d.name), "SFX Reverb");
    d.version = kXMixPluginVersion;
    d.typeKey = kXMixDspTypeSfxReverb;
    d.create = RecordCreate;
    d.parameterCount = 15;
    d.parameters = parameters;
    d.setParameter = RecordParameter;
    u32 kind = 0;
    s32 index = 0;
    ASSERT_EQ(XMixPluginFactoryRegisterDsp(system->plugins, &d, &kind, &index), kXMixOk);
}

TEST(XMixReverb, PropertiesAreClampedAndABadInstanceChangesNothing) {
    xmixtest::VoiceRig rig;
    XMixReverbObject& reverb = rig.system->mainReverb;
    XMixReverbProperties p = XMixReverbOffPreset(1);
    // Each value set here lies outside its range, so the read-back shows the limits: decay time
    // 0.05 rises to 0.1, the HF reference 30000 falls to 20000, environment -5 becomes -1 and room
    // 500 becomes 0.
    p.DecayTime = 0.05f;
    p.HFReference = 30000.0f;
    p.Environment = -5;
    p.Room = 500;
    p.ReflectionsDelay = 1.0f;
    ASSERT_EQ(reverb.setProperties(&p), kXMixOk);
    XMixReverbProperties back = {};
    // Instance is an input of getProperties: it picks the instance whose values are filled in.
    back.Instance = 1;
    ASSERT_EQ(reverb.getProperties(&back), kXMixOk);
    EXPECT_EQ(back.DecayTime, 0.1f);
    EXPECT_EQ(back.HFReference, 20000.0f);
    EXPECT_EQ(back.Environment, -1);
    EXPECT_EQ(back.Room, 0);
    EXPECT_EQ(back.ReflectionsDelay, 0.3f);
    EXPECT_EQ(back.Flags, 0x33Fu);

    XMixReverbProperties bad = XMixReverbOffPreset(4);
    // 7 marks the refused values, so that the loop below can show that no instance took them.
    bad.DecayTime = 7.0f;
    EXPECT_EQ(reverb.setProperties(&bad), kXMixErrReverbInstance);
    EXPECT_EQ(XMixSystemSetReverbProperties(rig.system, &bad, true), kXMixErrReverbInstance);
    for (s32 i = 0; i < kXMixReverbInstances; ++i) EXPECT_NE(reverb.instances[i].properties.DecayTime, 7.0f);
    bad.Instance = -1;
    EXPECT_EQ(reverb.getProperties(&bad), kXMixErrReverbInstance);
}

TEST(XMixReverb, UnitsComeWithAnEnvironmentOrForceAndGetOnlyChangedParameters) {
    xmixtest::VoiceRig rig;
    XMixSystemObject* system = rig.system;
    XMixReverbProperties off = XMixReverbOffPreset(2);
    // The built-in entry makes an "SFX Reverb" unit that gives only reverberation.
    off.DecayTime = 2.0f;
    // The last argument forces a unit even though the properties are those of the off preset.
    ASSERT_EQ(XMixSystemSetReverbProperties(system, &off, true), kXMixOk);
    XMixDspUnit* builtIn = system->mainReverb.instances[2].unit;
    ASSERT_NE(builtIn, nullptr);
    char name[32] = {};
    builtIn->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "SFX Reverb");
    float dry = 0.0f;
    ASSERT_EQ(builtIn->getParameter(0, &dry, nullptr, 0), kXMixOk);
    EXPECT_EQ(dry, -10000.0f);
    // The built-in unit has to go first: an instance that has a unit keeps it, and the recording
    // one would not be created.
    ASSERT_EQ(XMixReverbReleaseInstanceUnit(&system->mainReverb, 2), kXMixOk);

    // A recording unit of type 18 shows which parameters are sent.
    RegisterRecordingReverb(system);
    off = XMixReverbOffPreset(2);
    ASSERT_EQ(XMixSystemSetReverbProperties(system, &off, false), kXMixOk);
    EXPECT_EQ(system->mainReverb.instances[2].unit, nullptr);
    g_sent.clear();
    ASSERT_EQ(XMixSystemSetReverbProperties(system, &off, true), kXMixOk);
    XMixDspUnit* unit = system->mainReverb.instances[2].unit;
    ASSERT_NE(unit, nullptr);
    ASSERT_FALSE(g_sent.empty());
    EXPECT_EQ(g_sent[0].index, 0);  // "Dry Level" at creation
    EXPECT_EQ(g_sent[0].value, -10000.0f);
    EXPECT_EQ(g_sent.size(), 1u);  // nothing changed after it
    EXPECT_EQ(unit->flags & kXMixDspActive, 0u);  // off while reverb is not enabled

    XMixReverbProperties hall = off;
    hall.Environment = 9;
    hall.Room = -1000;
    hall.DecayTime = 2.5f;
    g_sent.clear();
    // Environment 9 switches the unit on but is not sent as a parameter; just the two values that
    // differ from the last ones are, room as parameter 1 and decay time as 4.
    ASSERT_EQ(XMixSystemSetReverbProperties(system, &hall, false), kXMixOk);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].index, 1);
    EXPECT_EQ(g_sent[0].value, -1000.0f);
    EXPECT_EQ(g_sent[1].index, 4);
    EXPECT_EQ(g_sent[1].value, 2.5f);
    EXPECT_NE(unit->flags & kXMixDspActive, 0u);
    g_sent.clear();
    // Setting the same values again sends nothing, as none of them differs from what the unit
    // already has.
    ASSERT_EQ(XMixSystemSetReverbProperties(system, &hall, false), kXMixOk);
    EXPECT_TRUE(g_sent.empty());
    // The link to the target unit was queued, so the commands have to run before it can be found.
    XMixSystemRunDspCommands(system, true);
    EXPECT_EQ(XMixDspIsInputOf(system->targetUnit, unit, true), kXMixOk);

    // The second reverb takes the same path.
    XMixReverbProperties second = XMixReverbOffPreset(0);
    ASSERT_EQ(XMixSystemSetSecondReverbProperties(system, &second, true), kXMixOk);
    EXPECT_NE(system->secondReverb.instances[0].unit, nullptr);
}

// A system mixing in float with four channels, whose reverb units record
// their parameters.
XMixSystemObject* StartWithRecordingReverb(XMix::System* handle) {
    XMixSystemObject* system = Create(handle);
    // The mixing format is used by init, so it has to be set before it.
    system->softwareFormat = kXMixFormatFloat;
    EXPECT_EQ(handle->init(4, kXMixInitStreamFromUpdate, nullptr), kXMixOk);
    RegisterRecordingReverb(system);
    return system;
}

// A playing channel sends to a reverb unit made after it started, at the
// level its room property gives.
TEST(XMixReverb, ChannelsSendToTheReverbUnits) {
    XMix::System handle;
    XMixSystemObject* system = StartWithRecordingReverb(&handle);
    // A constant level makes the output comparable from block to block, and the sample loops, so
    // it does not run out.
    std::vector<float> data(4800, 0.5f);
    SampleSoftware* sample = xmixtest::MakeSoftwareSample(system, kXMixFormatFloat, 1, 4800, data.data(), 48000.0f,
                                                          kXMixModeLoopNormal | kXMixModeSoftware);
    XMix::Channel channel;
    ASSERT_EQ(handle.playSound(-1, XMix::Sound(sample), false, &channel), kXMixOk);
    XMixChannelObject* c = nullptr;
    ASSERT_EQ(XMixChannelValidate(channel, &c), kXMixOk);
    // Mixes one block of 1024 stereo frames and returns the left sample of frame 1000.
    auto mix = [system] {
        std::vector<float> out(2 * 1024);
        EXPECT_EQ(XMixDspReadSoundCard(system->output, out.data(), 1024), kXMixOk);
        return out[2 * 1000];
    };
    // After each change one block is mixed and thrown away, so that the value compared comes from
    // a block that starts with the change in place.
    mix();
    const float dry = mix();
    XMixReverbProperties room = XMixReverbOffPreset(0);
    room.Environment = 3;
    ASSERT_EQ(XMixSystemSetReverbProperties(system, &room, false), kXMixOk);
    XMixReverbChannelRow& row = system->mainReverb.instances[0].channels[c->index];
    // Creating the unit has to connect a channel that is already playing.
    ASSERT_NE(row.connection, nullptr);
    EXPECT_NEAR(row.sendLevel, 1.0f, 1e-6);
    mix();
    const float wet = mix();
    EXPECT_GT(wet, dry + 0.1f);
    XMixReverbChannelProperties quiet = XMixReverbChannelDefaults();
    quiet.Room = -10000;
    ASSERT_EQ(XMixChannelSetReverbProperties(c, &quiet), kXMixOk);
    // Room counts in hundredths of a decibel: 10^(-10000 / 2000) is 1e-5.
    EXPECT_NEAR(row.sendLevel, 1e-5f, 1e-7);
    mix();
    EXPECT_NEAR(mix(), dry, 1e-4);
    ASSERT_EQ(channel.stop(), kXMixOk);
    EXPECT_EQ(row.connection, nullptr);
    ASSERT_EQ(XMixSystemClose(system), kXMixOk);
    // The sample outlives the close, which ends the channels that could play it, and goes before
    // the system.
    sample->release(true);
    ASSERT_EQ(handle.release(), kXMixOk);
}

// Each update of a 3-D channel inside the system's geometry places it against
// the second system reverb and every 3-D reverb that keeps its own gain: the
// reverb's reach at the source, through the walls between the source and the
// reverb, scales what the channel sends into it.
TEST(XMixReverb, AChannelSendsByEachReverbsReachAtItsSource) {
    XMix::System handle;
    XMixSystemObject* system = StartWithRecordingReverb(&handle);
    XMixReverbProperties room = XMixReverbOffPreset(0);
    room.Environment = 3;
    ASSERT_EQ(XMixSystemSetSecondReverbProperties(system, &room, false), kXMixOk);
    // A 3-D reverb at the origin that fades from 10 to 20 units; no call of
    // the library places one, so the test does.
    XMixReverbObject near;
    XMixReverbInit(&near);
    ASSERT_EQ(XMixReverbSetup(&near, system, true, 1), kXMixOk);
    near.minDistance = 10.0f;
    near.maxDistance = 20.0f;
    // This is maxDistance - minDistance; the fields are written directly, so the test has to keep
    // them in step.
    near.span = 10.0f;
    near.gain = 1.0f;  // the listener stands inside it
    // Links the reverb in at the front of the ring. The old first entry is reached through the
    // head's next, so that pointer is changed last.
    near.next = system->reverbs3D.next;
    near.previous = &system->reverbs3D;
    system->reverbs3D.next->previous = &near;
    system->reverbs3D.next = &near;
    ASSERT_EQ(XMixReverbCreateInstanceUnit(&near, 0), kXMixOk);
    // A wall of side 2 at z = 1 that lets half of the reverb path through.
    float square[12] = {-1, -1, 1, -1, 1, 1, 1, 1, 1, 1, -1, 1};
    GeometryPolygon wall = {};
    wall.flags = 4 | kGeometryDoubleSided;
    wall.directOcclusion = 0.5f;
    wall.reverbOcclusion = 0.5f;
    // The wall points to the corners and the geometry to the wall, so all three must live until
    // the geometry is removed below.
    wall.vertices = square;
    GeometryObject geometry;
    std::memset(&geometry, 0, sizeof(geometry));
    const float origin[3] = {0, 0, 0};
    GeometryTreeInit(&geometry.tree, origin, 0.01f);
    // Entries 0, 4 and 8 are the diagonal: both matrices, zeroed by memset, become the identity,
    // and the wall stays where its corners put it.
    for (s32 i = 0; i < 3; ++i) geometry.rotation[4 * i] = geometry.inverse[4 * i] = 1.0f;
    geometry.dirty = &wall;
    ASSERT_EQ(XMixGeometryAdd(&system->geometry, &geometry), kXMixOk);

    std::vector<float> data(4800, 0.5f);
    SampleSoftware* sample = xmixtest::MakeSoftwareSample(system, kXMixFormatFloat, 1, 4800, data.data(), 48000.0f,
                                                          kXMixModeLoopNormal | kXMixModeSoftware | kXMixMode3D);
    XMix::Channel channel;
    ASSERT_EQ(handle.playSound(-1, XMix::Sound(sample), false, &channel), kXMixOk);
    XMixChannelObject* c = nullptr;
    ASSERT_EQ(XMixChannelValidate(channel, &c), kXMixOk);
    // Near enough for the distance volume to stay whole: only the reverb gains change the sends.
    ASSERT_EQ(channel.set3DMinMaxDistance(100.0f, 1000.0f), kXMixOk);
    XMixReverbChannelRow& second = system->secondReverb.instances[0].channels[c->index];
    XMixReverbChannelRow& fading = near.instances[0].channels[c->index];
    ASSERT_NE(second.connection, nullptr);
    ASSERT_NE(fading.connection, nullptr);
    EXPECT_EQ(second.gain, 1.0f);
    EXPECT_EQ(fading.gain, 1.0f);
    // The sends at full gain are the base: each case must give this level times its gain.
    const float secondWhole = second.sendLevel, fadingWhole = fading.sendLevel;
    ASSERT_GT(secondWhole, 0.0f);
    ASSERT_GT(fadingWhole, 0.0f);
    struct Case {
        XMixVector at;
        float second, fading;
    };
    // About 0.0316, the gain halfway from 10 to 20; behind the wall it halves to 0.0158.
    const float far = float(std::pow(10.0, -1.5));
    // The wall covers x and y from -1 to 1 at z = 1. The path from (0, 0, 3) to the origin crosses
    // it at x = 0, but the one from (5, 0, 3) passes z = 1 at x = 1.67, beside it.
    const Case cases[] = {
        {{0, 0, 3}, 0.5f, 0.5f},         // behind the wall, inside the reverb
        {{5, 0, 3}, 1.0f, 1.0f},         // beside the wall
        {{0, 0, 15}, 0.5f, 0.5f * far},  // behind the wall, halfway out
        {{0, 0, 25}, 0.5f, 0.0f},        // out of the reverb's reach
    };
    for (const Case& k : cases) {
        ASSERT_EQ(channel.set3DAttributes(&k.at, nullptr), kXMixOk);
        // The update places the channel against the reverbs at its new position, so it comes
        // between the move and the checks.
        ASSERT_EQ(XMixChannelUpdate(c, 0), kXMixOk);
        EXPECT_NEAR(second.gain, k.second, 1e-5) << k.at.x << " " << k.at.z;
        EXPECT_NEAR(fading.gain, k.fading, 1e-5) << k.at.x << " " << k.at.z;
        EXPECT_NEAR(second.sendLevel, secondWhole * k.second, 1e-5) << k.at.x << " " << k.at.z;
        EXPECT_NEAR(fading.sendLevel, fadingWhole * k.fading, 1e-5) << k.at.x << " " << k.at.z;
    }
    ASSERT_EQ(channel.stop(), kXMixOk);
    // Stopping puts the gain back to 1, so the next sound on this channel does not start with the
    // last one's.
    EXPECT_EQ(second.gain, 1.0f);
    // The geometry and the reverb are locals of this test, so both have to leave the system before
    // it closes.
    XMixGeometryRemove(&system->geometry, &geometry);
    GeometryTreeRelease(&geometry.tree);
    XMixReverbRelease(&near, false);
    ASSERT_EQ(XMixSystemClose(system), kXMixOk);
    sample->release(true);
    ASSERT_EQ(handle.release(), kXMixOk);
}

TEST(XMixReverb, ChannelTablesGainsAndBlends) {
    xmixtest::VoiceRig rig;
    XMixReverbObject& reverb = rig.system->mainReverb;
    // The rig's system has no logical channels: instance 0's table has no rows.
    EXPECT_EQ(reverb.setChannelSendLevel(0, 0, 0.5f), kXMixErrInvalidParam);
    // Instances 1 and 7 are refused as instances, with another error than the missing channel row
    // above.
    EXPECT_EQ(reverb.setChannelSendLevel(1, 0, 0.5f), kXMixErrReverbInstance);
    EXPECT_EQ(reverb.setChannelSendLevel(7, 0, 0.5f), kXMixErrReverbInstance);
    float level = 0.0f;
    EXPECT_EQ(reverb.getChannelSendLevel(1, 0, &level), kXMixErrReverbInstance);

    XMixReverbObject r3;
    XMixReverbInit(&r3);
    // This reverb is set up for no system; the gain needs just its distances, measured here from
    // the origin.
    r3.is3D = 1;
    r3.minDistance = 10.0f;
    r3.maxDistance = 20.0f;
    r3.span = 10.0f;
    // Up to 10 the reverb counts in full, past 20 not at all. At 15 the weight is linear, (20 -
    // 15) / 10 = 0.5, while the gain falls by powers of ten to 10^-1.5, about 0.032.
    const struct {
        float distance, gain, weight;
    } cases[] = {{5.0f, 1.0f, 1.0f}, {15.0f, float(std::pow(10.0, -1.5)), 0.5f}, {25.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        const XMixVector listener = {c.distance, 0.0f, 0.0f};
        // -1 is no possible result, so an output left unwritten shows.
        float gain = -1.0f, weight = -1.0f;
        ASSERT_EQ(XMixReverbGetGain(&r3, &listener, &gain, &weight), kXMixOk);
        EXPECT_NEAR(gain, c.gain, 1e-6) << c.distance;
        EXPECT_NEAR(weight, c.weight, 1e-6) << c.distance;
    }

    // Two rooms blended half and half give the average of their levels.
    XMixReverbBlend acc = {};
    XMixReverbProperties a = XMixReverbOffPreset(), b = XMixReverbOffPreset();
    a.Room = -1000;
    b.Room = -2000;
    a.HFReference = 1000.0f;
    b.HFReference = 4000.0f;
    XMixReverbBlendAdd(&acc, &a, 0.5f);
    XMixReverbBlendAdd(&acc, &b, 0.5f);
    XMixReverbProperties out = {};
    XMixReverbBlendFinish(&out, &acc, 1.0f);
    // ln(0.5 e^-2 + 0.5 e^-4) x 500 = -1283.1; + 0.5, truncated toward 0.
    EXPECT_EQ(out.Room, -1282);
    // Frequencies blend by their logarithms: the square root of 1000 x 4000 is 2000, where a plain
    // average would give 2500.
    EXPECT_NEAR(out.HFReference, 2000.0f, 0.1f);
    XMixReverbBlend none = {};
    // With nothing added the sum is 0, whose logarithm is not finite, so the room level has to
    // come out as -10000 instead.
    XMixReverbBlendFinish(&out, &none, 1.0f);
    EXPECT_EQ(out.Room, -10000);
}

}  // namespace
