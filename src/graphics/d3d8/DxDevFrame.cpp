// Frame commands of a Direct3D 8 back-end device that do not draw: clear, clip
// planes, render target, viewport, fog and haze, back-buffer copy, read-back,
// cursor, input method, and the shader constant caches.

#include <cmath>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDdi.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d8/DxShad.h"
#include "graphics/d3d9/DxShared.h"
#include "image/ImgFmt.h"
#include "platform/input/ImeInput.h"

using host::GpuFormat;
using host::GpuStatus;
using namespace IDx8;

// Command handlers copy their packet into a local struct and store its values in the shared
// DxDevice, from which the apply functions program Direct3D. Packets with applyNow may only store:
// their values then stay in the fields until a function such as DxDeviceApplyFog or
// DxDeviceApplyViewport is called. Fog and haze share one apply step, which fills both the
// constants of DxShad and the vertex constant cache kept here. Clear opens a scene if needed,
// while back-buffer copy and read-back close an open one before they touch surfaces.
u32 DxDeviceClearCommand(DxDevice* d, const void* command) {
    const GrDdiClear cmd = GrDdiRead<GrDdiClear>(command);
    if (!d->device) return DDI_NO_DEVICE;
    if (u32 r = DxDeviceBeginScene(d)) return r;
    u32 flags = 0;
    // With workaround bit 0x40000 a clear of the back buffer includes colour even when unasked: a
    // depth-only request becomes Target and Depth, and the colour is overwritten with cmd.color.
    if ((cmd.flags & DDI_CLEAR_TARGET) || (d->renderTarget == 0xFFFFFFFF && (d->adapter.workarounds & 0x40000)))
        flags |= host::GpuClear::Target;
    if (cmd.flags & DDI_CLEAR_DEPTH) {
        KV_ASSERTM(!d->targetWithoutDepth, "depth cleared on a target without depth");
        flags |= host::GpuClear::Depth;
    }
    if (cmd.flags & DDI_CLEAR_STENCIL) {
        KV_ASSERTM(!d->targetWithoutDepth, "stencil cleared on a target without depth");
        // Direct3D fails the whole clear when asked for a stencil buffer that is not there, so the
        // request is dropped on a device without one.
        if (d->stencil) flags |= host::GpuClear::Stencil;
    }
    // Zero rectangles means the current viewport, not the whole target, so the viewport last
    // applied decides what is cleared. Depth goes to 1.0, the far end.
    d->device->clear(0, nullptr, flags, cmd.color, 1.0f, 0);
    return DDI_OK;
}

u32 DxDeviceApplyClipPlanes(DxDevice* d, const float* matrix) {
    d->clipPlaneCount = u32(d->clipPlanes.size());
    // Bit 0x1 keeps the planes from the device. SetCamera in DxDraw.cpp tests the same bit and
    // folds the first plane into the projection instead.
    if (d->adapter.workarounds & 0x1) return DDI_OK;
    // Without a matrix the planes belong to no view. Forgetting the id makes the next shader draw
    // see a different view and send them again in its own space.
    if (!matrix) d->clipTransform = 0xFFFFFFFF;
    return DxClipPlanesSet(d, matrix);
}

// Shader draws pass the inverse transpose of their view-projection with the view id;
// fixed-function draws pass null with 0xFFFFFFFF. The id is stored first because
// DxDeviceApplyClipPlanes resets it when the matrix is null.
void DxDeviceSetClipTransform(DxDevice* d, const float* matrix, u32 transformId) {
    KV_ASSERTM(transformId == 0xFFFFFFFF || matrix, "clip planes of a transform without its matrix");
    d->clipTransform = transformId;
    DxDeviceApplyClipPlanes(d, matrix);
}

u32 DxDeviceClipPlanesCommand(DxDevice* d, const void* command) {
    const GrDdiSetClipPlanes cmd = GrDdiRead<GrDdiSetClipPlanes>(command);
    if (!d->device) return DDI_NO_DEVICE;
    // The planes are read from the caller's packet, not from the local copy. They are stored even
    // on a lost device, which only skips sending them.
    DxClipPlanesRead(command, d->clipPlanes);
    if (cmd.applyNow && !d->lost) DxDeviceApplyClipPlanes(d, nullptr);
    return DDI_OK;
}

