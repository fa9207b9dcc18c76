/*
 * Drives the graphics device against a back end that records each command it receives, and checks
 * what is sent, when and in which order. Calls on the device put commands into one of three
 * queues; a flush executes the queues in turn, while resets and some queries go out at once.
 * Settings are kept per mode together with dirty flags, which the next reset carries to the back
 * end. The back end answers through a callback table that it receives when the device is created.
 * Because the choice of interface is made once per process, the tests of that choice run in child
 * processes.
 */
#include "graphics/core/GrDev.h"
#include "host/gpu/GpuDiag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "graphics/RecordingBackEnd.h"
#include "graphics/core/GrId.h"

namespace {

// Gives each test a Direct3D 9 device on a recording back end. The recorder is a member and so
// outlives TearDown, where freeing the device still sends commands to it.
class GrDevTest : public testing::Test {
protected:
    void SetUp() override {
        device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        // The device just created is the only one, so the default id is its id. Callbacks and
        // queue calls name the device by id, the other calls by handle.
        id = GrDeviceDefaultId();
        // Drops the commands of the creation, so a test sees just what it causes itself.
        back.Clear();
    }
    void TearDown() override {
        // A test that frees the device itself sets the handle to null to avoid a second free here.
        if (device) HandleFree(device);
    }

    // The dirty word of the next reset, or 0 when none is sent.
    u32 NextResetFlags() {
        // Empties the record first, so earlier commands are lost to the caller. Applying also uses
        // up the flags: a second call in a row gives 0 unless something changed in between.
        back.Clear();
        GrDeviceApplySettings(device);
        const auto resets = back.Find(DDI_RESET);
        return resets.empty() ? 0 : resets[0].As<GrDdiReset>().dirtyFlags;
    }

    RecordingBackEnd back;
    HGrDevice device = nullptr;
    u32 id = 0;
};

// The interface is chosen once per process: checks of the choice run in a
// process of their own, started afresh.
void ExpectInFreshProcess(const std::function<bool()>& check) {
    // In this style the child starts the test program again and runs the test from its beginning
    // up to the matching exit check, so no choice made by the parent is inherited, while the setup
    // written before the check is repeated.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed check exits with 2, which differs both from success and from the 1 of a fatal error
    // in the core.
    EXPECT_EXIT(std::exit(check() ? 0 : 2), testing::ExitedWithCode(0), "");
}

}  // namespace

TEST(GrDevCreate, FailsWhileNoBackEndIsAvailable) {
    // The software device stands in for Direct3D 9; switched off, no back end has a runtime.
    host::GpuFaults::get().systemUnavailable = true;
    // Choosing still names Direct3D 8 when nothing works; the missing runtime shows up as a null
    // device.
    ExpectInFreshProcess([] {
        return GrDeviceCreate(GR_API_CHOOSE, 0, nullptr) == nullptr &&
               GrDeviceChooseApi() == GR_API_D3D8;
    });
    EXPECT_EQ(GrDeviceCreate(GR_API_D3D9, 0, nullptr), nullptr);
    // The faults are shared by the process, so they are cleared before other tests run.
    host::GpuFaults::reset();
    EXPECT_EQ(GrDeviceExists(), 0u);
    EXPECT_EQ(GrDeviceDefaultId(), 0xFFFFFFFFu);
    // Queries without a device give their neutral values.
    EXPECT_EQ(GrDeviceGetApi(nullptr), u32(GR_API_NONE));
    EXPECT_EQ(GrDeviceGetMode(nullptr), u32(GR_MODE_NONE));
    EXPECT_EQ(GrDeviceGetSetting(nullptr, 9), 0u);
    EXPECT_EQ(GrDeviceGetFrameCount(nullptr), 0u);
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 0u);
    EXPECT_EQ(GrDeviceApplySettings(nullptr), 0u);
}

TEST(GrDevCreate, AFailingCreationStillDestroysAndLeavesNoDefault) {
    RecordingBackEnd back;
    back.result[DDI_CREATE_DEVICE] = DDI_NO_DEVICE;
    EXPECT_EQ(GrDeviceCreate(GR_API_D3D9, 0, nullptr), nullptr);
    // The destroy command follows even though the create command failed.
    EXPECT_EQ(back.Opcodes(), (std::vector<u32>{DDI_CREATE_DEVICE, DDI_DESTROY_DEVICE}));
    EXPECT_EQ(GrDeviceExists(), 0u);
}

