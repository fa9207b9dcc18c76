// Lifecycle of a Direct3D 8 back-end device: the record, creation and reset of
// the device with its fall-backs, settings changes, scenes, present with the
// frame floor and the throttle, and destruction.

#include "graphics/d3d8/DxDev.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "graphics/core/GrDdi.h"
#include "graphics/d3d9/DxShared.h"
#include "platform/crash/EdError.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsInput.h"

using host::GpuFormat;
using host::GpuStatus;

namespace IDx8 {

// Shared by all devices: the count of those not hidden, the flag against nested settings changes
// and the mark that device information was logged.
DevModule& Dev() {
    static DevModule m;
    return m;
}

void CheckResult(GpuStatus status, const char* file, int line) {
    DxCheckResult(status, file, line);
}

bool GetSetting(const DxDevice& d, u32 setting, u32& out) {
    return DxSettingGet(gCallbacks, d.deviceIndex, setting, out);
}

// A missing setting and a stored 0 look the same here, so callers that must tell them apart, as
// for vsync, use GetSetting.
u32 GetSettingOr0(const DxDevice& d, u32 setting) {
    u32 v = 0;
    return GetSetting(d, setting, v) ? v : 0;
}

void SetSetting(const DxDevice& d, u32 mode, u32 setting, u32 value, u32 notify) {
    DxSettingSet(gCallbacks, d.deviceIndex, mode, setting, value, notify);
}

namespace {

// Dirty bits that call for a new or reset device. They include 0x80, which DxDeviceBeginScene
// passes to recover a lost device, but not 0x400, which only places the window again.
constexpr u32 kRecreate = 0x2B85;
constexpr u32 kStencilCap = 0x40000;

// The stencil bit is added in the report alone, because it depends on the depth format the last
// reset obtained and not on the adapter.
void ReportCaps(const DxDevice& d) {
    SetSetting(d, d.windowMode, 18, d.adapter.capabilities | (d.stencil ? kStencilCap : 0u), 0);
}

void ReleaseThrottle(DxDevice* d) {
    for (auto& pair : d->throttle) {
        if (pair.first) pair.first->release();
        if (pair.second) pair.second->release();
    }
    d->throttle.clear();
    d->throttleClear = d->throttleCopy = 0;
}

// A 4 x 4 render target and its system-memory twin; copying one into the other
// makes the processor wait for the graphics processor.
void MakeThrottle(DxDevice* d) {
    ReleaseThrottle(d);
    // Returning here leaves the list empty, and Slow then keeps the whole throttle off.
    if ((d->adapter.workarounds & 0x80) || !(d->adapter.capabilities & DX8CAPS_TARGET_TEXTURES)) return;
    const GpuFormat f = (d->adapter.workarounds & 0x4) ? GpuFormat::X8R8G8B8 : GpuFormat::R5G6B5;
    host::GpuTexture* target = nullptr;
    host::GpuTexture* twin = nullptr;
    if (d->device->createTexture(4, 4, 1, host::GpuUsage::RenderTarget, f, host::GpuPool::Default, &target) !=
            GpuStatus::Ok ||
        d->device->createTexture(4, 4, 1, 0, f, host::GpuPool::SystemMem, &twin) != GpuStatus::Ok) {
        // Only the twin can have failed when target is set, so the target is given back and no
        // half pair enters the list.
        if (target) target->release();
        return;
    }
    d->throttle.push_back({target, twin});
}

bool Slow(const DxDevice* d) {
    return d->slowFrames && d->windowMode != MODE_HIDDEN && !d->throttle.empty();
}

// Clears a throttle target at the start of a scene, which gives ThrottleCopy something to wait for
// at its end.
void ThrottleClear(DxDevice* d) {
    if (!Slow(d)) return;
    const u32 n = u32(d->throttle.size());
    // With the single pair that MakeThrottle adds, both indices stay 0, so the copy reads the
    // target cleared in the same frame.
    d->throttleClear = (d->throttleClear + 1) % n;
    d->throttleCopy = (d->throttleCopy + 1) % n;
    host::GpuSurface* level = nullptr;
    if (d->throttle[d->throttleClear].first->getSurfaceLevel(0, &level) != GpuStatus::Ok) return;
    host::GpuSurface* oldTarget = nullptr;
    host::GpuSurface* oldDepth = nullptr;
    d->device->getRenderTarget(&oldTarget);
    // Where the current target has no depth surface none is asked for, and the null oldDepth
    // restores that state below.
    if (!d->targetWithoutDepth) d->device->getDepthStencilSurface(&oldDepth);
    d->device->setRenderTarget(level, nullptr);
    d->device->clear(0, nullptr, host::GpuClear::Target, 0xFF00FF00, 1.0f, 0);
    d->device->setRenderTarget(oldTarget, oldDepth);
    level->release();
    // The two getters each added a reference, which has to be given back or the surfaces would
    // block a later reset.
    if (oldTarget) oldTarget->release();
    if (oldDepth) oldDepth->release();
    // Changing the render target in Direct3D 8 sets the viewport to the whole target, so the
    // device's own viewport must be applied again.
    DxDeviceApplyViewport(d);
}

// Runs after the scene has ended. A lost device is only noted, for the next scene to recover,
// while an internal error goes through the driver error flag that present reports.
void ThrottleCopy(DxDevice* d) {
    if (!Slow(d) || d->lost) return;
    auto& pair = d->throttle[d->throttleCopy];
    host::GpuSurface* from = nullptr;
    host::GpuSurface* to = nullptr;
    if (pair.first->getSurfaceLevel(0, &from) == GpuStatus::Ok &&
        pair.second->getSurfaceLevel(0, &to) == GpuStatus::Ok) {
        const GpuStatus s = d->device->copyRects(from, nullptr, 0, to, nullptr);
        if (s == GpuStatus::DeviceLost) d->lost = 1;
        else if (s == GpuStatus::DriverInternalError) DxDeviceMarkDriverError(d);
    }
    if (from) from->release();
    if (to) to->release();
}

// Without full the device itself stays, ready for a reset, which Direct3D 8 refuses while surfaces
// in default memory are still held. With full the device goes last, after the surfaces that came
// from it.
void ReleaseSurfaces(DxDevice* d, bool full) {
    ReleaseThrottle(d);
    DxSurfaceDrop(d->backBuffer);
    DxSurfaceDrop(d->depthSurface);
    DxSurfaceDrop(d->readBack);
    if (full) {
        DxPerfHudDestroy(d);
        if (d->device) d->device->release();
        d->device = nullptr;
    }
}

// What does not survive a reset.
void ReleaseResources(DxDevice* d) {
    DxDeviceDestroyCursor(d);
    DxBufferReleaseDynamic(d);
    DxShaderRelease(d);
    DxTexReleaseAll(d, 0);
    DxSurfaceDrop(d->targetDepth);
    d->targetDepthWidth = d->targetDepthHeight = 0;
}

void LogDeviceInfoOnce(DxDevice* d) {
    if (Dev().deviceInfoLogged) return;
    // Shared by the process, so only the first device created writes its information to the log.
    Dev().deviceInfoLogged = true;
    host::GpuAdapterIdentifier id;
    DX8_CHECK(DxBindGet()->adapterIdentifier(d->adapter.ordinal, 0, id));
    DxLogDeviceInfo(id, d->adapter.workarounds, d->adapter.videoMemory);
}

bool CreateD3D(DxDevice* d, u32 behaviour, const host::GpuPresentParams& params) {
    // Each attempt works on a copy, so that changes the call makes to the parameters do not carry
    // over into the next fall-back.
    host::GpuPresentParams attempt = params;
    host::GpuDevice8* device = nullptr;
    if (DxBindGet()->createDevice(d->adapter.ordinal, host::GpuDeviceType(d->adapter.deviceType), d->window,
                                  behaviour, attempt, &device) != GpuStatus::Ok ||
        !device)
        return false;
    d->device = device;
    // The adapter facts do not depend on the window mode, so they are stored under each of the
    // modes 0 to 2.
    for (u32 mode = 0; mode < 3; mode++) {
        SetSetting(*d, mode, 23, d->adapter.videoMemory, 0);
        SetSetting(*d, mode, 19, d->adapter.classA, 0);
        SetSetting(*d, mode, 20, d->adapter.classB, 0);
        SetSetting(*d, mode, 16, d->adapter.deviceId, 0);
        SetSetting(*d, mode, 17, d->adapter.vendorId, 0);
    }
    LogDeviceInfoOnce(d);
    return true;
}

}  // namespace

}  // namespace IDx8

