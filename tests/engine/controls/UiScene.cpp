/*
 * Runs the frame toolkit in a simulated window and records what it notifies, draws and decodes, so
 * that tests can work controls by mouse and keyboard. SetUp replaces a few graphics services with
 * local functions before it creates the device and starts the toolkit; these find the running
 * scene through s_scene and pass drawing on to the saved originals. Frame drives everything: it
 * clears the last frame's drawing records, delivers the decodings requested before it and steps
 * the engine by 16 ms, and the creation and input helpers end with it. UiTextScene puts the real
 * services back and feeds them from a string file in a temporary archive.
 */
#include "UiScene.h"

#include <array>
#include <filesystem>

#include <type_traits>

#include "base/rtl/ByteLe.h"
#include "engine/controls/CtlDef.h"
#include "events/EvtApi.h"
#include "events/EvtQueue.h"
#include "frames/FrApi.h"
#include "frames/FrFont.h"
#include "frames/FrForm.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "frames/FrMain.h"
#include "frames/FrModel.h"
#include "frames/FrText.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostDisplay.h"
#include "host/win/HostWin.h"
#include "platform/io/ExeAddr.h"
#include "platform/io/ExeIo.h"
#include "platform/io/W9xSocket.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "text/TextApi.h"

namespace kvtest {
namespace {

// The replaced services are plain functions without a pointer to the fixture, so they reach it
// here. It is null outside a test, and the recording code checks for that.
UiScene* s_scene = nullptr;

// Frame units per window pixel, fixed once the window size is known.
float s_pixel = 1;

// The pair of done and context identifies a request when it is cancelled. A null done marks one
// cancelled during its delivery.
struct PendingDecode {
    std::u16string coded;
    FrDecodeDoneProc done;
    void* context;
};
std::vector<PendingDecode> s_decodes;
// The batch being delivered: a callback may cancel a request of the same batch.
std::vector<PendingDecode>* s_delivering = nullptr;

// Result: whatever the text system hands back for a request.
template <class Result>
Result DecodeStart(const u16* coded, FrDecodeDoneProc done, void* context) {
    // The units are copied, since the request waits for the next Frame and the caller's buffer may
    // be gone by then.
    std::u16string text;
    for (const u16* p = coded; *p; ++p) text.push_back(char16_t(*p));
    s_decodes.push_back({text, done, context});
    if constexpr (!std::is_void_v<Result>) return Result{};
}

// Requests still waiting are erased. Those of the batch being delivered are only marked, because
// Frame is iterating over that vector and an erase would invalidate its loop.
void DecodeCancel(FrDecodeDoneProc done, void* context) {
    std::erase_if(s_decodes, [&](const PendingDecode& d) { return d.done == done && d.context == context; });
    if (s_delivering)
        for (PendingDecode& d : *s_delivering)
            if (d.done == done && d.context == context) d.done = nullptr;
}

HHandle (*s_buildModel)(HHandle, const char16_t*, u32, float, const float*, const float*, u32, u32) = nullptr;

HHandle BuildTextModel(HHandle font, const char16_t* text, u32 length, float height, const float* position,
                       const float* clip, u32 color, u32 flags) {
    // Records the text and its clip rectangle, then builds the model as usual, so the frame on
    // screen is the same as without the recording.
    if (s_scene)
        s_scene->lines.push_back({std::u16string(text, length), {clip[0], clip[1], clip[2], clip[3]}, color, flags});
    return s_buildModel(font, text, length, height, position, clip, color, flags);
}

HHandle (*s_geoset)(u32, u32, const void*, u32, const u16*, u32) = nullptr;

// Frame models are quads of four vertices x, y, z, u, v: lower-left,
// lower-right, upper-left, upper-right.
HHandle CreateGeoset(u32 count, u32 format, const void* vertices, u32 indexCount, const u16* indices,
                     u32 ownership) {
    if (s_scene && format == kFrModelFormat) {
        const float* v = static_cast<const float*>(vertices);
        // With five floats a vertex, v[0] and v[1] are the lower-left corner and v[15] and v[16]
        // the upper-right one. The texture pair is taken from the upper left, u from vertex 0 and
        // v from vertex 3, then from the lower right, u from vertex 3 and v from vertex 0.
        if (count == 4) s_scene->quads.push_back({{v[0], v[1], v[15], v[16]}, v[3], v[19], v[18], v[4]});
        s_scene->meshes.push_back({std::vector<float>(v, v + 5 * count), std::vector<u16>(indices, indices + indexCount)});
    }
    return s_geoset(count, format, vertices, indexCount, indices, ownership);
}

u32 Record(const FrMsgInfo* info, uintptr_t w) {
    if (info->code == FrMsgChildNotify && s_scene) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Codes up to FrNotifyMouseDown are dropped, so a test that compares whole code lists sees
        // just the control's own notifications.
        if (n->code > FrNotifyMouseDown) s_scene->notes.push_back({n->frameId, n->code, n->wparam});
    }
    return 0;
}

u32 RecordingProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Record(info, w);
    return FrameDefProc(info, w, l);
}

