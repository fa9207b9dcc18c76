/*
 * Walks a run of packed commands for one device index and passes each to the handler that a table
 * holds for its opcode. The device records and the handler table are statics made on first use,
 * and one thread owns the records while they are in use. DxDdiExecute itself makes the record
 * before the create handler runs and deletes it after the destroy handler, so handlers only borrow
 * it. Handlers reach back into the core through gCallbacks, which a create command can replace.
 */
#include "graphics/d3d8/DxDdi.h"

#include <cstring>
#include <thread>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d8/DxBuffer.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d8/DxDraw.h"
#include "graphics/d3d8/DxShad.h"
#include "graphics/d3d9/DxShared.h"
#include "platform/input/OsInput.h"

namespace IDx8 {

// One set serves all devices of this back end: a create command that brings callbacks replaces
// them for the devices already there too.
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

// Commands of the drawing half, which keep nothing until it exists.
u32 Done(DxDevice*, const void*) {
    return DDI_OK;
}

// The id type decides which cache the id belongs to, as the same number can stand for different
// objects in different caches. A type without a cache here is fatal.
u32 Release(DxDevice* d, const void* command) {
    GrDdiReleaseObject cmd = GrDdiRead<GrDdiReleaseObject>(command);
    switch (cmd.idType) {
    case GR_ID_TEXTURE: DxTexRelease(d, cmd.id); return DDI_OK;
    case GR_ID_GEOSET_DATA_A: DxBufferReleaseIndexData(d, cmd.id); return DDI_OK;
    case GR_ID_GEOSET_DATA_B: DxBufferReleaseVertexData(d, cmd.id); return DDI_OK;
    case GR_ID_PERF_GRAPH: DxPerfHudReleaseGraph(d, cmd.id); return DDI_OK;
    case GR_ID_MATERIAL: DxShadReleaseMaterial(d, cmd.id); return DDI_OK;
    case GR_ID_PROGRAM_A: DxShadReleasePixelProgram(d, cmd.id); return DDI_OK;
    case GR_ID_PROGRAM_B: DxShadReleaseVertexProgram(d, cmd.id); return DDI_OK;
    default: KV_FATAL("DDI_RELEASE_OBJECT: unknown id type");
    }
}

u32 PrepareMaterial(DxDevice* d, const void* command) {
    return DxShadPrepareMaterial(d, GrDdiRead<GrDdiPrepareMaterial>(command).kind);
}

// Device commands that find no device answer 4 and change nothing.
template <u32 (*F)(DxDevice*, const void*)>
u32 NeedsDevice(DxDevice* d, const void* command) {
    // The handler is a template argument, so each wrapper is a plain function that fits the table.
    // A record has no device between its create command and the first settings change that makes
    // one.
    return d->device ? F(d, command) : DDI_NO_DEVICE;
}

struct Handlers {
    DxDdiHandler of[DDI_OPCODE_COUNT];
    Handlers() {
        // Filling the table first means that an opcode without a handler of its own answers OK and
        // does not call through a null pointer.
        for (DxDdiHandler& h : of) h = Done;
        of[DDI_CLEAR] = DxDeviceClearCommand;
        of[DDI_SET_CLIP_PLANES] = DxDeviceClipPlanesCommand;
        of[DDI_DESTROY_WINDOW] = DxDeviceDestroyWindowCommand;
        of[DDI_COPY_BACK_BUFFER] = NeedsDevice<DxDeviceCopyBackBufferCommand>;
        of[DDI_SET_CURSOR] = DxDeviceCursorCommand;
        of[DDI_DESTROY_DEVICE] = DxDeviceDestroyCommand;
        of[DDI_SET_DEVICE_FLAGS] = DxDeviceSetFlagsCommand;
        of[DDI_GET_ADAPTER_TEXT] = DxDeviceAdapterTextCommand;
        of[DDI_GET_WINDOW] = DxDeviceGetWindowCommand;
        of[DDI_SET_FOG] = DxDeviceFogCommand;
        of[DDI_SET_HAZE] = DxDeviceHazeCommand;
        of[DDI_IME_CONTROL] = DxDeviceImeCommand;
        of[DDI_CREATE_DEVICE] = DxDeviceCreate;
        // Opcode 13 here is a full reset of the device with its current parameters.
        of[DDI_END_SCENE] = NeedsDevice<DxDeviceResetDeviceCommand>;
        of[DDI_PRESENT] = NeedsDevice<DxDevicePresentCommand>;
        of[DDI_READ_PIXELS] = DxDeviceReadPixelsCommand;
        of[DDI_RESET] = DxDeviceResetCommand;
        of[DDI_SET_RENDER_TARGET] = DxDeviceRenderTargetCommand;
        of[DDI_SET_VIEWPORT] = DxDeviceViewportCommand;
        of[DDI_RELEASE_OBJECT] = Release;
        of[DDI_SET_LIGHTS] = NeedsDevice<DxLightSet>;
        of[DDI_TEXTURE_UPDATE] = NeedsDevice<DxTexUpdateCommand>;
        of[DDI_TEXTURE_UPDATE_RECT] = DxTexUpdateRectCommand;
        of[DDI_ENUMERATE] = DxEnumCommand;
        of[DDI_ENUMERATE2] = DxEnum2Command;
        of[DDI_PREPARE_MATERIAL] = PrepareMaterial;
        of[DDI_DRAW_BATCH] = DxDrawBatch;
        of[DDI_PERF_HUD_ENABLE] = DxPerfHudEnableCommand;
        of[DDI_PERF_HUD] = DxPerfHudSampleCommand;
    }
};

Handlers& H() {
    static Handlers h;
    return h;
}

// Also guards the table lookup, which has DDI_OPCODE_COUNT entries, so it must run before the
// opcode is used as an index.
bool IsInvalid(u32 opcode) {
    return opcode >= DDI_OPCODE_COUNT || opcode == 19 || opcode == DDI_BATCH_SET_MATERIAL || opcode == 31;
}

}  // namespace

