#pragma once
// What the Direct3D 9 and Direct3D 8 back ends share: the device window class,
// whose procedure hands each message to the back end that made the window,
// presenting frames into a window, and small format and plane helpers.

#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Types.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDdiCallbacks.h"
#include "host/gpu/GpuResources.h"
#include "host/gpu/GpuSystem9.h"
#include "host/gpu/GpuTypes.h"
#include "host/win/HostWin.h"

// Creates a window of the shared device class; `proc` receives every message of
// it, the create message carrying `param` as its creation parameter.
host::WinId DxWinClassCreate(host::WinProc proc, const std::u16string& title, u32 style, const host::Rect& rect,
                             uintptr_t param, host::HCursor classCursor);
// A sink that copies each presented frame into the window.
host::FrameSink* DxWinMakeSink(host::WinId window);

// Video memory in bytes: the device's own report (its text), else what it
// says is available, at most 0xFFFFFFFF.
u32 DxVideoMemoryOf(const char* reportText, u64 available);
// Releases the surface, if any, and forgets it.
void DxSurfaceDrop(host::GpuSurface*& surface);

// 1 for the 24- and 32-bit colour formats (20, 21, 22), else 0.
u32 DxFormatIs32Bit(host::GpuFormat format);
// Bits per pixel of a surface format (0 when unknown).
u32 DxFormatBits(host::GpuFormat format);
// Replaces the plane by the plane as a row vector times the 4 x 4 matrix.
void DxPlaneTransform(float plane[4], const float* matrix);
// 1 when a 16-bit render target may be used: workaround bit 0x4 clear, or a 16-bit display.
u32 DxRenderTarget16Ok(u32 workarounds, host::GpuFormat display);
// Bytes of a texture from level `lod` on: with more than one level the level's
// size times 4/3, with one level the top level's size.
u32 DxTexLevelSize(u32 width, u32 height, u32 bitsPerPixel, u32 levels, u32 lod);

// ---- the executor's device table ----
// Records by device index, and the thread that owns the back end while any exist.
template <typename T>
struct DxDeviceTable {
    std::vector<T*> table;
    std::thread::id owner{};

    T* At(u32 index) const { return index < table.size() ? table[index] : nullptr; }
    // The calling thread claims the back end and the table grows to hold the index;
    // false when another thread owns it.
    bool Claim(u32 index) {
        const std::thread::id self = std::this_thread::get_id();
        if (owner == std::thread::id{}) owner = self;
        if (owner != self) return false;
        if (table.size() < size_t(index) + 1) table.resize(size_t(index) + 1, nullptr);
        return true;
    }
    // Drops empty slots from the end; an empty table frees the back end for another thread.
    void Shrink() {
        while (!table.empty() && !table.back()) table.pop_back();
        if (table.empty()) owner = std::thread::id{};
    }
};

// ---- binding of a device system, held while records use it ----
// Sets the adapter's display mode to the window layer's screen.
void DxBindSetDesktop();

// Content and driver faults a back end logs once while its device system stays
// bound: a device made after the binding dropped logs them again.
struct DxLoggedOnce {
    bool textureIndex = false, bump = false, clipPlanes = false, writeFault = false;
    bool lightDirection = false, targetFormat = false;
};

// True the first time a flag is asked for, then false until it is cleared.
inline bool DxFirstTime(bool& logged) {
    const bool first = !logged;
    logged = true;
    return first;
}

template <typename S>
struct DxBinding {
    S* system = nullptr;
    u32 uses = 0;
    DxLoggedOnce logged;

    // Binds on first use and describes the adapters.
    S* Get(S* (*bind)(), void (*describe)(S*)) {
        if (system) return system;
        system = bind();
        if (!system) return nullptr;
        DxBindSetDesktop();
        describe(system);
        return system;
    }
    // True when the last use went.
    bool Release() {
        if (uses == 0) return false;
        return --uses == 0;
    }
    void Drop(void (*forgetAdapters)()) {
        forgetAdapters();
        if (system) system->release();
        system = nullptr;
        logged = {};
    }
};

