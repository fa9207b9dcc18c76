// Device lifecycle: creation of the record's device, settings, scenes, clear,
// present with a frame floor, read-back and teardown.

#include "graphics/d3d9/Dx9Dev.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "graphics/core/GrDdi.h"
#include "graphics/d3d9/Dx9PerfHud.h"
#include "graphics/d3d9/DxShared.h"
#include "graphics/d3d9/Dx9Tex.h"
#include "image/ImgFmt.h"
#include "platform/crash/EdError.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsInput.h"

using host::GpuFormat;
using host::GpuStatus;

namespace IDx9 {

// State shared by all devices: the count of visible windows, the system version word, the
// logged-once mark and settingsChange, which marks a settings change in progress and must not
// nest.
DevModule& Dev() {
    static DevModule m;
    return m;
}

void CheckStatus(GpuStatus status, const char* file, int line) {
    DxCheckResult(status, file, line);
}

bool GetSetting(const DxDevice& d, u32 setting, u32& out) {
    return DxSettingGet(gCallbacks, d.deviceIndex, setting, out);
}

u32 GetSettingOr0(const DxDevice& d, u32 setting) {
    u32 v = 0;
    return GetSetting(d, setting, v) ? v : 0;
}

void SetSetting(const DxDevice& d, u32 mode, u32 setting, u32 value, u32 notify) {
    DxSettingSet(gCallbacks, d.deviceIndex, mode, setting, value, notify);
}

namespace {

// Dirty bits that need the device created or reset, together 0x2B8D. 0x80 has to stay among them,
// as Dx9DevBeginScene passes it to bring a lost device back.
constexpr u32 kFullRecreation = 0x1 | 0x4 | 0x8 | 0x80 | 0x100 | 0x200 | 0x800 | 0x2000;

bool Is32Bit(GpuFormat f) {
    return f == GpuFormat::R8G8B8 || f == GpuFormat::A8R8G8B8 || f == GpuFormat::X8R8G8B8;
}

// Bits per pixel. Block formats come out as averages: DXT1 packs 4x4 pixels into 8 bytes, which is
// 4 bits each, the others into 16 bytes, which is 8. A format not listed gives 0.
u32 BitsOf(GpuFormat f) {
    switch (u32(f)) {
    case 20: return 24;
    case 21: case 22: case 34: case 64: return 32;
    case 23: case 24: case 25: case 26: case 29: case 30: case 40: case 60: return 16;
    case 27: case 28: return 8;
    default: break;
    }
    if (f == GpuFormat::Dxt2 || f == GpuFormat::Dxt3 || f == GpuFormat::Dxt4 || f == GpuFormat::Dxt5) return 8;
    if (f == GpuFormat::Dxt1) return 4;
    return 0;
}

// True when the top bit is set or the major version in the low byte is 5 or less: 0x0105 passes,
// 0x0006 does not.
bool OldSystem() {
    u32 v = Dev().versionWord;
    return (v & 0x80000000u) || (v & 0xFF) <= 5;
}

// Direct3D 9 refuses to reset a device while resources in its default pool are alive, so what
// holds them is let go here before a reset and also at teardown.
void ReleaseDefaultMemory(DxDevice* d) {
    Dx9WinDestroyCursor(d);
    Dx9PostReleaseDefault(d);
    Dx9BufferReleaseAll(d);
    Dx9TexReleaseDefault(d);
    DxSurfaceDrop(d->targetDepth);
    d->targetDepthWidth = d->targetDepthHeight = 0;
}

void LogDeviceInfoOnce(DxDevice* d) {
    if (Dev().deviceInfoLogged) return;
    Dev().deviceInfoLogged = true;
    host::GpuAdapterIdentifier id;
    DX9_CHECK(Dx9BindGet()->adapterIdentifier(d->adapter.ordinal, 0, id));
    DxLogDeviceInfo(id, d->adapter.compatibility, d->adapter.videoMemory);
}

// Creates or resets the device for the current settings; 1 on success.
u32 Recreate(DxDevice* d) {
    ReleaseDefaultMemory(d);
    host::GpuSystem9* system = Dx9BindGet();
    KV_ASSERT(system);
    const bool full = d->settingsMode == MODE_FULL_SCREEN;
    const u32 compat = d->adapter.compatibility;

    host::GpuPresentParams p;
    if (full) {
        // A missing depth setting is derived from the desktop format. The value is then rounded to
        // 16 or 32, so 24 becomes 32 and 8 becomes 16, and written back so that the setting shows
        // the depth in use.
        u32 depth = 0;
        if (!GetSetting(*d, 0, depth)) depth = Is32Bit(d->adapterMode.format) ? 32 : 16;
        depth = depth > 16 ? 32 : 16;
        SetSetting(*d, MODE_FULL_SCREEN, 0, depth, 0);
        p.backBufferFormat = depth == 32 ? GpuFormat::X8R8G8B8 : GpuFormat::R5G6B5;
        p.fullScreenRefreshRate = GetSettingOr0(*d, 8);
    } else {
        p.backBufferFormat = d->adapterMode.format;
    }
    u32 vsync = 0;
    if (GetSetting(*d, 15, vsync))
        p.presentationInterval = vsync ? host::GpuPresentInterval::One : host::GpuPresentInterval::Immediate;
    // Levels 1, 2 and 3 ask for 2, 3 and 4 samples, or index the quality table when the adapter
    // uses the non-maskable type. Level 0, a level above 3 or compatibility bit 0x200 leaves
    // multisampling at the structure's default.
    u32 level = 0;
    if (!(compat & 0x200) && GetSetting(*d, 5, level) && level >= 1 && level <= 3) {
        static const u32 kTypes[4] = {0, 2, 3, 4};
        if (d->adapter.nonMaskable) {
            p.multiSampleType = host::GpuMultisampleNonMaskable;
            p.multiSampleQuality = d->adapter.qualityTable ? d->adapter.qualityTable[level] : 0;
        } else {
            p.multiSampleType = kTypes[level];
        }
    }
    // Direct3D 9 accepts dialog box mode only with a lockable back buffer, so the same value is
    // passed to setDialogBoxMode after creation.
    const bool lockable = OldSystem() && GetSettingOr0(*d, 2) != 0;
    if (lockable) p.flags |= host::GpuPresentFlag::LockableBackBuffer;
    ImeSetKeyboardDisabled(full ? 1 : 0);
    // An empty client area would give a size of 0, which Direct3D 9 reads as the window's own size
    // or rejects in full screen, so each side is kept at 1 or more. The signed type lets a
    // negative extent be caught too.
    s32 w = d->clientRect.width(), h = d->clientRect.height();
    p.backBufferWidth = u32(w > 1 ? w : 1);
    p.backBufferHeight = u32(h > 1 ? h : 1);
    p.backBufferCount = 0;
    p.swapEffect = host::GpuSwap::Discard;
    p.deviceWindow = d->window;
    p.windowed = !full;
    p.autoDepthStencil = true;
    p.frameSink = d->sink;
    if (!full) p.fullScreenRefreshRate = 0;

    // D24S8 comes first because it brings a stencil buffer; D16 is the fallback. Bit 0x4000 makes
    // a windowed device start at D16, and it then has no stencil.
    const GpuFormat kDepths[2] = {GpuFormat::D24S8, GpuFormat::D16};
    u32 firstDepth = (!full && (compat & 0x4000)) ? 1 : 0;
    const bool isReset = d->device != nullptr;
    bool made = false;
    GpuFormat depthUsed = GpuFormat::Unknown;
    // References to the back buffer and depth surface would make the reset fail, so they are
    // dropped first.
    if (isReset) {
        DxSurfaceDrop(d->backBuffer);
        DxSurfaceDrop(d->depthSurface);
        DxSurfaceDrop(d->readBackCopy);
        for (u32 i = firstDepth; i < 2 && !made; i++) {
            p.autoDepthStencilFormat = kDepths[i];
            d->device->testCooperativeLevel();
            // Each try gets a fresh copy, since Direct3D 9 writes values back into the parameters
            // it is given.
            host::GpuPresentParams attempt = p;
            if (d->device->reset(attempt) == GpuStatus::Ok) made = true, depthUsed = kDepths[i];
        }
    } else {
        const bool software = (compat & 0x40) || !(d->adapter.capabilities & DXCAPS_VS);
        const u32 behaviour = software ? host::GpuCreate::SoftwareVertexProcessing
                                       : host::GpuCreate::HardwareVertexProcessing;
        for (u32 i = firstDepth; i < 2 && !made; i++) {
            p.autoDepthStencilFormat = kDepths[i];
            std::vector<u32> tries;
            // A HAL adapter tries the pure device, the same without pure, then software vertex
            // processing, which makes up to six tries over the two depth formats. Other device
            // types go straight to software.
            if (d->adapter.deviceType == u32(host::GpuDeviceType::Hal)) {
                tries.push_back(behaviour | host::GpuCreate::PureDevice);
                tries.push_back(behaviour);
            }
            tries.push_back(host::GpuCreate::SoftwareVertexProcessing);
            for (u32 b : tries) {
                host::GpuPresentParams attempt = p;
                host::GpuDevice9* device = nullptr;
                if (system->createDevice(d->adapter.ordinal, host::GpuDeviceType(d->adapter.deviceType), d->window, b,
                                         attempt, &device) == GpuStatus::Ok &&
                    device) {
                    d->device = device;
                    d->softwareVertexProcessing = (b & host::GpuCreate::SoftwareVertexProcessing) ? 1 : 0;
                    made = true;
                    depthUsed = kDepths[i];
                    break;
                }
            }
        }
    }
    // With lost set, the next Dx9DevBeginScene tries again through Dx9DevApplySettings.
    if (!made) {
        d->lost = 1;
        return 0;
    }
    d->lost = 0;
    d->stencil = depthUsed == GpuFormat::D24S8 ? 1 : 0;
    d->depthFormat = depthUsed;
    if (full) DX9_CHECK(d->device->setDialogBoxMode(lockable));
    DX9_CHECK(d->device->getDisplayMode(0, d->deviceMode));
    d->videoMemoryCopy = d->adapter.videoMemory;
    d->multisampleType = p.multiSampleType;
    d->multisampleQuality = p.multiSampleQuality;
    // A created or reset device starts from Direct3D's default render states, so these have to be
    // set anew each time.
    DX9_CHECK(d->device->setRenderState(host::GpuRs::NormalizeNormals, (d->adapter.capabilities & DXCAPS_HW_TNL) ? 1 : 0));
    DX9_CHECK(d->device->setRenderState(host::GpuRs::DitherEnable, Is32Bit(p.backBufferFormat) ? 0 : 1));
    DX9_CHECK(d->device->setRenderState(host::GpuRs::LocalViewer, 0));
    host::GpuMaterial material;
    material.diffuse = material.ambient = {1, 1, 1, 1};
    DX9_CHECK(d->device->setMaterial(material));
    Dx9DrawStateRebuild(d);
    Dx9ShaderRestore(d);
    Dx9TexRebuild(d);
    Dx9StateSetGamma(d);
    SetSetting(*d, d->settingsMode, 18, d->adapter.capabilities | (d->stencil ? u32(DXCAPS_STENCIL) : 0u), 0);
    if (isReset) {
        OsInputMessage(d->window, OS_MSG_DEVICE_RESET, 0, 0);
        if (gCallbacks.DdiDeviceUpdate) gCallbacks.DdiDeviceUpdate(d->deviceIndex);
    } else {
        // Settings are written per mode, so the adapter's facts go into all three and a later mode
        // switch still finds them. They do not change with a reset and are written at creation
        // alone.
        for (u32 mode = 0; mode < 3; mode++) {
            SetSetting(*d, mode, 23, d->adapter.videoMemory, 0);
            SetSetting(*d, mode, 19, d->adapter.limitA, 0);
            SetSetting(*d, mode, 20, d->adapter.limitB, 0);
            SetSetting(*d, mode, 16, d->adapter.deviceId, 0);
            SetSetting(*d, mode, 17, d->adapter.vendorId, 0);
        }
        LogDeviceInfoOnce(d);
    }
    return 1;
}

}  // namespace

}  // namespace IDx9

