/*
 * Runs a block of back-end commands for one device index. Dx9DdiExecute claims the back end for
 * its thread, looks up the device record once and steps through the block, while Dx9DdiDispatch
 * picks a handler by opcode and reports how far to move on. The records live in one table that
 * DDI_CREATE_DEVICE fills and DDI_DESTROY_DEVICE empties; the callback table is shared by all
 * devices. Drawing, state and texture work is passed on to other code, and the small handlers here
 * deal with the record itself, capabilities, adapter text, the window handle and object release.
 */
#include "graphics/d3d9/Dx9Ddi.h"

#include <cstring>
#include <thread>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d9/Dx9Buffer.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9Draw.h"
#include "graphics/d3d9/Dx9MatShader.h"
#include "graphics/d3d9/Dx9PerfHud.h"
#include "graphics/d3d9/Dx9Tex.h"
#include "graphics/d3d9/DxShared.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsInput.h"

namespace IDx9 {

GrDdiCallbacks gCallbacks{};

namespace {

using DdiModule = DxDeviceTable<DxDevice>;

DdiModule& M() {
    static DdiModule m;
    return m;
}

void Shrink() {
    M().Shrink();
}

// The record enters the table before Dx9DevCreate runs and stays there when that fails, so a
// failed creation is still cleaned up by DDI_DESTROY_DEVICE.
u32 CreateDevice(u32 index, const void* command) {
    GrDdiCreateDevice cmd = GrDdiRead<GrDdiCreateDevice>(command);
    DdiModule& m = M();
    // The core never sends it twice for one index: a second record would leak the first and its window.
    KV_ASSERTM(!m.table[index], "DDI_CREATE_DEVICE for a device that exists");
    if (cmd.callbacks) gCallbacks = *cmd.callbacks;
    DxDevice* d = new DxDevice();
    m.table[index] = d;
    d->deviceIndex = index;
    return Dx9DevCreate(d, cmd.adapter);
}

u32 DestroyDevice(u32 index, DxDevice* d) {
    if (!d) return DDI_OK;
    Dx9DevTeardown(d);
    delete d;
    M().table[index] = nullptr;
    Shrink();
    return DDI_OK;
}

// Bits can be taken away here but not given back: the mask is cleared from the adapter's
// capabilities, and the new word is published as setting 18.
u32 ClearCaps(DxDevice* d, const void* command) {
    GrDdiSetDeviceFlags cmd = GrDdiRead<GrDdiSetDeviceFlags>(command);
    u32 mask = cmd.removeCaps;
    KV_ASSERT(mask & (0x1000 | 0x80000 | 0x100000));
    if (!d) return DDI_NO_DEVICE;
    // Removing 0x100000 takes 0x80000 with it: a mask of 0x100000 becomes 0x180000.
    if (mask & 0x100000) mask |= 0x80000;
    d->adapter.capabilities &= ~mask;
    // Stencil depends on the depth format the device got and is kept apart from the adapter's
    // bits, so it is merged in again, as Recreate does.
    u32 word = d->adapter.capabilities | (d->stencil ? u32(DXCAPS_STENCIL) : 0u);
    SetSetting(*d, d->settingsMode, 18, word, 0);
    return DDI_OK;
}

// Works without a device: adapter 0 is then read into a local record, provided the Direct3D
// binding is there. With no adapter at all the flag is 0 and the text empty.
u32 GetAdapterText(DxDevice* d, const void* command) {
    GrDdiGetAdapterText cmd = GrDdiRead<GrDdiGetAdapterText>(command);
    const DxAdapter* a = d ? &d->adapter : nullptr;
    IDx9::DxAdapter probe;
    if (!a && Dx9BindGet() && Dx9EnumGetAdapter(0, &probe)) a = &probe;
    if (cmd.resultFlag) *cmd.resultFlag = a && !(a->compatibility & 0x400000) ? 1 : 0;
    if (!cmd.buffer || cmd.bufferBytes == 0) return DDI_OK;
    // The vendor names are ASCII; cut and terminated within the size.
    u32 n = 0;
    // n + 1 keeps one byte for the terminator: a 4-byte buffer takes three characters and the
    // zero, a 1-byte buffer just the zero.
    if (a)
        for (; n + 1 < cmd.bufferBytes && n < 32 && a->vendorName[n]; n++) cmd.buffer[n] = char(a->vendorName[n]);
    cmd.buffer[n] = 0;
    return DDI_OK;
}

u32 GetWindow(DxDevice* d, const void* command) {
    GrDdiGetWindow cmd = GrDdiRead<GrDdiGetWindow>(command);
    if (!Dx9BindGet()) return DDI_NO_RUNTIME;
    if (cmd.window) {
        uintptr_t handle = d ? d->window : 0;
        std::memcpy(cmd.window, &handle, sizeof handle);
    }
    return DDI_OK;
}

u32 ImeControl(DxDevice* d, const void* command) {
    GrDdiImeControl cmd = GrDdiRead<GrDdiImeControl>(command);
    if (!d || !d->window) return DDI_OK;
    DxImeControl(d->window, cmd.operation, cmd.a, cmd.b);
    return DDI_OK;
}

// Without a device there is nothing to free and the known kinds succeed; an unknown kind is fatal
// either way.
u32 ReleaseObject(DxDevice* d, const void* command) {
    GrDdiReleaseObject cmd = GrDdiRead<GrDdiReleaseObject>(command);
    switch (cmd.idType) {
    case GR_ID_TEXTURE:
        if (d) Dx9TexRelease(d, cmd.id);
        return DDI_OK;
    case GR_ID_GEOSET_DATA_A:
    case GR_ID_GEOSET_DATA_B:
        if (d) Dx9BufferReleaseGeoset(d, cmd.idType == GR_ID_GEOSET_DATA_A, cmd.id);
        return DDI_OK;
    case GR_ID_MATERIAL:
        if (d) Dx9ShaderReleaseMaterial(d, cmd.id);
        return DDI_OK;
    case GR_ID_PERF_GRAPH:
        if (d) Dx9PerfHudReleaseGraph(d, cmd.id);
        return DDI_OK;
    default: KV_FATAL("DDI_RELEASE_OBJECT: unknown id kind");
    }
}

}  // namespace

DxDevice* DeviceRecord(u32 deviceIndex) {
    return M().At(deviceIndex);
}

}  // namespace IDx9

