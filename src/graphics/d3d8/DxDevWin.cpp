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

// Adapts a DxDevice to the DxWin helpers, which see it as an untyped record: creation passes the
// device pointer along with the window procedure, and the hooks cast the record back. Placement
// draws on the work area and frame margins gathered at creation, so DxDeviceCreateWindow has to
// come first. The cursor functions keep the device's handle, the window class and the current
// cursor in step.
uintptr_t Parent(const DxDevice* d) {
    return gCallbacks.DdiDeviceGetCreateParam ? gCallbacks.DdiDeviceGetCreateParam(d->deviceIndex) : 0;
}

// Mode and window are passed as addresses, so the helpers can change them in the device.
// Rectangle, workarounds and cursor are copies taken at the moment of the call.
DxWinState StateOf(void* record) {
    DxDevice* d = static_cast<DxDevice*>(record);
    DxWinState s;
    s.cb = &gCallbacks;
    s.deviceIndex = d->deviceIndex;
    s.mode = &d->windowMode;
    s.window = &d->window;
    s.clientRect = d->windowRect;
    s.workarounds = d->adapter.workarounds;
    s.cursor = d->cursor;
    return s;
}

u32 Apply(void* record, u32 dirty) {
    return DxDeviceApplySettings(static_cast<DxDevice*>(record), dirty);
}

void Refresh(void* record) {
    DxDeviceRefreshDisplayMode(static_cast<DxDevice*>(record));
}

// Tab pages the performance display, backwards with Shift; Alt with a key flips a toggle.
void HudKeys(void* record, u32 msg, uintptr_t wp) {
    DxDevice* d = static_cast<DxDevice*>(record);
    if (msg == MsgChar && wp == KeyTab) DxPerfHudNextPage(d, (KeyGetState(KeyShift) & 0x8000) ? 1 : 0);
    if (msg == MsgSysChar) DxPerfHudToggle(d, u32(wp));
}

intptr_t WindowProc(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    static const DxWinHooks hooks{StateOf, Apply, Refresh, HudKeys, &Dev().transition, &Dev().windows};
    return DxWinProcedure(hooks, win, msg, wp, lp);
}

}  // namespace

u32 DxDeviceCreateWindow(DxDevice* d) {
    d->workArea = ScreenGetWorkArea();
    Dev().versionWord = SystemVersionWord();
    const char* title = gCallbacks.DdiDeviceGetTitle ? gCallbacks.DdiDeviceGetTitle(d->deviceIndex) : "";
    const WinId win =
        DxWinCreateDevice(WindowProc, title, d->workArea, reinterpret_cast<uintptr_t>(d), &d->frameMargins);
    // On failure the earlier window and sink stay in the device untouched.
    if (!win) return 0;
    d->window = win;
    // The old sink belongs to the previous window; deleting null on the first creation does
    // nothing.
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
    // Windows restores the class cursor on mouse moves, so the class must not keep naming a
    // destroyed handle.
    if (d->window) WinSetClassCursor(d->window, 0);
    CursorSet(0);
}

void DxDeviceBuildCursor(DxDevice* d) {
    DxDeviceDestroyCursor(d);
    // This test follows the destruction, so any of these cases leaves the device without a cursor.
    if (d->cursorTexture == 0xFFFFFFFF || !d->window || !gCallbacks.DdiTextureBlt) return;
    d->cursor = DxWinMakeCursor(gCallbacks, d->cursorTexture, DxFormatIs32Bit(d->deviceMode.format) != 0,
                                d->cursorHotX, d->cursorHotY);
    CursorSet(d->cursor);
    WinSetClassCursor(d->window, d->cursor);
}