using namespace IDx9;

// Without a runtime, or when the query reports a lost device, a 1024 by 768 X8R8G8B8 desktop is
// assumed, so Recreate has a format to work from.
void Dx9DevReadAdapterMode(DxDevice* d) {
    host::GpuSystem9* system = Dx9BindGet();
    GpuStatus status = system ? system->adapterDisplayMode(d->adapter.ordinal, d->adapterMode) : GpuStatus::DeviceLost;
    if (status == GpuStatus::DeviceLost) d->adapterMode = {1024, 768, 0, GpuFormat::X8R8G8B8};
    else DX9_CHECK(status);
    d->workArea = host::ScreenGetWorkArea();
}

// Prepares the record and its window but no Direct3D device; that is made by the first
// Dx9DevApplySettings whose flags include a bit of kFullRecreation. A failure returns at once and
// leaves what was acquired to Dx9DevTeardown.
u32 Dx9DevCreate(DxDevice* d, u32 adapterIndex) {
    // Set before anything can fail, because Dx9DevTeardown asserts hidden mode for a record
    // without a window.
    d->settingsMode = MODE_HIDDEN;
    if (!Dx9BindAcquire()) return DDI_NO_RUNTIME;
    d->bindingHeld = 1;
    if (!Dx9EnumGetAdapter(adapterIndex, &d->adapter)) return DDI_NO_DEVICE;
    if (!Dx9WinCreate(d)) return DDI_NO_DEVICE;
    // All bits set means none; as renderTarget it means the back buffer.
    d->clipTransform = 0xFFFFFFFF;
    d->cursorTexture = 0xFFFFFFFF;
    d->renderTarget = 0xFFFFFFFF;
    d->viewport[0] = d->viewport[1] = 0;
    d->viewport[2] = d->viewport[3] = 1;
    d->frameNumber = 1;
    d->settingsMode = MODE_WINDOWED;
    Dev().visibleWindows++;
    // Each bone takes three constants after 53 are set aside: 256 constants give (256 - 53) / 3 =
    // 67 bones, the remainder being dropped.
    if (d->adapter.capabilities & DXCAPS_VS) d->boneCount = (d->adapter.vertexShaderConstants - 53) / 3;
    return DDI_OK;
}