u32 DxDeviceApplyViewport(DxDevice* d) {
    return DxViewportApply(d, DxTexGetSize);
}

u32 DxDeviceViewportCommand(DxDevice* d, const void* command) {
    const GrDdiSetViewport cmd = GrDdiRead<GrDdiSetViewport>(command);
    d->viewport[0] = cmd.x0;
    d->viewport[1] = cmd.y0;
    d->viewport[2] = cmd.x1;
    d->viewport[3] = cmd.y1;
    if (!cmd.applyNow) return DDI_OK;
    if (!d->device) return DDI_NO_DEVICE;
    // A lost device still reports success, since the rectangle has been stored above and can be
    // applied later.
    return d->lost ? DDI_OK : DxDeviceApplyViewport(d);
}

void DxDeviceSetPixelConstant(DxDevice* d, u32 reg, const float value[4]) {
    KV_ASSERTM(reg < 8, "pixel constant register out of range");
    // The comparison is bitwise: 0.0 and -0.0 count as different and are sent, while an identical
    // NaN pattern is not.
    if (std::memcmp(d->pixelConstants[reg], value, 16) == 0) return;
    std::memcpy(d->pixelConstants[reg], value, 16);
    DX8_CHECK(d->device->setPixelShaderConstant(reg, value, 1));
}

void DxDeviceSetVertexConstants(DxDevice* d, u32 first, u32 count, const float* values) {
    KV_ASSERTM(first + count <= 96, "vertex constants out of range");
    // The range is treated as one block: one changed register resends all of it. The cache is
    // meant to mirror the device, so writes to these registers that go round it would make this
    // test skip needed uploads.
    if (std::memcmp(d->vertexConstants[first], values, size_t(count) * 16) == 0) return;
    KV_ASSERTM(first <= 74, "vertex constants start out of range");
    DX8_CHECK(d->device->setVertexShaderConstant(first, values, count));
    std::memcpy(d->vertexConstants[first], values, size_t(count) * 16);
}

void DxDeviceApplyFog(DxDevice* d) {
    // The dirty bits survive this return, so the changes are still sent by the first apply that
    // finds a device.
    if (!d->device) return;
    // Dirty bit 2 stands for on or off, 4 for the start and 8 for the end; each guards one render
    // state. Mode 3 is Direct3D's linear fog, which works from FogStart and FogEnd.
    if (d->fogDirty & 2) DX8_CHECK(d->device->setRenderState(host::GpuRs::FogVertexMode, d->fogOn ? 3 : 0));
    if (d->fogDirty & 8) {
        u32 bits;
        // Render states take 32-bit integers, so a float travels as its bit pattern: 1.0 is sent
        // as 0x3F800000, not as 1.
        std::memcpy(&bits, &d->fogEnd, 4);
        DX8_CHECK(d->device->setRenderState(host::GpuRs::FogEnd, bits));
    }
    if (d->fogDirty & 4) {
        u32 bits;
        std::memcpy(&bits, &d->fogStart, 4);
        DX8_CHECK(d->device->setRenderState(host::GpuRs::FogStart, bits));
    }
    if (d->fogOn) {
        // End equal to start counts as on: the whole draw is fogged, with finite factors.
        const float span = d->fogEnd - d->fogStart;
        // Start 100 and end 300 give {100, 300, 0.005, 1.5}. Then 1.5 - distance * 0.005 is 1 at
        // the start, 0.5 at 200 and 0 at the end, with no division left for the shader.
        const float range[4] = {d->fogStart, d->fogEnd, span > 0 ? 1.0f / span : 0.0f, span > 0 ? d->fogEnd / span : 0.0f};
        const float color[4] = {float((d->fogColor >> 16) & 0xFF) / 255.0f, float((d->fogColor >> 8) & 0xFF) / 255.0f,
                                float(d->fogColor & 0xFF) / 255.0f, 1.0f};
        DxShadSetConst(d, DXC_FOG_PARAMS, range);
        DxShadSetConst(d, DXC_FOG_COLOR, color);
        DxDeviceSetVertexConstants(d, 67, 1, range);
        DxDeviceSetVertexConstants(d, 66, 1, color);
        if (d->hazeOn) {
            const float n = d->hazeNear, f = d->hazeFar;
            // Near 10 and far 110 give {10, 0.005, 0.01, 1.1}. The divisions hold because
            // DxDeviceHazeCommand sets hazeOn only when far is greater than near.
            const float haze[4] = {n, 1.0f / (2.0f * (f - n)), 1.0f / (f - n), f / (f - n)};
            DxShadSetConst(d, DXC_HAZE_PARAMS, haze);
            DxDeviceSetVertexConstants(d, 68, 1, haze);
        }
    }
    d->fogDirty = 0;
}

