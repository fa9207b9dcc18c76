// The Direct3D 8 back end's device on the software device: lifecycle, window,
// present, loss recovery, frame commands, lights, vertex formats and textures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "base/rtl/Heap.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d8/DxDdi.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d9/Dx9Kit.h"
#include "host/gpu/GpuDiag.h"
#include "host/gpu/GpuResources.h"
#include "host/win/HostDisplay.h"
#include "image/ImgFmt.h"
#include "platform/crash/EdReport.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsInput.h"

using namespace host;
using IDx8::DxDevice;

namespace {

// Slot 0 stays empty in most tests, so mixing up the slot and the number of devices would show.
constexpr u32 kDev = 1;

// Sends one command as a run of its own and returns the run's result, which is not the handler's
// own answer in every case: loss and driver errors come back as 0.
template <typename T>
u32 Send8(u32 device, const T& cmd) {
    return DxDdiExecute(device, u32(sizeof cmd), &cmd);
}

bool Has(const std::vector<u32>& v, u32 x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Textures the core holds, by id.
struct TexInfo {
    u32 kind = 0, width = 0, height = 0, levels = 1, flags = 0;
    std::vector<std::pair<u32, u32>> candidates;  // pixel format id, bits
    u32 blits = 0;
};
std::map<u32, TexInfo> gTex;
std::vector<std::pair<u32, u32>> gIdBits;  // (type, id) the back end reported

// The index operator adds an entry for an unknown id. TexBlt tells the test's textures from the
// cursor's by whether an entry exists, so an id meant for the cursor must not be looked up here
// first.
u32 TexKind(u32 id) {
    return gTex[id].kind;
}
void TexData(u32 id, GrDdiSize* size, u32* levels, u32* flags) {
    const TexInfo& t = gTex[id];
    *size = {t.width, t.height};
    *levels = t.levels;
    *flags = t.flags;
}
// Answers 0 past the last candidate. The back end can thus walk the candidates in their order of
// preference and stop at the end.
u32 TexFormat(u32 id, u32 index, u32* format, u32* bits) {
    const TexInfo& t = gTex[id];
    if (index >= t.candidates.size()) return 0;
    *format = t.candidates[index].first;
    *bits = t.candidates[index].second;
    return 1;
}
// The core's own upload function, saved before the fixture puts TexBlt in its place.
void (*gCursorBlt)(u32, void*, u32, u32, u32);
// Textures of the test count their uploads; others are the cursor's 32 x 32 planes.
void TexBlt(u32 id, void* pixels, u32 format, u32 pitch, u32 level) {
    if (gTex.count(id)) gTex[id].blits++;
    else gCursorBlt(id, pixels, format, pitch, level);
}
void TexCubeBlt(u32 id, u32, void*, u32, u32, u32) {
    gTex[id].blits++;
}
// Holds the rectangle of the last region upload. A test clears it first and finds it still zero if
// no upload took place.
GrDdiRect gRegion;
void TexBltEx(u32, void* const*, u32, const GrDdiPoint*, const GrDdiSize*, const u32*, const GrDdiRect* r, u32) {
    gRegion = *r;
}
void IdSetBit(u32, u32 type, u32 id) {
    gIdBits.push_back({type, id});
}

class DxDevTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9PrepareTestHost();
        DrainInput();
        gTex.clear();
        gIdBits.clear();
        // Starts from the core's table and replaces the texture entries. The original upload
        // function has to be saved before it is overwritten, because TexBlt passes the cursor's
        // planes on to it.
        table = core.Table();
        gCursorBlt = table.DdiTextureBlt;
        table.DdiTextureBlt = TexBlt;
        table.DdiTextureGetKind = TexKind;
        table.DdiTextureGetData = TexData;
        table.DdiTextureGetFormat = TexFormat;
        table.DdiTextureCubeBlt = TexCubeBlt;
        table.DdiTextureBltEx = TexBltEx;
        table.GrIdSetBit = IdSetBit;
        // Settings 10 and 11 end up as the size of the windowed back buffer, 64 x 48. A test that
        // needs another size changes them before Ready.
        core.Set(2, 6, 100), core.Set(2, 7, 80), core.Set(2, 10, 64), core.Set(2, 11, 48);
    }
    void TearDown() override {
        // Devices go first, while the faults, the input queue and the simulated host they use
        // still stand.
        for (u32 i = IDx8::DxDdiTableSize(); i-- > 0;)
            if (IDx8::DxDdiRecord(i)) Send8(i, GrDdiMake<GrDdiDestroyDevice>());
        DxBindResetForTests();
        GpuFaults::reset();
        DrainInput();
        HostReset();
    }

public:
    // Creates the record and the window but no device yet; the first full reset makes that.
    u32 Create(u32 index = kDev) {
        GrDdiCreateDevice c = GrDdiMake<GrDdiCreateDevice>();
        c.callbacks = &table;
        return Send8(index, c);
    }
    // Brings a device up in two steps, create and full reset, and returns its record. Tests that
    // have to change the record between the two steps call Create and send the reset themselves.
    DxDevice* Ready(u32 index = kDev) {
        EXPECT_EQ(Create(index), u32(DDI_OK));
        EXPECT_EQ(Send8(index, ResetCmd(0x2B85)), u32(DDI_OK));
        DxDevice* d = IDx8::DxDdiRecord(index);
        EXPECT_TRUE(d && d->device);
        return d;
    }
    void Texture(u32 id, TexInfo info) { gTex[id] = std::move(info); }
    Dx9Core core;
    GrDdiCallbacks table{};
};

// ---------------------------------------------------------------------------
// Lifecycle, window and present

