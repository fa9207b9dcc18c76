// The Direct3D 9 back end on the software device: the executor, enumeration,
// compatibility, the device lifecycle, the device window and its cursor.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "Dx9Kit.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrId.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostDisplay.h"
#include "image/ImgFmt.h"
#include "platform/crash/EdReport.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsInput.h"

using namespace host;
using IDx9::DxDevice;

namespace {

// Index the fixture creates its device under and destroys again in TearDown. Probes that need no
// device record are sent to index 0 instead.
constexpr u32 kDev = 1;

// Takes at most 64 messages, so a handler that keeps posting cannot hang a test. MsgQuit is
// removed from the queue and dropped, so a test that wants to see it must read the queue itself,
// as the destruction test does.
void Pump() {
    Msg m;
    for (int i = 0; i < 64 && MsgPeek(m, true); i++) {
        if (m.msg == MsgQuit) continue;
        MsgTranslate(m);
        MsgDispatch(m);
    }
}

// Only the pointers are stored in the command, so the variables behind them must outlive the Send.
// A null pointer is how a test says it does not want that answer.
GrDdiEnumerate Enumerate(u32 adapter, u32* caps, u32* memory = nullptr) {
    GrDdiEnumerate e = GrDdiMake<GrDdiEnumerate>();
    e.adapter = adapter;
    e.caps = caps;
    e.videoMemory = memory;
    return e;
}

// The members the tests use are public because the fatal-error cases reach them through a plain
// Dx9Test pointer, which protected access would forbid even inside a derived test.
class Dx9Test : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9PrepareTestHost();
        DrainInput();
        // Settings are addressed as (mode, number). Mode 2 is the windowed one, where 6 and 7 hold
        // the position and 10 and 11 the size of the client area. They have to be in place before
        // the first reset, which builds the window from them.
        table = core.Table();
        // A small windowed back buffer.
        core.Set(2, 6, 100), core.Set(2, 7, 80), core.Set(2, 10, 64), core.Set(2, 11, 48);
    }
    // The device goes first, while the binding it was made through still exists; only then are the
    // binding and the faults reset. The record check covers tests that created no device or
    // destroyed it themselves.
    void TearDown() override {
        if (IDx9::DeviceRecord(kDev)) Send(kDev, GrDdiMake<GrDdiDestroyDevice>());
        Dx9BindResetForTests();
        GpuFaults::reset();
        DrainInput();
        HostReset();
    }

public:
    // Makes only the record for kDev. The Direct3D device comes with the first reset, which is why
    // a creation can answer DDI_OK while the record's device is still null. The command holds the
    // address of the fixture's table, which lives as long as the test.
    u32 Create() {
        GrDdiCreateDevice c = GrDdiMake<GrDdiCreateDevice>();
        c.callbacks = &table;
        return Send(kDev, c);
    }
    // Creates the device and its Direct3D device as the core's first frame does.
    DxDevice* Ready() {
        // EXPECT is used because a function that returns a value cannot hold a fatal gtest
        // assertion. The mask 0xFFFFFFFF asks the reset for everything, where later tests pass a
        // single bit such as 0x80 or 0x10.
        EXPECT_EQ(Create(), u32(DDI_OK));
        EXPECT_EQ(Send(kDev, ResetCmd(0xFFFFFFFF)), u32(DDI_OK));
        DxDevice* d = IDx9::DeviceRecord(kDev);
        EXPECT_TRUE(d && d->device);
        return d;
    }
    // Menu goes down before Return and up after it, so that Return arrives as a key pressed with
    // Alt. The pump at the end lets the window handle the keys before the caller looks at the
    // result.
    void AltEnter(WinId win) {
        InjectVk(win, KeyMenu, true);
        InjectVk(win, KeyReturn, true);
        InjectVk(win, KeyReturn, false);
        InjectVk(win, KeyMenu, false);
        Pump();
    }
    // Holds the settings, counters and texels the back end reads and writes through the callbacks,
    // so a test can prepare them beforehand and inspect them afterwards.
    Dx9Core core;
    GrDdiCallbacks table{};
};

// ---------------------------------------------------------------------------
// Executor

TEST_F(Dx9Test, ExecutorRunsEveryCommandAndAnswersTheLast) {
    // An empty run succeeds and must not create a record for its index as a side effect.
    EXPECT_EQ(Dx9DdiExecute(3, 0, nullptr), u32(DDI_OK));
    EXPECT_EQ(IDx9::DeviceRecord(3), nullptr);

    // Adapter 5 does not exist, so the first command fails. The caps written by the second prove
    // that it still ran, and the DDI_OK is its result, not the first one's.
    u32 caps = 0;
    // A failing command in the middle does not stop the run.
    EXPECT_EQ(CmdRun().Add(Enumerate(5, nullptr)).Add(Enumerate(0, &caps)).Send(0), u32(DDI_OK));
    EXPECT_NE(caps, 0u);
    // The reverse order: a good command followed by a failing one, here a mode index past the end
    // of the list, answers with the failure.
    GrDdiEnumerate2 mode = GrDdiMake<GrDdiEnumerate2>();
    mode.modeIndex = 9999;
    EXPECT_EQ(CmdRun().Add(Enumerate(0, nullptr)).Add(mode).Send(0), u32(DDI_NO_MORE_MODES));

    // The probe left the table empty: another thread may own the back end now.
    u32 fromThread = 99;
    std::thread other([&] { fromThread = Send(0, Enumerate(0, nullptr)); });
    // The join has to come before fromThread is read, since the other thread writes it.
    other.join();
    EXPECT_EQ(fromThread, u32(DDI_OK));

    // A number without a command behind it must be answered as unknown, not passed over as
    // success.
    for (u32 op : {19u, 25u, 31u, 35u, 200u}) {
        GrDdiCommand unknown{8, op};
        EXPECT_EQ(Send(0, unknown), u32(DDI_UNKNOWN_OPCODE)) << op;
    }
    Send(0, Enumerate(0, nullptr));
}

