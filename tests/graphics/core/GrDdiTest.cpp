/*
 * Round-trips the opcodes in use of the graphics command stream through encoder and decoder, and
 * checks how a run of commands is walked. A run is a byte buffer with commands back to back:
 * GrDdiWrite puts a struct at a place, GrDdiPeek checks the header there and reports how far to
 * step, and GrDdiRead gives the struct back. A draw batch nests further commands behind its own
 * header, so BatchRun builds a run with one, which the walking test reads intact and the death
 * test damages first. The last test hands runs to GrDdiExecute.
 */
#include "graphics/core/GrDdi.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "graphics/core/GrDdiCallbacks.h"
#include "graphics/d3d8/DxDev.h"
#include "host/gpu/GpuDiag.h"

namespace {

// One command with sample values. The two functions hide the struct type, so commands of different
// structs can stand in one vector and share one run.
struct Row {
    u32 opcode;
    // Encodes the command at a 4-byte (not 8-byte) aligned place, decodes it
    // and says whether every value came back.
    std::function<void(u8* at)> encode;
    std::function<bool(const u8* at)> decodesSame;
    // Taken from the header; the round trip uses it as the distance to the next command.
    u32 size;
};

// Targets for the pointer fields. The round trip carries the addresses and does not follow them;
// static storage keeps them equal between the two calls of a fill function.
u32 s_word[4];
char s_text[8];
char16_t s_wide[8];
float s_values[2];
void* s_window;

// Calls fill once for the expected value and again at each encode, so a fill function must set the
// same values every time it runs.
template <typename T>
Row MakeRow(std::function<void(T&)> fill) {
    T expected = GrDdiMake<T>();
    fill(expected);
    Row row;
    // Read after fill, because a fill function may replace the opcode, as the geoset row below
    // does.
    row.opcode = expected.header.opcode;
    row.size = expected.header.size;
    row.encode = [fill](u8* at) {
        T cmd = GrDdiMake<T>();
        fill(cmd);
        GrDdiWrite(at, cmd);
    };
    row.decodesSame = [expected](const u8* at) {
        const T got = GrDdiRead<T>(at);
        // Compares raw bytes, so floats and pointers must come back bit for bit, and padding, if a
        // struct had some, would count too.
        return std::memcmp(&got, &expected, sizeof(T)) == 0;
    };
    return row;
}

void ReadBackStub(void*, u32, const u32*, const void*, u32, const u32*, u32) {}

std::vector<Row> AllCommands() {
    std::vector<Row> rows;
    rows.push_back(MakeRow<GrDdiClear>([](auto& c) { c.flags = 7, c.color = 0x80FF2040; }));
    // Planes would follow the fixed part, so a count of 0 keeps the command at the size of its
    // struct.
    rows.push_back(MakeRow<GrDdiSetClipPlanes>([](auto& c) { c.applyNow = 1, c.count = 0; }));
    rows.push_back(MakeRow<GrDdiDestroyWindow>([](auto&) {}));
    rows.push_back(MakeRow<GrDdiCopyBackBuffer>([](auto& c) { c.textureId = 77; }));
    // The negative hot spot shows that the sign survives the stream.
    rows.push_back(MakeRow<GrDdiSetCursor>([](auto& c) { c.textureId = 5, c.hotSpotX = -3, c.hotSpotY = 31; }));
    rows.push_back(MakeRow<GrDdiDestroyDevice>([](auto&) {}));
    rows.push_back(MakeRow<GrDdiSetDeviceFlags>([](auto& c) { c.removeCaps = 0x180000; }));
    rows.push_back(MakeRow<GrDdiGetAdapterText>(
        [](auto& c) { c.resultFlag = s_word, c.bufferBytes = 8, c.buffer = s_text; }));
    rows.push_back(MakeRow<GrDdiGetWindow>([](auto& c) { c.window = &s_window; }));
    rows.push_back(MakeRow<GrDdiSetFog>(
        [](auto& c) { c.color = 0xFF102030, c.start = 10.5f, c.end = 900.25f, c.applyNow = 1; }));
    rows.push_back(MakeRow<GrDdiSetHaze>(
        [](auto& c) { c.nearDistance = -2.0f, c.farDistance = 1e6f, c.applyNow = 1; }));
    rows.push_back(MakeRow<GrDdiImeControl>([](auto& c) { c.operation = 4, c.a = 2, c.b = 9; }));
    rows.push_back(MakeRow<GrDdiCreateDevice>(
        [](auto& c) { c.adapter = 1, c.callbacks = &GrDdiCallbackTable; }));
    rows.push_back(MakeRow<GrDdiEndScene>([](auto&) {}));
    rows.push_back(MakeRow<GrDdiPerfHudEnable>([](auto& c) { c.on = 1; }));
    rows.push_back(MakeRow<GrDdiPresent>([](auto& c) { c.deviceReset = 1; }));
    rows.push_back(MakeRow<GrDdiReadPixels>([](auto& c) {
        c.readBack = ReadBackStub, c.format = 5, c.width = 640, c.height = 480,
        c.destination = s_text;
    }));
    rows.push_back(MakeRow<GrDdiReset>([](auto& c) { c.dirtyFlags = 0xFFFFFFFF; }));
    rows.push_back(MakeRow<GrDdiSetRenderTarget>([](auto& c) { c.textureId = 0xFFFFFFFF, c.depth = 1; }));
    rows.push_back(MakeRow<GrDdiSetViewport>([](auto& c) {
        c.x0 = 0.25f, c.y0 = 0.5f, c.x1 = 0.75f, c.y1 = 1.0f, c.applyNow = 1;
    }));
    // 16 bytes is the batch's own header with nothing nested in it, so the extent reported for
    // this row equals its header size.
    rows.push_back(MakeRow<GrDdiDrawBatch>([](auto& c) { c.lightWord = 0x11, c.batchSize = 16; }));
    rows.push_back(MakeRow<GrDdiBatchSetData>([](auto& c) { c.dataId = 12, c.nearestDepth = 3.5f; }));
    rows.push_back(MakeRow<GrDdiBatchDraw>([](auto& c) {
        c.modelId = 1, c.partIndex = 2, c.geometryId = 3, c.geosetDataId = 4, c.viewId = 5,
        c.materialWord = 0x2000, c.color = 0x7F7F7F7F, c.group = 6, c.lightSet = 7,
        c.keyedValues = s_values, c.keyedValueCount = 2;
    }));
    // Dynamic and geoset draws share one struct and differ by opcode. Without this second row the
    // geoset opcode would be missing from the check of used opcodes; it also carries a null
    // pointer.
    rows.push_back(MakeRow<GrDdiBatchDraw>([](auto& c) {
        c.header.opcode = DDI_BATCH_DRAW_GEOSET, c.modelId = 9, c.geometryId = 8,
        c.keyedValues = nullptr;
    }));
    rows.push_back(MakeRow<GrDdiBatchSetMaterial>([](auto& c) { c.kind = 3, c.flags = 0x80000; }));
    rows.push_back(MakeRow<GrDdiEnumerate>([](auto& c) {
        c.adapter = 0, c.textCapacity = 8, c.text = s_wide, c.caps = s_word, c.videoMemory = nullptr;
    }));
    rows.push_back(MakeRow<GrDdiEnumerate2>([](auto& c) {
        c.adapter = 1, c.modeIndex = 12, c.width = s_word, c.height = &s_word[1],
        c.bitsPerPixel = &s_word[2], c.refreshRate = &s_word[3];
    }));
    rows.push_back(MakeRow<GrDdiReleaseObject>([](auto& c) { c.idType = 11, c.id = 4097; }));
    rows.push_back(MakeRow<GrDdiSetLights>([](auto& c) {
        c.slot = 31;
        for (u32 i = 0; i < 12; ++i) c.words[i] = 0x1000 + i;
    }));
    rows.push_back(MakeRow<GrDdiPerfHud>([](auto& c) { c.graphId = 2, c.values = s_values; }));
    rows.push_back(MakeRow<GrDdiPrepareMaterial>([](auto& c) { c.kind = 42; }));
    // The ids would follow the fixed part; none are given, so the struct is the whole command.
    rows.push_back(MakeRow<GrDdiTextureUpdate>([](auto& c) { c.count = 0; }));
    rows.push_back(MakeRow<GrDdiTextureUpdateRect>([](auto& c) {
        c.textureId = 6, c.rect[0] = 1, c.rect[1] = 2, c.rect[2] = 300, c.rect[3] = 400;
    }));
    return rows;
}

}  // namespace