using namespace IDx9;

// A null d is answered here for some opcodes, with DDI_OK or an error. The handlers that are
// passed d without a test receive the null themselves and must cope with it.
u32 Dx9DdiDispatch(u32 deviceIndex, IDx9::DxDevice* d, const void* command, u32* advance) {
    GrDdiCommand h;
    std::memcpy(&h, command, sizeof h);
    *advance = h.size;
    switch (h.opcode) {
    case DDI_CLEAR: return d ? Dx9DevClear(d, command) : DDI_NO_DEVICE;
    case DDI_SET_CLIP_PLANES: return Dx9StateSetClipPlanesCommand(d, command);
    case DDI_DESTROY_WINDOW: return d ? Dx9DevDestroyWindow(d) : DDI_OK;
    case DDI_COPY_BACK_BUFFER: return d ? Dx9DevCopyBackBuffer(d, command) : DDI_NO_DEVICE;
    case DDI_SET_CURSOR: return d ? Dx9WinSetCursorCommand(d, command) : DDI_NOT_POSSIBLE;
    case DDI_DESTROY_DEVICE: return DestroyDevice(deviceIndex, d);
    case DDI_SET_DEVICE_FLAGS: return ClearCaps(d, command);
    case DDI_GET_ADAPTER_TEXT: return GetAdapterText(d, command);
    case DDI_GET_WINDOW: return GetWindow(d, command);
    case DDI_SET_FOG: return d ? Dx9StateSetFogCommand(d, command) : DDI_OK;
    case DDI_SET_HAZE: return d ? Dx9StateSetHazeCommand(d, command) : DDI_OK;
    case DDI_SET_LIGHTS: return d ? Dx9StateSetLightsCommand(d, command) : DDI_OK;
    case DDI_PERF_HUD: return Dx9PerfHudSampleCommand(d, command);
    case DDI_IME_CONTROL: return ImeControl(d, command);
    case DDI_CREATE_DEVICE: return CreateDevice(deviceIndex, command);
    case DDI_END_SCENE: return d ? Dx9DevEndScene(d) : DDI_NO_DEVICE;
    case DDI_PERF_HUD_ENABLE: return Dx9PerfHudEnableCommand(d, command);
    case DDI_PRESENT: return d ? Dx9DevPresent(d, command) : DDI_NO_DEVICE;
    case DDI_READ_PIXELS: return d ? Dx9DevReadPixels(d, command) : DDI_NO_DEVICE;
    case DDI_RESET: return d ? Dx9DevReset(d, command) : DDI_OK;
    case DDI_SET_RENDER_TARGET: return d ? Dx9TexSetRenderTargetCommand(d, command) : DDI_NO_DEVICE;
    case DDI_SET_VIEWPORT: return Dx9StateSetViewportCommand(d, command);
    case DDI_DRAW_BATCH: {
        // The draw commands sit inside the batch, so the next command starts after batchSize
        // bytes. Stepping by the header's size could land on one of them and hit the fatal case
        // below.
        GrDdiDrawBatch batch;
        std::memcpy(&batch, command, sizeof batch);
        *advance = batch.batchSize;
        if (!d || !d->device) return DDI_NO_DEVICE;
        // With the scene open on a device that was lost or awaits recovery, the batch is skipped
        // and reported as done.
        if (d->inScene && (d->lost || d->recover)) return DDI_OK;
        return Dx9DrawBatch(d, command);
    }
    case DDI_BATCH_SET_DATA:
    case DDI_BATCH_DRAW_DYNAMIC:
    case DDI_BATCH_DRAW_GEOSET:
        KV_FATAL("Encountered draw command outside of draw batch");
    case DDI_ENUMERATE: {
        // Sent before any device exists: the entry added for it goes again.
        u32 result = Dx9EnumCommand(command);
        Shrink();
        return result;
    }
    case DDI_ENUMERATE2: return Dx9Enum2Command(command);
    case DDI_RELEASE_OBJECT: return ReleaseObject(d, command);
    case DDI_PREPARE_MATERIAL: {
        if (!d || !d->device) return DDI_NO_DEVICE;
        if (d->lost) return DDI_DEVICE_LOST;
        return Dx9ShaderPrepareMaterial(d, GrDdiRead<GrDdiPrepareMaterial>(command).kind);
    }
    case DDI_TEXTURE_UPDATE: return d && d->device && !d->lost ? Dx9TexUpdateCommand(d, command) : DDI_OK;
    case DDI_TEXTURE_UPDATE_RECT: return d && d->device ? Dx9TexUpdateRectCommand(d, command) : DDI_OK;
    default: return DDI_UNKNOWN_OPCODE;
    }
}