TEST_F(Dx9Test, ADrawBatchIsSkippedWholeByTheOuterLoop) {
    DxDevice* d = Ready();
    // The batch holds a nested command the outer loop must not meet.
    CmdRun run;
    // The batch size covers the batch command and the first present, so the outer loop steps over
    // both and meets only the second present. The frame number therefore rises by 1; a loop that
    // stepped by the batch command alone would raise it by 2. The sizeof does not call PresentCmd,
    // it only takes the size of its result.
    GrDdiDrawBatch batch = GrDdiMake<GrDdiDrawBatch>();
    batch.batchSize = sizeof(GrDdiDrawBatch) + sizeof(PresentCmd());
    run.Add(batch).Add(PresentCmd()).Add(PresentCmd());
    const u32 frame = d->frameNumber;
    EXPECT_EQ(run.Send(kDev), u32(DDI_OK));
    EXPECT_EQ(d->frameNumber, frame + 1);
}

TEST_F(Dx9Test, LostAndRecoverResultsAreReportedAsZero) {
    DxDevice* d = Ready();
    GpuFaults::get().loseOnNextPresent = true;
    Send(kDev, PresentCmd());
    ASSERT_EQ(d->lost, 1u);
    ReadBack rb;
    // The same command is sent by both routes. The dispatcher tells the truth, DDI_DEVICE_LOST,
    // and still sets the advance to the full command size so that a run can go on behind it. The
    // executor turns that result into DDI_OK, so a caller can only tell from the callback not
    // having run that no pixels came.
    GrDdiReadPixels read = ReadPixelsCommand(&rb);
    u32 advance = 0;
    EXPECT_EQ(Dx9DdiDispatch(kDev, d, &read, &advance), u32(DDI_DEVICE_LOST));
    EXPECT_EQ(advance, sizeof read);
    EXPECT_EQ(Send(kDev, read), u32(DDI_OK));
    EXPECT_EQ(rb.calls, 0u);
}

