// The dialog base of the downloader's windows, and the error window.
#include "net/dn/DnDlg.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "host/win/HostDisplay.h"
#include "net/dn/Alert.h"
#include "net/dn/DnPictures.h"
#include "platform/io/ExeIo.h"
#include "platform/system/OsUrl.h"
#include "const/ConstTxtEmb.h"

#include <atomic>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <string>

namespace IDnDlg {

std::atomic<bool> g_keepOpen{false};
std::atomic<void (*)(OsWindow*)> g_hook{nullptr};
constexpr s32 kHeights[3] = {-15, -18, -22};

}  // namespace IDnDlg

using namespace IDnDlg;

// Both sizes are rounded up to a multiple of 4: 510 becomes 512, while 512 stays.
DnDlg::DnDlg(const char* caption, u32 w, u32 h, bool closeBox)
    : OsWindow(caption, w, h, closeBox), width((w + 3) & ~3u), height((h + 3) & ~3u) {
    // Nine fonts, found by size * 3 + style: the largest size with style 1 is index 7.
    for (u32 size = 0; size < 3; ++size)
        for (u32 style = 0; style < 3; ++style)
            fonts[size * 3 + style] = OsWindowCreateFont(this, kHeights[size], style == 1, style == 2);
}

DnDlg::~DnDlg() {
    // The controls go while their window still exists.
    Clear();
    OsWindowDestroy(this);
}

void DnDlg::OnIdle() {
    if (!dirty) return;
    // Many changes lead to one redraw. Cleared first, so a change made during the drawing is kept
    // for the next idle turn.
    dirty = false;
    OsWindowRedraw(this);
}

void DnDlg::OnEvent(const OsInputRecord& record) {
    if (record.kind == OS_INPUT_DEVICE_CHANGE) {
        // A device change never reaches the controls, even when its value is 0.
        if (record.value) OnDeviceArrival(record.value);
        return;
    }
    HandleEvent(this, record);
}

void DnDlg::OnDraw(u8* pixels, u32 w) {
    DnSurface s{pixels, w, height, this, fonts};
    // Drawn in the order of adding, so later controls cover earlier ones.
    for (u32 i = 0; i < controls.Count(); ++i) controls[i]->Draw(s);
}

void DnDlg::AddControls(std::initializer_list<DnCtl*> list) {
    for (DnCtl* c : list) Add(c);
}

void DnDlg::SetControlData(u32 id, const void* data, u32 size) {
    DnCtl* c = FindId(id);
    // The control must be on the current page, so build the page before setting its data.
    KV_ASSERTM(c, "DnDlg");
    c->SetData(data, size);
    dirty = true;
}

void DnDlg::SetControlText(u32 id, const char* text) {
    SetControlData(id, text, u32(std::strlen(text)));
}