// Direct3D 9 is taken when its probe succeeds, reports shaders and is not a reference-only device.
// Every other row ends at Direct3D 8, even those where Direct3D 8 fails its own probe.
TEST(GrDevCreate, ChoosesTheInterfaceByTheProbe) {
    struct Case {
        u32 result9, caps9, result8, caps8, expected;
    };
    const Case cases[] = {
        {0, DDI_CAPS_SHADERS_1_1, 0, 0, GR_API_D3D9},
        {0, 0, 0, 0, GR_API_D3D8},                                       // no shaders
        {0, DDI_CAPS_SHADERS_1_1 | DDI_CAPS_REFERENCE_ONLY, 0, 0, GR_API_D3D8},
        {DDI_NO_RUNTIME, DDI_CAPS_SHADERS_1_1, 0, 0, GR_API_D3D8},
        {DDI_NO_RUNTIME, 0, DDI_NO_RUNTIME, 0, GR_API_D3D8},             // neither qualifies
        {DDI_NO_DEVICE, 0, 0, DDI_CAPS_REFERENCE_ONLY, GR_API_D3D8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ExpectInFreshProcess([&c] {
            RecordingBackEnd back;
            // The recorder's answers are indexed by interface: 3 is Direct3D 9 and 2 is Direct3D
            // 8.
            back.enumerateResult[3] = c.result9;
            back.enumerateCaps[3] = c.caps9;
            back.enumerateResult[2] = c.result8;
            back.enumerateCaps[2] = c.caps8;
            return GrDeviceChooseApi() == c.expected;
        });
    }
}

TEST(GrDevCreate, TheProbeRunsOnceForAllDevices) {
    ExpectInFreshProcess([] {
        RecordingBackEnd back;
        HGrDevice first = GrDeviceCreate(GR_API_CHOOSE, 0, nullptr);
        HGrDevice second = GrDeviceCreate(GR_API_CHOOSE, 0, nullptr);
        // Two devices that both leave the choice open cause a single enumerate command, and the
        // first one stays the default after the second is created.
        const bool ok = first && second && back.Find(DDI_ENUMERATE).size() == 1 &&
                        GrDeviceGetApi(first) == GR_API_D3D9 &&
                        GrDeviceDefaultId() == GrIdObjectFromHandle(GR_ID_DEVICE, first)->Id();
        HandleFree(second);
        HandleFree(first);
        return ok && !GrDeviceExists();
    });
}

// Creation was cleared from the record, but the recorder kept the table pointer it was given then.
TEST_F(GrDevTest, CreationHandsTheCallbackTableAndDestructionIsSent) {
    EXPECT_EQ(back.callbacks, &GrDdiCallbackTable);
    HandleFree(device);
    // Keeps TearDown from freeing the handle again.
    device = nullptr;
    EXPECT_EQ(back.Opcodes(), (std::vector<u32>{DDI_DESTROY_DEVICE}));
    EXPECT_EQ(GrDeviceExists(), 0u);
}

// Follows two frames. The first fog is set while no frame is open and is sent with applyNow 0; the
// clear opens the frame, so the second fog is sent with applyNow 1. The present closes the frame.
TEST_F(GrDevTest, TheFirstDrawingCallOpensTheFrameAndPresentEndsIt) {
    const u32 red = 0xFFFF0000;
    const u32 fogColor = 0xFF808080;
    // Between frames state waits for the next reset.
    GrDeviceSetFog(device, &fogColor, 1, 100);
    GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &red);
    GrDeviceSetFog(device, &fogColor, 2, 200);
    GrDevicePresent(device);

    // Opening the frame sends the pending settings (all dirty since creation).
    // The present feeds the device's frame-time graph first.
    EXPECT_EQ(back.Opcodes(), (std::vector<u32>{DDI_SET_FOG, DDI_RESET, DDI_CLEAR, DDI_SET_FOG,
                                                DDI_PERF_HUD, DDI_PRESENT}));
    EXPECT_EQ(back.commands[0].As<GrDdiSetFog>().applyNow, 0u);
    EXPECT_EQ(back.commands[1].As<GrDdiReset>().dirtyFlags, u32(GR_DIRTY_ALL));
    // The waiting fog and the reset go out in one execute call. The clear is queued after that and
    // leaves with the present's flush, in a later run.
    EXPECT_EQ(back.commands[1].run, back.commands[0].run);
    EXPECT_LT(back.commands[1].run, back.commands[2].run);
    const GrDdiClear clear = back.commands[2].As<GrDdiClear>();
    EXPECT_EQ(clear.flags, u32(DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH));
    EXPECT_EQ(clear.color, red);
    EXPECT_EQ(back.commands[3].As<GrDdiSetFog>().applyNow, 1u);
    EXPECT_EQ(back.commands[3].As<GrDdiSetFog>().end, 200.0f);
    EXPECT_EQ(back.commands[5].As<GrDdiPresent>().deviceReset, 0u);
    const char16_t* name = nullptr;
    u32 valueCount = 0, labelCount = 0, mask = 0;
    const char16_t* const* valueNames = nullptr;
    const char16_t* const* labels = nullptr;
    const u32* colors = nullptr;
    const float* range = nullptr;
    // The graph command carries just an id; the back end fetches name, labels and range through
    // this callback, so the test does the same.
    back.callbacks->GrPerfGraphGetData(back.commands[4].As<GrDdiPerfHud>().graphId, &name,
                                       &valueCount, &valueNames, &colors, &range, &labelCount,
                                       &labels, &mask);
    ASSERT_EQ(valueCount, 2u);
    EXPECT_EQ(std::u16string(name), u"Frame Time (ms)");
    EXPECT_EQ(range[1], 100.0f);

    // After the present the frame is closed again.
    back.Clear();
    GrDeviceSetFog(device, &fogColor, 3, 300);
    // Nothing was drawn, so the present itself opens the frame. The first reset used up the
    // creation flags, which leaves the fog flag alone.
    GrDevicePresent(device);
    EXPECT_EQ(back.Opcodes(),
              (std::vector<u32>{DDI_SET_FOG, DDI_RESET, DDI_PERF_HUD, DDI_PRESENT}));
    EXPECT_EQ(back.commands[0].As<GrDdiSetFog>().applyNow, 0u);
    EXPECT_EQ(back.commands[1].As<GrDdiReset>().dirtyFlags, u32(GR_DIRTY_FOG));
}