TEST_F(Dx9Test, ProgrammingErrorsAreFatal) {
    // The threadsafe style starts the test program anew for each death test, so the child does not
    // inherit a process that already had other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        void (*run)(Dx9Test*);
    };
    // The lambdas capture nothing, which lets them convert to plain function pointers; the fixture
    // is handed in as an argument instead.
    const Case cases[] = {
        {"batch command outside a batch", [](Dx9Test*) { Send(0, GrDdiMake<GrDdiBatchSetData>()); }},
        {"unknown release kind",
         [](Dx9Test*) {
             GrDdiReleaseObject r = GrDdiMake<GrDdiReleaseObject>();
             r.idType = 3;
             Send(0, r);
         }},
        {"unknown input-method operation",
         [](Dx9Test* t) {
             t->Ready();
             GrDdiImeControl ime = GrDdiMake<GrDdiImeControl>();
             ime.operation = 7;
             Send(kDev, ime);
         }},
        {"a second creation for one index",
         [](Dx9Test* t) {
             t->Create();
             t->Create();
         }},
        {"clearing capabilities without a known bit",
         [](Dx9Test* t) {
             t->Ready();
             GrDdiSetDeviceFlags f = GrDdiMake<GrDdiSetDeviceFlags>();
             // The capability test further down removes 0x100000 and is accepted, so it is the
             // choice of bit that makes this one fatal.
             f.removeCaps = 0x2;
             Send(kDev, f);
         }},
        {"a call from a thread that does not own the back end",
         [](Dx9Test* t) {
             // Creating the device ties the back end to this thread. In the executor test a second
             // thread may call because only probes have run and no device exists.
             t->Create();
             std::thread other([] { Send(kDev, PresentCmd()); });
             other.join();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fatal path ends the child with code 1. If the command returns normally, the child
        // reaches exit(0) and the expectation fails, so an error that is merely answered with a
        // code is caught too.
        EXPECT_EXIT(
            {
                c.run(this);
                std::exit(0);
            },
            testing::ExitedWithCode(1), "");
    }
}

// ---------------------------------------------------------------------------
// Binding and enumeration

TEST_F(Dx9Test, CapabilityWordAndLimitsFollowTheDevicesCapabilities) {
    // Bits in capsSet must be on and bits in capsClear off; bits in neither are not checked. The
    // first case uses a value and its complement and so pins the whole word, while the others
    // check only what their change affects.
    struct Case {
        const char* what;
        std::function<void(GpuCaps&)> edit;
        bool multisample;
        u32 result, capsSet, capsClear, constants;
    };
    // The constant count is kept within limits: 8192 reported gives 256 and 64 reported gives 96.
    // Vertex programs without pixel programs count as no programs at all, so that case expects 0
    // constants and the bits 0x181000 off.
    const Case cases[] = {
        {"the software device", nullptr, false, DDI_OK, 0x58187D, ~0x58187Du, 256},
        {"8192 constants", [](GpuCaps& c) { c.maxVertexShaderConst = 8192; }, false, DDI_OK, 0x180000, 0, 256},
        {"64 constants", [](GpuCaps& c) { c.maxVertexShaderConst = 64; }, false, DDI_OK, 0x180000, 0, 96},
        {"vertex programs 2.0 without pixel programs",
         [](GpuCaps& c) {
             // In Direct3D's version words the low half holds major and minor, so 0x0200 is 2.0,
             // and the high half tells vertex (0xFFFE) from pixel programs (0xFFFF).
             c.vertexShaderVersion = 0xFFFE0200;
             c.pixelShaderVersion = 0;
         },
         false, DDI_OK, 0x400000, 0x181000, 0},
        {"pixel programs 1.4 and 2.0", [](GpuCaps& c) { c.pixelShaderVersion = 0xFFFF0200; }, false, DDI_OK,
         0x7000, 0, 256},
        {"anisotropic filtering of 4", [](GpuCaps& c) {
             c.textureFilterCaps |= GpuFilterCaps::MinAnisotropic;
             c.maxAnisotropy = 4;
         },
         false, DDI_OK, 0x2, 0, 256},
        {"power-of-two textures only", [](GpuCaps& c) { c.textureCaps |= GpuTextureCaps::Pow2; }, false, DDI_OK, 0,
         0x800, 256},
        {"2 and 4 samples", nullptr, true, DDI_OK, 0x500, 0x200, 256},
        {"no hardware rasterisation", [](GpuCaps& c) { c.devCaps &= ~GpuDevCaps::HwRasterization; }, false,
         DDI_NO_DEVICE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Capabilities are taken when the back end binds, so the old binding must go and the
        // faults be set before the next enumeration. Resetting the faults keeps one case's edit
        // out of the next.
        Dx9BindResetForTests();
        GpuFaults::reset();
        GpuFaults::get().editCaps = c.edit;
        GpuFaults::get().reportMultisample = c.multisample;
        u32 caps = 0;
        ASSERT_EQ(Send(0, Enumerate(0, &caps)), c.result);
        // A refused adapter is not entered in the table at all, so there is no record left to
        // check.
        if (c.result != DDI_OK) {
            EXPECT_EQ(Dx9EnumAdapterCount(), 0u);
            continue;
        }
        EXPECT_EQ(caps & c.capsSet, c.capsSet);
        EXPECT_EQ(caps & c.capsClear, 0u);
        IDx9::DxAdapter a;
        ASSERT_TRUE(Dx9EnumGetAdapter(0, &a));
        EXPECT_EQ(a.vertexShaderConstants, c.constants);
        // The flag goes with the constants: 128 when vertex programs are usable, 0 when they are
        // not.
        EXPECT_EQ(a.vertexShaderFlag, c.constants ? 128u : 0u);
        EXPECT_EQ(a.nonMaskable, 0u);
        EXPECT_EQ(a.compatibility & 0x1, 0x1u);  // no user clip planes
    }
}

TEST_F(Dx9Test, VideoMemoryComesFromTheReportsTextElseTheAvailableFigure) {
    struct Case {
        const char* text;
        u32 expected;
    };
    // The number in the text is in megabytes and may be decimal or hexadecimal: 256 * 1048576 =
    // 268435456, and 0x40 is 64 MB. Text without a number falls back to the byte figure, 128 MB
    // here. 99999 MB does not fit in 32 bits and is held at 0xFFFFFFFF instead of wrapping.
    const Case cases[] = {{"256 MB", 268435456}, {"0x40 MB", 64u << 20}, {"n/a", 128u << 20}, {"99999 MB", 0xFFFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without a fresh binding the next probe could answer from the adapter already enumerated.
        Dx9BindResetForTests();
        GpuFaults::get().videoMemoryText = c.text;
        GpuFaults::get().videoMemoryBytes = u64(128) << 20;
        u32 memory = 0;
        ASSERT_EQ(Send(0, Enumerate(0, nullptr, &memory)), u32(DDI_OK));
        EXPECT_EQ(memory, c.expected);
    }
}

TEST_F(Dx9Test, EnumerationTextsAreBoundedAndTerminated) {
    char16_t text[8];
    // The filler shows whether anything was written. With capacity 0 not even a terminator may be
    // stored, so the first character must still be the filler.
    std::fill(std::begin(text), std::end(text), u'#');
    GrDdiEnumerate e = Enumerate(0, nullptr);
    e.text = text;
    e.textCapacity = 0;
    ASSERT_EQ(Send(0, e), u32(DDI_OK));
    EXPECT_EQ(text[0], u'#');
    // The capacity counts characters including the terminator: the seven letters and the zero fill
    // the eight exactly.
    e.textCapacity = 8;
    ASSERT_EQ(Send(0, e), u32(DDI_OK));
    EXPECT_EQ(std::u16string(text), u"Korvane");

    GrDdiEnumerate2 m = GrDdiMake<GrDdiEnumerate2>();
    u32 w = 0, h = 0, bits = 0, rate = 0;
    m.width = &w, m.height = &h, m.bitsPerPixel = &bits, m.refreshRate = &rate;
    ASSERT_EQ(Send(0, m), u32(DDI_OK));
    EXPECT_EQ(std::vector<u32>({w, h, bits, rate}), std::vector<u32>({800, 600, 24, 60}));
    // The software device offers a single adapter, so index 1 is past the end.
    m.adapter = 1;
    EXPECT_EQ(Send(0, m), u32(DDI_NO_DEVICE));

    // The vendor name of a recognised adapter, cut within the given bytes.
    Dx9BindResetForTests();
    // The ids have to be set before Ready, which binds the adapter and recognises it from them.
    GpuFaults::get().vendorId = 0x10DE;
    GpuFaults::get().deviceId = 0x0322;
    Ready();
    char name[8];
    // Starts at a value that is not the expected answer, so the final check proves the command
    // wrote it.
    u32 flag = 7;
    GrDdiGetAdapterText t = GrDdiMake<GrDdiGetAdapterText>();
    t.resultFlag = &flag;
    t.buffer = name;
    std::memset(name, '#', sizeof name);
    t.bufferBytes = 0;
    EXPECT_EQ(Send(kDev, t), u32(DDI_OK));
    EXPECT_EQ(name[0], '#');
    // Four bytes leave room for three letters and the terminator.
    t.bufferBytes = 4;
    EXPECT_EQ(Send(kDev, t), u32(DDI_OK));
    EXPECT_STREQ(name, "nvi");
    t.bufferBytes = 8;
    EXPECT_EQ(Send(kDev, t), u32(DDI_OK));
    EXPECT_STREQ(name, "nvidia");
    EXPECT_EQ(flag, 1u);  // this driver version is not below the supported ones
}

TEST_F(Dx9Test, WithoutTheDeviceSystemEveryProbeAnswersNoRuntime) {
    // A missing device system must be reported by each entry that would bind, not only by the
    // adapter query. Even the window query and the creation answer DDI_NO_RUNTIME.
    GpuFaults::get().systemUnavailable = true;
    EXPECT_EQ(Send(0, Enumerate(0, nullptr)), u32(DDI_NO_RUNTIME));
    EXPECT_EQ(Send(0, GrDdiMake<GrDdiEnumerate2>()), u32(DDI_NO_RUNTIME));
    void* window = nullptr;
    GrDdiGetWindow g = GrDdiMake<GrDdiGetWindow>();
    g.window = &window;
    EXPECT_EQ(Send(0, g), u32(DDI_NO_RUNTIME));
    EXPECT_EQ(Create(), u32(DDI_NO_RUNTIME));
    // The record stays until the core destroys it.
    EXPECT_NE(IDx9::DeviceRecord(kDev), nullptr);
    // The failed creation still occupies the index, and creating twice for one index is fatal, so
    // the destruction has to succeed even though no Direct3D device was ever made.
    EXPECT_EQ(Send(kDev, GrDdiMake<GrDdiDestroyDevice>()), u32(DDI_OK));
    EXPECT_EQ(IDx9::DeviceRecord(kDev), nullptr);
}

// ---------------------------------------------------------------------------
// Vertex formats and driver compatibility

TEST(Dx9Compat, VertexFormatCodesAndDeclarations) {
    struct Case {
        u32 grFvf, code, size;
    };
    // Sizes follow from the Direct3D code. 0x0112 is position, normal and one texture coordinate
    // pair, 12 + 12 + 8 = 32 bytes; 0x0302 is position and three pairs, 12 + 3 * 8 = 36; 0x0042 is
    // position and a colour, 12 + 4 = 16.
    const Case cases[] = {
        {0x0105, 0x0112, 32}, {0x0113, 0x18106, 36}, {0x0001, 0x0002, 12},  {0x0009, 0x0042, 16},
        {0x0041, 0x40002, 24}, {0x0501, 0x0302, 36}, {0x0021, 0x20002, 24},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Dx9FvfToCode(c.grFvf), c.code) << std::hex << c.grFvf;
        EXPECT_EQ(Dx9FvfVertexSize(c.grFvf), c.size) << std::hex << c.grFvf;
    }
    // Four real elements and an end marker, recognised by stream 0xFF. The offsets add up the
    // sizes before them: position 12, blend indices 4 (16), tangent 12 (28), and the last pair of
    // 8 brings the vertex to the 36 bytes checked above.
    std::vector<GpuVertexElement> e = Dx9FvfElements(0x18106);
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(std::vector<u32>({e[0].offset, e[1].offset, e[2].offset, e[3].offset}), std::vector<u32>({0, 12, 16, 28}));
    EXPECT_EQ(std::vector<u32>({e[0].usage, e[1].usage, e[2].usage, e[3].usage}),
              std::vector<u32>({GpuDeclUsage::Position, GpuDeclUsage::BlendIndices, GpuDeclUsage::Tangent,
                                GpuDeclUsage::TexCoord}));
    EXPECT_EQ(e[4].stream, 0xFF);
}

TEST(Dx9Compat, AdaptersAreRecognisedByVendorDeviceSystemAndDriver) {
    // Packs a driver version as Direct3D reports it, four parts of 16 bits with the most
    // significant first. The parameters are 64 bits wide because the shifts by 48 and 32 would not
    // be valid on a 32-bit value.
    auto v = [](u64 a, u64 b, u64 c, u64 d) { return a << 48 | b << 32 | c << 16 | d; };
    struct Case {
        u32 vendor, device, osCode;
        u64 driver;
        u32 deviceClass, family, flags;
    };
    // A known vendor with an unknown device still yields its family, with class 0, as the
    // 0x8086:0x9999 row shows. The bit 0x1 is expected in all rows, even for an adapter that is
    // not recognised at all.
    const Case cases[] = {
        {0x10DE, 0x0322, 5, v(6, 14, 10, 5670), 47, 6, 0x1 | 0x8 | 0x200 | 0x400000 | 0x1000000},
        {0x1002, 0x5960, 0, v(6, 14, 10, 7000), 19, 3, 0x1 | 0x20000},
        {0x1002, 0x4337, 0, v(6, 14, 10, 7000), 10, 3, 0x1},
        {0x8086, 0x2582, 0, v(6, 14, 10, 4000), 30, 4, 0x1 | 0x80 | 0x4000040 | 0x10000000},
        {0x8086, 0x9999, 0, 0, 0, 4, 0x1 | 0x80},
        {0x1023, 0x0001, 0, 0, 0, 9, 0x1},
        {0x0000, 0x0000, 0, v(1, 0, 0, 1), 0, 0, 0x1},
        {0x0000, 0x0000, 2, 0, 0, 0, 0x1 | 0x10800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.device);
        // Starts at a value no row expects, so a family of 0 proves that the function stored it.
        u32 family = 99;
        EXPECT_EQ(Dx9CompatClass(c.vendor, c.device, &family), c.deviceClass);
        EXPECT_EQ(family, c.family);
        EXPECT_EQ(Dx9CompatFlags(family, c.deviceClass, c.osCode, c.driver), c.flags);
    }
    // The system this program believes it runs on has code 0.
    EXPECT_EQ(Dx9CompatOsCode(SystemVersionWord()), 0u);
    // The low byte is the major and the next byte the minor version: 0x0105 is 5.1, and 0x5A04 is
    // 4.90 because 0x5A is 90.
    EXPECT_EQ(Dx9CompatOsCode(0x0105), 5u);
    EXPECT_EQ(Dx9CompatOsCode(0x5A04), 3u);
}

TEST_F(Dx9Test, TheAdapterRecordCarriesTheRecognisedLimitsAndName) {
    GpuFaults::get().vendorId = 0x10DE;
    GpuFaults::get().deviceId = 0x0322;
    // The same packing as in the table test above, 6.14.10.5670, so this adapter has to come out
    // with the flags of that table's first row.
    GpuFaults::get().driverVersion = u64(6) << 48 | u64(14) << 32 | u64(10) << 16 | 5670;
    DxDevice* d = Ready();
    EXPECT_EQ(d->adapter.limitA, 0u);
    EXPECT_EQ(d->adapter.limitB, 1u);
    EXPECT_EQ(std::u16string(d->adapter.vendorName), u"nvidia");
    // 0x200: no multisampling; the device's 0 clip planes add nothing new to 0x1.
    EXPECT_EQ(d->adapter.compatibility, 0x1u | 0x8 | 0x200 | 0x400000 | 0x1000000);
    // The adapter's figures are written for full screen (0), hidden (1) and windowed (2) alike, so
    // the core finds them whichever mode it is in or switches to.
    for (u32 mode = 0; mode < 3; mode++) {
        EXPECT_EQ(core.Get(mode, 16), 0x0322u);
        EXPECT_EQ(core.Get(mode, 17), 0x10DEu);
        EXPECT_EQ(core.Get(mode, 19), 0u);
        EXPECT_EQ(core.Get(mode, 20), 1u);
        EXPECT_EQ(core.Get(mode, 23), 256u << 20);
    }
}

TEST_F(Dx9Test, FormatCodesWithPrivateElementsAreSetThroughACachedDeclaration) {
    DxDevice* d = Ready();
    // The log counts only while enabled, so it has to be switched on before the formats are set.
    d->device->callLog().setEnabled(true);
    Dx9FvfSetFormat(d, 0x0112);
    EXPECT_EQ(d->device->callLog().count(GpuCall::SetFvf, 0x0112), 1u);
    // Unlike 0x0112, this code holds elements a Direct3D format code cannot describe, so it goes
    // through a vertex declaration. Setting it twice makes two layout calls but only one
    // declaration, because the second call finds the first one's.
    Dx9FvfSetFormat(d, 0x18106);
    Dx9FvfSetFormat(d, 0x18106);
    EXPECT_EQ(d->device->callLog().count(GpuCall::SetVertexLayout, 1), 2u);
    EXPECT_EQ(d->declarations.size(), 1u);
}

// ---------------------------------------------------------------------------
// Device lifecycle

TEST_F(Dx9Test, ClearPresentAndReadBackShowTheColour) {
    DxDevice* d = Ready();
    // The first frame has number 1. The wrap test below relies on the same rule, that 0 is not
    // used as a frame number.
    EXPECT_EQ(d->frameNumber, 1u);
    EXPECT_EQ(std::vector<u32>({core.Get(2, 10), core.Get(2, 11)}), std::vector<u32>({64, 48}));
    EXPECT_EQ(core.Get(2, 18), d->adapter.capabilities | 0x40000);  // D24S8 has stencil
    EXPECT_EQ(d->depthFormat, GpuFormat::D24S8);

    CmdRun frame;
    frame.Add(ClearCmd(0xFF336699, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH | DDI_CLEAR_STENCIL)).Add(PresentCmd());
    ASSERT_EQ(frame.Send(kDev), u32(DDI_OK));
    EXPECT_EQ(d->frameNumber, 2u);
    // The display's memory is counted in the frame's memory.
    EXPECT_EQ(core.counters[17], 4u * 1920 * 1080);

    std::vector<u8> bgr;
    s32 w = 0, h = 0;
    ASSERT_TRUE(WinReadPixels(d->window, bgr, w, h));
    ASSERT_EQ(std::vector<s32>({w, h}), std::vector<s32>({64, 48}));
    // The window's pixels come as blue, green, red. The cleared colour 0xFF336699 has red 33,
    // green 66 and blue 99, hence the reversed bytes.
    EXPECT_EQ(std::vector<u8>(bgr.begin(), bgr.begin() + 3), std::vector<u8>({0x99, 0x66, 0x33}));

    ReadBack rb;
    ASSERT_EQ(Send(kDev, ReadPixelsCommand(&rb)), u32(DDI_OK));
    ASSERT_TRUE(rb.gotPixels);
    EXPECT_EQ(rb.format, u32(A8R8G8B8));
    EXPECT_EQ(std::vector<u32>({rb.width, rb.height}), std::vector<u32>({64, 48}));
    // Only the colour bits are compared, the top byte is masked off. Looking at the first and the
    // last pixel shows that the whole surface was cleared and copied.
    EXPECT_EQ(rb.pixels[0] & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(rb.pixels.back() & 0xFFFFFF, 0x336699u);

    // An empty back buffer answers 0 and never calls back.
    d->backBufferDesc.width = 0;
    ReadBack empty;
    EXPECT_EQ(Send(kDev, ReadPixelsCommand(&empty)), u32(DDI_OK));
    EXPECT_EQ(empty.calls, 0u);
    // Puts the true width back, so that the next check is refused for its display format and not
    // for an empty back buffer.
    d->backBufferDesc.width = 64;

    // A display format this back end never sets up delivers nothing.
    d->deviceMode.format = GpuFormat::A8;
    ReadBack none;
    // Sent to the dispatcher directly, to see the result of this one command as it leaves the
    // handler.
    const GrDdiReadPixels outside = ReadPixelsCommand(&none);
    u32 advance = 0;
    EXPECT_EQ(Dx9DdiDispatch(kDev, d, &outside, &advance), u32(DDI_NOT_POSSIBLE));
    EXPECT_EQ(none.calls, 0u);
}

// The log sink is a plain function and cannot carry a pointer to a test's own list, so the lines
// are kept here. They outlast a test and must be cleared before use.
std::vector<std::string>& LoggedLines() {
    static std::vector<std::string> lines;
    return lines;
}

// Narrows one character at a time, which is exact only for ASCII text such as the message compared
// below.
void KeepLine(u32, const char16_t* text) {
    std::string line;
    for (const char16_t* c = text; *c; c++) line.push_back(char(*c));
    LoggedLines().push_back(line);
}

TEST_F(Dx9Test, MultisampledBackBuffersAreResolvedForReadBack) {
    // Both the reported support and the level must be set before Ready, since the first reset
    // picks the sample count from them.
    GpuFaults::get().reportMultisample = true;  // 2 and 4 samples
    core.Set(2, 5, 3);                           // level 3: 4 samples
    DxDevice* d = Ready();
    EXPECT_EQ(d->adapter.capabilities & 0x700, 0x500u);
    EXPECT_EQ(d->multisampleType, 4u);
    EXPECT_EQ(d->multisampleQuality, 0u);
    ASSERT_EQ(Send(kDev, ClearCmd(0xFF204060)), u32(DDI_OK));
    ReadBack rb;
    ASSERT_EQ(Send(kDev, ReadPixelsCommand(&rb)), u32(DDI_OK));
    ASSERT_TRUE(rb.gotPixels);
    EXPECT_EQ(rb.pixels[0] & 0xFFFFFF, 0x204060u);

    // No memory for the resolve surface: logged, and the back buffer is read directly.
    LoggedLines().clear();
    LogAddSink(KeepLine);
    // With one byte of video memory the extra surface cannot be made, while the back buffer that
    // already exists stays readable.
    GpuFaults::get().videoMemoryBytes = 1;
    ReadBack direct;
    ASSERT_EQ(Send(kDev, ReadPixelsCommand(&direct)), u32(DDI_OK));
    LogRemoveSink(KeepLine);
    ASSERT_TRUE(direct.gotPixels);
    EXPECT_EQ(direct.pixels[0] & 0xFFFFFF, 0x204060u);
    ASSERT_EQ(LoggedLines().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the line and leaves the error code after "0x" open.
    EXPECT_EQ(LoggedLines()[0].rfind("Unable to create temp resolving surface for anti-aliased back buffer. (64, 48) 22 0x", 0),
              0u);
    // The following reset builds new buffers and would fail without memory.
    GpuFaults::get().videoMemoryBytes = u64(256) << 20;

    // Level 0 turns it off again.
    core.Set(2, 5, 0);
    ASSERT_EQ(Send(kDev, ResetCmd(0x80)), u32(DDI_OK));
    EXPECT_EQ(d->multisampleType, 0u);
}

TEST_F(Dx9Test, SettingsFrameFloorColourDepthAndFrameNumbers) {
    DxDevice* d = Ready();
    struct Floor {
        u32 fps, floor;
    };
    // The floor is the whole milliseconds per frame: 1000 / 30 gives 33 and 1000 / 60 gives 16. A
    // rate of 0 means no limit and must not be divided by.
    for (Floor f : {Floor{30, 33}, Floor{0, 0}, Floor{60, 16}}) {
        core.Set(2, 3, f.fps);
        ASSERT_EQ(Send(kDev, ResetCmd(0x10)), u32(DDI_OK));
        EXPECT_EQ(d->frameFloor, f.floor) << f.fps;
    }

    // Skipping the present still counts the frame; 0 is skipped after a wrap.
    const u32 presents = d->device->presentCount();
    const u32 memory = core.counters[17];
    // One step from the wrap: the next number would be 0, which is skipped, so the frame after
    // this one is 1.
    d->frameNumber = 0xFFFFFFFF;
    ASSERT_EQ(Send(kDev, PresentCmd(1)), u32(DDI_OK));
    EXPECT_EQ(d->frameNumber, 1u);
    EXPECT_EQ(d->device->presentCount(), presents);
    EXPECT_GT(core.counters[17], memory);

    // Ending a scene rebuilds default memory around a reset, unless the driver's bit says not to.
    ASSERT_EQ(Send(kDev, ClearCmd(0)), u32(DDI_OK));
    // The clear just before opened a scene, so there is one to end. The count is compared with
    // this value because earlier resets have already raised it.
    const u32 updates = core.updates;
    ASSERT_EQ(Send(kDev, GrDdiMake<GrDdiEndScene>()), u32(DDI_OK));
    EXPECT_EQ(d->inScene, 0u);
    EXPECT_EQ(core.updates, updates + 1);
    d->adapter.compatibility |= 0x2000;
    ASSERT_EQ(Send(kDev, GrDdiMake<GrDdiEndScene>()), u32(DDI_OK));
    EXPECT_EQ(core.updates, updates + 1);

    // A full-screen colour depth of 24 is taken and written back as 32.
    core.mode = 0;
    // Mode 0 is full screen and setting 0 its colour depth. The value is corrected in the core's
    // settings too, so the core and the device agree on 32.
    core.Set(0, 0, 24);
    ASSERT_EQ(Send(kDev, ResetCmd(0x80)), u32(DDI_OK));
    EXPECT_EQ(core.Get(0, 0), 32u);
    EXPECT_EQ(d->backBufferDesc.format, GpuFormat::X8R8G8B8);
    EXPECT_EQ(d->settingsMode, u32(IDx9::MODE_FULL_SCREEN));
    core.Set(0, 0, 16);
    ASSERT_EQ(Send(kDev, ResetCmd(0x80)), u32(DDI_OK));
    EXPECT_EQ(d->backBufferDesc.format, GpuFormat::R5G6B5);
}

TEST_F(Dx9Test, ALostDeviceIsResetByTheNextDrawingCommand) {
    DxDevice* d = Ready();
    // Empties the queue of events from creating the device, so that a reset event found later can
    // only come from the recovery.
    DrainInput();
    GpuFaults::get().loseOnNextPresent = true;
    ASSERT_EQ(Send(kDev, PresentCmd()), u32(DDI_OK));
    ASSERT_EQ(d->lost, 1u);
    // Losing the device rebuilds nothing yet. The clear that follows does the reset, the one
    // rebuild, and opens the scene in the same command.
    EXPECT_EQ(core.updates, 0u);
    ASSERT_EQ(Send(kDev, ClearCmd(0xFF00FF00)), u32(DDI_OK));
    EXPECT_EQ(d->lost, 0u);
    EXPECT_EQ(d->inScene, 1u);
    EXPECT_EQ(core.updates, 1u);
    std::vector<u32> kinds = DrainInput();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), u32(OS_INPUT_DEVICE_RESET)), kinds.end());

    // A driver error asks the core to recover at the next present.
    d->recover = 1;
    ASSERT_EQ(Send(kDev, PresentCmd()), u32(DDI_OK));
    kinds = DrainInput();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), u32(OS_INPUT_DRIVER_ERROR)), kinds.end());
    // The request is used up by the present that reported it, so one driver error does not raise
    // an event on each later frame.
    EXPECT_EQ(d->recover, 0u);
}