TEST_F(DxDevTest, AFrameIsClearedPresentedAndReadBack) {
    ASSERT_EQ(Create(), u32(DDI_OK));
    DxDevice* d = IDx8::DxDdiRecord(kDev);
    // The device itself waits for the first full reset.
    EXPECT_EQ(d->device, nullptr);
    EXPECT_EQ(d->windowMode, u32(IDx8::MODE_WINDOWED));
    EXPECT_EQ(WinGetClassName(d->window), "Quenstar_Dx_Window_Class");
    EXPECT_EQ(WinGetTitle(d->window), u"Korvane");
    ASSERT_EQ(Send8(kDev, ResetCmd(0x2B85)), u32(DDI_OK));
    ASSERT_TRUE(d->device);
    EXPECT_TRUE(WinIsVisible(d->window));
    EXPECT_EQ(std::vector<u32>({d->backBufferDesc.width, d->backBufferDesc.height}), std::vector<u32>({64, 48}));
    EXPECT_EQ(d->depthFormat, GpuFormat::D24S8);
    EXPECT_EQ(d->stencil, 1u);
    // Bit 0x40000 of this setting follows the stencil: it is set here with D24S8, and the loss
    // test below finds it clear after the fall back to D16.
    EXPECT_EQ(core.Get(2, 18), d->adapter.capabilities | 0x40000);
    EXPECT_EQ(core.Get(1, 23), d->adapter.videoMemory);

    void* handle = nullptr;
    GrDdiGetWindow g = GrDdiMake<GrDdiGetWindow>();
    g.window = &handle;
    ASSERT_EQ(Send8(kDev, g), u32(DDI_OK));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handle), uintptr_t(d->window));

    ASSERT_EQ(Send8(kDev, ClearCmd(0xFF2080E0)), u32(DDI_OK));
    // The clear opens the scene and the present closes it, so the caller sends no command of its
    // own for either.
    EXPECT_EQ(d->inScene, 1u);
    ASSERT_EQ(Send8(kDev, PresentCmd()), u32(DDI_OK));
    EXPECT_EQ(d->inScene, 0u);
    EXPECT_EQ(d->device->presentCount(), 1u);
    EXPECT_EQ(d->frameNumber, 2u);
    EXPECT_GT(core.counters[17], 0u);
    ReadBack rb;
    ASSERT_EQ(Send8(kDev, ReadPixelsCommand(&rb)), u32(DDI_OK));
    ASSERT_TRUE(rb.gotPixels);
    EXPECT_EQ(rb.format, u32(A8R8G8B8));
    EXPECT_EQ(std::vector<u32>({rb.width, rb.height}), std::vector<u32>({64, 48}));
    // The top byte is masked off because the display format need not keep alpha.
    EXPECT_EQ(rb.pixels[0] & 0xFFFFFF, 0x2080E0u);

    // A display format outside the read-back table hands over no pixels.
    d->deviceMode.format = GpuFormat::A8;
    ReadBack none;
    EXPECT_EQ(Send8(kDev, ReadPixelsCommand(&none)), u32(DDI_NOT_POSSIBLE));
    EXPECT_EQ(none.calls, 0u);
}