// flags name the settings that changed and pick the parts to redo. Returns 0 without a window or
// when the device could not be made, else 1.
u32 Dx9DevApplySettings(DxDevice* d, u32 flags) {
    if (!d->window) return 0;
    if (d->inScene) {
        if (d->device) d->device->endScene();
        d->inScene = 0;
    }
    DevModule& m = Dev();
    // The callbacks and window calls below must not lead back into this function. settingsChange
    // catches that, which is why each way out from here clears it.
    KV_ASSERT(!m.settingsChange);
    m.settingsChange = 1;
    // Read while the old mode is still in force: in windowed mode the display has the desktop's
    // format, in full screen it would have the one this device chose.
    if (d->settingsMode == MODE_WINDOWED) Dx9DevReadAdapterMode(d);
    if (d->settingsMode != MODE_HIDDEN) m.visibleWindows--;
    u32 mode = d->settingsMode;
    if (gCallbacks.DdiDeviceGetMode) gCallbacks.DdiDeviceGetMode(d->deviceIndex, &mode);
    if ((d->adapter.compatibility & 0x40000) && mode == MODE_WINDOWED) mode = MODE_FULL_SCREEN;
    if (gCallbacks.DdiDeviceSetMode) gCallbacks.DdiDeviceSetMode(d->deviceIndex, mode, 0);
    d->settingsMode = mode;
    if (mode != MODE_HIDDEN) m.visibleWindows++;
    // The shaders go before a possible reset. Recreate brings them back, or the call further down
    // when no recreation is due.
    if (flags & 0x1000) Dx9ShaderRelease(d);
    if ((flags & 0x10000) && gCallbacks.DdiDeviceGetTitle) {
        const char* title = gCallbacks.DdiDeviceGetTitle(d->deviceIndex);
        std::u16string text;
        for (const char* c = title; c && *c && text.size() < 256; c++) text.push_back(char16_t(u8(*c)));
        host::WinSetTitle(d->window, text);
    }
    if (flags & 0x10) {
        // Milliseconds per frame, rounded down: 60 frames per second give 16. 0 turns the floor
        // off.
        u32 fps = GetSettingOr0(*d, 3);
        d->frameFloor = fps ? 1000 / fps : 0;
    }
    // A minimised window takes the else branch, so a device is not made or reset for it.
    if ((flags & kFullRecreation) && !host::WinIsIconic(d->window)) {
        // Style and geometry go first because Recreate takes the back buffer size from clientRect.
        Dx9WinSetStyle(d);
        Dx9WinSetGeometry(d, mode);
        u32 ok = Recreate(d);
        // After a failed reset the device has no back buffer to describe.
        if (ok && d->device) {
            // Describes the buffer actually made and gives the reference back at once, since one
            // kept would make a later reset fail.
            host::GpuSurface* back = nullptr;
            DX9_CHECK(d->device->getBackBuffer(0, 0, &back));
            d->backBufferDesc = back->desc();
            back->release();
            SetSetting(*d, mode, 10, d->backBufferDesc.width, 0);
            SetSetting(*d, mode, 11, d->backBufferDesc.height, 0);
        } else {
            d->backBufferDesc.width = d->backBufferDesc.height = 0;
        }
        if (!ok) {
            KV_ASSERT(d->lost);
            m.settingsChange = 0;
            return 0;
        }
        Dx9WinMove(d);
        host::WinShow(d->window, mode == MODE_HIDDEN ? host::Show::Hide : host::Show::Show);
    } else {
        if (flags & 0x400) {
            Dx9WinSetGeometry(d, mode);
            Dx9WinMove(d);
        }
        if (flags & 0x1000) Dx9ShaderRestore(d);
    }
    // These steps need a working device. 0x80 and 0x2000 are in all four tests because they cause
    // a reset, after which clip planes, cursor, gamma and viewport are applied again.
    if (!d->lost) {
        if (flags & (0x2 | 0x80 | 0x2000)) Dx9StateApplyClipPlanes(d);
        if (flags & (0x80 | 0x2000)) Dx9WinBuildCursor(d);
        if (flags & (0x20 | 0x80 | 0x2000)) Dx9StateSetGamma(d);
        if (flags & (0x80 | 0x2000 | 0x40000)) Dx9StateApplyViewport(d);
    }
    if (flags & (0x4000 | 0x20000)) Dx9ShaderSetOption(d, GetSettingOr0(*d, 14));
    if (flags & 0x1000) {
        u32 detail = 3;
        GetSetting(*d, 9, detail);
        Dx9ShaderSetDetail(d, detail);
    }
    if (flags & 0x8000) Dx9TexSetDetail(d, GetSettingOr0(*d, 13));
    m.settingsChange = 0;
    return 1;
}

