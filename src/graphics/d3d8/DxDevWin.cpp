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
    d->workArea = ScreenGetWorkArea();
    Dev().versionWord = SystemVersionWord();
    const char* title = gCallbacks.DdiDeviceGetTitle ? gCallbacks.DdiDeviceGetTitle(d->deviceIndex) : "";
    const WinId win =
        DxWinCreateDevice(WindowProc, title, d->workArea, reinterpret_cast<uintptr_t>(d), &d->frameMargins);
    if (!win) return 0;
    d->window = win;
    delete d->sink;
    d->sink = DxWinMakeSink(win);
    return 1;
}

void DxDeviceApplyWindowStyle(DxDevice* d) {
    DxWinApplyStyle(d->window, d->windowMode, Parent(d));
}

void DxDeviceComputeWindowRect(DxDevice* d) {
    d->windowRect = DxWinComputeRect(gCallbacks, d->deviceIndex, d->window, d->windowMode, d->adapterMode,
                                     d->workArea, d->frameMargins, Parent(d) != 0);
}

void DxDeviceMoveWindow(DxDevice* d) {
    DxWinMove(gCallbacks, d->deviceIndex, d->window, d->windowMode, d->frameMargins, Parent(d) != 0);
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
    d->cursor = DxWinMakeCursor(gCallbacks, d->cursorTexture, DxFormatIs32Bit(d->deviceMode.format) != 0,
                                d->cursorHotX, d->cursorHotY);
    CursorSet(d->cursor);
    WinSetClassCursor(d->window, d->cursor);
}
