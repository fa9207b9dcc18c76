// The device window of the Direct3D 8 back end: creation, style and placement
// per window mode, the window procedure with Alt+Enter, and the cursor made
// from a texture.

#include <vector>

#include "base/rtl/EdAssert.h"
#include "graphics/core/GrDdi.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d9/DxShared.h"
#include "image/ImgFmt.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsInput.h"

using namespace host;
using namespace IDx8;

namespace {

constexpr s32 kCursorSize = 32;

DxDevice* Record(WinId win) {
    return reinterpret_cast<DxDevice*>(WinGetUserData(win));
}

uintptr_t Parent(const DxDevice* d) {
    return gCallbacks.DdiDeviceGetCreateParam ? gCallbacks.DdiDeviceGetCreateParam(d->deviceIndex) : 0;
}

void SetMode(DxDevice* d, u32 mode) {
    if (gCallbacks.DdiDeviceSetMode) gCallbacks.DdiDeviceSetMode(d->deviceIndex, mode, 0);
}

// Alt+Enter: windowed <-> full screen; a refused refresh rate is retried with
// the adapter's default, and when that fails too the old mode comes back.
void ToggleFullScreen(DxDevice* d) {
    const u32 old = d->windowMode;
    if (old != MODE_WINDOWED && old != MODE_FULL_SCREEN) return;
    const u32 target = old == MODE_WINDOWED ? MODE_FULL_SCREEN : MODE_WINDOWED;
    SetMode(d, target);
    if (DxDeviceApplySettings(d, 0x80)) return;
    if (target == MODE_FULL_SCREEN) {
        u32 refresh = 0;
        const bool had = GetSetting(*d, 8, refresh);
        SetSetting(*d, MODE_FULL_SCREEN, 8, 0, 0);
        if (DxDeviceApplySettings(d, 0x80)) return;
        if (had) SetSetting(*d, MODE_FULL_SCREEN, 8, refresh, 0);
    }
    SetMode(d, old);
    DxDeviceApplySettings(d, 0x80);
}

intptr_t WindowProc(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    const u32 precision = OsSetFpuPrecision(0);
    DxDevice* d = msg == MsgCreate ? nullptr : Record(win);
    DevModule& m = Dev();
    bool handled = false;
    intptr_t result = 0;
    switch (msg) {
    case MsgCreate: {
        const CreateInfo* info = reinterpret_cast<const CreateInfo*>(lp);
        WinSetUserData(win, info->param);
        d = Record(win);
        if (d) DxDeviceRefreshDisplayMode(d);
        break;
    }
    case MsgDestroy:
        if (!d) break;
        if (d->windowMode != MODE_HIDDEN) {
            d->windowMode = MODE_HIDDEN;
            // The last device window ends the program.
            if (--m.windows == 0) MsgPostQuit(0);
        }
        ImeInputDestroy(win);
        d->window = 0;
        CursorClip(nullptr);
        break;
    case MsgMove:
        if (d && !m.transition && !WinIsIconic(win)) {
            SetSetting(*d, d->windowMode, 6, u32(s32(s16(lp & 0xFFFF))), 1);
            SetSetting(*d, d->windowMode, 7, u32(s32(s16((lp >> 16) & 0xFFFF))), 1);
        }
        break;
    case MsgSize:
        if (d && wp != SizeMinimized && wp != SizeMaximized && !m.transition) {
            SetSetting(*d, d->windowMode, 10, u32(s32(s16(lp & 0xFFFF))), 1);
            SetSetting(*d, d->windowMode, 11, u32(s32(s16((lp >> 16) & 0xFFFF))), 1);
        }
        break;
    case MsgClose: handled = true; break;
    case MsgEraseBackground: handled = true, result = 1; break;
    case MsgActivateApp:
        // The process priority and the sticky-keys hot key stay as the player set them.
        if (d && wp && d->windowMode == MODE_FULL_SCREEN) {
            const Rect clip = d->windowRect;
            CursorClip(&clip);
        } else {
            CursorClip(nullptr);
        }
        break;
    case MsgSetCursor:
        if (d && (d->adapter.workarounds & 0x2)) handled = true;
        break;
    case MsgDisplayChange:
        if (d && !m.transition && d->windowMode == MODE_WINDOWED) {
            DxDeviceRefreshDisplayMode(d);
            DxDeviceApplySettings(d, 0x2005);
        }
        break;
    case MsgNcHitTest:
        if (d && d->windowMode == MODE_FULL_SCREEN) handled = true, result = HitClient;
        break;
    case MsgSysCommand:
        if ((wp & 0xFFF0) == CmdMaximize && d) {
            if (WinIsIconic(win)) WinShow(win, Show::Restore);
            const u32 old = d->windowMode;
            SetMode(d, MODE_FULL_SCREEN);
            if (!DxDeviceApplySettings(d, 0x80)) {
                SetMode(d, old);
                DxDeviceApplySettings(d, 0x80);
            }
            handled = true;
        } else if ((wp & 0xFFF0) == CmdKeyMenu) {
            if (lp == 13 && d) ToggleFullScreen(d);
            handled = true;  // no system menu from the Alt key
        }
        break;
    case MsgMouseMove:
        if (d && d->cursor) CursorSet(d->cursor);
        break;
    default: break;
    }
    if (d && d->windowMode != MODE_HIDDEN && OsInputMessage(win, msg, wp, lp)) {
        OsSetFpuPrecision(precision);
        return result;
    }
    if (!handled) result = WinDefaultProc(win, msg, wp, lp);
    OsSetFpuPrecision(precision);
    return result;
}

}  // namespace

