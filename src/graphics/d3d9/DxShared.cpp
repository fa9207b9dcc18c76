/*
 * Holds what the Direct3D back ends share outside the buffers: the device window and its messages,
 * format and memory arithmetic, driver rules, gamma, viewports and cursors. A window is created
 * through a common class whose procedure forwards messages to the one given at creation;
 * DxWinProcedure does the common handling and reaches the back end's device through hooks. Window
 * position and size travel through the device settings 6, 7, 10 and 11: DxWinComputeRect and the
 * move and size messages write them, and DxWinMove reads them, so the rectangle has to be computed
 * before the window is moved.
 */
#include "graphics/d3d9/DxShared.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/rtl/EdAssert.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuFrameSink.h"
#include "host/gpu/GpuSystem9.h"
#include "image/ImgFmt.h"
#include "platform/crash/EdError.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsInput.h"

using namespace host;

namespace {

constexpr const char* kClassName = "Quenstar_Dx_Window_Class";

// The procedure of each window of the class, by window.
std::map<WinId, WinProc>& Procs() {
    static std::map<WinId, WinProc> m;
    return m;
}

// Lives on the stack of DxWinClassCreate, so it can be read during MsgCreate but must not be kept.
struct Creation {
    WinProc proc;
    uintptr_t param;
};

// The class is registered by whichever back end comes first; both use this
// procedure, which passes the message on to the window's own.
intptr_t ClassProc(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    if (msg == MsgCreate) {
        const CreateInfo* info = reinterpret_cast<const CreateInfo*>(lp);
        const Creation* c = reinterpret_cast<const Creation*>(info->param);
        // Entered before the create message is passed on, so messages sent to the window from
        // inside that call already find their procedure.
        Procs()[win] = c->proc;
        // The window's own procedure must see the caller's param, not the Creation wrapped around
        // it.
        CreateInfo inner = *info;
        inner.param = c->param;
        return c->proc(win, msg, wp, reinterpret_cast<intptr_t>(&inner));
    }
    auto it = Procs().find(win);
    // Messages that arrive before MsgCreate have no entry yet and get the default handling.
    if (it == Procs().end()) return WinDefaultProc(win, msg, wp, lp);
    // Copied out because the call may destroy windows and so remove entries, this one included.
    // For the same reason the erase below goes by key and not by iterator.
    WinProc proc = it->second;
    intptr_t result = proc(win, msg, wp, lp);
    if (msg == MsgNcDestroy) Procs().erase(win);
    return result;
}

class WindowSink : public FrameSink {
public:
    explicit WindowSink(WinId window) : window_(window) {}
    void onFrame(const GpuFrame& frame) override {
        // The sink does not own the window and may outlive it; frames that come after that are
        // dropped.
        if (!window_ || !WinIsValid(window_)) return;
        Picture pic;
        pic.pixels = const_cast<u8*>(reinterpret_cast<const u8*>(frame.pixels));
        pic.width = s32(frame.width);
        pic.height = s32(frame.height);
        // The pitch counts pixels of 4 bytes: 640 becomes a stride of 2560.
        pic.stride = s32(frame.pitch * 4);
        pic.format = PixelFormat::Bgrx32;
        WinPresent(window_, pic);
    }

private:
    WinId window_;
};

}  // namespace

WinId DxWinClassCreate(WinProc proc, const std::u16string& title, u32 style, const Rect& rect, uintptr_t param,
                       HCursor classCursor) {
    // Registration fails when the class already exists, and then no class takes the cursor over,
    // so it is destroyed here. The window is created either way, with the cursor of the class as
    // first registered.
    if (!WinRegisterClass(kClassName, ClassProc, ClassDoubleClicks, classCursor) && classCursor)
        CursorDestroy(classCursor);
    Creation c{proc, param};
    return WinCreate(kClassName, title, style, rect, 0, reinterpret_cast<uintptr_t>(&c));
}

// The caller owns the sink.
FrameSink* DxWinMakeSink(WinId window) {
    return new WindowSink(window);
}

u32 DxFormatIs32Bit(GpuFormat f) {
    return (f == GpuFormat::R8G8B8 || f == GpuFormat::A8R8G8B8 || f == GpuFormat::X8R8G8B8) ? 1 : 0;
}