u32 DxDeviceFogCommand(DxDevice* d, const void* command) {
    const GrDdiSetFog cmd = GrDdiRead<GrDdiSetFog>(command);
    if (d->lost) return DDI_DEVICE_LOST;
    // An end of zero switches fog off, and so does an end before the start, such as 50 to 20.
    const u32 on = (cmd.end != 0.0f && cmd.end >= cmd.start) ? 1 : 0;
    if (on != d->fogOn) d->fogDirty |= 2;
    d->fogOn = on;
    // While fog is off the stored colour and distances stay as they were, so switching it back on
    // with the same values marks only bit 2.
    if (on) {
        if (cmd.color != d->fogColor) d->fogDirty |= 1, d->fogColor = cmd.color;
        if (cmd.start != d->fogStart) d->fogDirty |= 4, d->fogStart = cmd.start;
        if (cmd.end != d->fogEnd) d->fogDirty |= 8, d->fogEnd = cmd.end;
    }
    if (!cmd.applyNow) return DDI_OK;
    if (!d->device) return DDI_NO_DEVICE;
    DxDeviceApplyFog(d);
    return DDI_OK;
}

u32 DxDeviceHazeCommand(DxDevice* d, const void* command) {
    const GrDdiSetHaze cmd = GrDdiRead<GrDdiSetHaze>(command);
    if (d->adapter.workarounds & 0x8) return DDI_OK;
    // Both conditions matter later: the haze values go to vertex shader constants, and
    // DxDeviceApplyFog divides by far minus near. They are sent only while fog is on too.
    d->hazeOn = ((d->adapter.capabilities & DX8CAPS_VERTEX_SHADERS) && cmd.farDistance > cmd.nearDistance) ? 1 : 0;
    d->hazeNear = cmd.nearDistance;
    d->hazeFar = cmd.farDistance;
    if (!cmd.applyNow) return DDI_OK;
    if (!d->device) return DDI_NO_DEVICE;
    if (!d->lost) DxDeviceApplyFog(d);
    return DDI_OK;
}

u32 DxDeviceImeCommand(DxDevice* d, const void* command) {
    const GrDdiImeControl cmd = GrDdiRead<GrDdiImeControl>(command);
    if (!d->window) return DDI_OK;
    DxImeControl(d->window, cmd.operation, cmd.a, cmd.b);
    return DDI_OK;
}

u32 DxDeviceCursorCommand(DxDevice* d, const void* command) {
    const GrDdiSetCursor cmd = GrDdiRead<GrDdiSetCursor>(command);
    if (!(d->adapter.capabilities & DX8CAPS_HAL)) return DDI_NOT_POSSIBLE;
    d->cursorHotX = cmd.hotSpotX;
    d->cursorHotY = cmd.hotSpotY;
    d->cursorTexture = cmd.textureId;
    // The old cursor goes first in this call, so a texture id of 0xFFFFFFFF simply removes it.
    DxDeviceBuildCursor(d);
    return DDI_OK;
}