TEST_F(GrDevTest, QueuesFlushInOrderFollowingTheFlushPhase) {
    // Sends the reset that is due since creation. Otherwise the clear below would send it when it
    // opens the frame, and it would show up in the record.
    GrDeviceApplySettings(device);
    back.Clear();
    // Own commands land in queue 2; other modules name their queue.
    GrDeviceClear(device, DDI_CLEAR_TARGET, nullptr);
    GrDdiReleaseObject release = GrDdiMake<GrDdiReleaseObject>();
    release.idType = GR_ID_TEXTURE;
    release.id = 9;
    // The queue call reserves room for the given number of bytes and returns the place to write
    // the command.
    GrDdiWrite(GrDeviceQueueCommand(id, 0, release.header.size), release);
    GrDdiPerfHudEnable hud = GrDdiMake<GrDdiPerfHudEnable>();
    GrDdiWrite(GrDeviceQueueCommand(id, 1, hud.header.size), hud);

    // While queue 1 runs, a request for queue 1 goes to queue 2 (same flush);
    // while queue 2 runs, a request for queue 2 goes to queue 0 (next flush).
    bool once1 = false, once2 = false;
    // Runs while the flush is executing, so both requests made here meet a queue that is already
    // being sent.
    back.onCommand = [&](const RecordedCommand& c) {
        if (c.opcode == DDI_PERF_HUD_ENABLE && !once1) {
            once1 = true;
            GrDdiTextureUpdateRect rect = GrDdiMake<GrDdiTextureUpdateRect>();
            GrDdiWrite(GrDeviceQueueCommand(id, 1, rect.header.size), rect);
        }
        if (c.opcode == DDI_CLEAR && !once2) {
            once2 = true;
            GrDdiSetLights lights = GrDdiMake<GrDdiSetLights>();
            GrDdiWrite(GrDeviceQueueCommand(id, 2, lights.header.size), lights);
        }
    };
    // Queue 0 holds the release, queue 1 the display switch and queue 2 the clear. The rectangle
    // asked for during queue 1 joins queue 2 behind the clear; the lights asked for during queue 2
    // wait in queue 0 and are missing from this record.
    EXPECT_EQ(GrDeviceFlush(device), 1u);
    EXPECT_EQ(back.Opcodes(), (std::vector<u32>{DDI_RELEASE_OBJECT, DDI_PERF_HUD_ENABLE, DDI_CLEAR,
                                                DDI_TEXTURE_UPDATE_RECT}));
    // One execute call per queue that holds bytes, in the order 0, 1, 2.
    EXPECT_EQ(back.runs, 3u);
    // The rectangle entered queue 2 before that queue was executed, so it shares a run with the
    // clear.
    EXPECT_EQ(back.commands[2].run, back.commands[3].run);

    back.Clear();
    EXPECT_EQ(GrDeviceFlush(device), 1u);
    // The lights held back by the previous flush are now all there is to send.
    EXPECT_EQ(back.Opcodes(), (std::vector<u32>{DDI_SET_LIGHTS}));

    // Nothing queued: nothing sent, success.
    back.Clear();
    EXPECT_EQ(GrDeviceFlush(device), 1u);
    EXPECT_EQ(back.runs, 0u);
}

TEST_F(GrDevTest, AFlushReportsTheLastQueueExecuted) {
    GrDeviceApplySettings(device);
    GrDdiReleaseObject release = GrDdiMake<GrDdiReleaseObject>();
    GrDdiWrite(GrDeviceQueueCommand(id, 0, release.header.size), release);
    GrDeviceClear(device, DDI_CLEAR_TARGET, nullptr);
    back.result[DDI_RELEASE_OBJECT] = DDI_NOT_POSSIBLE;
    // The release in queue 0 fails, but the clear in queue 2 runs after it and succeeds, and the
    // later result is the one returned.
    EXPECT_EQ(GrDeviceFlush(device), 1u);

    GrDeviceClear(device, DDI_CLEAR_TARGET, nullptr);
    back.result[DDI_CLEAR] = DDI_NOT_POSSIBLE;
    // Queue 2 is now the last one executed and it fails, so the flush does too.
    EXPECT_EQ(GrDeviceFlush(device), 0u);
    // A lost device counts as done.
    GrDeviceClear(device, DDI_CLEAR_TARGET, nullptr);
    back.result[DDI_CLEAR] = DDI_DEVICE_LOST;
    EXPECT_EQ(GrDeviceFlush(device), 1u);
}