TEST_F(Dx9Test, WhenNoDepthFormatWorksTheDeviceStaysLost) {
    DxDevice* d = Ready();
    // A reset tries D24S8 and falls back to D16. With both refused there is nothing left to try,
    // and the device stays marked as lost.
    GpuFaults::get().resetFailsForDepth = {GpuFormat::D24S8, GpuFormat::D16};
    EXPECT_EQ(Send(kDev, ResetCmd(0x80)), u32(DDI_FAILED));
    EXPECT_EQ(d->lost, 1u);
    // Drawing tries again through the scene and answers lost (reported as 0).
    EXPECT_EQ(Send(kDev, ClearCmd(0)), u32(DDI_OK));
    EXPECT_EQ(d->lost, 1u);
    // With only D24S8 refused, the next clear recovers on D16. That format has no stencil bits, so
    // the stencil field must drop to 0.
    GpuFaults::get().resetFailsForDepth = {GpuFormat::D24S8};
    EXPECT_EQ(Send(kDev, ClearCmd(0)), u32(DDI_OK));
    EXPECT_EQ(d->lost, 0u);
    EXPECT_EQ(d->depthFormat, GpuFormat::D16);
    EXPECT_EQ(d->stencil, 0u);
}

TEST_F(Dx9Test, AFailedCreationLeavesNoDeviceAndDrawingAnswersNoDevice) {
    GpuFaults::get().createFailsForDepth = {GpuFormat::D24S8, GpuFormat::D16};
    ASSERT_EQ(Create(), u32(DDI_OK));
    EXPECT_EQ(Send(kDev, ResetCmd(0x80)), u32(DDI_FAILED));
    DxDevice* d = IDx9::DeviceRecord(kDev);
    // The record exists without a Direct3D device. Unlike a lost device, this state is not
    // reported as 0: drawing answers DDI_NO_DEVICE.
    EXPECT_EQ(d->device, nullptr);
    EXPECT_EQ(d->lost, 1u);
    EXPECT_EQ(Send(kDev, ClearCmd(0)), u32(DDI_NO_DEVICE));
    EXPECT_EQ(Send(kDev, PresentCmd()), u32(DDI_NO_DEVICE));
}