u32 RecordingContainerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // Names CtlDefProc as the base class, which is what sets a container dialog apart from a plain
    // one.
    if (info->code == FrMsgClassQuery) {
        *reinterpret_cast<FrClassQuery*>(w)->outBase = CtlDefProc;
        return 0;
    }
    Record(info, w);
    return FrameDefProc(info, w, l);
}

}  // namespace

float UiPixel() {
    return s_pixel;
}

// The socket and lookup threads wait on host windows of their own; the I/O
// layer's stop, which the scene's context does not run, would end them before
// the host forgets its windows. Left running, they would keep windows that no
// longer exist and never report a later connection or name lookup.
static void ResetHost() {
    W9xSocketStopThread();
    EXPECT_TRUE(ExeAddrShutdown(30000)) << "the lookup thread did not end";
    host::HostReset();
}

// The order is fixed: hooks before the device, the font before FrInit, and the window size event
// before the pixel unit is read. An assertion that fails leaves SetUp early, which TearDown copes
// with by testing device.
void UiScene::SetUp() {
    GameContextTest::SetUp();
    host::GpuFaults::reset();
    ResetHost();
    host::ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    s_scene = this;
    s_decodes.clear();
    // Clears hooks first so that FrGr returns the real services. If it returned the local
    // functions, s_buildModel and s_geoset would point at them and the calls would recurse without
    // end.
    FrSetGraphicsHooksForTest(nullptr);
    FrGraphicsServices services = FrGr();
    services.TextDecodeStart =
        DecodeStart<std::invoke_result_t<decltype(services.TextDecodeStart), const u16*, FrDecodeDoneProc, void*>>;
    services.TextDecodeCancel = DecodeCancel;
    s_buildModel = services.GrFontBuildModel;
    services.GrFontBuildModel = BuildTextModel;
    s_geoset = services.GrGeosetCreate;
    services.GrGeosetCreate = CreateGeoset;
    FrSetGraphicsHooksForTest(&services);
    HGrDevice d = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    ASSERT_NE(d, nullptr);
    // Stored at once, so that TearDown frees the device even if a later assertion ends SetUp.
    device = d;
    GrDeviceSetSetting(d, 2, 10, kWidth);
    GrDeviceSetSetting(d, 2, 11, kHeight);
    GrDeviceSetModeCurrent(d, 2);
    GrDeviceApplySettings(d);
    Start();
    Enter();
    FrFontResetTable();
    // Text styles outlive a test (the game's start defines its own): the
    // scene starts from none, so that each text takes the plain colour.
    FrTextResetStyles();
    FrFontSetStep(0);
    const u32 fontSize[2] = {18, 42};
    FrFontDefine(0, 0, 0, 0, fontSize, 0, nullptr, nullptr);
    FrInit(d);
    const u32 size[2] = {kWidth, kHeight};
    // The event waits in the queue until the step that follows; the toolkit learns the window's
    // size there.
    EvtQueueAppend(IEvtApi::Queue(created), EVT_WINDOW_SIZE, sizeof size, size);
    StepAfter(16);
    Enter();
    IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
    ASSERT_TRUE(dx && dx->device);
    // From here on presented frames land in the member frames, which Brightest and Count read.
    dx->device->setFrameSink(&frames);
    window = dx->window;
    s_pixel = FrameGetPixelUnit();
    Frame();
}