TEST_F(GrDevTest, RequestedTexturesAreSentFirstAtEveryFlush) {
    const u32 ids[3] = {5, 6, 40};
    // Bit i of the mask selects entry i: 0b101 takes ids 5 and 40 and leaves out 6.
    GrIdRequest(id, 3, ids, 0b101, 0);
    u32 many[40];
    // Ids 100 to 138, closed by one empty id that must be dropped.
    for (u32 i = 0; i < 40; ++i) many[i] = i < 39 ? 100 + i : kGrIdNone;
    GrIdRequest(id, 40, many, 0, 0);  // over 31 entries the mask is ignored
    GrDeviceApplySettings(device);
    auto updates = back.Find(DDI_TEXTURE_UPDATE);
    ASSERT_EQ(updates.size(), 1u);
    // The update comes first in the whole record, ahead of the reset that is due since creation.
    EXPECT_EQ(back.commands[0].opcode, u32(DDI_TEXTURE_UPDATE));
    const GrDdiTextureUpdate head = updates[0].As<GrDdiTextureUpdate>();
    // Two ids from the first request and 39 from the second make 41.
    ASSERT_EQ(head.count, 41u);
    // The ids follow the fixed part as 4-byte words, and the header size covers them.
    ASSERT_EQ(head.header.size, sizeof(GrDdiTextureUpdate) + 4 * 41);
    std::vector<u32> sent(41);
    std::memcpy(sent.data(), updates[0].bytes.data() + sizeof head, 4 * 41);
    EXPECT_EQ(sent[0], 5u);
    EXPECT_EQ(sent[1], 40u);
    EXPECT_EQ(sent[2], 100u);
    // Entries 0 and 1 come from the first request, so entry 40 is number 38 of the second: 100 +
    // 38 = 138.
    EXPECT_EQ(sent[40], 138u);
    // Cleared after the flush.
    back.Clear();
    EXPECT_EQ(GrDeviceFlush(device), 1u);
    EXPECT_TRUE(back.Find(DDI_TEXTURE_UPDATE).empty());
}

TEST_F(GrDevTest, SettingsPerModeWithSetMasksAndDirtyFlags) {
    // Before any mode is current every setting reads 0.
    EXPECT_EQ(GrDeviceGetMode(device), u32(GR_MODE_NONE));
    EXPECT_EQ(GrDeviceGetSetting(device, GR_SETTING_MATERIAL_DETAIL), 0u);
    // The value is there for the mode; the call above gave 0 because it reads through the current
    // mode, and none is set.
    EXPECT_EQ(GrDeviceGetModeSetting(device, 1, GR_SETTING_MATERIAL_DETAIL), 3u);

    GrDeviceSetModeCurrent(device, GR_MODE_WINDOWED);
    // Empties the flags, so the checks below start from a clean state.
    EXPECT_EQ(NextResetFlags(), u32(GR_DIRTY_ALL));
    EXPECT_EQ(GrDeviceGetMode(device), u32(GR_MODE_WINDOWED));
    EXPECT_EQ(GrDeviceGetSetting(device, GR_SETTING_MATERIAL_DETAIL), 3u);
    EXPECT_EQ(GrDeviceGetSetting(device, GR_SETTING_WIDTH), 0u);
    EXPECT_EQ(NextResetFlags(), 0u);

    // A mode that is not current keeps its value without dirtying anything.
    GrDeviceSetSetting(device, GR_MODE_FULLSCREEN, GR_SETTING_REFRESH, 75);
    EXPECT_EQ(NextResetFlags(), 0u);
    EXPECT_EQ(GrDeviceGetModeSetting(device, GR_MODE_FULLSCREEN, GR_SETTING_REFRESH), 75u);
    EXPECT_EQ(GrDeviceGetSetting(device, GR_SETTING_REFRESH), 0u);

    // Each setting of the current mode dirties its own flag.
    const u32 expected[GR_SETTING_COUNT] = {0x1,    0x4,    0x8,     0x10,  0x20, 0x100,
                                            0x400,  0x400,  0x800,   0x1000, 0x2000, 0x2000,
                                            0x4000, 0x8000, 0x20000, 0x800, 0,    0,
                                            0,      0,      0,       0,     0,    0};
    for (u32 s = 0; s < GR_SETTING_COUNT; ++s) {
        // These two may not be written through this call, which would end the process.
        if (s == 21 || s == 22) continue;
        // A different value for each setting, so a write that landed in the wrong place would
        // show.
        GrDeviceSetSetting(device, GR_MODE_WINDOWED, s, 1000 + s);
        EXPECT_EQ(NextResetFlags(), expected[s]) << s;
        EXPECT_EQ(GrDeviceGetSetting(device, s), 1000 + s);
    }

    // Making another mode current with mark-all dirties everything.
    GrDeviceSetModeCurrent(device, GR_MODE_FULLSCREEN);
    EXPECT_EQ(NextResetFlags(), u32(GR_DIRTY_ALL));
    // Stored above while the mode was not current and in effect from now on.
    EXPECT_EQ(GrDeviceGetSetting(device, GR_SETTING_REFRESH), 75u);
    EXPECT_EQ(GrDeviceGetSetting(device, GR_SETTING_WIDTH), 0u);
    // The loop wrote 1000 and up into the windowed mode alone, so the fullscreen copy still holds
    // its default of 3.
    EXPECT_EQ(GrDeviceGetMaterialDetail(id), 3u);
}

