#pragma once
// The graphics calls of the frame toolkit, through one table so that tests can
// put a recording fake in its place. Each member starts as the graphics core's
// own function. Device arguments are null: the default device.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

class GrView;
struct GrViewportRect;
struct TextRequest;

// What a text decode request's completion receives: its context and the text.
using FrDecodeDoneProc = void (*)(void* context, const char16_t* text);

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
    // The perspective whose far plane is the rectangle at the depth.
    void (*GrTransMultFrustum)(u32 kind, const float* rect, float depth);
    // Fonts: metrics {maxGlyphWidth, lineHeight}; range ends exclusive.
    HHandle (*GrFontCreate)(u32 autoLevels, const u32* metrics);
    HHandle (*GrFontCreateDefault)();
    void (*GrFontAddRange)(HHandle font, u32 first, u32 end, const char16_t* name);
    void (*GrFontGetMetrics)(u32* out, HHandle font);
    // Fonts measure and build text models. Colour bytes blue, green, red, alpha.
    void (*GrFontMeasureText)(HHandle font, const char16_t* text, u32 length, float maxWidth,
                              float height, u32 flags, u32* outCount, float* outWidth);
    HHandle (*GrFontBuildModel)(HHandle font, const char16_t* text, u32 length, float height,
                                const float* position, const float* clip, u32 color, u32 flags);
    // Drawing.
    void (*GrDeviceRender)(HHandle device, u32 count, const HHandle* models, u32 flags);
    void (*GrDeviceSetViewport)(HHandle device, const GrViewportRect* rect);
    // Models and geosets.
    HHandle (*GrModelCreate)(u32 count, const HHandle* geosets, const HHandle* materials,
                             const u32* drawFlags, const u32* colors);
    void (*GrModelSetAlpha)(HHandle model, u32 alpha);
    u32 (*GrModelSetVisible)(HHandle model, u32 visible);
    void (*GrModelSetTransform)(HHandle model, u32 index);
    void (*GrModelSetUserValue)(HHandle model, u32 value);
    void (*GrModelSetLayer)(HHandle model, u32 layer);
    GrView* (*GrModelsSetView)(u32 count, const HHandle* models);
    u32 (*GrModelSetView)(HHandle model);
    void (*GrModelsAddCacheRef)(u32 count, const HHandle* models);
    void (*GrModelsReleaseCacheRef)(u32 count, const HHandle* models);
    HHandle (*GrGeosetCreate)(u32 vertexCount, u32 format, const void* vertices, u32 indexCount,
                              const u16* indices, u32 ownership);
    // Images: the pixel pointer is the first word of the image.
    void* (*GrImageAlloc)(u32 format, const u32* size, u32 levels, void* palette);
    void (*GrImageFree)(void* image);
    // Materials: per layer an operation (the blend value) and layer flags.
    HHandle (*GrMaterialCreate)(u32 count, const HHandle* textures, const u32* ops,
                                const u32* layerFlags, const s32* coordIndices,
                                const s32* transformIndices, u32 flags, u32 sortOrder);
    HHandle (*GrMaterialCreateColor)(const u8* rgba, u32 flags, u32 textureFlags);
    // Textures. Sizes {width, height}; points {x, y}; rectangles {x0, y0, x1, y1}.
    HHandle (*GrTextureCreate)(const void* image, u32 format, const u32* size, u32 levels,
                               u32 flags);
    HHandle (*GrTextureCreateColorEx)(const u8* rgba, u32 flags);
    HHandle (*GrTextureLoad)(const char16_t* name, u32 flags);
    HHandle (*GrTextureCreateBlank)(u32 format, const u32* size, u32 levels, u32 flags);
    void (*GrTextureBlt)(HHandle dst, const s32* dstPoint, HHandle src, const s32* srcRect,
                         u32 levelOffset, u32 flags);
    // Text decoding of the text system.
    TextRequest* (*TextDecodeStart)(const u16* coded, FrDecodeDoneProc done, void* context);
    void (*TextDecodeCancel)(FrDecodeDoneProc done, void* context);
    // Cursors. Bit 0x10 of the capabilities: the back end has a hardware cursor.
    u32 (*GrDeviceQueryApi)(u32 api, u32 adapter, u32 textCapacity, char16_t* text, u32* caps,
                            u32* videoMemory);
    void (*GrDeviceSetCursor)(HHandle device, HHandle texture, const s32* hotSpot);
    void (*GrModelSetMaterial)(HHandle model, u32 part, HHandle material);
    HHandle (*GrTextureCloneHandle)(HHandle texture);
    void (*GrTextureBltAll)(HHandle dst, const s32* dstPoint, HHandle src, u32 flags);
};

const FrGraphicsServices& FrGr();
// Null restores the graphics core's own functions.
void FrSetGraphicsHooksForTest(const FrGraphicsServices* services);