// Opens the scene on demand and does nothing when one is open. A lost device is first reset
// through flag 0x80, so drawing resumes here after a loss.
u32 Dx9DevBeginScene(DxDevice* d) {
    if (d->inScene) return DDI_OK;
    if (d->lost && !Dx9DevApplySettings(d, 0x80)) return DDI_DEVICE_LOST;
    KV_ASSERT(d->device);
    if (d->device->beginScene() != GpuStatus::Ok) return DDI_DEVICE_LOST;
    d->inScene = 1;
    return DDI_OK;
}

void Dx9DevEndSceneIfOpen(DxDevice* d) {
    if (!d->inScene) return;
    if (d->device) d->device->endScene();
    d->inScene = 0;
}

u32 Dx9DevClear(DxDevice* d, const void* command) {
    GrDdiClear cmd = GrDdiRead<GrDdiClear>(command);
    if (!d->device) return DDI_NO_DEVICE;
    if (u32 r = Dx9DevBeginScene(d)) return r;
    u32 flags = 0;
    // Bit 0x80000 adds a colour clear that was not asked for, but on the back buffer alone, not on
    // a texture target.
    if ((cmd.flags & DDI_CLEAR_TARGET) || (d->renderTarget == 0xFFFFFFFF && (d->adapter.compatibility & 0x80000)))
        flags |= host::GpuClear::Target;
    if (cmd.flags & DDI_CLEAR_DEPTH) {
        KV_ASSERT(!d->depthOff);
        flags |= host::GpuClear::Depth;
    }
    // Direct3D 9 fails a clear that names stencil without a stencil buffer, so the request is
    // dropped on a D16 device.
    if ((cmd.flags & DDI_CLEAR_STENCIL) && d->stencil) {
        KV_ASSERT(!d->depthOff);
        flags |= host::GpuClear::Stencil;
    }
    if (flags) d->device->clear(0, nullptr, flags, cmd.color, 1.0f, 0);
    return DDI_OK;
}