// Dialogs are destroyed while the toolkit still runs, and the toolkit is shut down before its
// device is freed. A test may have destroyed a dialog itself, hence the validity check.
void UiScene::TearDown() {
    if (device) {
        Enter();
        for (u32 d : dialogs)
            if (FrameIsValid(d)) FrameDestroy(d);
        FrShutdown();
        FrFontResetTable();
        HandleFree(static_cast<HGrDevice>(device));
        device = nullptr;
    }
    FrSetGraphicsHooksForTest(nullptr);
    s_decodes.clear();
    s_scene = nullptr;
    GameContextTest::TearDown();
    ResetHost();
}

void UiScene::Frame() {
    Enter();
    if (textSystem) TextStep(16);
    // The drawing records describe one frame. notes is left alone and grows until a test clears
    // it.
    lines.clear();
    quads.clear();
    meshes.clear();
    std::vector<PendingDecode> due;
    // The swap empties the waiting list before callbacks run, so a decoding requested from inside
    // a callback is delivered in the next frame instead of extending this loop.
    due.swap(s_decodes);
    s_delivering = &due;
    for (const PendingDecode& d : due) {
        if (!d.done) continue;
        ++decodeRequests;
        auto it = decoded.find(d.coded);
        // A coded text that the test did not enter in decoded comes back unchanged, which lets
        // plain strings pass through controls that decode.
        d.done(d.context, (it != decoded.end() ? it->second : d.coded).c_str());
    }
    s_delivering = nullptr;
    StepAfter(16);
    Enter();
}

u32 UiScene::Dialog(s32 x, s32 y, s32 w, s32 h, bool container, u32 style) {
    const u32 f = FrameCreate(0, FR_STYLE_TOPLEVEL | style, 0,
                              container ? RecordingContainerProc : RecordingProc, 0, nullptr);
    // Callers count y from the window's top and the toolkit from its bottom, so the lower edge is
    // what remains of the height below the dialog.
    FrameSetRect(f, {x * s_pixel, (s32(kHeight) - y - h) * s_pixel}, {w * s_pixel, h * s_pixel});
    heights[f] = h;
    dialogs.push_back(f);
    Frame();
    return f;
}

u32 UiScene::Child(u32 parent, FrProc proc, u32 style, s32 x, s32 y, s32 w, s32 h, uintptr_t param,
                   u32 childId) {
    const u32 f = FrameCreate(parent, style, childId, proc, param, nullptr);
    // Heights are known for frames made by Dialog or Child, and a later FrameSetRect does not
    // update them. A child at y 10 and 60 high in a parent of 100 gets its lower edge at 100 - 10
    // - 60 = 30; under an unknown parent the height counts as 0.
    const s32 ph = heights.count(parent) ? heights[parent] : 0;
    FrameSetRect(f, {x * s_pixel, (ph - y - h) * s_pixel}, {w * s_pixel, h * s_pixel});
    heights[f] = h;
    Frame();
    return f;
}

// fx runs from the left edge and fy from the top edge downward, both from 0 to 1. For a frame that
// starts at pixel 120 and is 100 wide, fx 0.5 gives 170. The frame must still exist, as its record
// is read directly.
void UiScene::Pixel(u32 frame, float fx, float fy, s32* px, s32* py) {
    const FrRectF& r = FrFrameFromId(frame)->rect.outer;  // root units
    const float x = r.x0 + fx * (r.x1 - r.x0), y = r.y1 - fy * (r.y1 - r.y0);
    *px = s32(x / s_pixel + 0.5f);
    *py = s32(kHeight) - s32(y / s_pixel + 0.5f);
}