TEST_F(DxDevTest, CreationFailuresAndFallBacks) {
    // In the first two rows creation already fails, so their reset result and depth format are
    // placeholders that the loop never reads.
    struct Case {
        const char* name;
        bool systemOff;
        u32 adapter;
        std::vector<GpuFormat> failing;
        u32 createResult, resetResult;
        GpuFormat depth;
    } cases[] = {
        {"no device system", true, 0, {}, DDI_NO_RUNTIME, DDI_OK, GpuFormat::Unknown},
        {"adapter out of range", false, 3, {}, DDI_NO_DEVICE, DDI_OK, GpuFormat::Unknown},
        {"no stencil", false, 0, {GpuFormat::D24S8}, DDI_OK, DDI_OK, GpuFormat::D16},
        {"no depth at all", false, 0, {GpuFormat::D24S8, GpuFormat::D16}, DDI_OK, DDI_FAILED, GpuFormat::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpuFaults::reset();
        GpuFaults::get().system8Unavailable = c.systemOff;
        GpuFaults::get().createFailsForDepth = c.failing;
        GrDdiCreateDevice create = GrDdiMake<GrDdiCreateDevice>();
        create.callbacks = &table;
        create.adapter = c.adapter;
        EXPECT_EQ(Send8(kDev, create), c.createResult);
        DxDevice* d = IDx8::DxDdiRecord(kDev);
        // A failed creation still leaves a record, and it must be destroyed like any other. The
        // checks at the end of the loop prove that nothing remains for the next case.
        ASSERT_TRUE(d);
        if (c.createResult == DDI_OK) {
            EXPECT_EQ(Send8(kDev, ResetCmd(0x2B85)), c.resetResult);
            EXPECT_EQ(d->depthFormat, c.depth);
            EXPECT_EQ(d->lost, c.resetResult == DDI_OK ? 0u : 1u);
            // Without a device, frame commands answer 4 and change nothing.
            if (!d->device) {
                EXPECT_EQ(Send8(kDev, ClearCmd(0)), u32(DDI_NO_DEVICE));
            }
        }
        EXPECT_EQ(Send8(kDev, GrDdiMake<GrDdiDestroyDevice>()), u32(DDI_OK));
        EXPECT_EQ(DxBindUseCount(), 0u);
        EXPECT_EQ(IDx8::DxDdiTableSize(), 0u);
        DxBindResetForTests();
    }
}

TEST_F(DxDevTest, ResetsFallBackAndRecoverFromLoss) {
    DxDevice* d = Ready();
    // Drops the messages of the first reset, so that those found later belong to the steps of this
    // test.
    DrainInput();
    // A reset that cannot keep the stencil drops to D16; one that cannot find depth leaves the device lost.
    GpuFaults::get().resetFailsForDepth = {GpuFormat::D24S8, GpuFormat::D16};
    EXPECT_EQ(Send8(kDev, ResetCmd(0x80)), u32(DDI_FAILED));
    EXPECT_EQ(d->lost, 1u);
    EXPECT_EQ(Send8(kDev, ClearCmd(0)), u32(DDI_OK));  // tries again, still lost (2, reported as 0)
    EXPECT_EQ(d->lost, 1u);
    GpuFaults::get().resetFailsForDepth = {GpuFormat::D24S8};
    EXPECT_EQ(Send8(kDev, ClearCmd(0)), u32(DDI_OK));
    EXPECT_EQ(d->lost, 0u);
    EXPECT_EQ(d->depthFormat, GpuFormat::D16);
    EXPECT_EQ(d->stencil, 0u);
    EXPECT_EQ(core.Get(2, 18) & 0x40000, 0u);
    GpuFaults::get().resetFailsForDepth = {};
    ASSERT_EQ(Send8(kDev, PresentCmd()), u32(DDI_OK));
    DrainInput();

    // An injected loss at present resets at the next clear and tells the input layer.
    const u32 updates = core.updates;
    GpuFaults::get().loseOnNextPresent = true;
    ASSERT_EQ(Send8(kDev, PresentCmd()), u32(DDI_OK));
    ASSERT_EQ(d->lost, 1u);
    // The present only notes the loss; the next clear does the reset and then the clearing itself.
    EXPECT_EQ(Send8(kDev, ClearCmd(0)), u32(DDI_OK));
    EXPECT_EQ(d->lost, 0u);
    EXPECT_EQ(core.updates, updates + 1);
    EXPECT_TRUE(Has(DrainInput(), OS_INPUT_DEVICE_RESET));

    // A driver error on a copy skips batches until the next present, which tells the input layer.
    Texture(9, {0, 64, 48, 1, 0, {{1, 32}}});
    GrDdiCopyBackBuffer copy = GrDdiMake<GrDdiCopyBackBuffer>();
    copy.textureId = 9;
    ASSERT_EQ(Send8(kDev, copy), u32(DDI_OK));
    GpuFaults::get().internalErrorOnNextCopyOrTarget = true;
    ASSERT_EQ(Send8(kDev, copy), u32(DDI_OK));  // 3, reported as 0
    EXPECT_EQ(d->driverError, 1u);
    // The copy just sets the flag. The message to the input layer waits for the present, which
    // also clears the flag so that batches are drawn again.
    EXPECT_FALSE(Has(DrainInput(), OS_INPUT_DRIVER_ERROR));
    ASSERT_EQ(Send8(kDev, PresentCmd()), u32(DDI_OK));
    EXPECT_EQ(d->driverError, 0u);
    EXPECT_TRUE(Has(DrainInput(), OS_INPUT_DRIVER_ERROR));

    // Opcode 13 is a full reset with the current parameters.
    ASSERT_EQ(Send8(kDev, GrDdiMake<GrDdiEndScene>()), u32(DDI_OK));
    EXPECT_EQ(core.updates, updates + 2);
}

TEST_F(DxDevTest, PresentFloorSlowFramesAndFrameNumbers) {
    DxDevice* d = Ready();
    struct Floor {
        u32 fps, floor;
    };
    // The floor is the whole number of milliseconds in a frame: 1000 / 60 gives 16 and 1000 / 30
    // gives 33. A rate of 0 means no floor and must not be divided by.
    for (Floor f : {Floor{60, 16}, Floor{0, 0}, Floor{30, 33}}) {
        core.Set(2, 3, f.fps);
        ASSERT_EQ(Send8(kDev, ResetCmd(0x10)), u32(DDI_OK));
        EXPECT_EQ(d->frameFloor, f.floor) << f.fps;
    }
    struct Slow {
        u32 before;
        u64 interval;
        u32 after;
    };
    // Two limits keep the state from flickering. A frame becomes slow above 40 ms, so 41 switches
    // it on and 40 does not; once slow, it stays so at 28 ms and ends at 27.
    for (Slow s : {Slow{0, 41, 1}, Slow{1, 28, 1}, Slow{0, 28, 0}, Slow{1, 27, 0}, Slow{0, 40, 0}})
        EXPECT_EQ(DxDeviceSlowAfter(s.before, s.interval), s.after) << s.before << " " << s.interval;

    // Skipping the present still counts the frame; after the last number comes 1.
    const u32 presents = d->device->presentCount();
    // One more would wrap to 0, a number the count leaves out, so it goes on with 1.
    d->frameNumber = 0xFFFFFFFF;
    ASSERT_EQ(Send8(kDev, PresentCmd(1)), u32(DDI_OK));
    EXPECT_EQ(d->frameNumber, 1u);
    EXPECT_EQ(d->device->presentCount(), presents);
}

TEST_F(DxDevTest, ColourDepthGammaFlagsAndAdapterText) {
    DxDevice* d = Ready();
    // A 16-bit desktop without a depth setting gives a 16-bit full-screen back buffer with dithering.
    GpuSystem9::setDesktopMode({1920, 1080, 60, GpuFormat::R5G6B5});
    // Mode 0 is full screen, where the back buffer follows the desktop's format as long as no
    // colour depth is set.
    core.mode = 0;
    ASSERT_EQ(Send8(kDev, ResetCmd(0x80)), u32(DDI_OK));
    EXPECT_EQ(d->backBufferDesc.format, GpuFormat::R5G6B5);
    // The depth that was chosen is written back to the setting, so a later reset starts from 16
    // rather than from no choice.
    EXPECT_EQ(core.Get(0, 0), 16u);
    u32 dither = 0;
    d->device->getRenderState(GpuRs::DitherEnable, dither);
    EXPECT_EQ(dither, 1u);
    // A wish of 24 bits is taken as 32.
    core.Set(0, 0, 24);
    ASSERT_EQ(Send8(kDev, ResetCmd(0x80)), u32(DDI_OK));
    EXPECT_EQ(d->backBufferDesc.format, GpuFormat::X8R8G8B8);
    EXPECT_EQ(core.Get(0, 0), 32u);

    // A ramp equal to the current one is changed in the last entry's low bit.
    d->adapter.capabilities |= IDx8::DX8CAPS_GAMMA;
    core.Set(0, 4, 0);
    GpuGammaRamp ramp;
    // A straight ramp: i * 65535 / 255 equals i * 257, so the last entry is 65535 and changing its
    // low bit gives the 65534 expected below. Entry 128 must stay as it is.
    for (u32 i = 0; i < 256; i++) ramp.red[i] = ramp.green[i] = ramp.blue[i] = u16(i * 65535 / 255);
    d->device->setGammaRamp(0, ramp);
    ASSERT_EQ(Send8(kDev, ResetCmd(0x20)), u32(DDI_OK));
    GpuGammaRamp now;
    d->device->getGammaRamp(now);
    EXPECT_EQ(now.red[255], 65534);
    EXPECT_EQ(now.blue[128], ramp.blue[128]);

    // Switching vertex shaders off takes the usable bit too.
    GrDdiSetDeviceFlags f = GrDdiMake<GrDdiSetDeviceFlags>();
    f.removeCaps = 0x100000;
    ASSERT_EQ(Send8(kDev, f), u32(DDI_OK));
    // The mask covers the bit that was removed, 0x100000, and 0x80000, which goes along with it.
    EXPECT_EQ(d->adapter.capabilities & 0x180000, 0u);
    EXPECT_EQ(core.Get(0, 18), d->adapter.capabilities | 0x40000);

    // Four bytes are compared, so writing past the given size shows. Size 0 leaves the buffer
    // untouched, size 1 has room for the terminator alone, and size 3 gives two letters and the
    // terminator.
    struct Case {
        u32 size;
        char expected[4];
    } cases[] = {{0, "xyz"}, {1, "\0yz"}, {3, "So\0"}};
    // Eight letters and the terminator at two bytes each make 18 bytes.
    std::memcpy(d->adapter.vendorName, u"Software", 18);
    for (const Case& c : cases) {
        char buffer[4] = {'x', 'y', 'z', 0};
        u32 flag = 7;
        GrDdiGetAdapterText cmd = GrDdiMake<GrDdiGetAdapterText>();
        cmd.buffer = buffer;
        cmd.bufferBytes = c.size;
        cmd.resultFlag = &flag;
        ASSERT_EQ(Send8(kDev, cmd), u32(DDI_OK));
        EXPECT_EQ(std::memcmp(buffer, c.expected, 4), 0) << c.size;
        EXPECT_EQ(flag, (d->adapter.workarounds & 0x200000) ? 0u : 1u);
    }
}

// Holds Alt down while Enter is pressed, then handles the messages, because the injected keys do
// nothing until they are dispatched to the window.
void AltEnter(WinId win) {
    InjectVk(win, KeyMenu, true);
    InjectVk(win, KeyReturn, true);
    InjectVk(win, KeyReturn, false);
    InjectVk(win, KeyMenu, false);
    Msg m;
    // The limit of 64 keeps the test from hanging if handling one message posts another. A quit
    // message is dropped, as there is no main loop to end.
    for (int i = 0; i < 64 && MsgPeek(m, true); i++) {
        if (m.msg == MsgQuit) continue;
        MsgTranslate(m);
        MsgDispatch(m);
    }
}

TEST_F(DxDevTest, AltEnterTogglesAndRefusedRefreshRatesFallBack) {
    DxDevice* d = Ready();
    const WinId win = d->window;
    // Keys go to the active window, so this has to come before the first toggle.
    WinActivate(win);
    AltEnter(win);
    EXPECT_EQ(d->windowMode, u32(IDx8::MODE_FULL_SCREEN));
    EXPECT_EQ(core.mode, 0u);
    EXPECT_TRUE(WinGetStyle(win) & StylePopup);
    EXPECT_EQ(d->backBufferDesc.width, 1920u);
    EXPECT_EQ(ImeIsKeyboardDisabled(), 1u);
    AltEnter(win);
    EXPECT_EQ(d->windowMode, u32(IDx8::MODE_WINDOWED));
    EXPECT_EQ(d->backBufferDesc.width, 64u);
    EXPECT_EQ(WinSystemMenuCount(win), 0u);

    // A refresh rate the display refuses is retried with the default.
    core.Set(0, 8, 75);
    AltEnter(win);
    EXPECT_EQ(d->windowMode, u32(IDx8::MODE_FULL_SCREEN));
    // The refused rate is replaced by 0, the default, so the next switch does not run into the
    // same refusal.
    EXPECT_EQ(core.Get(0, 8), 0u);
    AltEnter(win);
    ASSERT_EQ(d->windowMode, u32(IDx8::MODE_WINDOWED));
    // When full screen fails altogether the setting comes back and the window stays.
    core.Set(0, 8, 75);
    GpuFaults::get().resetFailsForDepth = {GpuFormat::D24S8, GpuFormat::D16};
    // Sends the window the system command for Alt+Enter directly, without the keyboard. Both the
    // rate of 75 and the default fail on depth, so the switch is undone: the setting reads 75
    // again and the mode is 2, windowed.
    WinSend(win, MsgSysCommand, CmdKeyMenu, 13);
    EXPECT_EQ(core.Get(0, 8), 75u);
    EXPECT_EQ(core.mode, 2u);
    GpuFaults::get().resetFailsForDepth = {};
}

TEST_F(DxDevTest, NoWindowedRenderingGivesFullScreen) {
    ASSERT_EQ(Create(), u32(DDI_OK));
    DxDevice* d = IDx8::DxDdiRecord(kDev);
    // Has to be set between creation, which fills in the adapter, and the full reset, which
    // chooses the window mode.
    d->adapter.workarounds |= 0x20000;
    ASSERT_EQ(Send8(kDev, ResetCmd(0x2B85)), u32(DDI_OK));
    EXPECT_EQ(d->windowMode, u32(IDx8::MODE_FULL_SCREEN));
    EXPECT_EQ(core.mode, 0u);
}

// The search goes on one character after each hit, so overlapping matches are counted as well.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(DxDevTest, LastWindowQuitsAndDeviceInfoIsLoggedOnce) {
    TArray<char>& extra = IEdError::EdExtraText();
    // The text belongs to the whole process, and an earlier test may already have logged the
    // block. That is why the count may grow by at most one rather than by exactly one.
    const size_t before = Count(std::string(extra.Ptr(), extra.Count()), "DirectX Device Info");
    DxDevice* a = Ready(1);
    ASSERT_TRUE(Ready(2));
    const size_t after = Count(std::string(extra.Ptr(), extra.Count()), "DirectX Device Info");
    EXPECT_LE(after - before, 1u);
    EXPECT_TRUE(IDx8::Dev().deviceInfoLogged);
    // Empties the message queue and tells whether a quit message was in it. The bare call below
    // uses it just to clear out what is left from the setup.
    auto quitPosted = [] {
        Msg m;
        bool quit = false;
        while (MsgPeek(m, true)) quit |= m.msg == MsgQuit;
        return quit;
    };
    quitPosted();
    const WinId win = a->window;
    // Device 2 still has its window, so this one closes without a quit message. Destroying device
    // 2 closes the last window and posts it; after that, device 1 can still be destroyed without a
    // window.
    ASSERT_EQ(Send8(1, GrDdiMake<GrDdiDestroyWindow>()), u32(DDI_OK));
    EXPECT_FALSE(WinIsValid(win));
    EXPECT_EQ(a->window, 0u);
    EXPECT_FALSE(quitPosted());
    ASSERT_EQ(Send8(2, GrDdiMake<GrDdiDestroyDevice>()), u32(DDI_OK));
    EXPECT_TRUE(quitPosted());
    // The use count reaches 0 when the last device goes, not when the last window closes.
    ASSERT_EQ(Send8(1, GrDdiMake<GrDdiDestroyDevice>()), u32(DDI_OK));
    EXPECT_EQ(DxBindUseCount(), 0u);
}