u32 DxDeviceCreateWindow(DxDevice* d) {
    // The class cursor shows nothing: the game draws its own or sets one from a texture.
    std::vector<u32> clear(kCursorSize * kCursorSize, 0);
    std::vector<u8> mask(kCursorSize * 4, 0xFF);
    HCursor transparent = CursorCreate(clear.data(), mask.data(), 0, 0);
    if (WinId other = WinFind("MOM Class", u"")) {
        WinShow(other, Show::Hide);
        WinSend(other, MsgDestroy, 0, 0);
        WinSend(other, MsgNcDestroy, 0, 0);
    }
    d->workArea = ScreenGetWorkArea();
    ImeInputCreate();
    Dev().versionWord = SystemVersionWord();
    std::u16string title;
    const char* text = gCallbacks.DdiDeviceGetTitle ? gCallbacks.DdiDeviceGetTitle(d->deviceIndex) : "";
    for (const char* c = text; c && *c && title.size() < 256; c++) title.push_back(char16_t(u8(*c)));
    const WinId win =
        DxWinClassCreate(WindowProc, title, StyleOverlappedWindow, d->workArea, reinterpret_cast<uintptr_t>(d),
                         transparent);
    if (!win) return 0;
    d->window = win;
    ImeInputAttach(win);
    Rect outer, client;
    WinGetRect(win, outer);
    WinGetClientRect(win, client);
    Point origin;
    WinClientToScreen(win, origin);
    d->frameMargins = {origin.x - outer.left, origin.y - outer.top, outer.right - (origin.x + client.width()),
                       outer.bottom - (origin.y + client.height())};
    delete d->sink;
    d->sink = DxWinMakeSink(win);
    return 1;
}

void DxDeviceApplyWindowStyle(DxDevice* d) {
    KV_ASSERTM(d->window && WinIsValid(d->window), "window style without a window");
    const u32 visible = WinGetStyle(d->window) & StyleVisible;
    u32 style;
    bool topmost;
    if (uintptr_t parent = Parent(d)) {
        style = StyleChild;
        topmost = false;
        WinSetParent(d->window, WinId(parent));
    } else if (d->windowMode == MODE_FULL_SCREEN) {
        style = StylePopup | StyleSysMenu;
        topmost = true;
    } else if (d->windowMode == MODE_WINDOWED) {
        style = StyleOverlappedWindow;
        topmost = false;
    } else {
        return;
    }
    WinSetStyle(d->window, style | visible);
    WinSetTopmost(d->window, topmost);
}