u32 DxDeviceCopyBackBufferCommand(DxDevice* d, const void* command) {
    const GrDdiCopyBackBuffer cmd = GrDdiRead<GrDdiCopyBackBuffer>(command);
    if (d->lost) return DDI_DEVICE_LOST;
    KV_ASSERTM(d->device, "back-buffer copy without a device");
    DxDeviceEndSceneIfOpen(d);
    KV_ASSERTM(d->renderTarget == 0xFFFFFFFF, "back-buffer copy while a texture is the target");
    host::GpuSurface* back = nullptr;
    DX8_CHECK(d->device->getBackBuffer(0, &back));
    host::GpuSurface* surface = nullptr;
    u32 format = 0, w = 0, h = 0;
    DxTexGetSurface(d, cmd.textureId, 0, 0, &format, &w, &h, &surface);
    u32 result = DDI_NOT_POSSIBLE;
    // copyRects neither stretches nor converts, and null rectangles mean the whole surface, so the
    // sizes must match exactly. A format mismatch shows up as a failed copy, which is logged and
    // leaves DDI_NOT_POSSIBLE.
    if (surface && w == back->desc().width && h == back->desc().height) {
        const GpuStatus s = d->device->copyRects(back, nullptr, 0, surface, nullptr);
        if (s == GpuStatus::Ok) {
            result = DDI_OK;
        } else if (s == GpuStatus::DeviceLost) {
            d->lost = 1;
            result = DDI_DEVICE_LOST;
        } else if (s == GpuStatus::DriverInternalError) {
            DxDeviceMarkDriverError(d);
            result = DDI_RESULT_3;
        } else {
            LogPrintA(2, "Failed to copy %u to %u.\n", u32(d->deviceMode.format), u32(surface->desc().format));
        }
    }
    // Both surfaces came with a reference of their own. A back-buffer reference left behind would
    // make a later device reset fail.
    if (surface) surface->release();
    back->release();
    return result;
}

u32 DxDeviceReadPixelsCommand(DxDevice* d, const void* command) {
    const GrDdiReadPixels cmd = GrDdiRead<GrDdiReadPixels>(command);
    const u32* block = &static_cast<const GrDdiReadPixels*>(command)->width;
    if (!d->device) return DDI_NO_DEVICE;
    if (d->lost) return DDI_DEVICE_LOST;
    DxDeviceEndSceneIfOpen(d);
    if (d->perfHud) DxPerfHudDraw(d);
    u32 result = DDI_OK;
    u32 pixelFormat = 0;
    u32 size[2] = {0, 0};
    host::GpuSurface* surface = nullptr;
    if (d->renderTarget != 0xFFFFFFFF) {
        if (u32 r = DxTexGetSurface(d, d->renderTarget, 1, 1, &pixelFormat, &size[0], &size[1], &surface)) return r;
        if (!size[0] || !size[1]) {
            if (surface) surface->release();
            return DDI_OK;
        }
    } else {
        size[0] = d->backBufferDesc.width;
        size[1] = d->backBufferDesc.height;
        if (!size[0] || !size[1]) return DDI_OK;
        const GpuFormat format = d->deviceMode.format;
        // A display format this back end never sets up: nothing to hand over.
        if (!DxReadBackFormat(format, &pixelFormat)) {
            LogPrintA(2, "read-back from display format %u\n", u32(format));
            return DDI_NOT_POSSIBLE;
        }
        // A back buffer normally cannot be locked, so its pixels are copied to a system-memory
        // surface first. That surface is kept in the device and rebuilt only when size or format
        // changes.
        if (!d->readBack || d->readBackWidth != size[0] || d->readBackHeight != size[1] ||
            d->readBackFormat != format) {
            DxSurfaceDrop(d->readBack);
            const GpuStatus s = d->device->createImageSurface(size[0], size[1], format, &d->readBack);
            if (s == GpuStatus::InvalidCall) LogPrintA(2, "(%u, %u, %u)\n", size[0], size[1], u32(format));
            DX8_CHECK(s);
            d->readBackWidth = size[0];
            d->readBackHeight = size[1];
            d->readBackFormat = format;
        }
        host::GpuSurface* back = nullptr;
        DX8_CHECK(d->device->getBackBuffer(0, &back));
        const GpuStatus s = d->device->copyRects(back, nullptr, 0, d->readBack, nullptr);
        back->release();
        // A failed copy does not skip the callback below; the failure reaches the caller through
        // result alone.
        if (s == GpuStatus::DeviceLost) result = DDI_DEVICE_LOST;
        else if (s == GpuStatus::NotAvailable) result = DDI_NOT_POSSIBLE;
        else if (s != GpuStatus::Ok) result = DDI_UNKNOWN_OPCODE;  // read-back failed
        surface = d->readBack;
        // The extra reference balances the release at the end, which the texture path needs as
        // well, so the device keeps its cached surface.
        surface->addRef();
    }
    host::GpuLockedRect locked;
    if (surface && surface->lockRect(locked, nullptr, host::GpuLock::ReadOnly) == GpuStatus::Ok) {
        // The pixel pointer is valid only during the callback, because the surface is unlocked
        // right after. If locking fails, the callback still runs, with null pixels and a pitch of
        // 0.
        cmd.readBack(cmd.destination, cmd.format, block, locked.bits, pixelFormat, size, u32(locked.pitch));
        DX8_CHECK(surface->unlockRect());
    } else {
        cmd.readBack(cmd.destination, cmd.format, block, nullptr, pixelFormat, size, 0);
    }
    if (surface) surface->release();
    return result;
}