TEST_F(Dx9Test, ClearingCapabilitiesIsWrittenAsSetting18) {
    DxDevice* d = Ready();
    GrDdiSetDeviceFlags f = GrDdiMake<GrDdiSetDeviceFlags>();
    // Removing 0x100000 takes 0x080000 away as well, as the check on both bits shows. Setting 18
    // must then be the reduced word, with the stencil bit 0x40000 still added.
    f.removeCaps = 0x100000;
    ASSERT_EQ(Send(kDev, f), u32(DDI_OK));
    EXPECT_EQ(d->adapter.capabilities & 0x180000, 0u);
    EXPECT_EQ(core.Get(2, 18), d->adapter.capabilities | 0x40000);
}

// ---------------------------------------------------------------------------
// Device window and cursor

TEST_F(Dx9Test, TheDeviceWindowFollowsTheSettings) {
    DxDevice* d = Ready();
    void* handle = nullptr;
    GrDdiGetWindow g = GrDdiMake<GrDdiGetWindow>();
    g.window = &handle;
    ASSERT_EQ(Send(kDev, g), u32(DDI_OK));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handle), uintptr_t(d->window));
    EXPECT_EQ(WinGetClassName(d->window), "Quenstar_Dx_Window_Class");
    EXPECT_EQ(WinGetTitle(d->window), u"Korvane");
    EXPECT_TRUE(WinIsVisible(d->window));
    // Masks the style and compares with the full constant, since a plain non-zero test would pass
    // with just one of its bits set.
    EXPECT_EQ(WinGetStyle(d->window) & StyleOverlappedWindow, u32(StyleOverlappedWindow));
    Rect client;
    WinGetClientRect(d->window, client);
    Point origin;
    WinClientToScreen(d->window, origin);
    // The settings describe the client area in screen coordinates; the frame lies outside it.
    EXPECT_EQ(std::vector<s32>({origin.x, origin.y, client.width(), client.height()}),
              std::vector<s32>({100, 80, 64, 48}));

    // Moves and sizes by the player are written back with notification.
    WinSetPos(d->window, 10 - d->border.left, 20 - d->border.top, 200 + d->border.left + d->border.right,
              100 + d->border.top + d->border.bottom);
    // The call above takes the outer rectangle. Moving its corner out by the border puts the
    // client area at 10, 20, and adding the borders on both sides leaves it 200 by 100, which is
    // what the settings must hold.
    EXPECT_EQ(std::vector<u32>({core.Get(2, 6), core.Get(2, 7), core.Get(2, 10), core.Get(2, 11)}),
              std::vector<u32>({10, 20, 200, 100}));
    EXPECT_GT(core.notified, 0u);
    // A maximised size is not a setting.
    WinSend(d->window, MsgSize, SizeMaximized, 0x00100010);
    // The message carried 16 by 16 (0x0010 in each half). Had it been taken as a setting, the
    // width would now be 16 and the window would lose its normal size.
    EXPECT_EQ(core.Get(2, 10), 200u);
}