u32 Dx9DevEndScene(DxDevice* d) {
    if (!d->device) return DDI_NO_DEVICE;
    Dx9DevEndSceneIfOpen(d);
    if (!d->lost && !(d->adapter.compatibility & 0x2000)) {
        KV_ASSERT(!Dev().settingsChange);
        Dev().settingsChange = 1;
        Recreate(d);
        Dev().settingsChange = 0;
    }
    return DDI_OK;
}

u32 Dx9DevPresent(DxDevice* d, const void* command) {
    GrDdiPresent cmd = GrDdiRead<GrDdiPresent>(command);
    if (!d->device) return DDI_NO_DEVICE;
    if (!d->window) return DDI_OK;
    Dx9DevEndSceneIfOpen(d);
    u32 frameMemory = (Is32Bit(d->deviceMode.format) ? 4 : 2) * d->deviceMode.width * d->deviceMode.height;
    for (host::GpuSurface* s : {d->backBuffer, d->depthSurface, d->targetDepth})
        if (s) frameMemory += s->desc().width * s->desc().height * BitsOf(s->desc().format) / 8;
    if (gCallbacks.GrPerfCounterAdd) {
        gCallbacks.GrPerfCounterAdd(16, d->textureBytesOfFrame);
        gCallbacks.GrPerfCounterAdd(17, d->textureBytesOfFrame + frameMemory);
    }
    DxSurfaceDrop(d->backBuffer);
    DxSurfaceDrop(d->depthSurface);
    Dx9PerfHudDraw(d);
    if (!cmd.deviceReset) {
        if (d->device->present() == GpuStatus::DeviceLost) d->lost = 1;
        if (d->frameFloor) {
            // System file time counts units of 100 ns, so 10000 of them make one millisecond, the
            // unit of frameFloor.
            u64 now = ExeTimeGetSystemFileTime();
            u64 elapsed = (now - d->lastPresentTime) / 10000;
            if (elapsed < d->frameFloor)
                std::this_thread::sleep_for(std::chrono::milliseconds(d->frameFloor - elapsed));
            d->lastPresentTime = now;
        }
    }
    Dx9BufferEndFrame(d);
    Dx9TexFrameUpkeep(d, frameMemory);
    // 0 is left out when the counter wraps, and Dx9DevCreate starts it at 1 too.
    if (++d->frameNumber == 0) d->frameNumber = 1;
    d->textureBytesOfFrame = 0;
    // The close request may have left the queue: the input layer then destroys the window.
    host::WinId window = d->window;
    OsInputWindowDestroyed(window);
    // The flag is cleared before the message goes out, so one driver error is reported once. The
    // window is tested again because the call above may have destroyed it.
    if (d->recover) {
        d->recover = 0;
        if (d->window) OsInputMessage(d->window, OS_MSG_DRIVER_ERROR, 0, 0);
    }
    return DDI_OK;
}

