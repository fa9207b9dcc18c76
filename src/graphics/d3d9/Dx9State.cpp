// Fog, haze, lights, clip planes, viewport and gamma: small commands kept in
// the device record. Fog, haze and lights become shader constants at draw
// time; planes, viewport and the gamma ramp go to the device at once.

#include <cmath>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDdi.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9Tex.h"
#include "graphics/d3d9/DxShared.h"

using IDx9::DxDevice;
using host::GpuStatus;

u32 Dx9StateSetFogCommand(DxDevice* d, const void* command) {
    GrDdiSetFog cmd = GrDdiRead<GrDdiSetFog>(command);
    // End equal to start stays on: its factors are infinite and such draws come out fully fogged.
    d->fogOn = (cmd.end != 0.0f && cmd.end >= cmd.start) ? 1 : 0;
    if (!d->fogOn) return DDI_OK;
    d->fogColor = cmd.color;
    d->hazeParams[0] = cmd.start;
    d->hazeParams[1] = cmd.end;
    d->hazeParams[2] = 1.0f / (cmd.end - cmd.start);
    d->hazeParams[3] = cmd.end / (cmd.end - cmd.start);
    d->fogColorF[0] = float((cmd.color >> 16) & 0xFF) / 255.0f;
    d->fogColorF[1] = float((cmd.color >> 8) & 0xFF) / 255.0f;
    d->fogColorF[2] = float(cmd.color & 0xFF) / 255.0f;
    d->fogColorF[3] = 1.0f;
    return DDI_OK;
}

u32 Dx9StateSetHazeCommand(DxDevice* d, const void* command) {
    GrDdiSetHaze cmd = GrDdiRead<GrDdiSetHaze>(command);
    if (d->adapter.compatibility & 0x8) return DDI_OK;
    const float n = cmd.nearDistance, f = cmd.farDistance;
    d->hazeOn = n < f ? 1 : 0;
    if (!d->hazeOn) return DDI_OK;
    d->hazeHeight[0] = n;
    d->hazeHeight[1] = 1.0f / (2.0f * (f - n));
    d->hazeHeight[2] = 1.0f / (f - n);
    d->hazeHeight[3] = f / (f - n);
    return DDI_OK;
}

u32 Dx9StateSetLightsCommand(DxDevice* d, const void* command) {
    GrDdiSetLights cmd = GrDdiRead<GrDdiSetLights>(command);
    KV_ASSERTM(cmd.slot < 32, "DDI_SET_LIGHTS: light slot out of range");
    auto f = [&cmd](u32 i) {
        float v;
        std::memcpy(&v, &cmd.words[i], 4);
        return v;
    };
    IDx9::DxLight& l = d->lights[cmd.slot];
    l.type = cmd.words[0];
    l.b[0] = f(3), l.b[1] = f(2), l.b[2] = f(1);
    l.c[0] = f(6), l.c[1] = f(5), l.c[2] = f(4);
    l.a[0] = f(7), l.a[1] = f(8), l.a[2] = f(9);
    l.b0 = l.c0 = 0;
    const float range = f(11);
    l.rangeFactor = 32.0f / range;
    l.range = range > 1e19f ? 1e19f : range;
    return DDI_OK;
}

u32 Dx9StateApplyClipPlanesWith(DxDevice* d, const float* matrix) {
    d->clipPlaneCount = u32(d->clipPlanes.size());
    // Planes are folded into the projection by the draw path instead.
    if (d->adapter.compatibility & 0x1) return DDI_OK;
    if (!matrix) d->clipTransform = 0xFFFFFFFF;
    return DxClipPlanesSet(d, matrix);
}

u32 Dx9StateApplyClipPlanesFor(DxDevice* d, const float* matrix, u32 transformId) {
    KV_ASSERTM(transformId == 0xFFFFFFFF || matrix, "clip planes of a transform without its matrix");
    d->clipTransform = transformId;
    return Dx9StateApplyClipPlanesWith(d, matrix);
}

void Dx9StateApplyClipPlanes(DxDevice* d) {
    if (d->device) Dx9StateApplyClipPlanesWith(d, nullptr);
}

u32 Dx9StateSetClipPlanesCommand(DxDevice* d, const void* command) {
    GrDdiSetClipPlanes cmd = GrDdiRead<GrDdiSetClipPlanes>(command);
    if (!d || !d->device) return DDI_NO_DEVICE;
    DxClipPlanesRead(command, d->clipPlanes);
    if (cmd.applyNow && !d->lost) return Dx9StateApplyClipPlanesWith(d, nullptr);
    return DDI_OK;
}

u32 Dx9StateApplyViewport(DxDevice* d) {
    return DxViewportApply(d, Dx9TexSize);
}

u32 Dx9StateSetViewportCommand(DxDevice* d, const void* command) {
    GrDdiSetViewport cmd = GrDdiRead<GrDdiSetViewport>(command);
    if (!d) return DDI_NO_DEVICE;
    d->viewport[0] = cmd.x0;
    d->viewport[1] = cmd.y0;
    d->viewport[2] = cmd.x1;
    d->viewport[3] = cmd.y1;
    if (!cmd.applyNow) return DDI_OK;
    if (!d->device) return DDI_NO_DEVICE;
    if (d->lost) return DDI_OK;
    return Dx9StateApplyViewport(d);
}

void Dx9StateSetGamma(DxDevice* d) {
    if (!d->device || !(d->adapter.capabilities & DXCAPS_GAMMA)) return;
    u32 setting = 0;
    if (!IDx9::GetSetting(*d, 4, setting)) return;
    host::GpuGammaRamp current, ramp;
    d->device->getGammaRamp(0, current);
    // The same ramp again would be ignored by some drivers: it differs in the last bit.
    DxGammaRamp(setting, current, ramp);
    d->device->setGammaRamp(0, 0, ramp);
}