void DnDlg::SetControlValue(u32 id, u32 value) {
    // Little-endian, as DnCtl::Value reads it: 4096 becomes 0, 16, 0, 0.
    u8 b[4] = {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
    SetControlData(id, b, 4);
}

// Draws now instead of at the next idle turn, and drops the pending request so the same change is
// not drawn twice.
void DnDlg::Redraw() {
    dirty = false;
    OsWindowRedraw(this);
}

bool DnDlg::IsOpen() {
    return OsWindowGetHandle(this) != 0;
}

void DnDlgPumpOnce() {
    // Drain what is queued, then give the idle call its turn.
    for (int i = 0; i < 256; ++i) {
        host::Msg m;
        // Looked up before the pump, so the round that finds the queue empty still pumps once and
        // then stops. The limit of 256 keeps a steady stream of messages from holding the caller.
        const bool more = host::MsgPeek(m, false);
        if (!OsWindowPump(0) || !more) return;
    }
}

bool DnDlgEndsAtOnce() {
    return host::DisplayGetKind() == host::DisplayKind::Headless && !g_keepOpen.load();
}

void DnDlgSetKeepOpen(bool keep) {
    g_keepOpen = keep;
}

void DnDlgSetModalHooksForTest(void (*hook)(OsWindow* window)) {
    g_hook = hook;
}

void DnDlgRunModalHook(OsWindow* window) {
    // Loaded once, so a hook removed in between cannot be called as null.
    if (auto hook = g_hook.load()) hook(window);
}

bool DnDlgHasModalHook() {
    return g_hook.load() != nullptr;
}

const DnPicture* DnSplashPicture() {
    // The second picture is for the one language pair that gets its own artwork.
    const bool other = OsGetLanguageFromCodePage() == 3 && OsGetLanguageFromLocale() == 6;
    return other ? &kDnPictureSplashAlt : &kDnPictureSplash;
}

void DnTextFormat(char* out, u32 size, const char* format, ...) {
    KV_ASSERT(out && size && format);
    std::string f;
    // Turns %S into %s, so its argument must be a char text. Other pairs are copied whole, which
    // keeps the S in "%%S" from being taken for a conversion.
    for (const char* p = format; *p; ++p) {
        f.push_back(*p);
        if (p[0] == '%' && p[1] == 'S') f.push_back('s'), ++p;
        else if (p[0] == '%' && p[1]) f.push_back(*++p);
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, f.c_str(), args);
    va_end(args);
}

std::string DnHostPath(const char16_t* path) {
    KV_ASSERT(path);
    char out[1024];
    // A path that has no native form is shown as plain UTF-8 instead.
    if (OsPathToNative(out, path, sizeof out) <= 0) OsStrToUtf8(out, path, sizeof out);
    return out;
}

// ---- Error window ----

namespace {

class ErrorWindow final : public DnDlg {
public:
    explicit ErrorWindow(const char* caption) : DnDlg(caption, 512, 360, false) {}
    void OnCommand(u32 id) override {
        if (id == 1) done = true;
    }
    bool done = false;
};

std::string ProductCaption() {
    char caption[64];
    const char16_t* name = PathGetProductName();
    u32 i = 0;
    // Keeps at most 63 characters, and each unit beyond ASCII becomes a question mark.
    for (; name[i] && i + 1 < sizeof caption; ++i) caption[i] = char(name[i] < 0x80 ? name[i] : '?');
    caption[i] = 0;
    return caption;
}

}  // namespace

// Logs first, then waits until the window is dismissed. Where windows end at once it prints to
// stderr and returns.
void DnErrorShow(const char* text) {
    KV_ASSERT(text);
    LogPrintA(1, "Error window: %s", text);
    if (DnDlgEndsAtOnce()) {
        std::fprintf(stderr, "korvane: %s\n", text);
        return;
    }
    ErrorWindow w(ProductCaption().c_str());
    const DnPicture* picture = DnSplashPicture();
    const s32 px = (512 - picture->width) / 2;
    // Listed from back to front. The button lies within the text's rectangle, so it must come
    // after the text or At would give its clicks to the text.
    w.AddControls({
        DnCtlPicture({px, 40, px + picture->width, 40 + picture->height}, picture, false),
        DnCtlPanel({24, 150, 488, 296}, {64, 64, 128, 240}),
        DnCtlFrame({24, 150, 488, 296}, {0, 0, 0, 255}),
        DnCtlText(0, {36, 162, 476, 290}, text, {255, 255, 255, 255}, kDnTextWrap | kDnTextMidFont),
        DnCtlButton(1, {388, 258, 468, 282}, ConstTxtEmbGet(13), {200, 208, 212, 255}, {0, 0, 0, 255},
                    kDnCtlDefault | kDnCtlOutlined),
    });
    w.Redraw();
    while (!w.done && w.IsOpen() && !ExeIoQuitRequested()) {
        DnDlgRunModalHook(&w);
        DnDlgPumpOnce();
        ExeIoSleep(10);
    }
}