u32 DxFormatBits(GpuFormat f) {
    switch (u32(f)) {
    case 20: return 24;
    case 21: case 22: case 34: case 64: case 75: case 77: return 32;
    case 23: case 24: case 25: case 26: case 29: case 30: case 40: case 60: case 80: return 16;
    case 27: case 28: return 8;
    default: break;
    }
    // Bits per pixel of the block formats: 16 bytes for 4 x 4 pixels make 8 bits, and the 8 bytes
    // of Dxt1 make 4. An unknown format gives 0.
    if (f == GpuFormat::Dxt2 || f == GpuFormat::Dxt3 || f == GpuFormat::Dxt4 || f == GpuFormat::Dxt5) return 8;
    if (f == GpuFormat::Dxt1) return 4;
    return 0;
}

void DxPlaneTransform(float plane[4], const float* m) {
    // The plane is multiplied as a row vector and overwritten in place, so the products need a
    // copy of the input.
    const float in[4] = {plane[0], plane[1], plane[2], plane[3]};
    for (u32 j = 0; j < 4; ++j)
        plane[j] = in[0] * m[0 * 4 + j] + in[1] * m[1 * 4 + j] + in[2] * m[2 * 4 + j] + in[3] * m[3 * 4 + j];
}

// Without workaround bit 0x4 the answer is yes for every display format; with it, the display must
// have one of the listed formats.
u32 DxRenderTarget16Ok(u32 workarounds, GpuFormat display) {
    const u32 f = u32(display);
    return (!(workarounds & 0x4) || (f >= 23 && f <= 26) || f == 30) ? 1 : 0;
}

// Estimates the bytes of a texture after dropping its lod largest levels; lod must be below 32. A
// full mip chain adds about a third: 256 x 256 at 32 bits with several levels and lod 1 gives 128
// * 128 * 4 = 65536, then 87381. A texture with a single level has nothing to drop, so its lod is
// ignored.
u32 DxTexLevelSize(u32 width, u32 height, u32 bitsPerPixel, u32 levels, u32 lod) {
    if (levels < 2) lod = 0;
    const u64 w = (width >> lod) > 1 ? (width >> lod) : 1, h = (height >> lod) > 1 ? (height >> lod) : 1;
    u64 size = w * h * bitsPerPixel / 8;
    if (levels >= 2) size = size * 4 / 3;
    return u32(size < 0xFFFFFFFFu ? size : 0xFFFFFFFFu);
}

void DxBindSetDesktop() {
    const Rect screen = ScreenGetRect();
    // The size is the screen's own, while refresh rate and format are fixed values.
    GpuSystem9::setDesktopMode({u32(screen.width()), u32(screen.height()), 60, GpuFormat::X8R8G8B8});
}

void DxEnumCopyText(const std::string& description, char16_t* text, u32 capacity) {
    if (!text || !capacity) return;
    u32 n = 0;
    // The cast through u8 keeps bytes above 0x7F from being sign-extended: 0xE9 becomes 0x00E9,
    // not 0xFFE9. Capacity counts characters and one is kept for the terminator, so long text is
    // cut.
    for (; n + 1 < capacity && n < description.size(); n++) text[n] = char16_t(u8(description[n]));
    text[n] = 0;
}

void DxEnumWriteMode(const GpuDisplayMode& mode, u32* width, u32* height, u32* bitsPerPixel, u32* refreshRate) {
    if (width) *width = mode.width;
    if (height) *height = mode.height;
    // A 32-bit mode is reported as 24 bits, its colour bits without the spare byte.
    if (bitsPerPixel) *bitsPerPixel = DxFormatIs32Bit(mode.format) ? 24 : 16;
    if (refreshRate) *refreshRate = mode.refreshRate;
}

bool DxListed(std::initializer_list<u8> list, u32 value) {
    // An empty list in a rule sets no condition.
    if (list.size() == 0) return true;
    for (u8 v : list)
        if (v == value) return true;
    return false;
}