// A window asked as large as the work area opens at exactly that size (it
// came smaller by a frame nobody draws).
TEST_F(Dx9Test, AWindowAskedTheWorkAreasSizeOpensAtThatSize) {
    // The display is 1920 by 1080 and its work area 40 lines shorter, so this client area leaves
    // no room for a frame inside it.
    core.Set(2, 6, 0), core.Set(2, 7, 0), core.Set(2, 10, 1920), core.Set(2, 11, 1040);
    DxDevice* d = Ready();
    Rect client;
    WinGetClientRect(d->window, client);
    Point origin;
    WinClientToScreen(d->window, origin);
    EXPECT_EQ(std::vector<s32>({origin.x, origin.y, client.width(), client.height()}),
              std::vector<s32>({0, 0, 1920, 1040}));
    EXPECT_EQ(d->backBufferDesc.width, 1920u);
    EXPECT_EQ(d->backBufferDesc.height, 1040u);
}

TEST_F(Dx9Test, AltEnterTogglesFullScreenAndBack) {
    DxDevice* d = Ready();
    // The handle is kept because both switches must restyle this same window; the checks after
    // each one use it.
    const WinId win = d->window;
    WinActivate(win);
    AltEnter(win);
    EXPECT_EQ(d->settingsMode, u32(IDx9::MODE_FULL_SCREEN));
    EXPECT_EQ(core.mode, 0u);
    EXPECT_TRUE(WinGetStyle(win) & StylePopup);
    EXPECT_TRUE(WinIsTopmost(win));
    Rect r;
    WinGetRect(win, r);
    EXPECT_EQ(r, (Rect{0, 0, 1920, 1080}));
    // The full-screen rectangle goes to the settings of mode 0 only. The windowed ones under mode
    // 2 stay untouched, which is how the second switch finds its way back to 100, 80 and 64 by 48.
    EXPECT_EQ(std::vector<u32>({core.Get(0, 6), core.Get(0, 7), core.Get(0, 10), core.Get(0, 11)}),
              std::vector<u32>({0, 0, 1920, 1080}));
    EXPECT_EQ(d->backBufferDesc.width, 1920u);
    EXPECT_EQ(ImeIsKeyboardDisabled(), 1u);

    AltEnter(win);
    EXPECT_EQ(d->settingsMode, u32(IDx9::MODE_WINDOWED));
    EXPECT_EQ(core.mode, 2u);
    EXPECT_EQ(WinGetStyle(win) & StyleOverlappedWindow, u32(StyleOverlappedWindow));
    EXPECT_FALSE(WinIsTopmost(win));
    EXPECT_EQ(std::vector<u32>({core.Get(2, 6), core.Get(2, 7), core.Get(2, 10), core.Get(2, 11)}),
              std::vector<u32>({100, 80, 64, 48}));
    EXPECT_EQ(d->backBufferDesc.width, 64u);
    // Alt with a key would normally open the system menu, so handling the switch has to keep the
    // message from the default processing.
    EXPECT_EQ(WinSystemMenuCount(win), 0u);
    EXPECT_EQ(ImeIsKeyboardDisabled(), 0u);

    // Maximising switches to full screen instead of enlarging the window.
    WinSend(win, MsgSysCommand, CmdMaximize, 0);
    EXPECT_EQ(d->settingsMode, u32(IDx9::MODE_FULL_SCREEN));
    EXPECT_EQ(core.mode, 0u);
}