// Flags are given up only when the reset succeeds. If a failed one cleared them, the back end
// would never receive those settings.
TEST_F(GrDevTest, AFailedResetKeepsItsFlags) {
    back.result[DDI_RESET] = DDI_FAILED;
    EXPECT_EQ(GrDeviceApplySettings(device), 0u);
    back.result[DDI_RESET] = DDI_OK;
    EXPECT_EQ(NextResetFlags(), u32(GR_DIRTY_ALL));
}

TEST_F(GrDevTest, ASettingNotifiedDuringItsOwnResetIsSentByTheNext) {
    GrDeviceSetModeCurrent(device, GR_MODE_WINDOWED);
    EXPECT_EQ(NextResetFlags(), u32(GR_DIRTY_ALL));
    GrDeviceSetSetting(device, GR_MODE_WINDOWED, GR_SETTING_REFRESH, 60);
    // Reports a new height from inside the reset, with the last argument asking for notification,
    // as a back end may do while it resizes its window.
    back.onCommand = [&](const RecordedCommand& c) {
        if (c.opcode == DDI_RESET)
            back.callbacks->DdiDeviceSetSetting(id, GR_MODE_WINDOWED, GR_SETTING_HEIGHT, 600, 1);
    };
    // This reset carries the refresh flag alone. The height flag is raised while it runs and must
    // survive the clearing of the flags that were sent.
    EXPECT_EQ(NextResetFlags(), 0x800u);
    // Without this each further reset would report the height again and the flags would never run
    // empty.
    back.onCommand = nullptr;
    EXPECT_EQ(NextResetFlags(), 0x2000u);
    EXPECT_EQ(NextResetFlags(), 0u);
}

// The count needed for an index is index + 1, which for 0xFFFFFFFF wraps to 0, so the index has to
// be refused before a size is worked out from it.
TEST_F(GrDevTest, AConstantIndexWhoseCountWrapsIsRefusedAtTheCall) {
    const u32 words[4] = {};
    EXPECT_EXIT(GrDeviceSetConstant(device, 0xFFFFFFFF, words), testing::ExitedWithCode(1),
                "GrDeviceSetConstant: constant index out of range");
}

TEST_F(GrDevTest, SettingsOfTheBackEndAreRefusedByTheCore) {
    // The back end can still store these two through its callback, as the next test does with 21.
    for (u32 s : {21u, 22u})
        EXPECT_EXIT(GrDeviceSetSetting(device, 0, s, 1), testing::ExitedWithCode(1), "GrDev.cpp");
    // Modes end at 2 and settings at 23; the first value past each end is refused.
    EXPECT_EXIT(GrDeviceSetSetting(device, 3, 0, 1), testing::ExitedWithCode(1), "GrDev.cpp");
    EXPECT_EXIT(GrDeviceSetSetting(device, 0, 24, 1), testing::ExitedWithCode(1), "GrDev.cpp");
}