using namespace IDx8;

// The band from 28 to 40 ms keeps the previous answer, so the throttle does not flicker on and
// off. Intervals of 45, 35 and 27 ms give 1, 1 and 0.
u32 DxDeviceSlowAfter(u32 slow, u64 intervalMs) {
    if (intervalMs > 40) return 1;
    if (intervalMs < 28) return 0;
    return slow;
}

host::GpuFormat DxDeviceGetDisplayFormat(const DxDevice* d) {
    return d->deviceMode.format;
}
u32 DxDeviceGetClipTransform(const DxDevice* d) {
    return d->clipTransform;
}
u32 DxDeviceGetRenderTarget(const DxDevice* d) {
    return d->renderTarget;
}

// While the flag is set DxDdiExecute skips draw batches. The next present clears it and tells the
// window.
void DxDeviceMarkDriverError(DxDevice* d) {
    d->driverError = 1;
}

// The mode read here is the desktop's, which a windowed device takes as its back buffer format.
// The device's own mode is read separately after a reset.
void DxDeviceRefreshDisplayMode(DxDevice* d) {
    host::GpuSystem8* system = DxBindGet();
    if (system) DX8_CHECK(system->adapterDisplayMode(d->adapter.ordinal, d->adapterMode));
    d->workArea = host::ScreenGetWorkArea();
}