TEST_F(Dx9Test, ARefusedRefreshRateIsRetriedWithTheDefault) {
    DxDevice* d = Ready();
    core.Set(0, 8, 75);  // the display offers 60 only
    WinActivate(d->window);
    AltEnter(d->window);
    EXPECT_EQ(d->settingsMode, u32(IDx9::MODE_FULL_SCREEN));
    // Has separates a stored 0 from a setting that is not there: the refused 75 must be replaced
    // by the default, not just removed.
    EXPECT_TRUE(core.Has(0, 8));
    EXPECT_EQ(core.Get(0, 8), 0u);
}

TEST_F(Dx9Test, AltEnterInHiddenModeDoesNothingAndOpensNoMenu) {
    DxDevice* d = Ready();
    // Mode 1 is the hidden one. It takes effect with the reset below, not with this assignment.
    core.mode = 1;
    ASSERT_EQ(Send(kDev, ResetCmd(0x80)), u32(DDI_OK));
    ASSERT_EQ(d->settingsMode, u32(IDx9::MODE_HIDDEN));
    EXPECT_FALSE(WinIsVisible(d->window));
    // This is the system command that Alt+Enter turns into, with 13 as the code of Return. It is
    // sent straight to the window, because a hidden window does not get the keys.
    WinSend(d->window, MsgSysCommand, CmdKeyMenu, 13);
    EXPECT_EQ(d->settingsMode, u32(IDx9::MODE_HIDDEN));
    EXPECT_EQ(core.mode, 1u);
    EXPECT_EQ(WinSystemMenuCount(d->window), 0u);
}