// The back buffer goes to a system memory surface, by way of a resolve surface if it is
// multisampled, and the command's callback reads it from there. The overlay is drawn first and so
// appears in the picture.
u32 Dx9DevReadPixels(DxDevice* d, const void* command) {
    GrDdiReadPixels cmd = GrDdiRead<GrDdiReadPixels>(command);
    if (!d->device) return DDI_NO_DEVICE;
    if (d->lost) return DDI_DEVICE_LOST;
    Dx9DevEndSceneIfOpen(d);
    Dx9PerfHudDraw(d);
    u32 size[2] = {d->backBufferDesc.width, d->backBufferDesc.height};
    if (!size[0] || !size[1]) return DDI_OK;
    GpuFormat format = d->deviceMode.format;
    u32 pixelFormat;
    // A display format this back end never sets up.
    if (!DxReadBackFormat(format, &pixelFormat)) return DDI_NOT_POSSIBLE;
    if (!d->readBackCopy || d->readBackWidth != size[0] || d->readBackHeight != size[1] || d->readBackFormat != format) {
        DxSurfaceDrop(d->readBackCopy);
        GpuStatus status = d->device->createOffscreenPlainSurface(size[0], size[1], format, host::GpuPool::SystemMem,
                                                                  &d->readBackCopy);
        if (status == GpuStatus::InvalidCall) LogPrintA(2, "(%u, %u, %u)\n", size[0], size[1], u32(format));
        DX9_CHECK(status);
        d->readBackWidth = size[0];
        d->readBackHeight = size[1];
        d->readBackFormat = format;
    }
    host::GpuSurface* back = nullptr;
    DX9_CHECK(d->device->getBackBuffer(0, 0, &back));
    host::GpuSurface* resolve = nullptr;
    // getRenderTargetData does not take a multisampled source, so such a buffer is first stretched
    // into a plain one. A failed allocation is tried once more after evicting managed resources;
    // if that or the stretch fails, it is logged and the back buffer itself is read.
    if (d->multisampleType) {
        GpuStatus status = d->device->createRenderTarget(size[0], size[1], format, 0, 0, false, &resolve);
        if (status != GpuStatus::Ok) {
            d->device->evictManagedResources();
            status = d->device->createRenderTarget(size[0], size[1], format, 0, 0, false, &resolve);
        }
        if (status != GpuStatus::Ok) {
            LogPrintA(2, "Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x",
                      size[0], size[1], u32(format), u32(status));
            resolve = nullptr;
        } else {
            status = d->device->stretchRect(back, nullptr, resolve, nullptr, 1);
            if (status != GpuStatus::Ok) {
                LogPrintA(2, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", size[0], size[1],
                          u32(format), u32(status));
                DxSurfaceDrop(resolve);
            }
        }
    }
    GpuStatus status = d->device->getRenderTargetData(resolve ? resolve : back, d->readBackCopy);
    DxSurfaceDrop(resolve);
    back->release();
    if (status == GpuStatus::DeviceLost) return DDI_DEVICE_LOST;
    if (status == GpuStatus::NotAvailable) return DDI_NOT_POSSIBLE;
    if (status != GpuStatus::Ok) return DDI_UNKNOWN_OPCODE;
    host::GpuLockedRect locked;
    if (d->readBackCopy->lockRect(locked, nullptr, host::GpuLock::ReadOnly) == GpuStatus::Ok) {
        cmd.readBack(cmd.destination, cmd.format, &static_cast<const GrDdiReadPixels*>(command)->width, locked.bits,
                     pixelFormat, size, u32(locked.pitch));
        DX9_CHECK(d->readBackCopy->unlockRect());
    } else {
        // The callback also runs when the lock fails, with null pixels and a pitch of 0, so it has
        // to accept both.
        cmd.readBack(cmd.destination, cmd.format, &static_cast<const GrDdiReadPixels*>(command)->width, nullptr,
                     pixelFormat, size, 0);
    }
    return DDI_OK;
}