void DxDeviceComputeWindowRect(DxDevice* d) {
    const u32 mode = d->windowMode;
    s32 x = 0, y = 0, w = 256, h = 256;
    u32 v = 0;
    if (mode == MODE_FULL_SCREEN) {
        w = s32(d->adapterMode.width);
        h = s32(d->adapterMode.height);
    } else if (mode == MODE_WINDOWED) {
        Rect client;
        Point origin;
        WinGetClientRect(d->window, client);
        WinClientToScreen(d->window, origin);
        x = origin.x, y = origin.y, w = client.width(), h = client.height();
        if (GetSetting(*d, 6, v)) x = s32(v);
        if (GetSetting(*d, 7, v)) y = s32(v);
    }
    if (GetSetting(*d, 10, v)) w = s32(v);
    if (GetSetting(*d, 11, v)) h = s32(v);
    if (mode != MODE_FULL_SCREEN) {
        const Rect b = Parent(d) ? Rect{} : d->frameMargins;
        const Rect& work = d->workArea;
        if (x < work.left + b.left) x = work.left + b.left;
        if (y < work.top + b.top) y = work.top + b.top;
        if (w > work.width() - b.left - b.right) w = work.width() - b.left - b.right;
        if (h > work.height() - b.top - b.bottom) h = work.height() - b.top - b.bottom;
    }
    d->windowRect = {x, y, x + w, y + h};
    SetSetting(*d, mode, 6, u32(x), 0);
    SetSetting(*d, mode, 7, u32(y), 0);
    SetSetting(*d, mode, 10, u32(w), 0);
    SetSetting(*d, mode, 11, u32(h), 0);
}

void DxDeviceMoveWindow(DxDevice* d) {
    if (d->windowMode == MODE_HIDDEN) return;
    const s32 x = s32(GetSettingOr0(*d, 6)), y = s32(GetSettingOr0(*d, 7));
    const s32 w = s32(GetSettingOr0(*d, 10)), h = s32(GetSettingOr0(*d, 11));
    if (d->windowMode == MODE_FULL_SCREEN) {
        KV_ASSERTM(x == 0 && y == 0, "a full-screen window away from the corner");
        // Full screen is a borderless popup over the screen; the screen's mode stays.
        const Rect screen = ScreenGetRect();
        WinSetPos(d->window, screen.left, screen.top, screen.width(), screen.height());
        WinSend(d->window, MsgSize, SizeMaximized, intptr_t((u32(h) & 0xFFFF) << 16 | (u32(w) & 0xFFFF)));
        return;
    }
    if (Parent(d)) {
        WinSetPos(d->window, x, y, w, h);
        return;
    }
    const Rect& b = d->frameMargins;
    WinSetPos(d->window, x - b.left, y - b.top, w + b.left + b.right, h + b.top + b.bottom);
}

void DxDeviceDestroyCursor(DxDevice* d) {
    if (d->cursor) CursorDestroy(d->cursor);
    d->cursor = 0;
    if (d->window) WinSetClassCursor(d->window, 0);
    CursorSet(0);
}

void DxDeviceBuildCursor(DxDevice* d) {
    DxDeviceDestroyCursor(d);
    if (d->cursorTexture == 0xFFFFFFFF || !d->window || !gCallbacks.DdiTextureBlt) return;
    const u32 n = kCursorSize * kCursorSize;
    std::vector<u8> alpha(n, 0);
    std::vector<u32> argb(n, 0);
    gCallbacks.DdiTextureBlt(d->cursorTexture, alpha.data(), A8, kCursorSize, 0);
    if (DxFormatIs32Bit(d->deviceMode.format)) {
        gCallbacks.DdiTextureBlt(d->cursorTexture, argb.data(), A8R8G8B8, kCursorSize * 4, 0);
    } else {
        // A 16-bit colour plane, widened for the window layer.
        std::vector<u16> rgb(n, 0);
        gCallbacks.DdiTextureBlt(d->cursorTexture, rgb.data(), R5G6B5, kCursorSize * 2, 0);
        for (u32 i = 0; i < n; i++) {
            const u32 r = (rgb[i] >> 11) & 31, g = (rgb[i] >> 5) & 63, b = rgb[i] & 31;
            argb[i] = 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
        }
    }
    std::vector<u8> mask(kCursorSize * 4, 0);
    for (u32 i = 0; i < n; i++)
        if (alpha[i] < 128) {
            argb[i] = 0;
            mask[i / 8] |= u8(0x80 >> (i % 8));
        }
    d->cursor = CursorCreate(argb.data(), mask.data(), d->cursorHotX, d->cursorHotY);
    CursorSet(d->cursor);
    WinSetClassCursor(d->window, d->cursor);
}
