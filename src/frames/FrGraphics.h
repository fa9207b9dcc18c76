#pragma once
// The graphics calls of the frame toolkit, through one table so that tests can
// put a recording fake in its place. Each member starts as the graphics core's
// own function. Device arguments are null: the default device.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

struct FrGraphicsServices {
    // The device and its binding to the game context.
    void (*EvtGrBindDevice)(HHandle device);
    u32 (*GrDeviceApplySettings)(HHandle device);
    void (*GrDeviceClear)(HHandle device, u32 flags, const u32* rgba);
    u32 (*GrDeviceGetModeSetting)(HHandle device, u32 mode, u32 setting);
    void (*GrDeviceSetSetting)(HHandle device, u32 mode, u32 setting, u32 value);
    void (*GrDevicePresent)(HHandle device);
    // Transform stacks: 0 projection, 1 view, 2 model.
    void (*GrTransIdentity)(u32 kind);
    void (*GrTransScaleTranslate)(u32 kind, const float* scale, const float* offset);
    void (*GrTransTranslate)(u32 kind, const float* offset);
    void (*GrTransScreenToWorld)(float* out, u32 farPlane, float x, float y);
    void (*GrTransMultOrthographic)(u32 kind, const float* rect, float depth);
    // Fonts: metrics {maxGlyphWidth, lineHeight}; range ends exclusive.
    HHandle (*GrFontCreate)(u32 autoLevels, const u32* metrics);
    HHandle (*GrFontCreateDefault)();
    void (*GrFontAddRange)(HHandle font, u32 first, u32 end, const char16_t* name);
    void (*GrFontGetMetrics)(u32* out, HHandle font);
};

const FrGraphicsServices& FrGr();
// Null restores the graphics core's own functions.
void FrSetGraphicsServices(const FrGraphicsServices* services);