// Makes the window and the starting state but no Direct3D device. That comes with the first
// settings change that carries a recreate bit.
u32 DxDeviceCreate(DxDevice* d, const void* command) {
    const GrDdiCreateDevice cmd = GrDdiRead<GrDdiCreateDevice>(command);
    // Hidden until the window exists: if a step below fails, the destroy command accepts a record
    // without a window only in this mode.
    d->windowMode = MODE_HIDDEN;
    // A record takes one use of the binding at most. It is kept when a later step fails, and
    // DxDevDestroy gives it back.
    if (!d->bindingHeld) {
        if (!DxBindAcquire()) return DDI_NO_RUNTIME;
        d->bindingHeld = 1;
    }
    if (!DxGetAdapter(cmd.adapter, &d->adapter)) return DDI_NO_DEVICE;
    if (!DxDeviceCreateWindow(d)) return DDI_NO_DEVICE;
    d->frameNumber = 1;
    d->clipTransform = 0xFFFFFFFF;
    d->cursorTexture = 0xFFFFFFFF;
    d->fogDirty = 0xF;
    d->windowMode = MODE_WINDOWED;
    d->renderTarget = 0xFFFFFFFF;
    d->viewport[0] = d->viewport[1] = 0;
    d->viewport[2] = d->viewport[3] = 1;
    // Counts this device as visible, to match the decrement with which DxDeviceApplySettings
    // begins for any mode but hidden.
    Dev().windows++;
    return DDI_OK;
}

void DxDeviceApplyGamma(DxDevice* d) {
    if (!d->device || !(d->adapter.capabilities & DX8CAPS_GAMMA)) return;
    u32 setting = 0;
    if (!GetSetting(*d, 4, setting)) return;
    host::GpuGammaRamp current, ramp;
    d->device->getGammaRamp(current);
    // Some drivers ignore a ramp equal to the current one: it differs in the last bit.
    DxGammaRamp(setting, current, ramp);
    d->device->setGammaRamp(0, ramp);
}