// An error does not stop the run: a later command's result replaces it, and an empty run returns
// DDI_OK.
u32 Dx9DdiExecute(u32 deviceIndex, u32 byteCount, const void* commands) {
    DdiModule& m = M();
    const bool claimed = m.Claim(deviceIndex);
    KV_ASSERTM(claimed, "Dx9DdiExecute called from a thread that does not own the back end");
    DxDevice* d = m.table[deviceIndex];
    // The precision is changed for the whole run and put back after the loop, so an early return
    // in between would leave the caller with a changed floating-point state.
    u32 previous = OsSetFpuPrecision(0);
    u32 result = DDI_OK;
    u32 at = 0;
    while (at < byteCount) {
        u32 extent = 0;
        const GrDdiCommand header = GrDdiPeek(commands, byteCount, at, &extent);
        u32 advance = 0;
        result = Dx9DdiDispatch(deviceIndex, d, static_cast<const u8*>(commands) + at, &advance);
        // Commands after a destruction in the same run find no record, not a freed one.
        if (header.opcode == DDI_DESTROY_DEVICE) d = nullptr;
        if (result == DDI_DEVICE_LOST || result == DDI_RESULT_3) result = DDI_OK;
        // Clamped to what remains, so a size that is too large ends the loop and cannot wrap the
        // counter: at 80 of 100 bytes an advance of 64 adds 20.
        at += advance < byteCount - at ? advance : byteCount - at;
    }
    OsSetFpuPrecision(previous);
    return result;
}