TEST(GrDdi, EveryCommandEncodesAndDecodesToTheSameValues) {
    const std::vector<Row> rows = AllCommands();
    std::vector<u32> seen;
    for (const Row& row : rows) seen.push_back(row.opcode);
    // Every opcode of the stream except the two unused ones.
    for (u32 op = 0; op < DDI_OPCODE_COUNT; ++op) {
        // The comparison works both ways: a used opcode without a row fails, and so does a row for
        // one of these two.
        const bool used = op != 19 && op != 31;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), op) > 0, used) << op;
    }

    // All commands back to back in one run, starting 4 bytes past an 8-byte boundary.
    alignas(8) u8 buffer[4096];
    // The buffer itself is 8-byte aligned, so adding 4 is certain to give a start that is not. A
    // command therefore cannot count on more than 4-byte alignment.
    u8* run = buffer + 4;
    u32 bytes = 0;
    for (const Row& row : rows) {
        row.encode(run + bytes);
        bytes += row.size;
    }
    u32 offset = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opcode);
        u32 extent = 0;
        // Peek gets the length of the whole run, to bound the command, and returns the step in
        // extent. No row nests anything, so the step must equal the size in the header.
        const GrDdiCommand header = GrDdiPeek(run, bytes, offset, &extent);
        EXPECT_EQ(header.opcode, row.opcode);
        EXPECT_EQ(header.size, row.size);
        EXPECT_EQ(extent, row.size);
        EXPECT_EQ(header.size % 4, 0u);
        // A result of 0 gives nothing to compare and is passed over; otherwise the table of sizes
        // must agree with the struct.
        if (u32 fixed = GrDdiFixedSize(row.opcode)) {
            EXPECT_EQ(fixed, row.size);
        }
        EXPECT_TRUE(row.decodesSame(run + offset));
        offset += extent;
    }
    // Ending exactly on the last byte shows that the steps left neither a gap nor an overlap.
    EXPECT_EQ(offset, bytes);
}