// ---------------------------------------------------------------------------
// Frame commands

TEST_F(DxDevTest, ViewportsFollowTheTarget) {
    // Settings 6 and 7 are cleared, leaving the size of 1024 x 768 from settings 10 and 11. They
    // must be set before Ready makes the device.
    core.Set(2, 6, 0), core.Set(2, 7, 0), core.Set(2, 10, 1024), core.Set(2, 11, 768);
    DxDevice* d = Ready();
    ASSERT_EQ(d->backBufferDesc.width, 1024u);
    struct Case {
        // The command counts y from the bottom edge and the device counts it from the top. The
        // lower left quarter, 0 to 0.5, therefore starts at 768 - 384 = 384.
        float v[4];
        u32 x, y, w, h;
    } cases[] = {{{0, 0, 1, 1}, 0, 0, 1024, 768}, {{0, 0, 0.5f, 0.5f}, 0, 384, 512, 384}};
    for (const Case& c : cases) {
        GrDdiSetViewport v = GrDdiMake<GrDdiSetViewport>();
        v.x0 = c.v[0], v.y0 = c.v[1], v.x1 = c.v[2], v.y1 = c.v[3];
        v.applyNow = 1;
        ASSERT_EQ(Send8(kDev, v), u32(DDI_OK));
        GpuViewport vp;
        d->device->getViewport(vp);
        EXPECT_EQ(std::vector<u32>({vp.x, vp.y, vp.width, vp.height}), std::vector<u32>({c.x, c.y, c.w, c.h}));
    }
}