// ---- adapters: enumeration answers and driver rules ----
// The adapter's description (8-bit text) widened, cut and terminated within capacity units.
void DxEnumCopyText(const std::string& description, char16_t* text, u32 capacity);
// A display mode as the core takes it: 24 bits per pixel for the deep formats, else 16.
void DxEnumWriteMode(const host::GpuDisplayMode& mode, u32* width, u32* height, u32* bitsPerPixel,
                     u32* refreshRate);

// Driver version as product << 48 | version << 32 | subversion << 16 | build.
constexpr u64 DxDriverVersion(u64 a, u64 b, u64 c, u64 d) {
    return a << 48 | b << 32 | c << 16 | d;
}
struct DxRuleRow {
    u8 family;
    std::initializer_list<u8> classes;  // empty: any
    std::initializer_list<u8> systems;  // empty: any
    u64 lowest, below;                  // driver versions: lowest <= version < below
    u32 bits;
};
// True when the list is empty or holds the value.
bool DxListed(std::initializer_list<u8> list, u32 value);
// The bits of every row that matches.
u32 DxRulesMatch(const DxRuleRow* rows, size_t count, u32 family, u32 deviceClass, u32 osId, u64 driverVersion);
// The vendor name of a chip family ("" when unknown).
const char16_t* DxVendorName(u32 family);

// ---- device lifecycle ----
// Ends the process with "!FAILED(result), result = 0x..." naming the file and line.
void DxCheckResult(host::GpuStatus status, const char* file, int line);
// A setting of the device's current mode from the core; false when unset.
bool DxSettingGet(const GrDdiCallbacks& cb, u32 deviceIndex, u32 setting, u32& out);
void DxSettingSet(const GrDdiCallbacks& cb, u32 deviceIndex, u32 mode, u32 setting, u32 value, u32 notify);
// The crash log's section on the adapter, written by the first device made.
void DxLogDeviceInfo(const host::GpuAdapterIdentifier& id, u32 workarounds, u32 videoMemory);
// The ramp for a gamma setting in 16.16 (0 is 1.0); one equal to the current ramp
// differs in the last entry's low bit, so drivers do not skip it.
void DxGammaRamp(u32 setting, const host::GpuGammaRamp& current, host::GpuGammaRamp& out);
// The viewport of fractions (x0, y0, x1, y1, y from the bottom) of a target.
host::GpuViewport DxViewportOf(u32 width, u32 height, const float fractions[4]);
// Gives the device the viewport of its fractions over the render target, the
// back buffer when there is none; sizeOf(d, target, &w, &h) reads a target's size.
template <class Device, class SizeOf>
u32 DxViewportApply(Device* d, SizeOf sizeOf) {
    KV_ASSERTM(d->device, "viewport without a device");
    u32 width = d->backBufferDesc.width, height = d->backBufferDesc.height;
    u32 tw = 0, th = 0;
    if (d->renderTarget != 0xFFFFFFFF && sizeOf(d, d->renderTarget, &tw, &th)) width = tw, height = th;
    if (s32(width) < 0 || s32(height) < 0) {
        LogPrintA(2, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", d->renderTarget, width, height,
                  d->backBufferDesc.width, d->backBufferDesc.height);
        KV_FATAL("viewport of a target with a negative size");
    }
    const host::GpuViewport vp = DxViewportOf(width, height, d->viewport);
    return d->device->setViewport(vp) == host::GpuStatus::Ok ? DDI_OK : DDI_NOT_POSSIBLE;
}

// Keeps the planes that follow a DDI_SET_CLIP_PLANES command (a, b, c, d in
// each plane's `v`); the count is checked against the command's size.
template <class Plane>
void DxClipPlanesRead(const void* command, std::vector<Plane>& out) {
    const GrDdiSetClipPlanes cmd = GrDdiRead<GrDdiSetClipPlanes>(command);
    const u32 room = (cmd.header.size - u32(sizeof cmd)) / u32(sizeof(GrDdiPlane));
    KV_ASSERTM(cmd.count <= room, "DDI_SET_CLIP_PLANES: more planes than the command holds");
    const u8* at = static_cast<const u8*>(command) + sizeof cmd;
    out.resize(cmd.count);
    for (u32 i = 0; i < cmd.count; ++i) std::memcpy(out[i].v, at + i * sizeof(GrDdiPlane), sizeof out[i].v);
}

