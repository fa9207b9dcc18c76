/*
 * Checks how DxDdiExecute walks a run of commands: which result it returns, which commands it
 * skips, how it keeps the table of device records and which thread may drive it. CmdRun packs
 * commands back to back into bytes, and the fixture swaps several handlers for fakes that count
 * their calls and return a preset answer, so most tests need no real device. The answers and
 * counters are global and are cleared before each test. TearDown must destroy the remaining
 * records and put the handlers back, because both outlive the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d8/DxDdi.h"
#include "graphics/d3d8/DxDev.h"
#include "host/gpu/GpuDiag.h"

using namespace IDx8;

namespace {

// Handlers that answer what the test asks and count their calls.
u32 gAnswer[DDI_OPCODE_COUNT];
u32 gCalls[DDI_OPCODE_COUNT];

// A handler is not told its opcode, so the template makes a separate function for each one, with
// the opcode compiled in as the index of its answer and counter.
template <u32 Op>
u32 Fake(DxDevice*, const void*) {
    gCalls[Op]++;
    return gAnswer[Op];
}

class CmdRun {
public:
    // Copies the command's bytes to the end of the run without padding between commands. The
    // command must be plain data, and its header must already hold the right size.
    template <typename T>
    CmdRun& Add(const T& cmd) {
        size_t at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &cmd, sizeof(T));
        return *this;
    }
    u32 Send(u32 device) const { return DxDdiExecute(device, u32(bytes.size()), bytes.data()); }
    std::vector<u8> bytes;
};

template <typename T>
u32 Send(u32 device, const T& cmd) {
    return CmdRun().Add(cmd).Send(device);
}

GrDdiReleaseObject ReleaseCmd(u32 idType) {
    GrDdiReleaseObject cmd = GrDdiMake<GrDdiReleaseObject>();
    cmd.idType = idType;
    return cmd;
}

// A batch holding one draw command.
CmdRun Batch() {
    GrDdiDrawBatch batch = GrDdiMake<GrDdiDrawBatch>();
    GrDdiBatchDraw draw = GrDdiMake<GrDdiBatchDraw>();
    // The size covers the header and the draw command behind it, so stepping over the batch steps
    // over the draw as well.
    batch.batchSize = u32(sizeof batch + sizeof draw);
    return CmdRun().Add(batch).Add(draw);
}

class DxDdiTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::GpuFaults::reset();
        std::memset(gAnswer, 0, sizeof gAnswer);
        std::memset(gCalls, 0, sizeof gCalls);
        Swap(DDI_CREATE_DEVICE, Fake<DDI_CREATE_DEVICE>);
        Swap(DDI_CLEAR, Fake<DDI_CLEAR>);
        Swap(DDI_PRESENT, Fake<DDI_PRESENT>);
        Swap(DDI_DRAW_BATCH, Fake<DDI_DRAW_BATCH>);
        Swap(DDI_TEXTURE_UPDATE, Fake<DDI_TEXTURE_UPDATE>);
        Swap(DDI_TEXTURE_UPDATE_RECT, Fake<DDI_TEXTURE_UPDATE_RECT>);
        Swap(DDI_ENUMERATE, Fake<DDI_ENUMERATE>);
    }
    void TearDown() override {
        // The size is read once, before the destroys shrink the table, and the walk goes from the
        // highest slot down. The handlers are put back afterwards.
        for (u32 i = DxDdiTableSize(); i-- > 0;)
            if (DxDdiRecord(i)) Send(i, GrDdiMake<GrDdiDestroyDevice>());
        for (auto& [op, h] : saved) DxDdiSetHandler(op, h);
        DxBindResetForTests();
        host::GpuFaults::reset();
    }
    // Remembers the handler it replaces. TearDown replays the list from front to back, so an
    // opcode may be swapped just once in a test; after a second swap the first fake would be left
    // installed.
    void Swap(u32 op, DxDdiHandler h) { saved.emplace_back(op, DxDdiSetHandler(op, h)); }
    DxDevice* Open(u32 index) {
        EXPECT_EQ(Send(index, GrDdiMake<GrDdiCreateDevice>()), 0u);
        return DxDdiRecord(index);
    }
    std::vector<std::pair<u32, DxDdiHandler>> saved;
};

TEST_F(DxDdiTest, LastResultWithLossAndDriverErrorReportedAsDone) {
    struct Case {
        const char* name;
        u32 opcode;  // the run's last command
        u32 answer;
        u32 expected;
    } cases[] = {
        {"present finds the device lost", DDI_PRESENT, DDI_DEVICE_LOST, 0},
        {"present meets a driver error", DDI_PRESENT, DDI_RESULT_3, 0},
        {"clear fails", DDI_CLEAR, DDI_NOT_POSSIBLE, DDI_NOT_POSSIBLE},
        {"texture update fails", DDI_TEXTURE_UPDATE, DDI_NOT_POSSIBLE, 0},
        {"texture rectangle keeps the clear's result", DDI_TEXTURE_UPDATE_RECT, 0, DDI_NOT_POSSIBLE},
    };
    ASSERT_TRUE(Open(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gAnswer[DDI_CLEAR] = DDI_NOT_POSSIBLE;
        // Every run starts with a clear that fails, so an expected 0 proves that the last command
        // replaced the result. The rectangle update is the opposite case: it answers 0, yet the
        // clear's failure is what comes back.
        gAnswer[c.opcode] = c.answer;
        CmdRun run;
        run.Add(GrDdiMake<GrDdiClear>());
        if (c.opcode == DDI_PRESENT) run.Add(GrDdiMake<GrDdiPresent>());
        if (c.opcode == DDI_TEXTURE_UPDATE) run.Add(GrDdiMake<GrDdiTextureUpdate>());
        if (c.opcode == DDI_TEXTURE_UPDATE_RECT) run.Add(GrDdiMake<GrDdiTextureUpdateRect>());
        EXPECT_EQ(run.Send(0), c.expected);
    }
    // A release always answers 0, whatever came before.
    gAnswer[DDI_CLEAR] = DDI_NOT_POSSIBLE;
    EXPECT_EQ(CmdRun().Add(GrDdiMake<GrDdiClear>()).Add(ReleaseCmd(GR_ID_TEXTURE)).Send(0), 0u);
    // An empty run answers 0 and may come with a null pointer.
    EXPECT_EQ(DxDdiExecute(0, 0, nullptr), 0u);
}

TEST_F(DxDdiTest, TextureRectangleSkippedWhileLost) {
    DxDevice* d = Open(0);
    ASSERT_TRUE(d);
    // Set by hand, since the fake handlers never lose a device. The command is consumed without
    // reaching its handler.
    d->lost = 1;
    Send(0, GrDdiMake<GrDdiTextureUpdateRect>());
    EXPECT_EQ(gCalls[DDI_TEXTURE_UPDATE_RECT], 0u);
    d->lost = 0;
    Send(0, GrDdiMake<GrDdiTextureUpdateRect>());
    EXPECT_EQ(gCalls[DDI_TEXTURE_UPDATE_RECT], 1u);
}

TEST_F(DxDdiTest, BatchSkippedWholeWhileDriverErrorStands) {
    DxDevice* d = Open(0);
    ASSERT_TRUE(d);
    // The two handlers give different failures, so the result of the run tells which of them
    // answered last.
    gAnswer[DDI_DRAW_BATCH] = DDI_NOT_POSSIBLE;
    gAnswer[DDI_CLEAR] = DDI_OUT_OF_VIDEO_MEMORY;
    d->driverError = 1;
    CmdRun run;
    run.Add(GrDdiMake<GrDdiClear>());
    const CmdRun batch = Batch();
    run.bytes.insert(run.bytes.end(), batch.bytes.begin(), batch.bytes.end());
    // The skipped batch leaves the clear's result, and its draw command is never met.
    EXPECT_EQ(run.Send(0), u32(DDI_OUT_OF_VIDEO_MEMORY));
    EXPECT_EQ(gCalls[DDI_DRAW_BATCH], 0u);
    d->driverError = 0;
    EXPECT_EQ(run.Send(0), u32(DDI_NOT_POSSIBLE));
    EXPECT_EQ(gCalls[DDI_DRAW_BATCH], 1u);
}

TEST_F(DxDdiTest, ProbeOfEmptySlotFreesTheBackEnd) {
    gAnswer[DDI_ENUMERATE] = 0;
    // Slot 3 has no record. The probe still reaches the handler, but afterwards neither a table
    // entry nor the claim of this thread may remain.
    EXPECT_EQ(Send(3, GrDdiMake<GrDdiEnumerate>()), 0u);
    EXPECT_EQ(gCalls[DDI_ENUMERATE], 1u);
    EXPECT_EQ(DxDdiTableSize(), 0u);
    EXPECT_FALSE(DxDdiClaimed());
    // Another thread may drive the back end now.
    u32 other = 99;
    // Joined at once, so the two threads never use the back end together. The start value 99 would
    // show a call that returned nothing.
    std::thread([&] { other = Send(0, GrDdiMake<GrDdiEnumerate>()); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_FALSE(DxDdiClaimed());
}

TEST_F(DxDdiTest, DestroyTrimsTableAndReleasesOwnerWhenEmpty) {
    ASSERT_TRUE(Open(0));
    ASSERT_TRUE(Open(1));
    Send(3, GrDdiMake<GrDdiEnumerate>());  // a probe beyond the records trims back
    EXPECT_EQ(DxDdiTableSize(), 2u);
    Send(1, GrDdiMake<GrDdiDestroyDevice>());
    EXPECT_EQ(DxDdiTableSize(), 1u);
    EXPECT_TRUE(DxDdiClaimed());
    Send(0, GrDdiMake<GrDdiDestroyDevice>());
    EXPECT_EQ(DxDdiTableSize(), 0u);
    EXPECT_FALSE(DxDdiClaimed());
    // Destroying the lower slot first leaves the higher one in place.
    ASSERT_TRUE(Open(0));
    ASSERT_TRUE(Open(2));
    Send(0, GrDdiMake<GrDdiDestroyDevice>());
    // A record's position is its device index, so the table can be trimmed from the end only: slot
    // 2 keeps the empty slots 0 and 1 below it.
    EXPECT_EQ(DxDdiTableSize(), 3u);
    EXPECT_EQ(DxDdiRecord(2)->deviceIndex, 2u);
}

TEST_F(DxDdiTest, CreateCopiesCallbacksAndKeepsRecordOnFailure) {
    GrDdiCallbacks table{};
    // A byte pattern to compare, not callable functions. The create handler is a fake here and
    // does not call them.
    std::memset(&table, 0x5A, sizeof table);
    GrDdiCreateDevice cmd = GrDdiMake<GrDdiCreateDevice>();
    cmd.callbacks = &table;
    gAnswer[DDI_CREATE_DEVICE] = DDI_NO_RUNTIME;
    // The handler's failure comes back to the caller, but the record and the copied callbacks
    // stay, so the slot still has to be destroyed.
    EXPECT_EQ(Send(4, cmd), u32(DDI_NO_RUNTIME));
    ASSERT_TRUE(DxDdiRecord(4));
    EXPECT_EQ(DxDdiRecord(4)->deviceIndex, 4u);
    EXPECT_EQ(std::memcmp(&gCallbacks, &table, sizeof table), 0);
}

TEST_F(DxDdiTest, MalformedStreamsAreFatal) {
    ASSERT_TRUE(Open(0));
    // The two commands differ in the opcode alone.
    GrDdiCommand bad19{8, 19}, bad35{8, 35};
    EXPECT_DEATH(Send(0, bad19), "invalid command opcode");
    EXPECT_DEATH(Send(0, bad35), "invalid command opcode");
    EXPECT_DEATH(Send(0, GrDdiMake<GrDdiBatchDraw>()), "outside of draw batch");
    EXPECT_DEATH(Send(0, ReleaseCmd(GR_ID_MODEL)), "unknown id type");
}

TEST_F(DxDdiTest, MisusedRecordsAndThreadsAreFatal) {
    // The last case starts a thread in the dying child, which the thread
    // sanitizer refuses in a child forked from a process with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(Open(0));
    EXPECT_DEATH(Send(0, GrDdiMake<GrDdiCreateDevice>()), "device that exists");
    EXPECT_DEATH(Send(1, GrDdiMake<GrDdiClear>()), "without a record");
    // Open made this thread the owner, so the same command from another thread ends the process.
    EXPECT_DEATH(std::thread([] { Send(0, GrDdiMake<GrDdiClear>()); }).join(), "does not own");
}

TEST_F(DxDdiTest, ReleasesOfKnownTypesAnswerDone) {
    ASSERT_TRUE(Open(0));
    // The release handler is not faked here: ids that were never uploaded must be accepted too.
    for (u32 type : {GR_ID_GEOSET_DATA_A, GR_ID_GEOSET_DATA_B, GR_ID_PERF_GRAPH, GR_ID_MATERIAL, GR_ID_PROGRAM_A,
                     GR_ID_PROGRAM_B, GR_ID_TEXTURE})
        EXPECT_EQ(Send(0, ReleaseCmd(type)), 0u) << type;
}

}  // namespace