// Collects the bits of all matching rows, so their order does not matter. Family 0 matches any
// family, and the version range includes lowest but not below: with 10 and 20, version 19 matches
// and 20 does not.
u32 DxRulesMatch(const DxRuleRow* rows, size_t count, u32 family, u32 deviceClass, u32 osId, u64 driverVersion) {
    u32 bits = 0;
    for (size_t i = 0; i < count; i++) {
        const DxRuleRow& r = rows[i];
        if (r.family && r.family != family) continue;
        if (!DxListed(r.classes, deviceClass) || !DxListed(r.systems, osId)) continue;
        if (driverVersion < r.lowest || driverVersion >= r.below) continue;
        bits |= r.bits;
    }
    return bits;
}

const char16_t* DxVendorName(u32 family) {
    switch (family) {
    case 2: return u"3dlabs";
    case 3: return u"ati";
    case 4: return u"intel";
    case 5: return u"matrox";
    case 6: return u"nvidia";
    case 8: return u"sis";
    default: return u"";
    }
}

void DxCheckResult(GpuStatus status, const char* file, int line) {
    if (status == GpuStatus::Ok) return;
    char message[64];
    std::snprintf(message, sizeof message, "!FAILED(result), result = 0x%x", u32(status));
    EdAssertFail(message, file, line);
}

// Without the callback this returns false and leaves out as it was, so callers can keep a default
// in place.
bool DxSettingGet(const GrDdiCallbacks& cb, u32 deviceIndex, u32 setting, u32& out) {
    return cb.DdiDeviceGetSetting && cb.DdiDeviceGetSetting(deviceIndex, setting, &out) != 0;
}

void DxSettingSet(const GrDdiCallbacks& cb, u32 deviceIndex, u32 mode, u32 setting, u32 value, u32 notify) {
    if (cb.DdiDeviceSetSetting) cb.DdiDeviceSetSetting(deviceIndex, mode, setting, value, notify);
}

void DxLogDeviceInfo(const GpuAdapterIdentifier& id, u32 workarounds, u32 videoMemory) {
    char text[512];
    const u64 v = id.driverVersion;
    // The driver version packs four 16-bit numbers, highest first. Adding half a megabyte rounds
    // the memory to the nearest: 255.5 MB is logged as 256. The sum is taken in 64 bits so that it
    // cannot wrap near 4 GB.
    std::snprintf(text, sizeof text,
                  "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
                  "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
                  id.vendorId, id.deviceId, u32(v >> 48), u32(v >> 32) & 0xFFFF, u32(v >> 16) & 0xFFFF,
                  u32(v) & 0xFFFF, id.description.c_str(), workarounds, u32((u64(videoMemory) + 0x80000) >> 20));
    EdLogSection("DirectX Device Info", text);
}

void DxGammaRamp(u32 setting, const GpuGammaRamp& current, GpuGammaRamp& ramp) {
    // The setting is fixed point with 65536 as 1.0, and 0 also means 1.0. For 131072 the gamma is
    // 2, so entry 64 becomes the square root of 64/255 times 65535, or 32831.
    const double gamma = setting ? double(setting) / 65536.0 : 1.0;
    for (u32 i = 0; i < 256; ++i) {
        const u16 v = u16(std::floor(std::pow(double(i) / 255.0, 1.0 / gamma) * 65535.0));
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = v;
    }
    // The ramp handed back must differ from the current one, so an equal ramp has its top entries
    // changed by one step, 65535 to 65534, too little to see.
    if (std::memcmp(&ramp, &current, sizeof ramp) == 0) {
        ramp.red[255] ^= 1;
        ramp.green[255] ^= 1;
        ramp.blue[255] ^= 1;
    }
}

u32 DxVideoMemoryOf(const char* reportText, u64 available) {
    // An amount found in the report text wins; 0 means none was found. The other figure is capped
    // at what 32 bits hold.
    if (const u32 bytes = Dx9EnumParseMemoryText(reportText)) return bytes;
    return available > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(available);
}

void DxSurfaceDrop(host::GpuSurface*& surface) {
    if (surface) surface->release();
    // Cleared through the reference, so dropping the same surface twice releases it once.
    surface = nullptr;
}