// Chooses the parameters, then resets the existing device or creates one, and restores the state a
// reset wipes out. Returns 0 with lost set when no attempt worked. The settings change and the
// full reset both hold the transition flag around it.
u32 DxDeviceCreateOrReset(DxDevice* d) {
    // Must come first, since Direct3D 8 fails a reset while resources in default memory are alive.
    ReleaseResources(d);
    host::GpuSystem8* system = DxBindGet();
    KV_ASSERTM(system, "device reset without the device system");
    const bool full = d->windowMode == MODE_FULL_SCREEN;
    const u32 work = d->adapter.workarounds;
    bool deep = DxFormatIs32Bit(d->adapterMode.format) != 0;

    host::GpuPresentParams p;
    if (full) {
        u32 depth = 0;
        // Without a setting the desktop decides. Any depth above 16 becomes 32 and the rest 16, so
        // a stored 24 turns into 32, and the value really used is written back.
        if (!GetSetting(*d, 0, depth)) depth = deep ? 32 : 16;
        depth = depth > 16 ? 32 : 16;
        deep = depth == 32;
        SetSetting(*d, MODE_FULL_SCREEN, 0, depth, 0);
        p.backBufferFormat = deep ? GpuFormat::X8R8G8B8 : GpuFormat::R5G6B5;
        p.fullScreenRefreshRate = GetSettingOr0(*d, 8);
        u32 vsync = 0;
        // Three cases: no setting leaves the default interval, a nonzero one waits for a refresh
        // and a stored 0 presents at once.
        p.presentationInterval = 0;
        if (GetSetting(*d, 15, vsync))
            p.presentationInterval = vsync ? host::GpuPresentInterval::One : host::GpuPresentInterval::Immediate;
    } else {
        p.backBufferFormat = d->adapterMode.format;
    }
    static const u32 kSamples[4] = {0, 2, 3, 4};
    u32 level = 0;
    // Quality levels 0 to 3 stand for 0, 2, 3 and 4 samples. A higher level would run past the
    // table and is ignored, and rule 0x200 turns multisampling off.
    if (!(work & 0x200) && GetSetting(*d, 5, level) && level <= 3) p.multiSampleType = kSamples[level];
    ImeSetKeyboardDisabled(full ? 1 : 0);
    const s32 w = d->windowRect.width(), h = d->windowRect.height();
    // An empty or inverted window rectangle still asks for one pixel: in a window a size of 0
    // would mean the client area, and a negative one would become huge as unsigned.
    p.backBufferWidth = u32(w > 0 ? w : 1);
    p.backBufferHeight = u32(h > 0 ? h : 1);
    p.backBufferCount = 0;
    // Direct3D 8 accepts multisampling only with the discard swap effect.
    p.swapEffect = host::GpuSwap::Discard;
    p.deviceWindow = d->window;
    p.windowed = !full;
    p.autoDepthStencil = true;
    p.frameSink = d->sink;
    // Under rule 0x2000 a windowed device starts at D16 and so never has a stencil. Full screen
    // still tries D24S8 first.
    const bool stencilAttempt = full || !(work & 0x2000);

    const GpuFormat kDepths[2] = {GpuFormat::D24S8, GpuFormat::D16};
    const bool isReset = d->device != nullptr;
    bool made = false;
    GpuFormat depthUsed = GpuFormat::Unknown;
    // An existing device is reset and never replaced: the first depth format that works wins, and
    // each try gets its own copy of the parameters.
    if (isReset) {
        ReleaseSurfaces(d, false);
        for (u32 i = stencilAttempt ? 0 : 1; i < 2 && !made; i++) {
            p.autoDepthStencilFormat = kDepths[i];
            d->device->testCooperativeLevel();
            host::GpuPresentParams attempt = p;
            if (d->device->reset(attempt) == GpuStatus::Ok) made = true, depthUsed = kDepths[i];
        }
    } else {
        // The depth format is the outer choice. Hardware adapters try a pure device, a plain one
        // and then software processing with D24S8 before D16 gets a turn, so stencil with software
        // vertex processing is preferred to hardware processing without stencil. Other device
        // types go straight to software.
        for (u32 i = stencilAttempt ? 0 : 1; i < 2 && !made; i++) {
            p.autoDepthStencilFormat = kDepths[i];
            const bool software = (work & 0x40) != 0;
            const u32 behaviour =
                software ? host::GpuCreate::SoftwareVertexProcessing : host::GpuCreate::HardwareVertexProcessing;
            if (d->adapter.deviceType == u32(host::GpuDeviceType::Hal)) {
                if (CreateD3D(d, behaviour | host::GpuCreate::PureDevice, p) || CreateD3D(d, behaviour, p)) {
                    d->softwareVertexProcessing = software ? 1 : 0;
                    made = true;
                }
            }
            if (!made && CreateD3D(d, host::GpuCreate::SoftwareVertexProcessing, p)) {
                d->softwareVertexProcessing = 1;
                made = true;
            }
            if (made) depthUsed = kDepths[i];
        }
    }
    if (!made) {
        // After a failed reset the old device object stays. The flag makes the next scene start
        // with another attempt.
        d->lost = 1;
        return 0;
    }
    d->lost = 0;
    d->stencil = depthUsed == GpuFormat::D24S8 ? 1 : 0;
    d->depthFormat = depthUsed;
    DX8_CHECK(d->device->getDisplayMode(d->deviceMode));
    d->multisampleType = p.multiSampleType;
    d->videoMemoryCopy = d->adapter.videoMemory;
    DX8_CHECK(d->device->setRenderState(host::GpuRs::NormalizeNormals,
                                        (d->adapter.capabilities & DX8CAPS_HW_TNL) ? 1 : 0));
    // Dithering hides colour banding on 16-bit targets, and 32-bit ones do not need it.
    DX8_CHECK(d->device->setRenderState(host::GpuRs::DitherEnable, deep ? 0 : 1));
    DX8_CHECK(d->device->setRenderState(host::GpuRs::LocalViewer, 0));
    host::GpuMaterial material;
    material.diffuse = material.ambient = {1, 1, 1, 1};
    d->device->setMaterial(material);

    // The throttle needs render-target textures as the previous format scan found them.
    MakeThrottle(d);
    DxDrawStateReset(d);
    DxShaderResetState(d);
    DxTexScanFormats(d);
    DxTexRecreate(d);
    // The reset put the fog states back to their defaults, so they are all marked dirty for the
    // next line to send again.
    d->fogDirty = 0xF;
    DxDeviceApplyFog(d);
    DxDeviceApplyGamma(d);
    // Has to follow the choice of depth format, as the reported stencil bit comes from it.
    ReportCaps(*d);
    // Only a reset of an existing device is announced to the window and the core. A first creation
    // is not.
    if (isReset) {
        OsInputMessage(d->window, OS_MSG_DEVICE_RESET, 0, 0);
        if (gCallbacks.DdiDeviceUpdate) gCallbacks.DdiDeviceUpdate(d->deviceIndex);
    }
    return 1;
}

