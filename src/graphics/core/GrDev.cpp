/*
 * Keeps the graphics devices and carries their work to the back end as commands in three byte
 * queues. Calls append commands, and Flush runs queues 0, 1 and 2 in that order. OpenFrameAndBatch
 * starts a frame and a batch and applies pending settings first; EndBatch flushes, and
 * GrDevicePresent closes the frame. Settings are stored per mode and raise dirty flags, which
 * ApplySettings sends in one reset command. The Ddi functions look a device up by id and read or
 * change the same state, even while a flush runs.
 */
#include "graphics/core/GrDev.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "graphics/core/GrDebug.h"
#include "graphics/core/GrId.h"
#include "graphics/core/GrModel.h"
#include "graphics/material/GrLight.h"
#include "graphics/core/GrPerf.h"
#include "graphics/core/GrRender.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/material/GrMatFile.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/core/GrServices.h"
#include "graphics/texture/GrFont.h"
#include "graphics/texture/GrTexture.h"
#include "image/FntColor.h"
#include "graphics/core/GrTrans.h"
#include "image/ImgBlt.h"

namespace IGrDev {

constexpr u32 kQueueCount = 3;
// Equal to kQueueCount, so it never matches the index of a queue.
constexpr u32 kNotFlushing = 3;
constexpr u32 kQueueGrowth = 65536;
// The constant array's byte size must fit in 32 bits.
constexpr u32 kMaxConstants = 0xFFFFFFFFu / sizeof(GrDeviceConstant);

// One level of the fog stack. Fog and haze are set by separate calls but pushed and popped
// together.
struct FogState {
    u32 color;
    float start;
    float end;
    float hazeFar;
    float hazeNear;
};

// Resets and re-creations of any device, for the users that keep pictures on it.
u32 s_resets = 0;

// Dirty flag of each setting when it changes in the current mode.
constexpr u32 kSettingDirty[GR_SETTING_COUNT] = {
    0x1,    0x4,    0x8,    0x10,   0x20,    0x100, 0x400, 0x400, 0x800, 0x1000, 0x2000, 0x2000,
    0x4000, 0x8000, 0x20000, 0x800, 0,       0,     0,     0,     0,     0,      0,      0,
};

class Device : public CIGrIdObject {
public:
    Device();
    ~Device() override;