TEST_F(GrDevTest, TheBackEndReadsAndWritesSettingsThroughItsCallbacks) {
    const GrDdiCallbacks& cb = *back.callbacks;
    // A marker: the getters return 0 and leave the output as it was when there is nothing to
    // report.
    u32 value = 77;
    EXPECT_EQ(cb.DdiDeviceGetMode(id, &value), 0u);
    EXPECT_EQ(value, 77u);
    EXPECT_STREQ(cb.DdiDeviceGetTitle(id), "Untitled");
    EXPECT_EQ(cb.DdiDeviceGetCreateParam(id), 0u);

    cb.DdiDeviceSetMode(id, GR_MODE_WINDOWED, 0);  // without mark-all
    // The return value now says that a mode is current, and the output is written.
    EXPECT_EQ(cb.DdiDeviceGetMode(id, &value), 1u);
    EXPECT_EQ(value, u32(GR_MODE_WINDOWED));
    EXPECT_EQ(NextResetFlags(), u32(GR_DIRTY_ALL));  // still dirty since creation

    value = 77;
    // The width has not been set in this mode. The callback tells that apart from a stored 0,
    // which GrDeviceGetSetting does not.
    EXPECT_EQ(cb.DdiDeviceGetSetting(id, GR_SETTING_WIDTH, &value), 0u);
    EXPECT_EQ(value, 77u);
    // Facts reported without notification change no flag.
    cb.DdiDeviceSetSetting(id, GR_MODE_WINDOWED, GR_SETTING_WIDTH, 800, 0);
    // Accepted here although GrDeviceSetSetting refuses setting 21.
    cb.DdiDeviceSetSetting(id, GR_MODE_WINDOWED, 21, 5, 0);
    EXPECT_EQ(NextResetFlags(), 0u);
    EXPECT_EQ(cb.DdiDeviceGetSetting(id, GR_SETTING_WIDTH, &value), 1u);
    EXPECT_EQ(value, 800u);
    EXPECT_EQ(GrDeviceGetSetting(device, 21), 5u);
    // The user sizing the window notifies.
    cb.DdiDeviceSetSetting(id, GR_MODE_WINDOWED, GR_SETTING_HEIGHT, 600, 1);
    EXPECT_EQ(NextResetFlags(), 0x2000u);

    const u32 words[4] = {1, 2, 3, 4};
    GrDeviceSetConstant(device, 2, words);
    u32 count = 0;
    const GrDeviceConstant* constants = nullptr;
    cb.DdiDeviceGetBuffer(id, &count, &constants);
    // Setting index 2 makes the list three long, and the entries skipped on the way read as zeros.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(constants[0].words[3], 0u);
    EXPECT_EQ(constants[2].words[3], 4u);

    GrDeviceSetTitle(device, u"Korvane \u00e9");
    // The title goes in as UTF-16 and reaches the back end as UTF-8: U+00E9 becomes the two bytes
    // C3 A9.
    EXPECT_STREQ(cb.DdiDeviceGetTitle(id), "Korvane \xc3\xa9");
    EXPECT_EQ(NextResetFlags(), u32(GR_DIRTY_TITLE));
}

TEST_F(GrDevTest, AResetReportedByTheBackEndSkipsTheNextPresent) {
    back.callbacks->DdiDeviceUpdate(id);
    // The update counts as a frame of its own before any present.
    EXPECT_EQ(GrDeviceGetFrameCount(device), 1u);
    GrDevicePresent(device);
    GrDevicePresent(device);
    const auto presents = back.Find(DDI_PRESENT);
    ASSERT_EQ(presents.size(), 2u);
    // The first present takes over the note that a reset happened and clears it, so the second one
    // is an ordinary present.
    EXPECT_EQ(presents[0].As<GrDdiPresent>().deviceReset, 1u);
    EXPECT_EQ(presents[1].As<GrDdiPresent>().deviceReset, 0u);
}

TEST_F(GrDevTest, EndSceneFlushesThenSendsDirect) {
    GrDeviceClear(device, DDI_CLEAR_TARGET, nullptr);
    GrDeviceEndScene(device);
    EXPECT_EQ(back.Opcodes(), (std::vector<u32>{DDI_RESET, DDI_CLEAR, DDI_END_SCENE}));
    // End scene is not queued with the clear: the flush empties the queue in one run, then the
    // command follows in a run of its own.
    EXPECT_EQ(back.commands.back().run, back.commands[1].run + 1);
    EXPECT_EQ(GrDeviceGetFrameCount(device), 1u);
}

TEST_F(GrDevTest, FogStackPushSetAndPopResendsThePreviousState) {
    const u32 grey = 0xFF808080, white = 0xFFFFFFFF;
    GrDeviceSetFog(device, &grey, 10, 20);
    GrDeviceSetHaze(device, 1, 2);
    // Returns the depth after the push; the stack starts with one entry.
    EXPECT_EQ(GrDevicePushFog(device), 2u);
    GrDeviceSetFog(device, &white, 30, 40);
    GrDevicePopFog(device);
    GrDeviceFlush(device);
    const auto fogs = back.Find(DDI_SET_FOG);
    const auto hazes = back.Find(DDI_SET_HAZE);
    // Two from the set calls and one from the pop. The push sends nothing, since the state does
    // not change.
    ASSERT_EQ(fogs.size(), 3u);
    // The haze was not touched after the push, yet the pop sends it again along with the fog.
    ASSERT_EQ(hazes.size(), 2u);
    EXPECT_EQ(fogs[2].As<GrDdiSetFog>().color, grey);
    EXPECT_EQ(fogs[2].As<GrDdiSetFog>().end, 20.0f);
    EXPECT_EQ(hazes[1].As<GrDdiSetHaze>().nearDistance, 1.0f);
    EXPECT_EQ(hazes[1].As<GrDdiSetHaze>().farDistance, 2.0f);
    // Back at the one entry that must remain, another pop is fatal.
    EXPECT_EXIT(GrDevicePopFog(device), testing::ExitedWithCode(1), "GrDev.cpp");
}

