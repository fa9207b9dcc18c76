/*
 * Checks, sizes and dispatches runs of packed graphics commands. GrDdiPeek validates one command
 * and yields the distance to the next, which is how GrDdiRunUnavailable steps through a run.
 * GrDdiExecute hands a whole run to the entry held for the chosen interface, without looking
 * inside it. Those entries live in two static slots behind Entry, and GrDdiSetBackEnd replaces
 * them, so a swap affects later GrDdiExecute calls for that interface.
 */
#include "graphics/core/GrDdi.h"

#include "graphics/d3d8/DxDdi.h"
#include "graphics/d3d9/Dx9Ddi.h"

GrDdiCommand GrDdiPeek(const void* run, u32 byteCount, u32 offset, u32* extent) {
    // The first comparison must come first: the subtraction is unsigned, so offset 12 in an 8-byte
    // run would give 4294967292 bytes left and pass the second test.
    KV_ASSERTM(offset <= byteCount && byteCount - offset >= sizeof(GrDdiCommand),
               "Command header past the end of its run");
    const u8* at = static_cast<const u8*>(run) + offset;
    const u32 left = byteCount - offset;
    GrDdiCommand header;
    std::memcpy(&header, at, sizeof header);
    KV_ASSERTM(header.size >= sizeof(GrDdiCommand) && header.size % 4 == 0,
               "Command size below its header");
    KV_ASSERTM(header.size <= left, "Command runs past the end of its run");
    u32 bytes = header.size;
    if (header.opcode == DDI_DRAW_BATCH) {
        // The batch covers its nested commands.
        KV_ASSERTM(header.size >= sizeof(GrDdiDrawBatch), "Draw batch below its header");
        // A batch's own size word covers just its header, so the step comes from batchSize. With
        // size 16 and 44 bytes of nested commands, batchSize is 60 and the next peek lands past
        // all of them.
        bytes = GrDdiRead<GrDdiDrawBatch>(at).batchSize;
        KV_ASSERTM(bytes >= sizeof(GrDdiDrawBatch) && bytes % 4 == 0, "Draw batch below its header");
        KV_ASSERTM(bytes <= left, "Draw batch runs past the end of its run");
    }
    if (extent) *extent = bytes;
    // For a batch, header.size still holds the batch header's size, so a caller that walks a run
    // must advance by extent, not by this.
    return header;
}

// Sizes come from sizeof because records with pointers grow with the build: GrDdiGetWindow takes
// 12 bytes with 4-byte pointers and 16 with 8-byte ones.
u32 GrDdiFixedSize(u32 opcode) {
    switch (opcode) {
        case DDI_CLEAR: return sizeof(GrDdiClear);
        case DDI_DESTROY_WINDOW: return sizeof(GrDdiDestroyWindow);
        case DDI_COPY_BACK_BUFFER: return sizeof(GrDdiCopyBackBuffer);
        case DDI_SET_CURSOR: return sizeof(GrDdiSetCursor);
        case DDI_DESTROY_DEVICE: return sizeof(GrDdiDestroyDevice);
        case DDI_SET_DEVICE_FLAGS: return sizeof(GrDdiSetDeviceFlags);
        case DDI_GET_ADAPTER_TEXT: return sizeof(GrDdiGetAdapterText);
        case DDI_GET_WINDOW: return sizeof(GrDdiGetWindow);
        case DDI_SET_FOG: return sizeof(GrDdiSetFog);
        case DDI_SET_HAZE: return sizeof(GrDdiSetHaze);
        case DDI_IME_CONTROL: return sizeof(GrDdiImeControl);
        case DDI_CREATE_DEVICE: return sizeof(GrDdiCreateDevice);
        case DDI_END_SCENE: return sizeof(GrDdiEndScene);
        case DDI_PERF_HUD_ENABLE: return sizeof(GrDdiPerfHudEnable);
        case DDI_PRESENT: return sizeof(GrDdiPresent);
        case DDI_READ_PIXELS: return sizeof(GrDdiReadPixels);
        case DDI_RESET: return sizeof(GrDdiReset);
        case DDI_SET_RENDER_TARGET: return sizeof(GrDdiSetRenderTarget);
        case DDI_SET_VIEWPORT: return sizeof(GrDdiSetViewport);
        case DDI_BATCH_SET_DATA: return sizeof(GrDdiBatchSetData);
        // Both opcodes share a record whose kOpcode is the dynamic one, so a geoset draw built
        // with GrDdiMake needs its opcode set afterwards.
        case DDI_BATCH_DRAW_DYNAMIC:
        case DDI_BATCH_DRAW_GEOSET: return sizeof(GrDdiBatchDraw);
        case DDI_BATCH_SET_MATERIAL: return sizeof(GrDdiBatchSetMaterial);
        case DDI_ENUMERATE: return sizeof(GrDdiEnumerate);
        case DDI_ENUMERATE2: return sizeof(GrDdiEnumerate2);
        case DDI_RELEASE_OBJECT: return sizeof(GrDdiReleaseObject);
        case DDI_SET_LIGHTS: return sizeof(GrDdiSetLights);
        case DDI_PERF_HUD: return sizeof(GrDdiPerfHud);
        case DDI_PREPARE_MATERIAL: return sizeof(GrDdiPrepareMaterial);
        case DDI_TEXTURE_UPDATE_RECT: return sizeof(GrDdiTextureUpdateRect);
    }
    return 0;
}

namespace {

// Returns a reference so that GrDdiSetBackEnd can write the slot that GrDdiExecute reads. The
// assert is what rejects other values of api; the conditional alone would send them to the
// Direct3D 8 slot.
GrDdiExecuteFn& Entry(u32 api) {
    static GrDdiExecuteFn d3d8 = DxDdiExecute;
    static GrDdiExecuteFn d3d9 = Dx9DdiExecute;
    KV_ASSERT(api == 2 || api == 3);
    return api == 3 ? d3d9 : d3d8;
}

}  // namespace

u32 GrDdiExecute(u32 api, u32 deviceIndex, u32 byteCount, const void* commands) {
    GrDdiExecuteFn entry = Entry(api);
    // Tested after the lookup, so a wrong api is caught even when the run is empty.
    if (byteCount == 0) return 0;
    return entry(deviceIndex, byteCount, commands);
}

GrDdiExecuteFn GrDdiSetBackEnd(u32 api, GrDdiExecuteFn entry) {
    GrDdiExecuteFn& slot = Entry(api);
    GrDdiExecuteFn previous = slot;
    // The old entry is already saved in previous, so a test can install its own back end and later
    // pass the returned value back to undo the change.
    slot = entry ? entry : (api == 3 ? Dx9DdiExecute : DxDdiExecute);
    return previous;
}

u32 GrDdiRunUnavailable(u32 byteCount, const void* commands, u32 result) {
    u32 last = DDI_OK;
    // A draw batch counts as one command here. A 12-byte present followed by a 16-byte clear gives
    // offsets 0, 12 and 28, where the loop ends; an empty run skips the loop and answers DDI_OK.
    for (u32 offset = 0, extent = 0; offset < byteCount; offset += extent) {
        GrDdiPeek(commands, byteCount, offset, &extent);
        last = result;
    }
    return last;
}
