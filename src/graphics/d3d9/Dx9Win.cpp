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
    d->workArea = ScreenGetWorkArea();
    IDx9::Dev().versionWord = SystemVersionWord();
    const char* title = IDx9::gCallbacks.DdiDeviceGetTitle ? IDx9::gCallbacks.DdiDeviceGetTitle(d->deviceIndex) : "";
    const WinId win = DxWinCreateDevice(WindowProc, title, d->workArea, reinterpret_cast<uintptr_t>(d), &d->border);
    if (!win) return 0;
    d->window = win;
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
    DxWinApplyStyle(d->window, d->settingsMode, Parent(d));
}

void Dx9WinSetGeometry(DxDevice* d, u32 mode) {
    d->clientRect = DxWinComputeRect(IDx9::gCallbacks, d->deviceIndex, d->window, mode, d->adapterMode, d->workArea,
                                     d->border, Parent(d) != 0);
}

void Dx9WinMove(DxDevice* d) {
    DxWinMove(IDx9::gCallbacks, d->deviceIndex, d->window, d->settingsMode, d->border, Parent(d) != 0);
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
    const bool deep = d->deviceMode.format == GpuFormat::X8R8G8B8 || d->deviceMode.format == GpuFormat::A8R8G8B8 ||
                      d->deviceMode.format == GpuFormat::R8G8B8;
    d->cursor = DxWinMakeCursor(IDx9::gCallbacks, d->cursorTexture, deep, d->cursorHotX, d->cursorHotY);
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