void DxDeviceEndSceneIfOpen(DxDevice* d) {
    if (!d->inScene) return;
    d->inScene = 0;
    if (d->device) d->device->endScene();
}

// Brings the window and the device in line with the settings named by dirty. Returns 0 when there
// is no window or the device could not be made, and in the second case lost is set.
u32 DxDeviceApplySettings(DxDevice* d, u32 dirty) {
    if (!d->window) return 0;
    // An open scene has to end first, as the device may be reset below.
    DxDeviceEndSceneIfOpen(d);
    DevModule& m = Dev();
    KV_ASSERTM(!m.transition, "nested device settings change");
    // Each return after this point must clear the flag, or the next settings change stops at the
    // assert above.
    m.transition = 1;
    if (d->windowMode == MODE_WINDOWED) DxDeviceRefreshDisplayMode(d);
    // The device leaves the count under its old mode and joins again under the new one: hidden to
    // windowed adds one, windowed to full screen changes nothing.
    if (d->windowMode != MODE_HIDDEN) m.windows--;
    u32 mode = d->windowMode;
    if (gCallbacks.DdiDeviceGetMode) gCallbacks.DdiDeviceGetMode(d->deviceIndex, &mode);
    if ((d->adapter.workarounds & 0x20000) && mode == MODE_WINDOWED) mode = MODE_FULL_SCREEN;
    // Written back because the mode may have been forced to full screen above, and the core has to
    // see the one in use.
    if (gCallbacks.DdiDeviceSetMode) gCallbacks.DdiDeviceSetMode(d->deviceIndex, mode, 0);
    d->windowMode = mode;
    if (mode != MODE_HIDDEN) m.windows++;
    if ((dirty & 0x10000) && gCallbacks.DdiDeviceGetTitle) {
        const char* title = gCallbacks.DdiDeviceGetTitle(d->deviceIndex);
        std::u16string text;
        // Bytes widen one to one into 16-bit units, through u8 so that those from 0x80 up do not
        // turn negative. The title is cut at 256.
        for (const char* c = title; c && *c && text.size() < 256; c++) text.push_back(char16_t(u8(*c)));
        host::WinSetTitle(d->window, text);
    }
    if (dirty & 0x10) {
        const u32 fps = GetSettingOr0(*d, 3);
        // The shortest frame in whole milliseconds: 60 gives 16. No limit gives 0, and so does a
        // limit above 1000 through the integer division.
        d->frameFloor = fps ? 1000 / fps : 0;
    }
    if ((dirty & kRecreate) && !host::WinIsIconic(d->window)) {
        // The style and the rectangle are settled before the device, because the back buffer takes
        // its size from windowRect.
        DxDeviceApplyWindowStyle(d);
        DxDeviceComputeWindowRect(d);
        const u32 ok = DxDeviceCreateOrReset(d);
        if (ok && d->device) {
            host::GpuSurface* back = nullptr;
            DX8_CHECK(d->device->getBackBuffer(0, &back));
            d->backBufferDesc = back->desc();
            back->release();
            // The core gets the size the back buffer really has, which need not be the one asked
            // for.
            SetSetting(*d, mode, 10, d->backBufferDesc.width, 0);
            SetSetting(*d, mode, 11, d->backBufferDesc.height, 0);
        } else {
            // The player's size stays for the next attempt; only the record forgets the back buffer.
            d->backBufferDesc.width = d->backBufferDesc.height = 0;
        }
        if (!ok) {
            KV_ASSERT(d->lost);
            m.transition = 0;
            return 0;
        }
        DxDeviceMoveWindow(d);
        host::WinShow(d->window, mode == MODE_HIDDEN ? host::Show::Hide : host::Show::Show);
    } else if (dirty & 0x400) {
        DxDeviceComputeWindowRect(d);
        DxDeviceMoveWindow(d);
    }
    // The five masks share 0x2000 and 0x80, which are also recreate bits, so after such a reset
    // all of this state is sent again. A single bit such as 0x40 renews only the fog.
    if (!d->lost && d->device) {
        if (dirty & 0x2082) DxDeviceApplyClipPlanes(d, nullptr);
        if (dirty & 0x2080) DxDeviceBuildCursor(d);
        if (dirty & 0x20A0) DxDeviceApplyGamma(d);
        if (dirty & 0x20C0) DxDeviceApplyFog(d);
        if (dirty & 0x42080) DxDeviceApplyViewport(d);
    }
    if (dirty & 0x24000) {
        d->trilinear = (GetSettingOr0(*d, 14) && (d->adapter.capabilities & DX8CAPS_TRILINEAR)) ? 1 : 0;
        DxShaderResetState(d);
    }
    if (dirty & 0x8000) DxTexSetDetail(d, GetSettingOr0(*d, 13));
    m.transition = 0;
    return 1;
}