// The fractions are left, bottom, right and top, measured from the lower left corner, while the
// viewport counts from the top. For 640 x 480 and {0, 0.5, 1, 1} the result is y 0 and height 240,
// the upper half. Edges are rounded and then subtracted, so viewports that share an edge meet
// without a gap. Negative edges become 0, and a reversed pair gives size 0.
GpuViewport DxViewportOf(u32 width, u32 height, const float f[4]) {
    auto round = [](double v) { return v <= 0 ? 0u : u32(std::llround(v)); };
    const double w = width, h = height;
    const u32 left = round(w * f[0]), right = round(w * f[2]);
    const u32 top = round((1.0 - f[3]) * h), bottom = round((1.0 - f[1]) * h);
    GpuViewport vp;
    vp.x = left;
    vp.y = top;
    vp.width = right > left ? right - left : 0;
    vp.height = bottom > top ? bottom - top : 0;
    vp.minZ = 0;
    vp.maxZ = 1;
    return vp;
}

namespace {
constexpr s32 kCursorSize = 32;
}  // namespace

WinId DxWinCreateDevice(WinProc proc, const char* title, const Rect& workArea, uintptr_t param, Rect* margins) {
    // The class cursor shows nothing: the game draws its own or sets one from a texture.
    std::vector<u32> clear(kCursorSize * kCursorSize, 0);
    // One bit per pixel, 32 * 32 / 8 = 128 bytes; a set bit makes the pixel transparent.
    std::vector<u8> mask(kCursorSize * 4, 0xFF);
    HCursor transparent = CursorCreate(clear.data(), mask.data(), 0, 0);
    if (WinId other = WinFind("MOM Class", u"")) {
        WinShow(other, Show::Hide);
        WinSend(other, MsgDestroy, 0, 0);
        WinSend(other, MsgNcDestroy, 0, 0);
    }
    ImeInputCreate();
    std::u16string text;
    // A null title gives an empty caption; a long one is cut at 256 characters.
    for (const char* c = title; c && *c && text.size() < 256; c++) text.push_back(char16_t(u8(*c)));
    const WinId win = DxWinClassCreate(proc, text, StyleOverlappedWindow, workArea, param, transparent);
    // On failure margins is left unwritten.
    if (!win) return 0;
    ImeInputAttach(win);
    Rect outer, client;
    WinGetRect(win, outer);
    WinGetClientRect(win, client);
    // The margins are the frame's thickness on each side. With the outer left edge at 100 and the
    // client area starting at 108, the left margin is 8.
    Point origin;
    WinClientToScreen(win, origin);
    *margins = {origin.x - outer.left, origin.y - outer.top, outer.right - (origin.x + client.width()),
                outer.bottom - (origin.y + client.height())};
    return win;
}

void DxWinApplyStyle(WinId window, u32 mode, uintptr_t parent) {
    KV_ASSERTM(window && WinIsValid(window), "window style without a window");
    // Setting a style replaces all its bits, so the visible bit is carried over to keep a shown
    // window shown.
    const u32 visible = WinGetStyle(window) & StyleVisible;
    u32 style;
    bool topmost;
    // A parent decides the style whatever the mode is. Without one, a mode other than 0 and 2
    // leaves the window unchanged.
    if (parent) {
        style = StyleChild;
        topmost = false;
        WinSetParent(window, WinId(parent));
    } else if (mode == 0) {
        style = StylePopup | StyleSysMenu;
        topmost = true;
    } else if (mode == 2) {
        style = StyleOverlappedWindow;
        topmost = false;
    } else {
        return;
    }
    WinSetStyle(window, style | visible);
    WinSetTopmost(window, topmost);
}

