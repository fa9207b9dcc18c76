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

// Ties the device record to the shared window helpers, which get its fields as arguments and write
// results back through it. Dx9WinCreate passes the record's address along with the window
// procedure, and the hooks cast their untyped record back to DxDevice. Style, geometry and
// movement are separate steps that read the stored settings, border and parent. The cursor is
// rebuilt from the texture id and hot spot kept in the record.
uintptr_t Parent(const DxDevice* d) {
    return IDx9::gCallbacks.DdiDeviceGetCreateParam ? IDx9::gCallbacks.DdiDeviceGetCreateParam(d->deviceIndex) : 0;
}

// Mode and window are passed as pointers into the record, so changes made through them reach it.
// The rectangle, workarounds and cursor are copies taken at the time of the call.
DxWinState StateOf(void* record) {
    DxDevice* d = static_cast<DxDevice*>(record);
    DxWinState s;
    s.cb = &IDx9::gCallbacks;
    s.deviceIndex = d->deviceIndex;
    s.mode = &d->settingsMode;
    s.window = &d->window;
    s.clientRect = d->clientRect;
    s.workarounds = d->adapter.compatibility;
    s.cursor = d->cursor;
    return s;
}

u32 Apply(void* record, u32 dirty) {
    return Dx9DevApplySettings(static_cast<DxDevice*>(record), dirty);
}

void Refresh(void* record) {
    Dx9DevReadAdapterMode(static_cast<DxDevice*>(record));
}

// Tab pages the performance display, backwards with Shift; Alt with a key toggles its parts.
void HudKeys(void* record, u32 msg, uintptr_t wp) {
    DxDevice* d = static_cast<DxDevice*>(record);
    if (!d->perfHud) return;
    if (msg == MsgChar && wp == KeyTab) DxPerfHudSelect(d->perfHud, (KeyGetState(KeyShift) & 0x8000) ? 1 : 0);
    if (msg == MsgSysChar) DxPerfHudToggleKey(d->perfHud, IDx9::gCallbacks, u32(wp));
}

intptr_t WindowProc(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    // Built once, at the first message, and shared by all windows of this procedure; what differs
    // per window comes through the record.
    static const DxWinHooks hooks{StateOf, Apply, Refresh, HudKeys, &IDx9::Dev().settingsChange,
                                  &IDx9::Dev().visibleWindows};
    return DxWinProcedure(hooks, win, msg, wp, lp);
}

}  // namespace

u32 Dx9WinCreate(DxDevice* d) {
    d->workArea = ScreenGetWorkArea();
    IDx9::Dev().versionWord = SystemVersionWord();
    const char* title = IDx9::gCallbacks.DdiDeviceGetTitle ? IDx9::gCallbacks.DdiDeviceGetTitle(d->deviceIndex) : "";
    const WinId win = DxWinCreateDevice(WindowProc, title, d->workArea, reinterpret_cast<uintptr_t>(d), &d->border);
    if (!win) return 0;
    // The handle must be stored before the sink is attached, as Dx9WinAttachSink reads it from the
    // record.
    d->window = win;
    Dx9WinAttachSink(d);
    return 1;
}

// Detaching first frees an earlier sink, so the call can be repeated for a new window.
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
    // The old cursor goes before the checks, so a texture id of 0xFFFFFFFF simply leaves the
    // window without one.
    Dx9WinDestroyCursor(d);
    if (d->cursorTexture == 0xFFFFFFFF || !d->window || !IDx9::gCallbacks.DdiTextureBlt) return;
    const bool deep = d->deviceMode.format == GpuFormat::X8R8G8B8 || d->deviceMode.format == GpuFormat::A8R8G8B8 ||
                      d->deviceMode.format == GpuFormat::R8G8B8;
    d->cursor = DxWinMakeCursor(IDx9::gCallbacks, d->cursorTexture, deep, d->cursorHotX, d->cursorHotY);
    // CursorSet changes the pointer at once; the class cursor is what Windows restores when the
    // mouse moves over the window.
    CursorSet(d->cursor);
    WinSetClassCursor(d->window, d->cursor);
}

u32 Dx9WinSetCursorCommand(DxDevice* d, const void* command) {
    GrDdiSetCursor cmd = GrDdiRead<GrDdiSetCursor>(command);
    if (!(d->adapter.capabilities & DXCAPS_HAL)) return DDI_NOT_POSSIBLE;
    // Stored first because Dx9WinBuildCursor takes its input from the record, which also lets it
    // run again later without a command.
    d->cursorTexture = cmd.textureId;
    d->cursorHotX = cmd.hotSpotX;
    d->cursorHotY = cmd.hotSpotY;
    Dx9WinBuildCursor(d);
    return DDI_OK;
}
