#pragma once
// Textures and render targets of the Direct3D 9 back end: one device texture
// per core texture id, created on first use and filled from the core's pixels.

#include "base/rtl/Types.h"
#include "host/gpu/GpuTypes.h"

namespace host {
class GpuTexture;
class GpuSurface;
}  // namespace host

namespace IDx9 {
struct DxDevice;

struct DxTexture {
    host::GpuTexture* texture = nullptr;
    host::GpuTexture* staging = nullptr;
    DxDevice* device = nullptr;
    float weight = 1e30f;
    u32 pool = 1;  // 1 managed, 0 default (render targets)
    u32 width = 0, height = 0;
    u32 flags = 0;
    u32 format = 23;
    u32 bitsPerPixel = 0;
    u32 lastUsed = 0;
    u32 levels = 0;
    u32 skipped = 0;
    u32 id = 0;
    u32 kind = 0;  // 0 2-D, 2 cube
    u32 memory = 0;
};

// Releases the record's Direct3D texture and staging texture.
void DxTextureReleaseObjects(DxTexture* t);
}  // namespace IDx9

enum : u32 {
    DX9_TEX_LESS_DETAIL = 0x8,
    DX9_TEX_KEEP_DETAIL = 0x10,
    DX9_TEX_NO_DETAIL_CHANGE = 0x20,
    DX9_TEX_ONE_BIT_ALPHA = 0x80,
    DX9_TEX_HIGH_PRIORITY = 0x200,
    DX9_TEX_RENDER_TARGET = 0x10000,
    DX9_TEX_NOTIFY = 0x20000,
};

// Direct3D format of a pixel format id (Unknown: none) and whether it has alpha.
host::GpuFormat Dx9TexFormat(u32 pixelFormat, bool* hasAlpha = nullptr);
u32 Dx9TexMemorySize(u32 width, u32 height, u32 bitsPerPixel, u32 levels, u32 skipped);
void Dx9TexComputeFormatMasks(IDx9::DxDevice* d);
IDx9::DxTexture* Dx9TexFind(IDx9::DxDevice* d, u32 id);
IDx9::DxTexture* Dx9TexCreate(IDx9::DxDevice* d, u32 id);
void Dx9TexRelease(IDx9::DxDevice* d, u32 id);
void Dx9TexTouch(IDx9::DxDevice* d, IDx9::DxTexture* t);
void Dx9TexBind(IDx9::DxDevice* d, u32 stageCount, const u32* ids, float weight);
void Dx9TexUnbindAll(IDx9::DxDevice* d);
// Level 0 of a texture (or its readable copy); result 0, 2, 3, 7 or 8. The caller releases the surface.
u32 Dx9TexSurface(IDx9::DxDevice* d, u32 id, bool readable, bool renderTargetOnly, u32* outFormat, u32* outWidth,
                  u32* outHeight, host::GpuSurface** outSurface);
bool Dx9TexSize(IDx9::DxDevice* d, u32 id, u32* outWidth, u32* outHeight);
bool Dx9TexSetLod(IDx9::DxTexture* t, u32 skip);
u32 Dx9TexUpdateCommand(IDx9::DxDevice* d, const void* command);
u32 Dx9TexUpdateRectCommand(IDx9::DxDevice* d, const void* command);
u32 Dx9TexSetRenderTargetCommand(IDx9::DxDevice* d, const void* command);