// The sums leave no room for alignment padding: with 8-byte pointers GrDdiCreateDevice is 12 + 8 =
// 20 bytes, not the 24 that natural alignment would give.
TEST(GrDdi, PointerSlotsArePointerSized) {
    EXPECT_EQ(sizeof(GrDdiCreateDevice), 12 + sizeof(void*));
    EXPECT_EQ(sizeof(GrDdiBatchDraw), 48 + sizeof(void*));
    EXPECT_EQ(sizeof(GrDdiReadPixels), 20 + 2 * sizeof(void*));
    EXPECT_EQ(sizeof(GrDdiCallbacks), 44 * sizeof(void*));
    // Commands without pointers keep the sizes of the stream.
    EXPECT_EQ(GrDdiFixedSize(DDI_SET_LIGHTS), 60u);
    // 8 bytes of header, four floats and applyNow: 8 + 16 + 4 = 28.
    EXPECT_EQ(GrDdiFixedSize(DDI_SET_VIEWPORT), 28u);
    EXPECT_EQ(GrDdiFixedSize(DDI_TEXTURE_UPDATE_RECT), 28u);
}

namespace {

// A batch {header, set material, set data, draw, draw geoset} followed by a clear.
std::vector<u8> BatchRun() {
    std::vector<u8> run(512);
    // Leaves room for the batch header, which is written last because its size is known only once
    // the contents are in place.
    u32 at = sizeof(GrDdiDrawBatch);
    GrDdiBatchSetMaterial material = GrDdiMake<GrDdiBatchSetMaterial>();
    material.kind = 2;
    GrDdiWrite(&run[at], material);
    at += material.header.size;
    GrDdiBatchSetData data = GrDdiMake<GrDdiBatchSetData>();
    data.dataId = 5;
    GrDdiWrite(&run[at], data);
    at += data.header.size;
    for (u32 op : {DDI_BATCH_DRAW_DYNAMIC, DDI_BATCH_DRAW_GEOSET}) {
        GrDdiBatchDraw draw = GrDdiMake<GrDdiBatchDraw>();
        draw.header.opcode = op;
        draw.group = op;
        GrDdiWrite(&run[at], draw);
        at += draw.header.size;
    }
    GrDdiDrawBatch batch = GrDdiMake<GrDdiDrawBatch>();
    // Both sizes cover the header plus the nested commands, so a walk over the outer run steps
    // past all of them at once.
    batch.header.size = batch.batchSize = at;
    GrDdiWrite(&run[0], batch);
    GrDdiClear clear = GrDdiMake<GrDdiClear>();
    GrDdiWrite(&run[at], clear);
    // Cuts the run right behind the clear. The walks take run.size() as their end, and leftover
    // zero bytes would be read as one more command.
    run.resize(at + clear.header.size);
    return run;
}

}  // namespace