// Returns the client area, not the outer frame. Stored settings override the starting values, but
// in mode 0 the position stays at 0, 0, which DxWinMove asserts.
Rect DxWinComputeRect(const GrDdiCallbacks& cb, u32 index, WinId window, u32 mode, const GpuDisplayMode& adapterMode,
                      const Rect& work, const Rect& margins, bool child) {
    s32 x = 0, y = 0, w = 256, h = 256;
    u32 v = 0;
    if (mode == 0) {
        w = s32(adapterMode.width);
        h = s32(adapterMode.height);
    } else if (mode == 2) {
        Rect client;
        Point origin;
        WinGetClientRect(window, client);
        WinClientToScreen(window, origin);
        x = origin.x, y = origin.y, w = client.width(), h = client.height();
        if (DxSettingGet(cb, index, 6, v)) x = s32(v);
        if (DxSettingGet(cb, index, 7, v)) y = s32(v);
    }
    if (DxSettingGet(cb, index, 10, v)) w = s32(v);
    if (DxSettingGet(cb, index, 11, v)) h = s32(v);
    if (mode != 0) {
        // Room for the frame is kept inside the work area: with a width of 1920 and side margins
        // of 8, the client area may be 1904 wide and starts at 8 or later. A child has no frame,
        // so its margins count as 0.
        const Rect b = child ? Rect{} : margins;
        if (x < work.left + b.left) x = work.left + b.left;
        if (y < work.top + b.top) y = work.top + b.top;
        if (w > work.width() - b.left - b.right) w = work.width() - b.left - b.right;
        if (h > work.height() - b.top - b.bottom) h = work.height() - b.top - b.bottom;
    }
    // The corrected values are stored because DxWinMove takes the rectangle from the settings.
    DxSettingSet(cb, index, mode, 6, u32(x), 0);
    DxSettingSet(cb, index, mode, 7, u32(y), 0);
    DxSettingSet(cb, index, mode, 10, u32(w), 0);
    DxSettingSet(cb, index, mode, 11, u32(h), 0);
    return {x, y, x + w, y + h};
}

void DxWinMove(const GrDdiCallbacks& cb, u32 index, WinId window, u32 mode, const Rect& b, bool child) {
    if (mode == 1) return;
    u32 v[4] = {};
    const u32 which[4] = {6, 7, 10, 11};
    for (u32 i = 0; i < 4; i++) DxSettingGet(cb, index, which[i], v[i]);
    const s32 x = s32(v[0]), y = s32(v[1]), w = s32(v[2]), h = s32(v[3]);
    if (mode == 0) {
        KV_ASSERTM(x == 0 && y == 0, "a full-screen window away from the corner");
        // Full screen is a borderless popup over the screen; the screen's mode
        // stays. The picture of w x h is fitted into it, and the window layer
        // hands the mouse over in the picture's pixels: the program is told w x h.
        const Rect screen = ScreenGetRect();
        WinSetPos(window, screen.left, screen.top, screen.width(), screen.height());
        // Width goes in the low word and height in the high one: 1024 x 768 is sent as 0x03000400.
        // DxWinProcedure does not store a size that comes with SizeMaximized.
        WinSend(window, MsgSize, SizeMaximized, intptr_t((u32(h) & 0xFFFF) << 16 | (u32(w) & 0xFFFF)));
        return;
    }
    if (child) {
        WinSetPos(window, x, y, w, h);
        return;
    }
    // The settings describe the client area, so the frame is added around it: x 100 and width 800
    // with margins of 8 give 92 and 816.
    WinSetPos(window, x - b.left, y - b.top, w + b.left + b.right, h + b.top + b.bottom);
}

HCursor DxWinMakeCursor(const GrDdiCallbacks& cb, u32 textureId, bool deep, s32 hotX, s32 hotY) {
    if (!cb.DdiTextureBlt) return 0;
    const u32 n = kCursorSize * kCursorSize;
    std::vector<u8> alpha(n, 0);
    std::vector<u32> argb(n, 0);
    // Alpha is fetched as a plane of its own because the 16-bit colour format has none; it decides
    // transparency at either depth.
    cb.DdiTextureBlt(textureId, alpha.data(), A8, kCursorSize, 0);
    if (deep) {
        cb.DdiTextureBlt(textureId, argb.data(), A8R8G8B8, kCursorSize * 4, 0);
    } else {
        // A 16-bit colour plane, widened for the window layer.
        std::vector<u16> rgb(n, 0);
        cb.DdiTextureBlt(textureId, rgb.data(), R5G6B5, kCursorSize * 2, 0);
        for (u32 i = 0; i < n; i++) {
            // The top bits are repeated at the bottom so that the full range is reached: 31
            // becomes 255 and 16 becomes 132.
            const u32 r = (rgb[i] >> 11) & 31, g = (rgb[i] >> 5) & 63, b = rgb[i] & 31;
            argb[i] = 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
        }
    }
    std::vector<u8> mask(kCursorSize * 4, 0);
    for (u32 i = 0; i < n; i++)
        if (alpha[i] < 128) {
            // Alpha below 128 makes the pixel fully transparent. Mask bits run from the highest
            // down: pixel 10 is bit 0x20 of byte 1.
            argb[i] = 0;
            mask[i / 8] |= u8(0x80 >> (i % 8));
        }
    return CursorCreate(argb.data(), mask.data(), hotX, hotY);
}