// The table is shared by all devices. The previous handler is returned so that the caller can put
// it back.
DxDdiHandler DxDdiSetHandler(u32 opcode, DxDdiHandler handler) {
    KV_ASSERT(opcode < DDI_OPCODE_COUNT);
    DxDdiHandler previous = H().of[opcode];
    H().of[opcode] = handler;
    return previous;
}

DxDevice* DxDdiRecord(u32 deviceIndex) {
    return M().At(deviceIndex);
}

u32 DxDdiTableSize() {
    return u32(M().table.size());
}

bool DxDdiClaimed() {
    // A default-constructed thread id stands for no thread, which marks the back end as unowned.
    return M().owner != std::thread::id{};
}

}  // namespace IDx8

using namespace IDx8;

u32 DxDdiExecute(u32 deviceIndex, u32 byteCount, const void* commands) {
    // An empty run returns before the claim, so it neither takes ownership nor touches the table.
    if (byteCount == 0) return DDI_OK;
    DdiModule& m = M();
    // The claim has to come before the table is indexed. It is a statement of its own because the
    // run depends on its effect and not just on its answer.
    const bool claimed = m.Claim(deviceIndex);
    KV_ASSERTM(claimed, "DxDdiExecute called from a thread that does not own the back end");
    DxDevice* d = m.table[deviceIndex];
    const Handlers& h = H();
    u32 previous = OsSetFpuPrecision(0);
    u32 result = DDI_OK;
    u32 at = 0;
    while (at < byteCount) {
        u32 extent = 0;
        const GrDdiCommand header = GrDdiPeek(commands, byteCount, at, &extent);
        const void* command = static_cast<const u8*>(commands) + at;
        const u32 op = header.opcode;
        KV_ASSERTM(!IsInvalid(op), "invalid command opcode");
        KV_ASSERTM(op < DDI_BATCH_SET_DATA || op > DDI_BATCH_DRAW_GEOSET,
                   "Encountered draw command outside of draw batch");
        // Only the queries and the create come before a record exists.
        KV_ASSERTM(d || op == DDI_ENUMERATE || op == DDI_ENUMERATE2 || op == DDI_CREATE_DEVICE,
                   "command for a device index without a record");
        switch (op) {
        case DDI_CREATE_DEVICE: {
            // A second create for a live slot would leak the record and its window.
            KV_ASSERTM(!d, "DDI_CREATE_DEVICE for a device that exists");
            GrDdiCreateDevice cmd = GrDdiRead<GrDdiCreateDevice>(command);
            // The callbacks go in before the handler runs, so that it can already use them. A
            // create without callbacks keeps those in place.
            if (cmd.callbacks) gCallbacks = *cmd.callbacks;
            d = new DxDevice();
            d->deviceIndex = deviceIndex;
            // The record is stored before the handler runs and stays when the create fails, so a
            // destroy command is needed even then.
            m.table[deviceIndex] = d;
            result = h.of[op](d, command);
            break;
        }
        case DDI_DESTROY_DEVICE:
            // The handler releases the device objects first, and DxDevDestroy then gives back the
            // system they came from. The slot is emptied before Shrink so that it can be dropped
            // from the table.
            result = h.of[op](d, command);
            DxDevDestroy(d);
            delete d;
            d = nullptr;
            m.table[deviceIndex] = nullptr;
            Shrink();
            break;
        case DDI_ENUMERATE:
            // A probe leaves no trailing empty slots and, with no device, an unclaimed back end.
            result = h.of[op](d, command);
            Shrink();
            break;
        case DDI_DRAW_BATCH:
            // After a driver error batches are skipped, and result keeps the value of the command
            // before, until a present clears the flag.
            if (!d->driverError) result = h.of[op](d, command);
            break;
        case DDI_TEXTURE_UPDATE_RECT:
            if (!d->lost) h.of[op](d, command);
            break;
        // The handler's answer is dropped on purpose: a texture update without a device would
        // otherwise report DDI_NO_DEVICE.
        case DDI_RELEASE_OBJECT:
        case DDI_TEXTURE_UPDATE:
            h.of[op](d, command);
            result = DDI_OK;
            break;
        default: result = h.of[op](d, command); break;
        }
        // The back end recovers from a lost device and a driver error by itself.
        if (result == DDI_DEVICE_LOST || result == DDI_RESULT_3) result = DDI_OK;
        // The step is cut to what is left, so the loop ends exactly at byteCount: with 20 bytes
        // left and an extent of 24 it moves on by 20.
        at += extent < byteCount - at ? extent : byteCount - at;
    }
    OsSetFpuPrecision(previous);
    return result;
}