// Copies into a texture of exactly the back buffer's size; another size or a texture without a
// surface gives DDI_NOT_POSSIBLE.
u32 Dx9DevCopyBackBuffer(DxDevice* d, const void* command) {
    const GrDdiCopyBackBuffer cmd = GrDdiRead<GrDdiCopyBackBuffer>(command);
    if (!d->device) return DDI_NO_DEVICE;
    if (d->lost) return DDI_DEVICE_LOST;
    Dx9DevEndSceneIfOpen(d);
    KV_ASSERT(d->renderTarget == 0xFFFFFFFF);
    host::GpuSurface* back = nullptr;
    DX9_CHECK(d->device->getBackBuffer(0, 0, &back));
    host::GpuSurface* surface = nullptr;
    u32 format = 0, w = 0, h = 0;
    Dx9TexSurface(d, cmd.textureId, false, false, &format, &w, &h, &surface);
    u32 result = DDI_NOT_POSSIBLE;
    if (surface && w == back->desc().width && h == back->desc().height) {
        const GpuStatus s = d->device->stretchRect(back, nullptr, surface, nullptr, 0);
        if (s == GpuStatus::DeviceLost) {
            result = DDI_DEVICE_LOST;
        } else {
            if (s != GpuStatus::Ok) {
                LogPrintA(2, "Failed to copy %u to %u.\n", u32(d->deviceMode.format), u32(surface->desc().format));
                DX9_CHECK(s);
            }
            result = DDI_OK;
        }
    }
    if (surface) surface->release();
    back->release();
    return result;
}