// Formats with an unused top field share the code of their alpha twin, so that field then reads as
// alpha. For other formats out stays unwritten.
bool DxReadBackFormat(GpuFormat f, u32* out) {
    switch (f) {
    case GpuFormat::R8G8B8: *out = R8G8B8; return true;
    case GpuFormat::A8R8G8B8:
    case GpuFormat::X8R8G8B8: *out = A8R8G8B8; return true;
    case GpuFormat::R5G6B5: *out = R5G6B5; return true;
    case GpuFormat::X1R5G5B5:
    case GpuFormat::A1R5G5B5: *out = A1R5G5B5; return true;
    case GpuFormat::A4R4G4B4:
    case GpuFormat::X4R4G4B4: *out = A4R4G4B4; return true;
    default: return false;
    }
}

void DxImeControl(WinId window, u32 operation, u32 a, u32 b) {
    switch (operation) {
    case 0: ImeInputDisable(window); break;
    case 1: ImeInputEnable(window); break;
    case 2: ImeCandidateClose(a); break;
    case 3: ImeCandidateSelect(a, b); break;
    case 4: ImeCandidatePage(a, b); break;
    case 5: ImeCompositionCancel(); break;
    case 6: ImeCompositionComplete(); break;
    default: KV_FATAL("DDI_IME_CONTROL: unknown operation");
    }
}

namespace {

void SetModeOf(const DxWinState& s, u32 mode) {
    if (s.cb->DdiDeviceSetMode) s.cb->DdiDeviceSetMode(s.deviceIndex, mode, 0);
}

// Alt+Enter: windowed <-> full screen; a refused refresh rate is retried with
// the adapter's default, and when that fails too the old mode comes back.
void ToggleFullScreen(const DxWinHooks& hooks, void* record) {
    // The state is a snapshot, but its mode pointer leads to the live value, so the old mode is
    // copied before it is changed.
    const DxWinState s = hooks.state(record);
    const u32 old = *s.mode;
    if (old != 0 && old != 2) return;
    const u32 target = old == 2 ? 0 : 2;
    SetModeOf(s, target);
    if (hooks.apply(record, 0x80)) return;
    if (target == 0) {
        u32 refresh = 0;
        const bool had = DxSettingGet(*s.cb, s.deviceIndex, 8, refresh);
        DxSettingSet(*s.cb, s.deviceIndex, 0, 8, 0, 0);
        if (hooks.apply(record, 0x80)) return;
        // Put back if there was one, so a failed switch does not lose the stored refresh rate.
        if (had) DxSettingSet(*s.cb, s.deviceIndex, 0, 8, refresh, 0);
    }
    SetModeOf(s, old);
    hooks.apply(record, 0x80);
}

}  // namespace