TEST_F(DxDevTest, FogAndHaze) {
    DxDevice* d = Ready();
    d->adapter.capabilities |= IDx8::DX8CAPS_VERTEX_SHADERS;
    GpuCallLog& log = d->device->callLog();
    log.setEnabled(true);
    // The factors are 1 / (end - start) and end / (end - start): a fog from 10 to 110 gives 1 /
    // 100 = 0.01 and 110 / 100 = 1.1. Equal distances would divide by zero and get 0 for both. An
    // end of 0, or one before the start, switches fog off.
    struct Case {
        float start, end;
        u32 on;
        float scale, offset;
    } cases[] = {
        {10, 110, 1, 0.01f, 1.1f},
        {50, 50, 1, 0, 0},  // on, the whole draw fogged: finite factors
        {10, 0, 0, 0, 0},
        {20, 10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        GrDdiSetFog f = GrDdiMake<GrDdiSetFog>();
        f.color = 0xFF336699;
        f.start = c.start, f.end = c.end;
        f.applyNow = 1;
        log.clear();
        ASSERT_EQ(Send8(kDev, f), u32(DDI_OK));
        EXPECT_EQ(d->fogOn, c.on);
        if (c.on) {
            float k[4];
            // Constant 67 carries the two fog factors in its last two components.
            d->device->getVertexShaderConstant(67, k, 1);
            EXPECT_FLOAT_EQ(k[2], c.scale);
            EXPECT_FLOAT_EQ(k[3], c.offset);
            EXPECT_TRUE(std::isfinite(k[2]) && std::isfinite(k[3]));
        } else if (c.end == 0) {
            // Switching off sends only the mode.
            EXPECT_EQ(log.count(GpuCall::SetRenderState), 1u);
            EXPECT_EQ(log.count(GpuCall::SetVertexShaderConstant), 0u);
        }
    }
    // Haze needs both vertex shaders and a far distance beyond the near one; the second and third
    // rows each take one of these away.
    struct Haze {
        u32 workaround, caps;
        float n, f;
        u32 on;
    } hazes[] = {{0, IDx8::DX8CAPS_VERTEX_SHADERS, 10, 20, 1},
                 {0, 0, 10, 20, 0},
                 {0, IDx8::DX8CAPS_VERTEX_SHADERS, 20, 20, 0}};
    for (const Haze& h : hazes) {
        d->adapter.workarounds = h.workaround;
        // Swaps just the shader bit and leaves the other capabilities as they are.
        d->adapter.capabilities = (d->adapter.capabilities & ~IDx8::DX8CAPS_VERTEX_SHADERS) | h.caps;
        GrDdiSetHaze z = GrDdiMake<GrDdiSetHaze>();
        z.nearDistance = h.n, z.farDistance = h.f;
        ASSERT_EQ(Send8(kDev, z), u32(DDI_OK));
        EXPECT_EQ(d->hazeOn, h.on) << h.caps << " " << h.f;
    }
    // Workaround 8: haze is ignored entirely.
    d->adapter.workarounds = 0x8;
    // Values the command would overwrite. The near distance must still be 1 afterwards, so the
    // command changes nothing at all rather than just leaving haze off.
    d->hazeOn = 0;
    d->hazeNear = 1;
    GrDdiSetHaze z = GrDdiMake<GrDdiSetHaze>();
    z.nearDistance = 10, z.farDistance = 20;
    ASSERT_EQ(Send8(kDev, z), u32(DDI_OK));
    EXPECT_EQ(d->hazeOn, 0u);
    EXPECT_EQ(d->hazeNear, 1.0f);
}

TEST_F(DxDevTest, TargetTexturesGetADepthSurfaceCoveringBoth) {
    core.Set(2, 10, 256), core.Set(2, 11, 256);
    DxDevice* d = Ready();
    ASSERT_TRUE(d->adapter.capabilities & IDx8::DX8CAPS_TARGET_TEXTURES);
    // Wider but lower than the 256 x 256 back buffer, so neither size covers the other. The depth
    // surface takes the larger value of each side: 300 x 256.
    Texture(4, {0, 300, 200, 1, 0x10000, {{0, 32}}});
    GrDdiSetRenderTarget t = GrDdiMake<GrDdiSetRenderTarget>();
    t.textureId = 4;
    t.depth = 1;
    ASSERT_EQ(Send8(kDev, t), u32(DDI_OK));
    ASSERT_TRUE(d->targetDepth);
    EXPECT_EQ(std::vector<u32>({d->targetDepthWidth, d->targetDepthHeight}), std::vector<u32>({300, 256}));
    EXPECT_EQ(d->targetWithoutDepth, 0u);
    // Read-back of a texture target goes through its system-memory twin.
    ASSERT_EQ(Send8(kDev, ClearCmd(0xFF00FF00)), u32(DDI_OK));
    ReadBack rb;
    ASSERT_EQ(Send8(kDev, ReadPixelsCommand(&rb)), u32(DDI_OK));
    EXPECT_EQ(std::vector<u32>({rb.width, rb.height}), std::vector<u32>({300, 200}));
    ASSERT_TRUE(rb.gotPixels);
    EXPECT_EQ(rb.pixels[0] & 0xFFFFFF, 0x00FF00u);
    // The id 0xFFFFFFFF goes back to the back buffer, so the second half starts without a texture
    // target.
    t.textureId = 0xFFFFFFFF;
    ASSERT_EQ(Send8(kDev, t), u32(DDI_OK));
    // A target without depth may not clear depth.
    t.textureId = 4;
    t.depth = 0;
    ASSERT_EQ(Send8(kDev, t), u32(DDI_OK));
    EXPECT_EQ(d->targetWithoutDepth, 1u);
    EXPECT_DEATH(Send8(kDev, ClearCmd(0, DDI_CLEAR_DEPTH)), "without depth");
}

TEST_F(DxDevTest, CursorAlphaDecidesWhatShows) {
    DxDevice* d = Ready();
    // The limit lies between alpha 127 and 128. The first pixel becomes 0 and vanishes with its
    // colour; the second becomes fully opaque red, since no partial alpha is kept.
    core.alpha[0] = 127, core.color[0] = 0x7F0000FF;
    core.alpha[1] = 128, core.color[1] = 0x80FF0000;
    GrDdiSetCursor c = GrDdiMake<GrDdiSetCursor>();
    // This id is not registered in gTex, so TexBlt passes the upload on to the core's cursor
    // planes.
    c.textureId = 7;
    c.hotSpotX = 3;
    c.hotSpotY = 4;
    ASSERT_EQ(Send8(kDev, c), u32(DDI_OK));
    ASSERT_NE(d->cursor, 0u);
    std::vector<u32> argb;
    Point hot;
    ASSERT_TRUE(CursorGetImage(d->cursor, argb, hot));
    EXPECT_EQ(hot, (Point{3, 4}));
    EXPECT_EQ(std::vector<u32>(argb.begin(), argb.begin() + 2), std::vector<u32>({0, 0xFFFF0000}));
    c.textureId = 0xFFFFFFFF;
    ASSERT_EQ(Send8(kDev, c), u32(DDI_OK));
    EXPECT_EQ(d->cursor, 0u);
}

// ---------------------------------------------------------------------------
// Lights and vertex formats

GrDdiSetLights LightCmd(u32 slot, u32 point, const float pos[3], float start, float range) {
    GrDdiSetLights l = GrDdiMake<GrDdiSetLights>();
    l.slot = slot;
    l.words[0] = point;
    const float colour[6] = {0.25f, 0.5f, 1.0f, 0.1f, 0.2f, 0.3f};
    std::memcpy(&l.words[1], colour, sizeof colour);
    std::memcpy(&l.words[7], pos, 12);
    std::memcpy(&l.words[10], &start, 4);
    std::memcpy(&l.words[11], &range, 4);
    return l;
}

TEST_F(DxDevTest, LightsTakeTheirAttenuationAndRange) {
    DxDevice* d = Ready();
    const float pos[3] = {1, 2, 3};
    // A point light from 0 falls off with 32 / range, so 64 gives 0.5. The range sent to the
    // device stops at 1e19, although the fall-off still uses the 1e20 that was asked for. A start
    // of 1e19, or a directional light, gives a constant light without fall-off.
    struct Case {
        u32 point;
        float start, range;
        float att0, att1, outRange;
    } cases[] = {
        {1, 0, 64, 0, 0.5f, 64},
        {1, 0, 1e20f, 0, 32.0f / 1e20f, 1e19f},
        {1, 1e19f, 64, 1, 0, 1e19f},
        {0, 0, 64, 1, 0, 1e19f},
    };
    for (const Case& c : cases) {
        // Starts with every bit set, so the check below shows that setting light 3 clears its own
        // bit and no other.
        d->lightEnabled = 0xFFFFFFFF;
        ASSERT_EQ(Send8(kDev, LightCmd(3, c.point, pos, c.start, c.range)), u32(DDI_OK));
        GpuLight l;
        ASSERT_EQ(d->device->getLight(3, l), GpuStatus::Ok);
        EXPECT_EQ(l.type, c.point ? GpuLightType::Point : GpuLightType::Directional);
        EXPECT_FLOAT_EQ(l.attenuation0, c.att0);
        EXPECT_FLOAT_EQ(l.attenuation1, c.att1);
        EXPECT_FLOAT_EQ(l.range, c.outRange);
        // The colours come with blue first: the third float, 1.0, is the diffuse red, and the
        // fourth, 0.1, is the ambient blue.
        EXPECT_FLOAT_EQ(l.diffuse.r, 1.0f);
        EXPECT_FLOAT_EQ(l.ambient.b, 0.1f);
        EXPECT_EQ(d->lightEnabled, ~(1u << 3));
    }
    // A directional light without a direction is left off rather than ending the program.
    const float zero[3] = {0, 0, 0};
    d->device->callLog().setEnabled(true);
    d->device->callLog().clear();
    ASSERT_EQ(Send8(kDev, LightCmd(5, 0, zero, 0, 1)), u32(DDI_OK));
    EXPECT_EQ(d->device->callLog().count(GpuCall::SetLight), 0u);
}

TEST(DxFvf, FormatsAndSizes) {
    struct Case {
        // The sizes add up from the parts of the device format. For 0x152, position 12, normal 12,
        // colour 4 and one texture coordinate pair 8 make 36. For 0x802, position 12 and eight
        // pairs of 8 make 76.
        u32 core, fvf, size;
    } cases[] = {{0x1 | 0x4 | 0x8 | 0x100, 0x152, 36}, {0x3 | 0x200, 0x1206, 32}, {0x1, 0x2, 12},
                 {0x1 | 0x8000, 0x802, 76}, {0x8 | 0x4, 0x50, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(DxFvfFromGrFvf(c.core), c.fvf) << std::hex << c.core;
        EXPECT_EQ(DxFvfGetSize(c.fvf), c.size) << std::hex << c.fvf;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DxFvfFromGrFvf(0x2), "without a device equivalent");
    EXPECT_DEATH(DxFvfFromGrFvf(0x11), "does not take");
}

// ---------------------------------------------------------------------------
// Textures

GrDdiTextureUpdate UpdateCmd(std::vector<u8>& bytes, const std::vector<u32>& ids) {
    // The ids follow straight behind the command. Their 4 bytes each are passed to GrDdiMake so
    // that the size in the header covers them; otherwise the run would go on reading ids as
    // commands.
    GrDdiTextureUpdate cmd = GrDdiMake<GrDdiTextureUpdate>(u32(4 * ids.size()));
    cmd.count = u32(ids.size());
    bytes.resize(sizeof cmd + 4 * ids.size());
    std::memcpy(bytes.data(), &cmd, sizeof cmd);
    std::memcpy(bytes.data() + sizeof cmd, ids.data(), 4 * ids.size());
    return cmd;
}

u32 SendUpdate(const std::vector<u32>& ids) {
    std::vector<u8> bytes;
    UpdateCmd(bytes, ids);
    return DxDdiExecute(kDev, u32(bytes.size()), bytes.data());
}

TEST_F(DxDevTest, TexturesAreMadeOnceCountedOncePerFrameAndReleased) {
    DxDevice* d = Ready();
    Texture(2, {0, 64, 64, 1, 0, {{0, 32}}});
    // The same id twice in one command is uploaded once and counted once, 64 * 64 * 4 = 16384
    // bytes. Sending it again without a present in between is still the same frame and adds
    // nothing.
    ASSERT_EQ(SendUpdate({2, 2}), u32(DDI_OK));
    EXPECT_EQ(gTex[2].blits, 1u);
    EXPECT_EQ(d->frameTextureBytes, 64u * 64 * 4);
    EXPECT_EQ(std::count(gIdBits.begin(), gIdBits.end(), std::make_pair(u32(GR_ID_TEXTURE), 2u)), 1);
    ASSERT_EQ(SendUpdate({2}), u32(DDI_OK));
    EXPECT_EQ(d->frameTextureBytes, 64u * 64 * 4);
    GrDdiReleaseObject r = GrDdiMake<GrDdiReleaseObject>();
    r.idType = GR_ID_TEXTURE;
    r.id = 2;
    ASSERT_EQ(Send8(kDev, r), u32(DDI_OK));
    EXPECT_TRUE(d->textureList.empty());
}

TEST_F(DxDevTest, FormatCandidatesCubesStagesAndRegions) {
    DxDevice* d = Ready();
    // With workaround 0x4000 the 32-bit formats are not offered: the next candidate is taken.
    d->adapter.workarounds |= 0x4000;
    // The set of usable formats is worked out during a full reset, so the changed workaround has
    // no effect before this.
    ASSERT_EQ(Send8(kDev, GrDdiMake<GrDdiEndScene>()), u32(DDI_OK));
    EXPECT_EQ(d->textureFormats & 0x13, 0u);
    Texture(1, {0, 8, 8, 1, 0, {{0, 32}, {2, 16}}});
    u32 w = 0, h = 0;
    GpuSurface* s = nullptr;
    // A value no candidate has, so that an answer left unwritten would show.
    u32 format = 99;
    ASSERT_EQ(DxTexGetSurface(d, 1, 0, 0, &format, &w, &h, &s), u32(DDI_OK));
    EXPECT_EQ(format, 2u);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->desc().format, GpuFormat::A4R4G4B4);
    // The surface comes with a reference that the caller has to give back.
    s->release();

    // Without mip-mapped cubes, a cube gets one level.
    d->adapter.capabilities &= ~IDx8::DX8CAPS_CUBE_MIP;
    Texture(3, {2, 16, 16, 5, 0, {{2, 16}}});
    ASSERT_EQ(SendUpdate({3}), u32(DDI_OK));
    // Six faces with one level each. With the five levels the texture asks for it would have been
    // 30 uploads.
    EXPECT_EQ(gTex[3].blits, 6u);

    // Binding {5, none} after {5, 7} unbinds stage 1 and leaves stage 0.
    Texture(5, {0, 8, 8, 1, 0, {{2, 16}}});
    Texture(7, {0, 8, 8, 1, 0, {{2, 16}}});
    GpuCallLog& log = d->device->callLog();
    log.setEnabled(true);
    const u32 first[2] = {5, 7}, second[2] = {5, 0xFFFFFFFF};
    DxTexSetStages(d, 2, first, 1.0f);
    log.clear();
    DxTexSetStages(d, 2, second, 1.0f);
    // One call in total, and the next line shows that it is the one setting stage 1 to nothing.
    // Stage 0 keeps texture 5 without being sent again.
    EXPECT_EQ(log.count(GpuCall::SetTexture), 1u);
    EXPECT_EQ(log.count(GpuCall::SetTexture, 1, 0), 1u);

    // A region reaching past the width is clamped; an empty one does nothing.
    GrDdiTextureUpdateRect u = GrDdiMake<GrDdiTextureUpdateRect>();
    u.textureId = 5;
    // Left, top, right and bottom. The texture is 8 wide, so the right edge of 20 comes out as 8
    // and the rest is unchanged.
    const u32 rect[4] = {2, 1, 20, 4};
    std::memcpy(u.rect, rect, sizeof rect);
    gRegion = {};
    ASSERT_EQ(Send8(kDev, u), u32(DDI_OK));
    EXPECT_EQ(std::vector<s32>({gRegion.left, gRegion.top, gRegion.right, gRegion.bottom}),
              std::vector<s32>({2, 1, 8, 4}));
    // Right now equals left, so the region has no width and TexBltEx must not be called.
    u.rect[2] = 2;
    gRegion = {};
    ASSERT_EQ(Send8(kDev, u), u32(DDI_OK));
    EXPECT_EQ(gRegion.right, 0);
}

TEST_F(DxDevTest, ATargetWithoutAUsableFormatGetsNoTexture) {
    DxDevice* d = Ready();
    Texture(6, {0, 16, 16, 1, 0x10000, {{11, 8}}});  // L8 without alpha, unlike the display
    u32 w = 0, h = 0, format = 0;
    GpuSurface* s = nullptr;
    // The failure reaches the caller as an answer and a null surface. Binding the same texture
    // leaves the stage empty instead of ending the program.
    EXPECT_EQ(DxTexGetSurface(d, 6, 0, 1, &format, &w, &h, &s), u32(DDI_OUT_OF_VIDEO_MEMORY));
    EXPECT_EQ(s, nullptr);
    const u32 ids[1] = {6};
    DxTexSetStages(d, 1, ids, 1.0f);
    GpuTexture* bound = nullptr;
    d->device->getTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(DxDevTest, TheBudgetLowersFourTexturesAtMostAndRaisesOneLater) {
    DxDevice* d = Ready();
    std::vector<u32> ids;
    // Nine levels take a 256 x 256 texture down to 1 x 1. At 4 bytes a pixel that is 349524 bytes
    // for each and about 2.8 million for the eight.
    for (u32 id = 1; id <= 8; id++) Texture(id, {0, 256, 256, 9, 0, {{0, 32}}}), ids.push_back(id);
    ASSERT_EQ(SendUpdate(ids), u32(DDI_OK));
    // Frame buffers just below 7/8 of memory: far over budget with the textures.
    d->videoMemoryCopy = 8 << 20;
    // Seven eighths of 8388608 bytes are 7340032, so this call is 32 bytes below the limit and the
    // next one is exactly on it. One call lowers four textures at most, although eight are in use.
    DxTexBudget(d, 7340000);
    EXPECT_EQ(d->texturesAboveDetail, 4u);
    EXPECT_EQ(d->lastReduction, d->frameNumber);
    // Frame buffers of 7/8 of memory or more: nothing to gain from textures.
    DxTexBudget(d, 7340032);
    EXPECT_EQ(d->texturesAboveDetail, 4u);
    // Detail comes back one texture a frame, once 601 frames passed since the reduction.
    const u32 reduced = d->frameNumber;
    // The order matters: at 600 frames nothing may change yet, and at 601 a single texture is
    // raised, from 4 to 3.
    for (u32 passed : {600u, 601u}) {
        d->frameNumber = reduced + passed;
        d->frameTextureBytes = 0;
        // Uses the textures in the frame that was just set by hand, before the budget looks at
        // them.
        ASSERT_EQ(SendUpdate(ids), u32(DDI_OK));
        DxTexBudget(d, 0);
        EXPECT_EQ(d->texturesAboveDetail, passed == 600 ? 4u : 3u) << passed;
    }
}

// ---------------------------------------------------------------------------
// Choosing the interface

// The interface is chosen once per process: the check runs in a process of its own.
TEST(DxDevCore, TheCoreChoosesThisBackEndWhenDirect3D9DoesNotQualify) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The checks run in the child process, whose failed expectations would not count in this one.
    // They are therefore gathered in one flag and handed back as the exit code, 0 when all of them
    // held.
    EXPECT_EXIT(
        {
            HostReset();
            // Without programmable shaders the Direct3D 9 back end does not qualify.
            GpuFaults::get().editCaps = [](GpuCaps& c) { c.vertexShaderVersion = c.pixelShaderVersion = 0; };
            bool ok = GrDeviceChooseApi() == GR_API_D3D8;
            for (u32 api : {u32(GR_API_CHOOSE), u32(GR_API_D3D8)}) {
                HGrDevice device = ok ? GrDeviceCreate(api, 0, nullptr) : nullptr;
                ok = device != nullptr;
                if (!ok) break;
                const u32 red = 0xFFFF0000;
                GrDeviceClear(device, DDI_CLEAR_TARGET, &red);
                GrDevicePresent(device);
                DxDevice* d = IDx8::DxDdiRecord(GrDeviceDefaultId());
                ok = d && d->device && d->device->presentCount() == 1;
                // Frees the device before the next round, so that letting the core choose and
                // naming the interface outright both start without one.
                HandleFree(device);
            }
            std::exit(ok ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// Both back ends share one window class; each window's messages reach the back end that made it.
TEST_F(DxDevTest, WindowsOfBothBackEndsShareTheClassAndKeepTheirOwnProcedures) {
    Dx9Core core9;
    GrDdiCallbacks table9 = core9.Table();
    IDx9::DxDevice* d9 = Dx9OpenTestDevice(2, core9, &table9, 64, 48);
    ASSERT_TRUE(d9);
    // The active core is a static pointer, and opening the Direct3D 9 device has pointed it
    // elsewhere. It must be set before Ready reads the settings, and again before each window gets
    // its message.
    Dx9Core::active = &core;  // the Direct3D 8 device reads this core's settings
    table = core.Table();
    DxDevice* d8 = Ready();
    ASSERT_EQ(WinGetClassName(d8->window), WinGetClassName(d9->window));
    WinSend(d8->window, MsgSysCommand, CmdKeyMenu, 13);
    EXPECT_EQ(d8->windowMode, u32(IDx8::MODE_FULL_SCREEN));
    EXPECT_EQ(d9->settingsMode, u32(IDx9::MODE_WINDOWED));
    Dx9Core::active = &core9;
    WinSend(d9->window, MsgSysCommand, CmdKeyMenu, 13);
    EXPECT_EQ(d9->settingsMode, u32(IDx9::MODE_FULL_SCREEN));
    EXPECT_EQ(d8->windowMode, u32(IDx8::MODE_FULL_SCREEN));
    // TearDown walks the Direct3D 8 records alone, so the Direct3D 9 device has to be destroyed
    // here.
    Send(2, GrDdiMake<GrDdiDestroyDevice>());
    Dx9BindResetForTests();
    // The other core is a local of this test. The pointer has to leave it before it goes out of
    // scope, since TearDown still destroys the Direct3D 8 device.
    Dx9Core::active = &core;
}

}  // namespace