u32 Dx9DevReset(DxDevice* d, const void* command) {
    GrDdiReset cmd = GrDdiRead<GrDdiReset>(command);
    if (!d->window) return DDI_OK;
    if (!Dx9BindGet()) return DDI_NO_RUNTIME;
    return Dx9DevApplySettings(d, cmd.dirtyFlags) ? DDI_OK : DDI_FAILED;
}

u32 Dx9DevDestroyWindow(DxDevice* d) {
    if (d->window) {
        host::WinDestroy(d->window);
        // d->window is not cleared here: it has to be null by the time WinDestroy returns.
        KV_ASSERT(!d->window);
    }
    return DDI_OK;
}

void Dx9DevTeardown(DxDevice* d) {
    DevModule& m = Dev();
    KV_ASSERT(!m.settingsChange);
    m.settingsChange = 1;
    // What was made from the device goes before the device, and the device before the window it
    // presents to.
    if (d->device) {
        Dx9DevEndSceneIfOpen(d);
        ReleaseDefaultMemory(d);
        Dx9ShaderRelease(d);
        Dx9TexReleaseAll(d);
        DxSurfaceDrop(d->backBuffer);
        DxSurfaceDrop(d->depthSurface);
        DxSurfaceDrop(d->readBackCopy);
        Dx9PerfHudDestroy(d);
        Dx9FvfReleaseAll(d);
        d->device->release();
        d->device = nullptr;
    }
    if (d->window) {
        host::WinDestroy(d->window);
        KV_ASSERT(!d->window);
    } else {
        KV_ASSERT(d->settingsMode == MODE_HIDDEN);
    }
    Dx9WinDetachSink(d);
    m.settingsChange = 0;
    // Dx9DevCreate may have failed before acquiring the binding, so it is released only if this
    // record holds it.
    if (d->bindingHeld) Dx9BindRelease();
    d->bindingHeld = 0;
}