TEST_F(Dx9Test, TheCursorIsMadeFromATexture) {
    DxDevice* d = Ready();
    // The three texels lie on both sides of the limit, alpha 127 (0x7F), 128 (0x80) and 255. A
    // cursor pixel is either shown or not, so 0x80FF0000 comes out as fully opaque red.
    core.alpha[0] = 127, core.color[0] = 0x7F0000FF;
    core.alpha[1] = 128, core.color[1] = 0x80FF0000;
    core.alpha[2] = 255, core.color[2] = 0xFF00FF00;
    GrDdiSetCursor c = GrDdiMake<GrDdiSetCursor>();
    c.textureId = 7;
    c.hotSpotX = 3;
    c.hotSpotY = 4;
    ASSERT_EQ(Send(kDev, c), u32(DDI_OK));
    ASSERT_NE(d->cursor, 0u);
    EXPECT_EQ(CursorGetCurrent(), d->cursor);
    std::vector<u32> argb;
    Point hot;
    ASSERT_TRUE(CursorGetImage(d->cursor, argb, hot));
    EXPECT_EQ(hot, (Point{3, 4}));
    // Alpha 127 is transparent, 128 shows its colour (the window layer makes shown pixels opaque).
    EXPECT_EQ(std::vector<u32>(argb.begin(), argb.begin() + 3), std::vector<u32>({0, 0xFFFF0000, 0xFF00FF00}));

    // The id 0xFFFFFFFF stands for no texture: the cursor is taken down and its handle cleared, so
    // none stays current.
    c.textureId = 0xFFFFFFFF;
    ASSERT_EQ(Send(kDev, c), u32(DDI_OK));
    EXPECT_EQ(d->cursor, 0u);
    EXPECT_EQ(CursorGetCurrent(), 0u);
}

TEST_F(Dx9Test, DestroyingTheDeviceClosesItsWindowAndReleasesTheBinding) {
    DxDevice* d = Ready();
    // The record is gone after the destruction, so the handle must be copied now to check the
    // window later.
    const WinId win = d->window;
    EXPECT_EQ(Dx9BindUseCount(), 1u);
    // Commands after the destruction in the same run find no device.
    ASSERT_EQ(CmdRun().Add(GrDdiMake<GrDdiDestroyDevice>()).Add(PresentCmd()).Send(kDev), u32(DDI_NO_DEVICE));
    EXPECT_FALSE(WinIsValid(win));
    EXPECT_EQ(IDx9::DeviceRecord(kDev), nullptr);
    EXPECT_EQ(Dx9BindUseCount(), 0u);
    // The last visible device window ends the program.
    Msg m;
    // Reads the queue directly because Pump would discard the quit message. The loop runs until
    // the queue is empty and remembers whether the message was among those read.
    bool quit = false;
    while (MsgPeek(m, true)) quit |= m.msg == MsgQuit;
    EXPECT_TRUE(quit);
}

}  // namespace

namespace {

// Goes on one character after each hit, so overlapping occurrences are counted too.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The interface is chosen once per process: the check runs in a process of its own.
TEST(Dx9Core, TheCoreChoosesThisBackEndAndDrawsAFrameOnIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 2 marks a failed check and stays apart from the 1 of a fatal error. Two devices
    // are made one after the other: a present count of 1 in both rounds shows that the second
    // starts fresh, and the device text must still appear only once in the report.
    EXPECT_EXIT(
        {
            HostReset();
            bool ok = GrDeviceChooseApi() == GR_API_D3D9;
            for (int i = 0; i < 2 && ok; i++) {
                HGrDevice device = GrDeviceCreate(GR_API_CHOOSE, 0, nullptr);
                ok = device != nullptr;
                if (!ok) break;
                const u32 red = 0xFFFF0000;
                GrDeviceClear(device, DDI_CLEAR_TARGET, &red);
                GrDevicePresent(device);
                DxDevice* d = IDx9::DeviceRecord(GrDeviceDefaultId());
                ok = d && d->device && d->device->presentCount() == 1;
                // Has to happen within the loop, so that the first device is gone before the next
                // one is created.
                HandleFree(device);
            }
            TArray<char>& extra = IEdError::EdExtraText();
            ok = ok && Count(std::string(extra.Ptr(), extra.Count()), "DirectX Device Info") == 1;
            std::exit(ok ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