intptr_t DxWinProcedure(const DxWinHooks& hooks, WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    // The previous precision is restored at both exits, so the sender of the message does not
    // notice the change.
    const u32 precision = OsSetFpuPrecision(0);
    // At MsgCreate the user data is not set yet. Until it is, record stays null and s must not be
    // read.
    void* record = msg == MsgCreate ? nullptr : reinterpret_cast<void*>(WinGetUserData(win));
    bool handled = false;
    intptr_t result = 0;
    DxWinState s;
    if (record) s = hooks.state(record);
    // While the back end itself changes the window, the moves and sizes this causes must not be
    // stored as the player's choice.
    const bool transition = *hooks.transition != 0;
    switch (msg) {
    case MsgCreate: {
        const CreateInfo* info = reinterpret_cast<const CreateInfo*>(lp);
        WinSetUserData(win, info->param);
        record = reinterpret_cast<void*>(info->param);
        if (record) {
            // Refreshed before the state is read, so that s describes the new window.
            hooks.refresh(record);
            s = hooks.state(record);
        }
        break;
    }
    case MsgDestroy:
        if (!record) break;
        // Mode 1 marks the window as gone, so a second destroy message does not count it twice.
        // The record must outlive this message, as its state is read again below.
        if (*s.mode != 1) {
            *s.mode = 1;
            // The last device window ends the program.
            if (--*hooks.windows == 0) MsgPostQuit(0);
        }
        ImeInputDestroy(win);
        *s.window = 0;
        CursorClip(nullptr);
        break;
    case MsgMove:
        if (record && !transition && !WinIsIconic(win)) {
            // The coordinates are signed 16-bit halves: 0xFFF0 is -16, as on a monitor to the left
            // of the main one.
            DxSettingSet(*s.cb, s.deviceIndex, *s.mode, 6, u32(s32(s16(lp & 0xFFFF))), 1);
            DxSettingSet(*s.cb, s.deviceIndex, *s.mode, 7, u32(s32(s16((lp >> 16) & 0xFFFF))), 1);
        }
        break;
    case MsgSize:
        if (record && wp != SizeMinimized && wp != SizeMaximized && !transition) {
            DxSettingSet(*s.cb, s.deviceIndex, *s.mode, 10, u32(s32(s16(lp & 0xFFFF))), 1);
            DxSettingSet(*s.cb, s.deviceIndex, *s.mode, 11, u32(s32(s16((lp >> 16) & 0xFFFF))), 1);
        }
        break;
    // Kept from the default procedure, which would destroy the window.
    case MsgClose: handled = true; break;
    // A result of 1 says the background is done, so it is not painted over the picture.
    case MsgEraseBackground: handled = true, result = 1; break;
    case MsgActivateApp:
        // The process priority and the sticky-keys hot key stay as the player set them.
        if (record && wp && *s.mode == 0) {
            const Rect clip = s.clientRect;
            CursorClip(&clip);
        } else {
            CursorClip(nullptr);
        }
        break;
    case MsgSetCursor:
        // The default procedure would put the class cursor back; here the device's cursor, set on
        // mouse moves, remains.
        if (record && (s.workarounds & 0x2)) handled = true;
        break;
    case MsgDisplayChange:
        if (record && !transition && *s.mode == 2) {
            hooks.refresh(record);
            hooks.apply(record, 0x2005);
        }
        break;
    case MsgNcHitTest:
        // The whole window counts as client area, so no edge or caption reacts to the mouse in
        // full screen.
        if (record && *s.mode == 0) handled = true, result = HitClient;
        break;
    case MsgSysCommand:
        // The system uses the low four bits of the command itself, so they are masked off.
        // Maximizing means full screen here, and when that is refused the old mode is applied
        // again.
        if ((wp & 0xFFF0) == CmdMaximize && record) {
            if (WinIsIconic(win)) WinShow(win, Show::Restore);
            const u32 old = *s.mode;
            SetModeOf(s, 0);
            if (!hooks.apply(record, 0x80)) {
                SetModeOf(s, old);
                hooks.apply(record, 0x80);
            }
            handled = true;
        } else if ((wp & 0xFFF0) == CmdKeyMenu) {
            // For a key menu command lp holds the character typed with Alt, and 13 is Enter.
            if (lp == 13 && record) ToggleFullScreen(hooks, record);
            handled = true;  // no system menu from the Alt key
        }
        break;
    case MsgMouseMove:
        if (record && s.cursor) CursorSet(s.cursor);
        break;
    default:
        if (record && hooks.extra) hooks.extra(record, msg, wp);
        break;
    }
    // The handlers above may have changed the mode or the device, so the state is read again
    // before the input layer is asked.
    if (record) s = hooks.state(record);
    // Input sees the message even when it was handled above; if it takes the message, the default
    // procedure is skipped.
    if (record && *s.mode != 1 && OsInputMessage(win, msg, wp, lp)) {
        OsSetFpuPrecision(precision);
        return result;
    }
    if (!handled) result = WinDefaultProc(win, msg, wp, lp);
    OsSetFpuPrecision(precision);
    return result;
}
