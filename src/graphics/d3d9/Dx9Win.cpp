// The device window: class, creation, style and placement per settings mode,
// the window procedure, presenting into it, and the cursor made from a texture.

#include <cstring>

#include "base/rtl/EdAssert.h"
#include "graphics/core/GrDdi.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9PerfHud.h"
#include "graphics/d3d9/DxShared.h"
#include "image/ImgFmt.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsInput.h"

using namespace host;
using IDx9::DxDevice;

namespace {

constexpr s32 kCursorSize = 32;

DxDevice* Record(WinId win) {
    return reinterpret_cast<DxDevice*>(WinGetUserData(win));
}

uintptr_t Parent(const DxDevice* d) {
    return IDx9::gCallbacks.DdiDeviceGetCreateParam ? IDx9::gCallbacks.DdiDeviceGetCreateParam(d->deviceIndex) : 0;
}

void SetMode(DxDevice* d, u32 mode) {
    if (IDx9::gCallbacks.DdiDeviceSetMode) IDx9::gCallbacks.DdiDeviceSetMode(d->deviceIndex, mode, 0);
}

// Alt+Enter: windowed <-> full screen; a refused refresh rate is retried with the default one.
void ToggleFullScreen(DxDevice* d) {
    const u32 old = d->settingsMode;
    if (old != IDx9::MODE_WINDOWED && old != IDx9::MODE_FULL_SCREEN) return;
    const u32 target = old == IDx9::MODE_WINDOWED ? IDx9::MODE_FULL_SCREEN : IDx9::MODE_WINDOWED;
    SetMode(d, target);
    u32 ok = Dx9DevApplySettings(d, 0x80);
    if (!ok && target == IDx9::MODE_FULL_SCREEN) {
        u32 refresh = 0;
        bool had = IDx9::GetSetting(*d, 8, refresh);
        IDx9::SetSetting(*d, IDx9::MODE_FULL_SCREEN, 8, 0, 0);
        ok = Dx9DevApplySettings(d, 0x80);
        if (!ok && had) IDx9::SetSetting(*d, IDx9::MODE_FULL_SCREEN, 8, refresh, 0);
    }
    if (!ok) {
        SetMode(d, old);
        Dx9DevApplySettings(d, 0x80);
    }
}

intptr_t WindowProc(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    u32 precision = OsSetFpuPrecision(0);
    DxDevice* d = msg == MsgCreate ? nullptr : Record(win);
    IDx9::DevModule& m = IDx9::Dev();
    bool handled = false;
    intptr_t result = 0;
    switch (msg) {
    case MsgCreate: {
        const CreateInfo* info = reinterpret_cast<const CreateInfo*>(lp);
        WinSetUserData(win, info->param);
        d = Record(win);
        if (d) Dx9DevReadAdapterMode(d);
        break;
    }
    case MsgDestroy:
        if (!d) break;
        if (d->settingsMode != IDx9::MODE_HIDDEN) {
            d->settingsMode = IDx9::MODE_HIDDEN;
            // The last visible device window ends the program.
            if (--m.visibleWindows == 0) MsgPostQuit(0);
        }
        ImeInputDestroy(win);
        d->window = 0;
        CursorClip(nullptr);
        break;
    case MsgMove:
        if (d && !m.settingsChange && !WinIsIconic(win)) {
            IDx9::SetSetting(*d, d->settingsMode, 6, u32(s32(s16(lp & 0xFFFF))), 1);
            IDx9::SetSetting(*d, d->settingsMode, 7, u32(s32(s16((lp >> 16) & 0xFFFF))), 1);
        }
        break;
    case MsgSize:
        if (d && wp != SizeMinimized && wp != SizeMaximized && !m.settingsChange) {
            IDx9::SetSetting(*d, d->settingsMode, 10, u32(s32(s16(lp & 0xFFFF))), 1);
            IDx9::SetSetting(*d, d->settingsMode, 11, u32(s32(s16((lp >> 16) & 0xFFFF))), 1);
        }
        break;
    case MsgActivateApp:
        // Process priority and the sticky-keys hot key are left alone here.
        if (d && wp && d->settingsMode == IDx9::MODE_FULL_SCREEN) {
            Rect clip = d->clientRect;
            CursorClip(&clip);
        } else {
            CursorClip(nullptr);
        }
        break;
    case MsgSetCursor:
        if (d && (d->adapter.compatibility & 0x2)) handled = true;
        break;
    case MsgClose: handled = true; break;
    case MsgDisplayChange:
        if (d && !m.settingsChange && d->settingsMode == IDx9::MODE_WINDOWED) {
            Dx9DevReadAdapterMode(d);
            Dx9DevApplySettings(d, 0x2005);
        }
        break;
    case MsgNcHitTest:
        if (d && d->settingsMode == IDx9::MODE_FULL_SCREEN) handled = true, result = HitClient;
        break;
    case MsgEraseBackground: handled = true, result = 1; break;
    case MsgSysCommand:
        if ((wp & 0xFFF0) == CmdMaximize && d) {
            if (WinIsIconic(win)) WinShow(win, Show::Restore);
            u32 old = d->settingsMode;
            SetMode(d, IDx9::MODE_FULL_SCREEN);
            if (!Dx9DevApplySettings(d, 0x80)) {
                SetMode(d, old);
                Dx9DevApplySettings(d, 0x80);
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
    case MsgChar:
        if (d && d->perfHud && wp == KeyTab) DxPerfHudSelect(d->perfHud, (KeyGetState(KeyShift) & 0x8000) ? 1 : 0);
        break;
    case MsgSysChar:
        if (d && d->perfHud) DxPerfHudToggleKey(d->perfHud, u32(wp));
        break;
    default: break;
    }
    if (d && d->settingsMode != IDx9::MODE_HIDDEN && OsInputMessage(win, msg, wp, lp)) {
        OsSetFpuPrecision(precision);
        return result;
    }
    if (!handled) result = WinDefaultProc(win, msg, wp, lp);
    OsSetFpuPrecision(precision);
    return result;
}

}  // namespace

u32 Dx9WinCreate(DxDevice* d) {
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
    IDx9::Dev().versionWord = SystemVersionWord();
    std::u16string title;
    const char* text = IDx9::gCallbacks.DdiDeviceGetTitle ? IDx9::gCallbacks.DdiDeviceGetTitle(d->deviceIndex) : "";
    for (const char* c = text; c && *c && title.size() < 256; c++) title.push_back(char16_t(u8(*c)));
    WinId win = DxWinClassCreate(WindowProc, title, StyleOverlappedWindow, d->workArea, reinterpret_cast<uintptr_t>(d),
                                 transparent);
    if (!win) return 0;
    d->window = win;
    ImeInputAttach(win);
    Rect outer, client;
    WinGetRect(win, outer);
    WinGetClientRect(win, client);
    Point origin;
    WinClientToScreen(win, origin);
    d->border = {origin.x - outer.left, origin.y - outer.top, outer.right - (origin.x + client.width()),
                 outer.bottom - (origin.y + client.height())};
    Dx9WinAttachSink(d);
    return 1;
}

void Dx9WinAttachSink(DxDevice* d) {
    Dx9WinDetachSink(d);
    d->sink = DxWinMakeSink(d->window);
}

void Dx9WinDetachSink(DxDevice* d) {
    delete d->sink;
    d->sink = nullptr;
}

void Dx9WinSetStyle(DxDevice* d) {
    KV_ASSERT(d->window && WinIsValid(d->window));
    const u32 visible = WinGetStyle(d->window) & StyleVisible;
    u32 style;
    bool topmost;
    if (uintptr_t parent = Parent(d)) {
        style = StyleChild;
        topmost = false;
        WinSetParent(d->window, WinId(parent));
    } else if (d->settingsMode == IDx9::MODE_FULL_SCREEN) {
        style = StylePopup | StyleSysMenu;
        topmost = true;
    } else if (d->settingsMode == IDx9::MODE_WINDOWED) {
        style = StyleOverlappedWindow;
        topmost = false;
    } else {
        return;
    }
    WinSetStyle(d->window, style | visible);
    WinSetTopmost(d->window, topmost);
}

void Dx9WinSetGeometry(DxDevice* d, u32 mode) {
    s32 x = 0, y = 0, w = 256, h = 256;
    u32 v = 0;
    if (mode == IDx9::MODE_FULL_SCREEN) {
        w = s32(d->adapterMode.width);
        h = s32(d->adapterMode.height);
    } else if (mode == IDx9::MODE_WINDOWED) {
        Rect client;
        Point origin;
        WinGetClientRect(d->window, client);
        WinClientToScreen(d->window, origin);
        x = origin.x, y = origin.y, w = client.width(), h = client.height();
        if (IDx9::GetSetting(*d, 6, v)) x = s32(v);
        if (IDx9::GetSetting(*d, 7, v)) y = s32(v);
    }
    if (IDx9::GetSetting(*d, 10, v)) w = s32(v);
    if (IDx9::GetSetting(*d, 11, v)) h = s32(v);
    if (mode != IDx9::MODE_FULL_SCREEN) {
        Rect b = Parent(d) ? Rect{} : d->border;
        const Rect& work = d->workArea;
        if (x < work.left + b.left) x = work.left + b.left;
        if (y < work.top + b.top) y = work.top + b.top;
        if (w > work.width() - b.left - b.right) w = work.width() - b.left - b.right;
        if (h > work.height() - b.top - b.bottom) h = work.height() - b.top - b.bottom;
    }
    d->clientRect = {x, y, x + w, y + h};
    IDx9::SetSetting(*d, mode, 6, u32(x), 0);
    IDx9::SetSetting(*d, mode, 7, u32(y), 0);
    IDx9::SetSetting(*d, mode, 10, u32(w), 0);
    IDx9::SetSetting(*d, mode, 11, u32(h), 0);
}

void Dx9WinMove(DxDevice* d) {
    if (d->settingsMode == IDx9::MODE_HIDDEN) return;
    const s32 x = s32(IDx9::GetSettingOr0(*d, 6)), y = s32(IDx9::GetSettingOr0(*d, 7));
    const s32 w = s32(IDx9::GetSettingOr0(*d, 10)), h = s32(IDx9::GetSettingOr0(*d, 11));
    if (d->settingsMode == IDx9::MODE_FULL_SCREEN) {
        KV_ASSERT(x == 0 && y == 0);
        // Full screen here is a borderless popup covering the screen; the screen's mode stays.
        Rect screen = ScreenGetRect();
        WinSetPos(d->window, screen.left, screen.top, screen.width(), screen.height());
        WinSend(d->window, MsgSize, SizeMaximized, intptr_t((u32(h) & 0xFFFF) << 16 | (u32(w) & 0xFFFF)));
        return;
    }
    if (Parent(d)) {
        WinSetPos(d->window, x, y, w, h);
        return;
    }
    const Rect& b = d->border;
    WinSetPos(d->window, x - b.left, y - b.top, w + b.left + b.right, h + b.top + b.bottom);
}

void Dx9WinDestroyCursor(DxDevice* d) {
    if (d->cursor) CursorDestroy(d->cursor);
    d->cursor = 0;
    if (d->window) WinSetClassCursor(d->window, 0);
    CursorSet(0);
}

void Dx9WinBuildCursor(DxDevice* d) {
    Dx9WinDestroyCursor(d);
    if (d->cursorTexture == 0xFFFFFFFF || !d->window || !IDx9::gCallbacks.DdiTextureBlt) return;
    const u32 n = kCursorSize * kCursorSize;
    std::vector<u8> alpha(n, 0);
    std::vector<u32> argb(n, 0);
    IDx9::gCallbacks.DdiTextureBlt(d->cursorTexture, alpha.data(), A8, kCursorSize, 0);
    const bool deep = d->deviceMode.format == GpuFormat::X8R8G8B8 || d->deviceMode.format == GpuFormat::A8R8G8B8 ||
                      d->deviceMode.format == GpuFormat::R8G8B8;
    if (deep) {
        IDx9::gCallbacks.DdiTextureBlt(d->cursorTexture, argb.data(), A8R8G8B8, kCursorSize * 4, 0);
    } else {
        // A 16-bit colour plane, widened for the window layer.
        std::vector<u16> rgb(n, 0);
        IDx9::gCallbacks.DdiTextureBlt(d->cursorTexture, rgb.data(), R5G6B5, kCursorSize * 2, 0);
        for (u32 i = 0; i < n; i++) {
            u32 r = (rgb[i] >> 11) & 31, g = (rgb[i] >> 5) & 63, b = rgb[i] & 31;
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

u32 Dx9WinSetCursorCommand(DxDevice* d, const void* command) {
    GrDdiSetCursor cmd = GrDdiRead<GrDdiSetCursor>(command);
    if (!(d->adapter.capabilities & DXCAPS_HAL)) return DDI_NOT_POSSIBLE;
    d->cursorTexture = cmd.textureId;
    d->cursorHotX = cmd.hotSpotX;
    d->cursorHotY = cmd.hotSpotY;
    Dx9WinBuildCursor(d);
    return DDI_OK;
}