TEST_F(GrDevTest, ViewportAndClipPlanesCarryTheirValues) {
    const GrViewportRect rect{0.25f, 0, 0.75f, 1};
    GrDeviceSetViewport(device, &rect);
    const GrDdiPlane planes[3] = {{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3}};
    GrDeviceSetClipPlanes(device, 3, planes);
    EXPECT_EQ(NextResetFlags(), GR_DIRTY_ALL);
    const GrDdiSetViewport viewport = back.Find(DDI_SET_VIEWPORT)[0].As<GrDdiSetViewport>();
    EXPECT_EQ(viewport.x1, 0.75f);
    // Set while no frame is open, so the value waits for the reset.
    EXPECT_EQ(viewport.applyNow, 0u);
    const RecordedCommand clip = back.Find(DDI_SET_CLIP_PLANES)[0];
    // The planes follow the fixed part directly, and the recorded length includes them.
    EXPECT_EQ(clip.bytes.size(), sizeof(GrDdiSetClipPlanes) + 3 * sizeof(GrDdiPlane));
    EXPECT_EQ(clip.As<GrDdiSetClipPlanes>().count, 3u);
    GrDdiPlane third;
    // Skips the fixed part and two planes to reach the third, copied out because the bytes have no
    // promised alignment.
    std::memcpy(&third, clip.bytes.data() + sizeof(GrDdiSetClipPlanes) + 2 * sizeof(GrDdiPlane),
                sizeof third);
    EXPECT_EQ(third.d, -3.0f);
    // The left edge at 0.5 lies to the right of the right edge at 0.25.
    const GrViewportRect inverted{0.5f, 0, 0.25f, 1};
    EXPECT_EXIT(GrDeviceSetViewport(device, &inverted), testing::ExitedWithCode(1), "GrDev.cpp");
}

TEST_F(GrDevTest, AtOnceCommandsAnswerImmediately) {
    GrDeviceApplySettings(device);
    back.Clear();
    // The answer has to be back when the call returns, so this command cannot wait in a queue.
    EXPECT_EQ(GrDeviceGetWindow(device), back.window);
    GrDeviceImeControl(device, 3, 1, 2);
    GrDeviceDisableCaps(device, 0x100000);
    EXPECT_EQ(back.Opcodes(), (std::vector<u32>{DDI_GET_WINDOW, DDI_IME_CONTROL,
                                                DDI_SET_DEVICE_FLAGS}));
    // One execute call for each of the three, without a flush.
    EXPECT_EQ(back.runs, 3u);
    const GrDdiImeControl ime = back.commands[1].As<GrDdiImeControl>();
    EXPECT_EQ(ime.operation, 3u);
    EXPECT_EQ(ime.b, 2u);
    // Not inside a batch.
    GrDeviceClear(device, 0, nullptr);
    // The clear above opened the frame and is still queued. A command sent at once would overtake
    // it, so the call is refused, as is applying settings.
    EXPECT_EXIT(GrDeviceGetWindow(device), testing::ExitedWithCode(1), "GrDev.cpp");
    EXPECT_EXIT(GrDeviceApplySettings(device), testing::ExitedWithCode(1), "GrDev.cpp");
}

TEST_F(GrDevTest, BackBufferAsTargetEndsTheBatch) {
    GrDeviceSetRenderTarget(device, nullptr, 1);
    // Both commands are on record without a flush or a present by the test, so the call empties
    // the queue itself. The reset comes first because the call opens the frame.
    EXPECT_EQ(back.Opcodes(), (std::vector<u32>{DDI_RESET, DDI_SET_RENDER_TARGET}));
    const GrDdiSetRenderTarget target = back.commands[1].As<GrDdiSetRenderTarget>();
    // A null texture stands for the back buffer and travels as the empty id.
    EXPECT_EQ(target.textureId, kGrIdNone);
    EXPECT_EQ(target.depth, 1u);
    EXPECT_EXIT(GrDeviceSetRenderTarget(device, nullptr, 0), testing::ExitedWithCode(1),
                "GrDev.cpp");
}