// Gives the device its planes, each through the matrix when there is one, and
// enables as many; DDI_NOT_POSSIBLE when the device refused one.
template <class Device>
u32 DxClipPlanesSet(Device* d, const float* matrix) {
    bool ok = true;
    const u32 n = u32(d->clipPlanes.size());
    for (u32 i = 0; i < n; ++i) {
        float plane[4];
        std::memcpy(plane, d->clipPlanes[i].v, sizeof plane);
        if (matrix) DxPlaneTransform(plane, matrix);
        if (d->device->setClipPlane(i, plane) != host::GpuStatus::Ok) ok = false;
    }
    const u32 enable = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    if (d->device->setRenderState(host::GpuRs::ClipPlaneEnable, enable) != host::GpuStatus::Ok) ok = false;
    return ok ? DDI_OK : DDI_NOT_POSSIBLE;
}

// The read-back callback's pixel format of a display format; false for one outside the table.
bool DxReadBackFormat(host::GpuFormat display, u32* pixelFormat);
// The input-method operation 0..6 of a DDI_IME_CONTROL on the device window.
void DxImeControl(host::WinId window, u32 operation, u32 a, u32 b);

// ---- the device window ----
// Creates a device window over the work area with a transparent class cursor,
// hiding another program's window first; measures the frame's margins.
host::WinId DxWinCreateDevice(host::WinProc proc, const char* title, const host::Rect& workArea, uintptr_t param,
                              host::Rect* margins);
// Style and z-order for a window mode (0 full screen, 2 windowed; 1 unchanged), or a child of the parent.
void DxWinApplyStyle(host::WinId window, u32 mode, uintptr_t parent);
// The client rectangle for a mode from the settings 6, 7, 10 and 11, clamped into
// the work area unless full screen; reported back for the mode.
host::Rect DxWinComputeRect(const GrDdiCallbacks& cb, u32 deviceIndex, host::WinId window, u32 mode,
                            const host::GpuDisplayMode& adapterMode, const host::Rect& workArea,
                            const host::Rect& margins, bool child);
// Moves the window to the settings' rectangle; full screen covers the screen.
void DxWinMove(const GrDdiCallbacks& cb, u32 deviceIndex, host::WinId window, u32 mode, const host::Rect& margins,
               bool child);
// A cursor from a texture's 32 x 32 top level: alpha below 128 is transparent.
host::HCursor DxWinMakeCursor(const GrDdiCallbacks& cb, u32 textureId, bool deep, s32 hotX, s32 hotY);

// What the shared device window procedure reads and changes of a back end's record.
struct DxWinState {
    const GrDdiCallbacks* cb = nullptr;
    u32 deviceIndex = 0;
    u32* mode = nullptr;  // 0 full screen, 1 hidden, 2 windowed
    host::WinId* window = nullptr;
    host::Rect clientRect;
    u32 workarounds = 0;  // bit 0x2: the cursor is left to the game
    host::HCursor cursor = 0;
};
// A back end's side of its device windows.
struct DxWinHooks {
    DxWinState (*state)(void* record);
    u32 (*apply)(void* record, u32 dirty);       // settings change; 1 done
    void (*refresh)(void* record);               // re-reads the display mode and work area
    void (*extra)(void* record, u32 msg, uintptr_t wp);  // further messages of the back end, or null
    u32* transition;                             // set while a settings change runs
    s32* windows;                                // devices whose window is not hidden
};
// The device window procedure: the record is the window's user data, set from
// the creation parameter.
intptr_t DxWinProcedure(const DxWinHooks& hooks, host::WinId win, u32 msg, uintptr_t wp, intptr_t lp);