void UiScene::MovePixel(s32 x, s32 y) {
    host::InjectMouseMove(host::WinId(window), x, y);
    Frame();
}

void UiScene::ReleasePixel(s32 x, s32 y, u32 button) {
    host::InjectMouseButton(host::WinId(window), button, false, x, y);
    Frame();
}

void UiScene::MoveTo(u32 frame, float fx, float fy) {
    s32 x, y;
    Pixel(frame, fx, fy, &x, &y);
    MovePixel(x, y);
}

void UiScene::Press(u32 frame, u32 button, float fx, float fy) {
    s32 x, y;
    Pixel(frame, fx, fy, &x, &y);
    // The move comes first so that the pointer is already over the target when the button goes
    // down; both are handled in one frame.
    host::InjectMouseMove(host::WinId(window), x, y);
    host::InjectMouseButton(host::WinId(window), button, true, x, y);
    Frame();
}

void UiScene::Release(u32 frame, u32 button, float fx, float fy) {
    s32 x, y;
    Pixel(frame, fx, fy, &x, &y);
    ReleasePixel(x, y, button);
}

void UiScene::Click(u32 frame, u32 button) {
    // Press and release fall in separate frames, and the position is worked out anew for the
    // release. The frame therefore has to survive the press.
    Press(frame, button);
    Release(frame, button);
}

void UiScene::KeyDown(u32 vk) {
    host::InjectVk(host::WinId(window), vk, true);
    Frame();
}

void UiScene::KeyUp(u32 vk) {
    host::InjectVk(host::WinId(window), vk, false);
    Frame();
}

void UiScene::Type(const std::u16string& text) {
    host::InjectText(host::WinId(window), text);
    Frame();
}

void UiScene::Key(u32 vk, std::vector<u32> modifiers) {
    const host::WinId w = host::WinId(window);
    // Modifiers go down in the given order and come up in reverse, around the key itself, and one
    // frame handles the whole sequence.
    for (u32 m : modifiers) host::InjectVk(w, m, true);
    host::InjectVk(w, vk, true);
    host::InjectVk(w, vk, false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) host::InjectVk(w, *m, false);
    Frame();
}

// Keeps the order of arrival since notes was last cleared, and leaves out what other frames sent.
std::vector<u32> UiScene::Codes(u32 frame) const {
    std::vector<u32> out;
    for (const Note& n : notes)
        if (n.frame == frame) out.push_back(n.code);
    return out;
}