TEST_F(GrDevTest, CaptureReadsBackThroughTheCoreRoutine) {
    // 24 bytes of picture and 4 more that must stay as they are.
    u8 out[4 * 3 * 2 + 4];
    std::memset(out, 0xAB, sizeof out);
    const u32 size[2] = {3, 2};
    GrDeviceClear(device, 0, nullptr);
    GrDeviceCapture(device, A8R8G8B8, size, out);
    // No source pixels: exactly width x height x 4 bytes of zeros.
    for (u32 i = 0; i < 24; ++i) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[24], 0xAB);
    const GrDdiReadPixels read = back.Find(DDI_READ_PIXELS)[0].As<GrDdiReadPixels>();
    EXPECT_EQ(read.width, 3u);
    EXPECT_EQ(read.height, 2u);
    // The command carries the address of the core's copy routine, which the back end calls with
    // its pixels.
    EXPECT_EQ(read.readBack, GrDeviceReadBack);

    // A smaller source of the same format fills its part; rows keep their pitch.
    const u32 source[2][4] = {{1, 2, 0, 0}, {3, 4, 0, 0}};
    back.pixels = source;
    back.pixelFormat = A8R8G8B8;
    back.pixelSize[0] = back.pixelSize[1] = 2;
    // In bytes: four 32-bit words a row, of which the first two are pixels.
    back.pixelPitch = 16;
    u32 image[3 * 2];
    std::memset(image, 0xEE, sizeof image);
    // The source is 2 by 2 and the target 3 pixels wide, so the second row starts at image[3] and
    // image[2] keeps its fill value.
    GrDeviceCapture(device, A8R8G8B8, size, image);
    EXPECT_EQ(image[0], 1u);
    EXPECT_EQ(image[1], 2u);
    EXPECT_EQ(image[2], 0xEEEEEEEEu);
    EXPECT_EQ(image[3], 3u);
    EXPECT_EQ(image[4], 4u);
    // A block-compressed format is refused as the target of a capture.
    EXPECT_EXIT(GrDeviceCapture(device, DXT1, size, image), testing::ExitedWithCode(1), "GrDev.cpp");
}

TEST_F(GrDevTest, CaptureConvertsFromTheBackEndsFormat) {
    // Two pixels a row, a pitch wider than the row.
    const u32 source[2][3] = {{0xFF102030, 0x80FFFFFF, 0}, {0x00000000, 0xFFFF0000, 0}};
    back.pixels = source;
    back.pixelFormat = A8R8G8B8;
    back.pixelSize[0] = back.pixelSize[1] = 2;
    back.pixelPitch = 12;
    const u32 size[2] = {2, 2};
    GrDeviceClear(device, 0, nullptr);

    u8 rgb[2 * 2 * 3];
    GrDeviceCapture(device, R8G8B8, size, rgb);
    // Three bytes a pixel in the order blue, green, red, with rows packed: 0xFF102030 becomes 30
    // 20 10 and the alpha is dropped.
    const u8 expectRgb[] = {0x30, 0x20, 0x10, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x00, 0x00, 0xFF};
    EXPECT_EQ(std::memcmp(rgb, expectRgb, sizeof rgb), 0);

    u16 r565[4];
    GrDeviceCapture(device, R5G6B5, size, r565);
    // Red 0x10 gives 2, green 0x20 gives 8 and blue 0x30 gives 6, packed as 0x1106.
    EXPECT_EQ(r565[0], u16((0x10 >> 3) << 11 | (0x20 >> 2) << 5 | 0x30 >> 3));
    EXPECT_EQ(r565[1], 0xFFFF);
    EXPECT_EQ(r565[2], 0);
    EXPECT_EQ(r565[3], 0xF800);
}

TEST_F(GrDevTest, DebugModeOneSwitchesThePerformanceDisplay) {
    GrDeviceSetDebugMode(device, 1);
    GrDeviceSetDebugMode(device, 0);
    EXPECT_EQ(GrDeviceGetDebugMode(device), 0u);
    GrDeviceFlush(device);
    const auto huds = back.Find(DDI_PERF_HUD_ENABLE);
    // Two changes before one flush are sent as two commands, in order, and are not merged into the
    // final state.
    ASSERT_EQ(huds.size(), 2u);
    EXPECT_EQ(huds[0].As<GrDdiPerfHudEnable>().on, 1u);
    EXPECT_EQ(huds[1].As<GrDdiPerfHudEnable>().on, 0u);
}

TEST_F(GrDevTest, CopyingSettingsFromAnotherDevice) {
    GrDeviceSetModeCurrent(device, GR_MODE_HIDDEN);
    GrDeviceSetSetting(device, GR_MODE_HIDDEN, GR_SETTING_GAMMA, 0x10000);
    GrDeviceSetTitle(device, u"Copy me");
    // The third argument is the device to copy from. Its current mode, settings and title come
    // along, while the interface is the one asked for here.
    HGrDevice copy = GrDeviceCreate(GR_API_D3D8, 0, device);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(GrDeviceGetApi(copy), u32(GR_API_D3D8));
    EXPECT_EQ(GrDeviceGetMode(copy), u32(GR_MODE_HIDDEN));
    EXPECT_EQ(GrDeviceGetSetting(copy, GR_SETTING_GAMMA), 0x10000u);
    // The title callback takes an id, and the default id belongs to the first device, so the
    // copy's own id is looked up.
    const u32 copyId = GrIdObjectFromHandle(GR_ID_DEVICE, copy)->Id();
    EXPECT_STREQ(back.callbacks->DdiDeviceGetTitle(copyId), "Copy me");
    HandleFree(copy);
}