TEST(GrDdi, ABatchIsSteppedOverWholeAndItsContentsWalkInOrder) {
    const std::vector<u8> run = BatchRun();
    u32 extent = 0;
    GrDdiCommand header = GrDdiPeek(run.data(), u32(run.size()), 0, &extent);
    ASSERT_EQ(header.opcode, u32(DDI_DRAW_BATCH));
    // The step over a batch is its full length, which also gives the offset of the command after
    // it.
    const u32 batchSize = extent;
    std::vector<u32> inside;
    // Starts behind the batch header and passes batchSize as the limit, not the run's length, so a
    // nested command may not reach into the clear that follows.
    for (u32 offset = sizeof(GrDdiDrawBatch), step = 0; offset < batchSize; offset += step)
        inside.push_back(GrDdiPeek(run.data(), batchSize, offset, &step).opcode);
    EXPECT_EQ(inside, (std::vector<u32>{DDI_BATCH_SET_MATERIAL, DDI_BATCH_SET_DATA,
                                        DDI_BATCH_DRAW_DYNAMIC, DDI_BATCH_DRAW_GEOSET}));
    header = GrDdiPeek(run.data(), u32(run.size()), batchSize, &extent);
    EXPECT_EQ(header.opcode, u32(DDI_CLEAR));
    EXPECT_EQ(batchSize + extent, run.size());
}

TEST(GrDdiDeath, DamagedRunsAreRejected) {
    struct Case {
        const char* what;
        std::function<void(std::vector<u8>&)> damage;
    };
    // Each case overwrites one 32-bit word of a good run: offset 0 is the size of the batch
    // command, offset 12 its batchSize, and offset 16 the size of the first nested command.
    const Case cases[] = {
        {"size below the header", [](std::vector<u8>& r) { u32 s = 4; std::memcpy(&r[0], &s, 4); }},
        {"size zero", [](std::vector<u8>& r) { std::memset(&r[0], 0, 4); }},
        {"size not a multiple of 4", [](std::vector<u8>& r) { u32 s = 18; std::memcpy(&r[0], &s, 4); }},
        {"size past the run", [](std::vector<u8>& r) { u32 s = 4096; std::memcpy(&r[0], &s, 4); }},
        {"batch past the run", [](std::vector<u8>& r) { u32 s = 4096; std::memcpy(&r[12], &s, 4); }},
        {"batch below its header", [](std::vector<u8>& r) { u32 s = 8; std::memcpy(&r[12], &s, 4); }},
        {"inner command past its batch", [](std::vector<u8>& r) { u32 s = 400; std::memcpy(&r[16], &s, 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> run = BatchRun();
        c.damage(run);
        // The child walks the nested commands and then the outer run. If both walks get through it
        // exits with 0, which fails the case, since code 1 and a message naming GrDdi.cpp are
        // expected. A size of zero has to be stopped by Peek itself, because a step of 0 would
        // keep a walk in place forever.
        EXPECT_EXIT(
            {
                u32 extent = 0;
                const u32 batchSize = (GrDdiPeek(run.data(), u32(run.size()), 0, &extent), extent);
                for (u32 offset = sizeof(GrDdiDrawBatch), step = 0; offset < batchSize; offset += step)
                    GrDdiPeek(run.data(), batchSize, offset, &step);
                for (u32 offset = 0; offset < run.size(); offset += extent)
                    GrDdiPeek(run.data(), u32(run.size()), offset, &extent);
                std::exit(0);
            },
            testing::ExitedWithCode(1), "GrDdi.cpp");
    }
}

TEST(GrDdi, UnavailableBackEndsAnswerThatTheRuntimeIsMissing) {
    // With the Direct3D 8 device system switched off its probe answers 5.
    DxBindResetForTests();
    // The fault switch is process-wide, so it is reset below before the next call that should
    // succeed.
    host::GpuFaults::get().system8Unavailable = true;
    GrDdiEnumerate probe = GrDdiMake<GrDdiEnumerate>();
    EXPECT_EQ(GrDdiExecute(2, 0, u32(sizeof probe), &probe), u32(DDI_NO_RUNTIME));
    host::GpuFaults::reset();
    // With the fault gone, an empty run is accepted even with a null pointer.
    EXPECT_EQ(GrDdiExecute(2, 0, 0, nullptr), u32(DDI_OK));
    // Interface 1 is refused by ending the process, even for an empty run, instead of by a result
    // code.
    EXPECT_EXIT(GrDdiExecute(1, 0, 0, nullptr), testing::ExitedWithCode(1), "GrDdi.cpp");
}