// Does nothing inside an open scene. A lost device is first recovered with dirty bit 0x80, and if
// that fails no scene is opened and the caller gets DDI_DEVICE_LOST.
u32 DxDeviceBeginScene(DxDevice* d) {
    if (d->inScene) return DDI_OK;
    if (d->lost && !DxDeviceApplySettings(d, 0x80)) return DDI_DEVICE_LOST;
    DX8_CHECK(d->device->beginScene());
    d->inScene = 1;
    ThrottleClear(d);
    return DDI_OK;
}

u32 DxDeviceDestroyWindowCommand(DxDevice* d, const void*) {
    if (d->window) {
        host::WinDestroy(d->window);
        // Nothing here clears d->window, so destroying the window must do that before the call
        // returns.
        KV_ASSERTM(!d->window, "the device window outlived its destruction");
    }
    return DDI_OK;
}

// The order matters: the scene ends, resources and textures go, then surfaces and the device, and
// only then the window it presents to. The sink was given to the device in its parameters, so it
// is deleted after the device is released.
u32 DxDeviceDestroyCommand(DxDevice* d, const void*) {
    DevModule& m = Dev();
    KV_ASSERTM(!m.transition, "device destroyed during a settings change");
    m.transition = 1;
    DxDeviceEndSceneIfOpen(d);
    ReleaseResources(d);
    DxTexReleaseAll(d, 1);
    ReleaseSurfaces(d, true);
    if (d->window) {
        host::WinDestroy(d->window);
        KV_ASSERTM(!d->window, "the device window outlived its destruction");
    } else {
        KV_ASSERTM(d->windowMode == MODE_HIDDEN, "a device without a window is not hidden");
    }
    delete d->sink;
    d->sink = nullptr;
    m.transition = 0;
    return DDI_OK;
}