    CIGrDebug* debug = nullptr;
    u32 debugMode = 0;
    // Set by DdiDeviceUpdate and reported once, with the next present.
    u32 resetFlag = 0;
    // Never empty: the constructor adds a base entry and GrDevicePopFog refuses to remove it, so
    // Count() - 1 is a valid index.
    TArray<FogState> fog{12};
    // Stays set over several batches, until GrDevicePresent clears it.
    u32 frameOpen = 0;
    // Set from the first drawing call until EndBatch. Calls that must not break into a batch
    // assert that it is clear.
    u32 batchOpen = 0;
    // Negative until GrDeviceCreate picks an API; the destructor then has no back end to tell.
    s32 api = -1;
    TArray<GrDeviceConstant> constants{16};
    u32 settings[GR_MODE_COUNT][GR_SETTING_COUNT] = {};
    // One bit per setting that was stored; a setting without its bit reads as 0 through
    // ReadSetting.
    u32 setMask[GR_MODE_COUNT] = {};
    u32 mode = GR_MODE_NONE;
    u32 reserved = 0;
    TArray<u8> queues[kQueueCount] = {TArray<u8>(kQueueGrowth), TArray<u8>(kQueueGrowth),
                                      TArray<u8>(kQueueGrowth)};
    // Index of the queue the back end is running. Nothing may be appended to that queue meanwhile.
    u32 flushPhase = kNotFlushing;
    CRefObject* cursorTexture = nullptr;
    CRefObject* renderTarget = nullptr;
    u32 frameCount = 0;
    char* title = nullptr;
    // Starts with every flag, so the first reset sends the complete state.
    u32 dirty = GR_DIRTY_ALL;
    u64 lastPresent = 0;
    CRefObject* frameGraph = nullptr;
    float layerTriangles[GR_RENDER_LAYER_COUNTS] = {};
};

struct Module {
    // Holds no reference; the destructor of the device clears it.
    Device* defaultDevice = nullptr;
    u32 liveDevices = 0;
    // 0 until GrDeviceChooseApi has run once.
    u32 chosenApi = 0;
    float smoothAverage = 0.03f;
    float smoothCarry = 0;
};

// The function-local static is built on first use, whatever the order in which other statics are
// initialised.
Module& M() {
    static Module module;
    return module;
}

void ReleaseRef(CRefObject*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The new object gains its reference before the old one loses its own, so holding the same object
// again cannot destroy it.
void Hold(CRefObject*& slot, CRefObject* object) {
    if (object) object->AddRef();
    ReleaseRef(slot);
    slot = object;
}

// A null handle means the default device; required says whether a missing
// device is fatal.
Device* Resolve(HGrDevice handle, bool required = true) {
    Device* device = handle ? static_cast<Device*>(GrIdObjectFromHandle(GR_ID_DEVICE, handle))
                            : M().defaultDevice;
    if (required) KV_ASSERT(device != nullptr);
    return device;
}

// Callers use the result without a test, so the id must belong to a live device.
Device* FromId(u32 deviceId) {
    return static_cast<Device*>(GrIdLookup(GR_ID_DEVICE, deviceId));
}

void AssertNotInBatch(const Device* device) {
    KV_ASSERT(!device->batchOpen);
}

// Reserves room for one command and stores its size in the first word. With 24 bytes queued, a
// command of 16 starts at offset 24 and the count becomes 40. The pointer is good only until the
// next append, which may move the array.
u8* Append(Device* device, u32 queue, u32 size) {
    KV_ASSERT(size >= sizeof(GrDdiCommand) && size % 4 == 0);
    TArray<u8>& bytes = device->queues[queue];
    const u32 at = bytes.Count();
    bytes.SetCount(at + size);
    u8* command = bytes.Ptr() + at;
    std::memcpy(command, &size, 4);
    return command;
}

// The device's own appends land in queue 2, or in queue 0 while queue 2 runs.
template <typename T>
void Queue(Device* device, const T& cmd, const void* extra = nullptr, u32 extraBytes = 0) {
    // Flush empties a queue after running it, so a command added to the running queue would be
    // lost. During phase 2 the command goes to queue 0 and waits for the next flush; during phases
    // 0 and 1 it still goes out with queue 2.
    const u32 queue = device->flushPhase == 2 ? 0 : 2;
    u8* at = Append(device, queue, cmd.header.size);
    GrDdiWrite(at, cmd);
    // The command's header size must already include the extra bytes, since Append reserves no
    // more than that size.
    if (extraBytes) std::memcpy(at + sizeof(T), extra, extraBytes);
}

// Apply word of a state command: 1 while the frame is open, else 0 and the
// state waits for the next reset.
u32 ApplyNow(Device* device, u32 dirtyFlag) {
    if (device->frameOpen) return 1;
    device->dirty |= dirtyFlag;
    return 0;
}

// Must not be entered again while it runs. Returns the answer of the last queue that held
// commands, or 1 when all were empty. Queue 2 runs last, so SendAtOnce gets the answer for the
// queue that holds its own command.
u32 Flush(Device* device) {
    KV_ASSERT(device->flushPhase == kNotFlushing);
    // Both calls come before the loop, so commands they queue still go out in this flush.
    GrIdSendRequests(device->Id());
    GrTexturesFlushDirty();
    u32 result = 1;
    for (u32 q = 0; q < kQueueCount; ++q) {
        device->flushPhase = q;
        TArray<u8>& bytes = device->queues[q];
        if (bytes.Count()) {
            // The back end reads straight from the queue's memory, which is a second reason not to
            // append to it here: growing could move the bytes.
            const u32 answer = GrDdiExecute(u32(device->api), device->Id(), bytes.Count(), bytes.Ptr());
            bytes.SetCount(0);
            result = answer == DDI_OK ? 1 : 0;
        }
    }
    device->flushPhase = kNotFlushing;
    GrIdClearRequests(device->Id());
    return result;
}

// Also sends everything queued earlier. The command has run on return, so it may carry pointers to
// the caller's local variables.
template <typename T>
u32 SendAtOnce(Device* device, const T& cmd) {
    Queue(device, cmd);
    return Flush(device);
}

// Bypasses the queues and needs no device, which lets enumeration run before one exists. Commands
// still queued are overtaken, so flush first where the order matters.
template <typename T>
u32 SendDirect(u32 api, u32 deviceIndex, const T& cmd) {
    return GrDdiExecute(api, deviceIndex, cmd.header.size, &cmd);
}

u32 ApplySettings(Device* device) {
    if (!device->dirty) return 1;
    // The back end may notify new changes during the flush: they stay dirty.
    const u32 sent = device->dirty;
    // State commands queued earlier with an apply word of 0 stand before this one in queue 2, so
    // the back end has them when the reset arrives.
    GrDdiReset cmd = GrDdiMake<GrDdiReset>();
    cmd.dirtyFlags = sent;
    const u32 result = SendAtOnce(device, cmd);
    // After a failure the flags stay set and the next call tries again.
    if (result) device->dirty &= ~sent;
    return result;
}

// Only the first call of a batch applies settings; what becomes dirty later in the batch waits.
// The frame is marked open before the reset is sent.
void OpenFrameAndBatch(Device* device) {
    device->frameOpen = 1;
    if (!device->batchOpen) {
        ApplySettings(device);
        device->batchOpen = 1;
    }
}

// The commands run before the batch's models and lights are dropped.
u32 EndBatch(Device* device) {
    KV_ASSERT(device->batchOpen);
    const u32 result = Flush(device);
    GrModelQueueClear(device->Id());
    GrLightBatchReset();
    device->batchOpen = 0;
    return result;
}

// Stores a value for any mode, but marks it dirty only when that mode is current and notify is
// set. Setting 2 raises 0x8, settings 6 and 7 share 0x400, and those from 16 on raise nothing.
void StoreSetting(Device* device, u32 mode, u32 setting, u32 value, u32 notify) {
    KV_ASSERT(mode < GR_MODE_COUNT && setting < GR_SETTING_COUNT);
    device->settings[mode][setting] = value;
    device->setMask[mode] |= 1u << setting;
    if (notify && mode == device->mode) device->dirty |= kSettingDirty[setting];
}

// A mode out of range, as when none has been chosen, reads as 0 and is not fatal.
u32 ReadSetting(const Device* device, u32 mode, u32 setting) {
    KV_ASSERT(setting < GR_SETTING_COUNT);
    if (mode >= GR_MODE_COUNT || !(device->setMask[mode] & (1u << setting))) return 0;
    return device->settings[mode][setting];
}

// Choosing the current mode again does nothing, even with markAll. With markAll a real change
// makes everything dirty, since each mode has its own set of values.
void MakeModeCurrent(Device* device, u32 mode, u32 markAll) {
    KV_ASSERT(mode < GR_MODE_COUNT);
    if (mode == device->mode) return;
    device->mode = mode;
    if (markAll) device->dirty = GR_DIRTY_ALL;
}

void SendFog(Device* device) {
    const FogState& top = device->fog[device->fog.Count() - 1];
    GrDdiSetFog fog = GrDdiMake<GrDdiSetFog>();
    fog.color = top.color;
    fog.start = top.start;
    fog.end = top.end;
    fog.applyNow = ApplyNow(device, GR_DIRTY_FOG);
    Queue(device, fog);
}

// Shares the fog's dirty flag, as both come from the same stack entry.
void SendHaze(Device* device) {
    const FogState& top = device->fog[device->fog.Count() - 1];
    GrDdiSetHaze haze = GrDdiMake<GrDdiSetHaze>();
    haze.nearDistance = top.hazeNear;
    haze.farDistance = top.hazeFar;
    haze.applyNow = ApplyNow(device, GR_DIRTY_FOG);
    Queue(device, haze);
}

// Frame time in seconds: one long frame passes at once; shorter ones are
// averaged and the difference carried so that nothing is lost.
float Smooth(float x) {
    Module& m = M();
    // A frame of a quarter second or more is returned whole together with the carry, so the debt
    // is settled and not spread over later frames.
    if (x >= 0.25f) {
        const float result = m.smoothCarry + x;
        m.smoothCarry = 0;
        return result;
    }
    // The average moves an eighth of the way to the new time, and an eighth of the carry is paid
    // back. With average 0.03, carry 0 and x 0.046, the average and the result become 0.032 and
    // the carry 0.014. A next frame of 0.032 returns 0.03375 and leaves 0.01225.
    m.smoothAverage = m.smoothAverage + (x - m.smoothAverage) * 0.125f;
    const float result = m.smoothCarry * 0.125f + m.smoothAverage;
    m.smoothCarry = m.smoothCarry + (x - result);
    return result;
}

// Fatal for a handle that does not lead to a texture object.
CRefObject* ResolveTexture(HGrTexture texture) {
    CRefObject* object = HandleGetObject(texture, FourCC("grtx"));
    KV_ASSERT(object != nullptr);
    return object;
}

Device::Device() : CIGrIdObject(GR_ID_DEVICE) {
    // The first device starts a graphics session: its warnings are logged again.
    if (M().liveDevices++ == 0) GrModelForgetBadTransforms();
    static const char16_t* const kValueNames[] = {u"Time", u"Smooth time"};
    static const u32 kColors[] = {0xFF4040FF, 0xFFFFFF00};
    static const float kRange[] = {0, 100};
    // The two series match the two values GrDevicePresent passes, in the same order.
    frameGraph = GrPerfGraphCreateObject(u"Frame Time (ms)", 2, kValueNames, kColors, kRange, 0,
                                         nullptr);
    fog.SetCountZeroed(1);
    // Marks the detail of 3 as set in every mode, so that it reads as 3 and not as an unset 0.
    for (u32 m = 0; m < GR_MODE_COUNT; ++m) {
        settings[m][GR_SETTING_MATERIAL_DETAIL] = 3;
        setMask[m] = 1u << GR_SETTING_MATERIAL_DETAIL;
    }
}

// The destroy command must go out while the id is still registered, because the back end is
// addressed by it. The id is freed next, then the objects the device holds. The last device to go
// also empties the pools that all devices share.
Device::~Device() {
    GrModelQueueClear(Id());
    GrFontFrameUpdate();
    if (api >= 0) SendAtOnce(this, GrDdiMake<GrDdiDestroyDevice>());
    GrIdFreeDevice(Id());
    if (debug) debug->Release();
    debug = nullptr;
    ReleaseRef(cursorTexture);
    ReleaseRef(renderTarget);
    ReleaseRef(frameGraph);
    MemFree(title);
    title = nullptr;
    Module& m = M();
    if (m.defaultDevice == this) m.defaultDevice = nullptr;
    if (--m.liveDevices == 0) {
        GrViewPoolDrain();
        FntColorSweep(1);
    }
}

}  // namespace IGrDev

using namespace IGrDev;

// Tries D3D9 first and accepts it only with 1.1 shaders and more than a reference device. D3D8 is
// the answer even if neither API qualifies. The choice is made once and then kept.
u32 GrDeviceChooseApi() {
    Module& m = M();
    if (m.chosenApi) return m.chosenApi;
    m.chosenApi = GR_API_D3D8;
    for (u32 api : {GR_API_D3D9, GR_API_D3D8}) {
        u32 caps = 0;
        GrDdiEnumerate cmd = GrDdiMake<GrDdiEnumerate>();
        cmd.caps = &caps;
        if (SendDirect(api, 0, cmd) != DDI_OK || (caps & DDI_CAPS_REFERENCE_ONLY)) continue;
        if (api == GR_API_D3D9 && !(caps & DDI_CAPS_SHADERS_1_1)) continue;
        m.chosenApi = api;
        break;
    }
    return m.chosenApi;
}

// Returns a handle, or null if the back end refuses. Settings, mode and title can be copied from
// another device; fog, constants and debug mode are not. The copy is made before the create
// command, so the back end finds it when it asks through the callbacks.
HGrDevice GrDeviceCreate(u32 api, u32 adapter, HGrDevice copyFrom) {
    KV_ASSERT(api == GR_API_CHOOSE || api == GR_API_D3D8 || api == GR_API_D3D9);
    Device* source = copyFrom ? Resolve(copyFrom) : nullptr;
    Device* device = new Device;
    device->AddRef();
    device->api = s32(api ? api : GrDeviceChooseApi());
    if (source) {
        std::memcpy(device->settings, source->settings, sizeof device->settings);
        std::memcpy(device->setMask, source->setMask, sizeof device->setMask);
        device->mode = source->mode;
        if (source->title) device->title = StrDupA(source->title);
    }
    GrDdiCreateDevice cmd = GrDdiMake<GrDdiCreateDevice>();
    cmd.adapter = adapter;
    cmd.callbacks = &GrDdiCallbackTable;
    if (!SendAtOnce(device, cmd)) {
        // Drops the only reference, so the destructor runs and sends its destroy command as well.
        device->Release();
        return nullptr;
    }
    // The first device becomes the default one without gaining a reference.
    if (!M().defaultDevice) M().defaultDevice = device;
    KV_ASSERT(PropIsInteractive());
    HGrDevice handle = HandleCreate(device, "HGrDevice", FourCC("grdv"));
    // Ends the local reference; from here on the handle keeps the device alive.
    device->Release();
    ++s_resets;
    return handle;
}

// Each output may be null. They are cleared first, so a failed query leaves empty text and zeros.
u32 GrDeviceQueryApi(u32 api, u32 adapter, u32 textCapacity, char16_t* text, u32* caps,
                     u32* videoMemory) {
    if (text && textCapacity) text[0] = 0;
    if (caps) *caps = 0;
    if (videoMemory) *videoMemory = 0;
    GrDdiEnumerate cmd = GrDdiMake<GrDdiEnumerate>();
    cmd.adapter = adapter;
    cmd.textCapacity = textCapacity;
    cmd.text = text;
    cmd.caps = caps;
    cmd.videoMemory = videoMemory;
    return SendDirect(api ? api : GrDeviceChooseApi(), 0, cmd) == DDI_OK;
}

// Here all four outputs are required; a result of 0 means the back end gave no mode for this
// index.
u32 GrDeviceEnumDisplayModes(u32 api, u32 adapter, u32 modeIndex, u32* width, u32* height,
                             u32* bitsPerPixel, u32* refreshRate) {
    KV_ASSERT(width && height && bitsPerPixel && refreshRate);
    *width = *height = *bitsPerPixel = *refreshRate = 0;
    GrDdiEnumerate2 cmd = GrDdiMake<GrDdiEnumerate2>();
    cmd.adapter = adapter;
    cmd.modeIndex = modeIndex;
    cmd.width = width;
    cmd.height = height;
    cmd.bitsPerPixel = bitsPerPixel;
    cmd.refreshRate = refreshRate;
    return SendDirect(api ? api : GrDeviceChooseApi(), 0, cmd) == DDI_OK;
}

u32 GrDeviceExists() {
    return M().defaultDevice != nullptr;
}

// A null handle resolves to the present default and so changes nothing, but is fatal when there is
// none.
void GrDeviceSetDefault(HGrDevice device) {
    M().defaultDevice = Resolve(device);
}

u32 GrDeviceDefaultId() {
    return M().defaultDevice ? M().defaultDevice->Id() : 0xFFFFFFFF;
}

u32 GrDeviceGetApi(HGrDevice handle) {
    Device* device = Resolve(handle, false);
    return device ? u32(device->api) : GR_API_NONE;
}

// A null colour clears with 0. The debug override comes last and can replace the caller's colour.
void GrDeviceClear(HGrDevice handle, u32 flags, const u32* color) {
    Device* device = Resolve(handle);
    OpenFrameAndBatch(device);
    GrDdiClear cmd = GrDdiMake<GrDdiClear>();
    cmd.flags = flags;
    cmd.color = color ? *color : 0;
    if (device->debug) GrDebugClearOverride(device->debug, &cmd.flags, &cmd.color);
    Queue(device, cmd);
}

// Opens a batch if there is none, so pending settings are applied even when nothing was drawn.
u32 GrDeviceFlush(HGrDevice handle) {
    Device* device = Resolve(handle);
    OpenFrameAndBatch(device);
    return EndBatch(device);
}

void GrDeviceEndScene(HGrDevice handle) {
    Device* device = Resolve(handle);
    // The end of the scene is sent directly and would otherwise overtake the queued commands.
    Flush(device);
    SendDirect(u32(device->api), device->Id(), GrDdiMake<GrDdiEndScene>());
    // Frames are counted here and in DdiDeviceUpdate, not in GrDevicePresent.
    ++device->frameCount;
}

void GrDevicePresent(HGrDevice handle) {
    Device* device = Resolve(handle);
    OpenFrameAndBatch(device);
    KV_ASSERT(device->frameOpen);

    const u64 now = TimeGetFileTime();
    // File time counts units of 100 ns, so 10000 units make 1 ms and 166667 about 16.67 ms. Smooth
    // works in seconds, hence the factors around it.
    const float ms = float(double(now - device->lastPresent) * 0.0001);
    const float values[2] = {ms, Smooth(ms * 0.001f) * 1000.0f};
    device->lastPresent = now;
    if (device->frameGraph) GrPerfGraphSetObjectValues(device->frameGraph, values);

    GrDdiPresent present = GrDdiMake<GrDdiPresent>();
    present.deviceReset = device->resetFlag;
    // Cleared before the present is sent: a reset reported during that flush sets it again and
    // goes with the next present.
    device->resetFlag = 0;
    Queue(device, present);
    if (device->batchOpen) EndBatch(device);
    device->frameOpen = 0;

    // The per-frame upkeep runs once the frame's commands have been executed.
    GrFontFrameUpdate();
    GrLightsEndFrame();
    GrPerfFrameEnd();
    GrTexturesResetWork();
    GrTexturesProcessFrame();
    GrMaterialPoll();
    GrTextureCubeProcessFrame();
    FntColorSweep(0);
}

// Only queues work inside the batch; nothing is flushed here. The renderer is told whether an
// override object exists, not which one.
void GrDeviceRender(HGrDevice handle, u32 count, const HGrModel* models, u32 flags) {
    Device* device = Resolve(handle);
    OpenFrameAndBatch(device);
    GrPerfCounterIncrease(GR_PERF_RENDER_MODELS, count);
    GrPerfCounterIncrease(GR_PERF_RENDER_CALLS, 1);
    GrRenderModels(device->Id(), device->layerTriangles, device->debug != nullptr, count, models,
                   flags);
}

u32 GrDeviceGetCurrent() {
    return GrDeviceDefaultId();
}

u32 GrDeviceGetFrameCount(HGrDevice handle) {
    Device* device = Resolve(handle, false);
    return device ? device->frameCount : 0;
}

// One count for all devices, raised by creations as well as resets. A user compares it with the
// value it saw last.
u32 GrDeviceGetResetCount(HGrDevice handle) {
    (void)handle;
    return s_resets;
}

void GrDeviceSetSetting(HGrDevice handle, u32 mode, u32 setting, u32 value) {
    Device* device = Resolve(handle);
    // The back end stores these two through DdiDeviceSetSetting, which has no such check.
    KV_ASSERTM(setting != 21 && setting != 22, "Settings 21 and 22 belong to the back end");
    StoreSetting(device, mode, setting, value, 1);
}

u32 GrDeviceGetSetting(HGrDevice handle, u32 setting) {
    Device* device = Resolve(handle, false);
    if (!device) return 0;
    // Outside a frame the pending settings are applied before reading, because the back end may
    // change stored values while the reset runs. The other getters of settings and mode do the
    // same.
    if (!device->frameOpen) ApplySettings(device);
    return ReadSetting(device, device->mode, setting);
}

u32 GrDeviceGetModeSetting(HGrDevice handle, u32 mode, u32 setting) {
    Device* device = Resolve(handle, false);
    if (!device) return 0;
    KV_ASSERT(mode < GR_MODE_COUNT);
    if (!device->frameOpen) ApplySettings(device);
    return ReadSetting(device, mode, setting);
}

void GrDeviceSetModeCurrent(HGrDevice handle, u32 mode) {
    MakeModeCurrent(Resolve(handle), mode, 1);
}

u32 GrDeviceGetMode(HGrDevice handle) {
    Device* device = Resolve(handle, false);
    if (!device) return GR_MODE_NONE;
    if (!device->frameOpen) ApplySettings(device);
    return device->mode;
}

u32 GrDeviceApplySettings(HGrDevice handle) {
    Device* device = Resolve(handle, false);
    if (!device) return 0;
    AssertNotInBatch(device);
    return ApplySettings(device);
}

// Only marks the title dirty; the back end fetches the text through DdiDeviceGetTitle.
void GrDeviceSetTitle(HGrDevice handle, const char16_t* title) {
    Device* device = Resolve(handle);
    KV_ASSERT(title != nullptr);
    // The first call only measures. A length of 4 leads to 5 bytes, the last for the terminator.
    const s32 length = OsStrToAnsi(nullptr, title, 0);
    char* copy = static_cast<char*>(MemAlloc(size_t(length) + 1, 0, __FILE_NAME__, __LINE__));
    OsStrToAnsi(copy, title, length + 1);
    MemFree(device->title);
    device->title = copy;
    device->dirty |= GR_DIRTY_TITLE;
}

// Settings go first so that the window reflects them. The result stays null if the back end fills
// in nothing.
void* GrDeviceGetWindow(HGrDevice handle) {
    Device* device = Resolve(handle);
    AssertNotInBatch(device);
    ApplySettings(device);
    void* window = nullptr;
    GrDdiGetWindow cmd = GrDdiMake<GrDdiGetWindow>();
    cmd.window = &window;
    SendAtOnce(device, cmd);
    return window;
}

// Changes the top of the stack in place; entries below it keep their values for a later pop.
void GrDeviceSetFog(HGrDevice handle, const u32* color, float start, float end) {
    Device* device = Resolve(handle);
    KV_ASSERT(device->fog.Count() > 0 && color != nullptr);
    FogState& top = device->fog[device->fog.Count() - 1];
    top.color = *color;
    top.start = start;
    top.end = end;
    SendFog(device);
}

void GrDeviceSetHaze(HGrDevice handle, float nearDistance, float farDistance) {
    Device* device = Resolve(handle);
    FogState& top = device->fog[device->fog.Count() - 1];
    top.hazeNear = nearDistance;
    top.hazeFar = farDistance;
    SendHaze(device);
}

// Copies the top entry, so the visible state is unchanged and no command is needed. Returns the
// depth with the base entry counted: the first push gives 2.
u32 GrDevicePushFog(HGrDevice handle) {
    Device* device = Resolve(handle);
    device->fog.Add(device->fog[device->fog.Count() - 1]);
    return device->fog.Count();
}

void GrDevicePopFog(HGrDevice handle) {
    Device* device = Resolve(handle);
    KV_ASSERTM(device->fog.Count() > 1, "Fog stack underflow");
    device->fog.Truncate(device->fog.Count() - 1);
    // The uncovered entry may differ in both parts, so both are sent again.
    SendFog(device);
    SendHaze(device);
}

// Edges are fractions of the target from 0 to 1. An empty rectangle, with x0 equal to x1, is
// allowed.
void GrDeviceSetViewport(HGrDevice handle, const GrViewportRect* rect) {
    Device* device = Resolve(handle);
    KV_ASSERT(rect != nullptr);
    KV_ASSERT(0 <= rect->x0 && rect->x0 <= rect->x1 && rect->x1 <= 1);
    KV_ASSERT(0 <= rect->y0 && rect->y0 <= rect->y1 && rect->y1 <= 1);
    GrDdiSetViewport cmd = GrDdiMake<GrDdiSetViewport>();
    cmd.x0 = rect->x0;
    cmd.y0 = rect->y0;
    cmd.x1 = rect->x1;
    cmd.y1 = rect->y1;
    cmd.applyNow = ApplyNow(device, GR_DIRTY_VIEWPORT);
    Queue(device, cmd);
}

void GrDeviceSetClipPlanes(HGrDevice handle, u32 count, const GrDdiPlane* planes) {
    Device* device = Resolve(handle);
    KV_ASSERT(count == 0 || planes != nullptr);
    // Keeps the size of the command with its planes within 32 bits. A count of 0 needs no array.
    KV_ASSERT(count <= (0xFFFFFFFFu - sizeof(GrDdiSetClipPlanes)) / sizeof(GrDdiPlane));
    const u32 extra = count * u32(sizeof(GrDdiPlane));
    GrDdiSetClipPlanes cmd = GrDdiMake<GrDdiSetClipPlanes>(extra);
    cmd.applyNow = ApplyNow(device, GR_DIRTY_CLIP_PLANES);
    cmd.count = count;
    Queue(device, cmd, planes, extra);
}

// Queues nothing: the back end reads the array through DdiDeviceGetBuffer. Writing index 20 to a
// shorter array grows it to 21 entries and zeroes the new ones.
void GrDeviceSetConstant(HGrDevice handle, u32 index, const u32* words) {
    Device* device = Resolve(handle);
    KV_ASSERT(words != nullptr);
    KV_ASSERTM(index < kMaxConstants, "GrDeviceSetConstant: constant index out of range");
    if (device->constants.Count() <= index) device->constants.SetCountZeroed(index + 1);
    std::memcpy(device->constants[index].words, words, sizeof(GrDeviceConstant));
}

// An index beyond the array gives zeros, just like an entry that was never written.
void GrDeviceGetConstant(HGrDevice handle, u32 index, u32* words) {
    Device* device = Resolve(handle);
    KV_ASSERT(words != nullptr);
    if (index < device->constants.Count()) std::memcpy(words, device->constants[index].words, sizeof(GrDeviceConstant));
    else std::memset(words, 0, sizeof(GrDeviceConstant));
}

// With a texture the batch must be closed on entry, and the one opened here stays open for drawing
// into it. Without one the batch is ended at once, which sends the command.
void GrDeviceSetRenderTarget(HGrDevice handle, HGrTexture texture, u32 depth) {
    Device* device = Resolve(handle);
    KV_ASSERT(texture || depth);
    CRefObject* target = nullptr;
    if (texture) {
        target = ResolveTexture(texture);
        AssertNotInBatch(device);
    }
    ApplySettings(device);
    // Earlier commands still belong to the old target, so they run before it is replaced and its
    // reference dropped.
    Flush(device);
    Hold(device->renderTarget, target);
    GrDdiSetRenderTarget cmd = GrDdiMake<GrDdiSetRenderTarget>();
    cmd.textureId = target ? ObjGetInnerId(target) : kGrIdNone;
    cmd.depth = depth;
    Queue(device, cmd);
    OpenFrameAndBatch(device);
    if (!target && device->batchOpen) EndBatch(device);
}

// Holds the texture while it is the cursor; a null texture sends kGrIdNone. The command stays
// queued until the next flush, and a missing hot spot means 0, 0.
void GrDeviceSetCursor(HGrDevice handle, HGrTexture texture, const s32* hotSpot) {
    Device* device = Resolve(handle);
    CRefObject* image = nullptr;
    if (texture) {
        image = ResolveTexture(texture);
        AssertNotInBatch(device);
    }
    ApplySettings(device);
    Flush(device);
    if (image) GrTexPrepare(image);
    Hold(device->cursorTexture, image);
    GrDdiSetCursor cmd = GrDdiMake<GrDdiSetCursor>();
    cmd.textureId = image ? ObjGetInnerId(image) : kGrIdNone;
    cmd.hotSpotX = hotSpot ? hotSpot[0] : 0;
    cmd.hotSpotY = hotSpot ? hotSpot[1] : 0;
    Queue(device, cmd);
}

u32 GrDeviceCopyToTexture(HGrDevice handle, HGrTexture texture) {
    Device* device = Resolve(handle, false);
    if (!device) return 0;
    AssertNotInBatch(device);
    GrDdiCopyBackBuffer cmd = GrDdiMake<GrDdiCopyBackBuffer>();
    cmd.textureId = ObjGetInnerId(ResolveTexture(texture));
    return SendAtOnce(device, cmd);
}

// Ends an open batch first, so that the picture contains everything drawn so far. Block-compressed
// formats are refused because the destination is laid out pixel by pixel.
void GrDeviceCapture(HGrDevice handle, GrPixelFormat format, const u32* size, void* destination) {
    Device* device = Resolve(handle);
    KV_ASSERT(destination != nullptr && size != nullptr);
    KV_ASSERT(!(ImgFormatFlags(format) & IMG_FMT_BLOCK));
    if (device->batchOpen) EndBatch(device);
    GrDdiReadPixels cmd = GrDdiMake<GrDdiReadPixels>();
    cmd.readBack = GrDeviceReadBack;
    cmd.format = format;
    cmd.width = size[0];
    cmd.height = size[1];
    cmd.destination = destination;
    SendAtOnce(device, cmd);
}

void GrDeviceReadBack(void* destination, u32 wantedFormat, const u32* wantedSize,
                      const void* sourcePixels, u32 sourceFormat, const u32* sourceSize,
                      u32 sourcePitch) {
    const u32 bits = ImgFormatBitsPerPixel(wantedFormat);
    // Rows are packed without padding: 100 pixels of 32 bits take 400 bytes.
    const size_t dstPitch = size_t(wantedSize[0]) * bits / 8;
    const size_t dstBytes = dstPitch * wantedSize[1];
    if (!sourcePixels) {
        MemZero(destination, dstBytes);
        return;
    }
    // Only the area common to both is converted and nothing is scaled: 800x600 wanted from 640x480
    // gives 640x480 pixels.
    const u32 width = wantedSize[0] < sourceSize[0] ? wantedSize[0] : sourceSize[0];
    const u32 height = wantedSize[1] < sourceSize[1] ? wantedSize[1] : sourceSize[1];
    // One level through the image library's converters, directly or by way of
    // A8R8G8B8; palettes and pairs without a route are not read back.
    const bool palettized = (ImgFormatFlags(sourceFormat) | ImgFormatFlags(wantedFormat)) & IMG_FMT_PALETTE;
    const bool route = ImgBltLookup(wantedFormat, sourceFormat, 0) ||
                       (ImgBltLookup(A8R8G8B8, sourceFormat, 0) && ImgBltLookup(wantedFormat, A8R8G8B8, 0));
    if (palettized || !route) {
        LogPrintA(2, "GrDeviceReadBack: no conversion from format %u to %u\n", sourceFormat,
                  wantedFormat);
        MemZero(destination, dstBytes);
        return;
    }
    if (!width || !height) return;
    u8* dstLevels[1] = {static_cast<u8*>(destination)};
    const u8* srcLevels[1] = {static_cast<const u8*>(sourcePixels)};
    const u32 dstPitches[1] = {u32(dstPitch)};
    const u32 srcPitches[1] = {sourcePitch};
    const ImgSize size{width, height};
    ImgBltConvert(dstLevels, nullptr, wantedFormat, dstPitches, srcLevels, nullptr, sourceFormat,
                  srcPitches, &size, 1, 0, nullptr);
}

// Flush passes the requests on before its queues run and clears them at the end, so they last for
// this one flush.
void GrDeviceRequestTextures(HGrDevice handle, u32 count, const HGrTexture* textures) {
    Device* device = Resolve(handle);
    TArray<u32> ids(64);
    ids.SetCount(count);
    for (u32 i = 0; i < count; ++i) ids[i] = ObjGetInnerId(ResolveTexture(textures[i]));
    GrIdRequest(device->Id(), count, ids.Ptr(), 0xFFFFFFFF, 0.0f);
    Flush(device);
}

u32 GrDevicePrepareMaterial(HGrDevice handle, HGrMaterial material) {
    Device* device = Resolve(handle);
    AssertNotInBatch(device);
    CRefObject* object = HandleGetObject(material, FourCC("grmt"));
    KV_ASSERT(object != nullptr);
    // A material without a program has nothing to prepare: the result is 0 and no command is sent.
    if (!GrMatHasProgram(object)) return 0;
    GrDdiPrepareMaterial cmd = GrDdiMake<GrDdiPrepareMaterial>();
    cmd.kind = GrMaterialGetKind(object);
    return SendAtOnce(device, cmd);
}

void GrDeviceImeControl(HGrDevice handle, u32 operation, u32 a, u32 b) {
    Device* device = Resolve(handle);
    AssertNotInBatch(device);
    GrDdiImeControl cmd = GrDdiMake<GrDdiImeControl>();
    cmd.operation = operation;
    cmd.a = a;
    cmd.b = b;
    SendAtOnce(device, cmd);
}

void GrDeviceDisableCaps(HGrDevice handle, u32 flags) {
    Device* device = Resolve(handle);
    GrDdiSetDeviceFlags cmd = GrDdiMake<GrDdiSetDeviceFlags>();
    cmd.removeCaps = flags;
    SendAtOnce(device, cmd);
}

// The device takes over the one reference GrDebugCreate returns. Modes 0 and 1 give no object,
// which ends any override.
void GrDeviceSetDebugMode(HGrDevice handle, u32 mode) {
    Device* device = Resolve(handle);
    KV_ASSERT(mode <= 5);
    if (device->debug) device->debug->Release();
    device->debug = GrDebugCreate(mode);
    device->debugMode = mode;
}

u32 GrDeviceGetDebugMode(HGrDevice handle) {
    Device* device = Resolve(handle, false);
    return device ? device->debugMode : 0;
}

// Steps past the running queue for the same reason as Queue: asking for 1 during phase 1 gives 2,
// which still runs in this flush, while 2 during phase 2 gives 0. The caller must fill the
// returned bytes before anything else is appended.
void* GrDeviceQueueCommand(u32 deviceId, u32 queue, u32 size) {
    Device* device = FromId(deviceId);
    KV_ASSERT(queue < kQueueCount);
    if (queue == device->flushPhase) queue = (queue + 1) % kQueueCount;
    return Append(device, queue, size);
}

// Falls back to 3, the value the constructor stores, when no mode is current.
u32 GrDeviceGetMaterialDetail(u32 deviceId) {
    Device* device = FromId(deviceId);
    if (device->mode >= GR_MODE_COUNT || !(device->setMask[device->mode] & (1u << 9))) return 3;
    return device->settings[device->mode][GR_SETTING_MATERIAL_DETAIL];
}

// Lends the device's own array; a later GrDeviceSetConstant that grows it may move the data.
void DdiDeviceGetBuffer(u32 deviceId, u32* outCount, const GrDeviceConstant** outData) {
    Device* device = FromId(deviceId);
    *outCount = device->constants.Count();
    *outData = device->constants.Ptr();
}

// Tells an unset setting from a stored 0: it returns 0 and leaves the output untouched.
u32 DdiDeviceGetSetting(u32 deviceId, u32 setting, u32* outValue) {
    Device* device = FromId(deviceId);
    KV_ASSERT(device->mode < GR_MODE_COUNT && setting < GR_SETTING_COUNT);
    if (!(device->setMask[device->mode] & (1u << setting))) return 0;
    *outValue = device->settings[device->mode][setting];
    return 1;
}

u32 DdiDeviceGetMode(u32 deviceId, u32* outMode) {
    Device* device = FromId(deviceId);
    if (device->mode >= GR_MODE_COUNT) return 0;
    *outMode = device->mode;
    return 1;
}

uintptr_t DdiDeviceGetCreateParam(u32 deviceId) {
    return FromId(deviceId)->reserved;
}

// The text belongs to the device and is freed when the title is set again.
const char* DdiDeviceGetTitle(u32 deviceId) {
    Device* device = FromId(deviceId);
    return device->title ? device->title : "Untitled";
}

// With notify 0 the value is recorded without asking for another reset.
void DdiDeviceSetSetting(u32 deviceId, u32 mode, u32 setting, u32 value, u32 notify) {
    StoreSetting(FromId(deviceId), mode, setting, value, notify);
}

void DdiDeviceSetMode(u32 deviceId, u32 mode, u32 markAll) {
    MakeModeCurrent(FromId(deviceId), mode, markAll);
}

// Records a reset of the device: the next present reports it, and the shared count tells users to
// rebuild their pictures.
void DdiDeviceUpdate(u32 deviceId) {
    Device* device = FromId(deviceId);
    device->resetFlag = 1;
    ++device->frameCount;
    ++s_resets;
    // The reset device lost its lights: every light is sent again.
    GrLightsResetSlots();
}