void UiTextScene::SetUp() {
    // mkdtemp overwrites the six X in place, so this has to be a writable array.
    char pattern[] = "/tmp/kvuiXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    char16_t path[1024];
    OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
    // The default archive is set outside the game context.
    u32 error = 0;
    archive = ArchiveOpen(path, kFileWrite, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    ArchiveSetDefault(archive);
    UiScene::SetUp();
    // UiScene::SetUp has installed the fake decoder and the recorders. With the real services
    // back, lines, quads, meshes and decodeRequests stay empty or unchanged in these scenes.
    FrSetGraphicsHooksForTest(nullptr);
    textSystem = true;
    TextSetFileHandler([](u32) {}, 1024);
    // File i holds ids i * 1024 to i * 1024 + 1023; a block without a string
    // of the test gets no file.
    const u32 files = strings.empty() ? 1 : strings.rbegin()->first / 1024 + 1;
    // The count comes from the highest id: 2050 / 1024 + 1 gives three files. named points into
    // names, which must not be resized afterwards, and stays null for a gap.
    std::vector<std::array<char16_t, 8>> names(files);
    std::vector<const char16_t*> named(files, nullptr);
    for (u32 f = 0; f < files; ++f) {
        // Equal lower bounds mean that no id falls into this block. File 0 is made in any case,
        // because it is opened at the end.
        if (f && strings.lower_bound(f * 1024) == strings.lower_bound((f + 1) * 1024)) continue;
        FileIdToName(kStringFile + f, names[f].data());
        named[f] = names[f].data();
    }
    TextSetLanguageFiles(0, files, named.data());
    TextSetLanguage(0);
    for (u32 f = 0; f < files; ++f) {
        if (!named[f]) continue;
        // Records of plain units: {u16 size, u16 base, u8 bits 16, u8 0}, then the units.
        std::vector<u8> file;
        // Each id of the block gets a record, an empty one of 6 bytes if the test has no string
        // for it, so that the position of a record matches its id.
        for (u32 i = f * 1024; i < (f + 1) * 1024; ++i) {
            auto it = strings.find(i);
            const std::u16string text = it != strings.end() ? it->second : u"";
            u8 header[6] = {};
            // The size includes the header: "Hello" takes 6 + 2 * 5 = 16 bytes.
            LePut16(header, u16(6 + 2 * text.size()));
            header[4] = 16;
            file.insert(file.end(), header, header + 6);
            for (char16_t c : text) file.insert(file.end(), {u8(c), u8(c >> 8)});
        }
        HFile w = FileOpenId(kStringFile + f, kFileWrite, nullptr);
        ASSERT_NE(w, nullptr);
        FileWrite(w, file.data(), u32(file.size()));
        HandleClose(w);
    }
    held = FileOpenId(kStringFile, kFileRead, nullptr);
    ASSERT_NE(held, nullptr);
    // The file is read in the background, so this polls until it is ready, for at most 5000
    // rounds. The handle stays open until TearDown.
    for (int i = 0; i < 5000 && !FileIsReady(static_cast<HFile>(held)); ++i) ExeIoSleep(1);
}

void UiTextScene::LoadForms(const std::u16string& text) {
    // The string files count upward from kStringFile, so the id just below it cannot clash with
    // them.
    constexpr u32 kFormsFile = kStringFile - 1;
    // FF FE is the byte order mark of little-endian UTF-16; the units follow with their low byte
    // first.
    std::vector<u8> bytes = {0xFF, 0xFE};
    for (char16_t c : text) bytes.insert(bytes.end(), {u8(c), u8(c >> 8)});
    HFile w = FileOpenId(kFormsFile, kFileWrite, nullptr);
    ASSERT_NE(w, nullptr);
    FileWrite(w, bytes.data(), u32(bytes.size()));
    HandleClose(w);
    char16_t name[16] = {};
    FileIdToName(kFormsFile, name);
    Enter();
    FrameLoadForms(name);
    formsLoaded = true;
}

void UiTextScene::TearDown() {
    // The form tables are the process's: the next test starts without these.
    if (formsLoaded) FrFormResetTables();
    // The open file is closed first, then the engine stops, and the archive is closed last, once
    // it is no longer the default. The folder goes only after the wait for the archive's file to
    // be closed.
    HandleClose(held);
    UiScene::TearDown();
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    char16_t path[1024];
    OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
    filetest::WaitClosed(path);
    std::filesystem::remove_all(folder);
}

u32 UiScene::Brightest() const {
    u32 best = 0, bestSum = 0;
    for (u32 y = 0; y < frames.height; ++y)
        for (u32 x = 0; x < frames.width; ++x) {
            const u32 c = frames.at(x, y) & 0xFFFFFF, sum = (c >> 16) + ((c >> 8) & 0xFF) + (c & 0xFF);
            // Brightness is the plain sum of the channels, so 0xFF0000 with 255 beats 0x404040
            // with 192. Of equal sums the first pixel found stays, and an all-black frame gives 0.
            if (sum > bestSum) best = c, bestSum = sum;
        }
    return best;
}

u32 UiScene::Count(u32 rgb, s32 x0, s32 y0, s32 x1, s32 y1) const {
    u32 n = 0;
    // The rectangle excludes x1 and y1 and is cut to the frame, so a caller may pass one that
    // reaches beyond it. Near allows for small differences in colour.
    for (s32 y = std::max(y0, 0); y < std::min(y1, s32(frames.height)); ++y)
        for (s32 x = std::max(x0, 0); x < std::min(x1, s32(frames.width)); ++x) n += Near(At(x, y), rgb);
    return n;
}

}  // namespace kvtest