u32 DxDeviceRenderTargetCommand(DxDevice* d, const void* command) {
    const GrDdiSetRenderTarget cmd = GrDdiRead<GrDdiSetRenderTarget>(command);
    if (!d->device) return DDI_NO_DEVICE;
    if (d->lost) return DDI_DEVICE_LOST;
    // These must be fetched before the first switch to a texture: the depth query returns whatever
    // is bound at that moment. Both are kept for switching back.
    if (!d->backBuffer) DX8_CHECK(d->device->getBackBuffer(0, &d->backBuffer));
    if (!d->depthSurface) d->device->getDepthStencilSurface(&d->depthSurface);
    d->renderTarget = cmd.textureId;
    if (cmd.textureId == 0xFFFFFFFF) {
        d->targetWithoutDepth = 0;
        d->device->setRenderTarget(d->backBuffer, d->depthSurface);
        // Direct3D resets the viewport to the full target whenever the target changes, so the
        // stored rectangle has to be applied again.
        DxDeviceApplyViewport(d);
        return DDI_OK;
    }
    u32 format = 0, w = 0, h = 0;
    host::GpuSurface* surface = nullptr;
    const u32 r = DxTexGetSurface(d, cmd.textureId, 0, 1, &format, &w, &h, &surface);
    if (!surface) return r;
    d->targetWithoutDepth = cmd.depth == 0 ? 1 : 0;
    host::GpuSurface* depth = nullptr;
    u32 result = DDI_OK;
    // Bit 0x400000 binds a depth surface even when none was asked for. targetWithoutDepth stays 1,
    // so draws still neither test nor write depth.
    if (cmd.depth != 0 || (d->adapter.workarounds & 0x400000)) {
        // Direct3D wants a depth surface at least as large as the target and with the same
        // multisampling, so the back buffer's one serves only smaller or equal targets on a device
        // without multisampling.
        if (w > d->backBufferDesc.width || h > d->backBufferDesc.height || d->multisampleType) {
            if (!d->targetDepth || d->targetDepthWidth < w || d->targetDepthHeight < h) {
                // Before the first one, the depth surface in use is the back buffer's.
                const u32 cw = d->targetDepth ? d->targetDepthWidth : d->backBufferDesc.width;
                const u32 ch = d->targetDepth ? d->targetDepthHeight : d->backBufferDesc.height;
                // Each side only grows: a 1024 x 256 surface asked for 512 x 512 becomes 1024 x
                // 512. Targets of different shapes then share one surface instead of recreating it
                // in turn.
                const u32 nw = w > cw ? w : cw;
                const u32 nh = h > ch ? h : ch;
                DxSurfaceDrop(d->targetDepth);
                // The old surface goes before the new one is made, and discarding 0 bytes evicts
                // all managed resources, to leave room. Zero sizes after a failure make the next
                // call try again.
                d->targetDepthWidth = d->targetDepthHeight = 0;
                d->device->resourceManagerDiscardBytes(0);
                const GpuStatus s = d->device->createDepthStencilSurface(nw, nh, d->depthFormat, 0, &d->targetDepth);
                if (s == GpuStatus::OutOfVideoMemory) result = DDI_OUT_OF_VIDEO_MEMORY;
                else DX8_CHECK(s);
                if (d->targetDepth) d->targetDepthWidth = nw, d->targetDepthHeight = nh;
            }
            depth = d->targetDepth;
        } else {
            depth = d->depthSurface;
        }
    }
    const GpuStatus s = d->device->setRenderTarget(surface, depth);
    surface->release();
    if (s == GpuStatus::DriverInternalError) {
        DxDeviceMarkDriverError(d);
        return DDI_RESULT_3;
    }
    if (s == GpuStatus::OutOfVideoMemory) result = DDI_OUT_OF_VIDEO_MEMORY;
    return result;
}