// Separate from the destroy command because the binding must outlast the device. Clearing the mark
// keeps a second call from releasing twice.
void DxDevDestroy(DxDevice* d) {
    if (d->bindingHeld) DxBindRelease();
    d->bindingHeld = 0;
}

// Capabilities can only be taken away here, never added. Removing vertex shaders also removes
// DX8CAPS_VS_USABLE, so the two bits cannot contradict each other, and the core is told at once.
u32 DxDeviceSetFlagsCommand(DxDevice* d, const void* command) {
    const GrDdiSetDeviceFlags cmd = GrDdiRead<GrDdiSetDeviceFlags>(command);
    u32 off = cmd.removeCaps;
    KV_ASSERTM(off & 0x181000, "DDI_SET_DEVICE_FLAGS without a shader or window bit");
    if (off & DX8CAPS_VERTEX_SHADERS) off |= DX8CAPS_VS_USABLE;
    d->adapter.capabilities &= ~off;
    ReportCaps(*d);
    return DDI_OK;
}

u32 DxDeviceAdapterTextCommand(DxDevice* d, const void* command) {
    const GrDdiGetAdapterText cmd = GrDdiRead<GrDdiGetAdapterText>(command);
    if (cmd.resultFlag) *cmd.resultFlag = (d->adapter.workarounds & 0x200000) ? 0 : 1;
    if (!cmd.buffer || cmd.bufferBytes == 0) return DDI_OK;
    u32 n = 0;
    // One byte is kept for the terminator, so an 8-byte buffer takes at most 7 characters. Those
    // outside ASCII become question marks.
    for (; n + 1 < cmd.bufferBytes && n < 32 && d->adapter.vendorName[n]; n++) {
        const char16_t c = d->adapter.vendorName[n];
        cmd.buffer[n] = c < 0x80 ? char(c) : '?';
    }
    cmd.buffer[n] = 0;
    return DDI_OK;
}

u32 DxDeviceGetWindowCommand(DxDevice* d, const void* command) {
    const GrDdiGetWindow cmd = GrDdiRead<GrDdiGetWindow>(command);
    // Cleared before the check, so a caller that ignores DDI_NO_RUNTIME finds null and not an old
    // handle.
    if (cmd.window) *cmd.window = nullptr;
    // The record outlived a failed create: there is no window to give.
    if (!DxBindGet()) return DDI_NO_RUNTIME;
    if (cmd.window) *cmd.window = reinterpret_cast<void*>(uintptr_t(d->window));
    return DDI_OK;
}

u32 DxDeviceResetDeviceCommand(DxDevice* d, const void*) {
    KV_ASSERTM(d->device, "full reset without a device");
    // A lost device is left to the recovery in DxDeviceBeginScene.
    if (d->lost) return DDI_OK;
    DxDeviceEndSceneIfOpen(d);
    DevModule& m = Dev();
    KV_ASSERTM(!m.transition, "full reset during a settings change");
    m.transition = 1;
    // The answer can be ignored, because a failure sets lost and the next scene tries again.
    DxDeviceCreateOrReset(d);
    m.transition = 0;
    return DDI_OK;
}

u32 DxDevicePresentCommand(DxDevice* d, const void* command) {
    const GrDdiPresent cmd = GrDdiRead<GrDdiPresent>(command);
    KV_ASSERTM(d->device, "present without a device");
    const u64 now = ExeTimeGetSystemFileTime();
    // File time counts in 100 ns steps, so dividing by 10000 gives milliseconds. A clock that was
    // set back counts as 0 and does not wrap to a huge interval.
    const u64 interval = now >= d->lastPresentTime ? (now - d->lastPresentTime) / 10000 : 0;
    d->lastPresentTime = now;
    d->slowFrames = DxDeviceSlowAfter(d->slowFrames, interval);
    if (d->inScene) {
        d->inScene = 0;
        d->device->endScene();
        // The copy waits for the graphics processor, so it must follow endScene. It is skipped
        // when no scene was open.
        ThrottleCopy(d);
    }
    // Estimates the video memory outside textures: a 1024 by 768 display at 4 bytes gives 3145728.
    // It is summed before the cached surfaces are dropped below, and DxTexBudget uses it
    // afterwards.
    u32 estimate = (DxFormatIs32Bit(d->deviceMode.format) ? 4 : 2) * d->deviceMode.width * d->deviceMode.height;
    for (host::GpuSurface* s : {d->backBuffer, d->depthSurface, d->targetDepth})
        if (s) estimate += s->desc().width * s->desc().height * DxFormatBits(s->desc().format) / 8;
    if (gCallbacks.GrPerfCounterAdd) {
        gCallbacks.GrPerfCounterAdd(16, d->frameTextureBytes);
        gCallbacks.GrPerfCounterAdd(17, estimate + d->frameTextureBytes);
    }
    DxSurfaceDrop(d->backBuffer);
    DxSurfaceDrop(d->depthSurface);
    if (d->perfHud && !d->lost) DxPerfHudDraw(d);
    if (!cmd.deviceReset) {
        if (d->device->present() == GpuStatus::DeviceLost) d->lost = 1;
        // Sleeps for what the measured interval lacks: a floor of 16 and an interval of 10 give 6
        // ms. lastPresentTime was taken before the sleep, so the sleep counts towards the next
        // interval.
        if (interval < d->frameFloor) std::this_thread::sleep_for(std::chrono::milliseconds(d->frameFloor - interval));
    }
    DxBufferEndFrame(d);
    DxTexBudget(d, estimate);
    // Frame numbers start at 1 and skip 0 when the counter wraps.
    if (++d->frameNumber == 0) d->frameNumber = 1;
    d->frameTextureBytes = 0;
    // The input layer may destroy the window here when the player asked to close it.
    if (d->window) OsInputWindowDestroyed(d->window);
    // Clearing the flag lets draw batches run again from the next frame. The window is tested once
    // more because the call above may have destroyed it.
    if (d->driverError) {
        d->driverError = 0;
        if (d->window) OsInputMessage(d->window, OS_MSG_DRIVER_ERROR, 0, 0);
    }
    return DDI_OK;
}

u32 DxDeviceResetCommand(DxDevice* d, const void* command) {
    const GrDdiReset cmd = GrDdiRead<GrDdiReset>(command);
    // Without a window there is nothing to bring up to date, so this counts as success, whereas
    // DxDeviceApplySettings would answer 0 and be reported as DDI_FAILED.
    if (!d->window) return DDI_OK;
    if (!DxBindGet()) return DDI_NO_RUNTIME;
    return DxDeviceApplySettings(d, cmd.dirtyFlags) ? DDI_OK : DDI_FAILED;
}
