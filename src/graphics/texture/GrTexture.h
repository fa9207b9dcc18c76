#pragma once
// 2-D textures: the system copy of each texture's pixels, shared by file name,
// read from files a little every frame, and edited through a budgeted queue.
// Back ends keep the device copy and read the pixels through callback slots 30
// to 37; dirty tracking tells them what to send again.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "graphics/core/GrDdiCallbacks.h"
#include "graphics/core/GrId.h"
#include "image/ImgMem.h"

using HGrTexture = HHandle;

// Creation flags.
enum : u32 {
    GR_TEX_ADOPT = 0x1,
    GR_TEX_KEEP_SYSTEM = 0x2,
    GR_TEX_CURSOR = 0x4,
    GR_TEX_LESS_REDUCTION = 0x8,
    GR_TEX_FULL_DETAIL = 0x10,
    GR_TEX_SINGLE_LEVEL = 0x20,
    GR_TEX_DYNAMIC = 0x40,
    GR_TEX_LEVEL_COUNT = 0x100,
    GR_TEX_HIGH_PRIORITY = 0x200,
    GR_TEX_RENDER_TARGET = 0x10000,
    GR_TEX_RELOADABLE = 0x20000,
};

class CIGrTexture;
class CIGrTextureFile;
struct CIGrTextureOp;

// The texture data object behind handle objects (id type 11).
class CIGrTextureData : public CIGrIdObject {
public:
    CIGrTextureData() : CIGrIdObject(GR_ID_TEXTURE) {}
    virtual void AttachHandle(CIGrTexture* handle, u32 shared) = 0;
    virtual void DetachHandle(CIGrTexture* handle) = 0;
    virtual void DiscardData() = 0;
    virtual CIGrTextureData* Clone(u32 flags) = 0;
    virtual void Complete() = 0;
    virtual void GetUploadInfo(GrDdiSize* outSize, u32* outLevelCount, u32* outFlags) = 0;
    virtual u32 GetFlags() = 0;
    virtual GrPixelFormat GetFormat() = 0;
    virtual u32 GetKind() = 0;
    virtual u32 IsReady() = 0;
    virtual u32 MakeUnique() = 0;
    virtual void SaveToFile(const char16_t* fileName) = 0;
};

// The object an HGrTexture refers to.
class CIGrTexture final : public CRefObject {
public:
    using ReleaseProc = void (*)(CIGrTexture* handle, void* data);
    CIGrTexture(CIGrTextureData* data, u32 shared);
    ~CIGrTexture() override;
    CIGrTextureData* data;
    ReleaseProc onRelease = nullptr;
    void* releaseData = nullptr;
};

// Sizes a texture can have: both sides powers of two, at least 4. Creating a
// texture of another size is a programming error (asserted).
bool GrTextureSizeIsValid(ImgSize size);
// With GR_TEX_ADOPT the image block (from GrImageAlloc or the image loader)
// belongs to the texture from the call on, whether it is used in place, copied
// or refused: the caller never frees it.
HGrTexture GrTextureCreate(const void* image, u32 format, const u32* size, u32 levels, u32 flags);
// The handle object itself, one reference added, no handle.
CIGrTexture* IGrTextureCreate(const void* image, u32 format, const u32* size, u32 levels,
                              u32 flags);
HGrTexture GrTextureCreateBlank(u32 format, const u32* size, u32 levels, u32 flags);
HGrTexture GrTextureCreateTargetEx(const u32* size, GrPixelFormat format, u32 option);
HGrTexture GrTextureCreateTarget(const u32* size, u32 alpha);
void GrTextureResizeTarget(HGrTexture texture, const u32* size, GrPixelFormat format);
HGrTexture GrTextureLoad(const char16_t* name, u32 flags);
HGrTexture GrTextureCloneHandle(HGrTexture texture);
u32 GrTextureSampleAlpha(HGrTexture texture, const float* uv, u32 level);

// Cube textures: six square faces, each with its own chain; never edited.
using HGrTextureCube = HHandle;
HGrTextureCube GrTextureCubeCreate(u8*** faces, GrPixelFormat format, const u32* size, u32 levels,
                                   u32 flags);
HGrTextureCube GrTextureCubeLoad(const char16_t* name, u32 flags);
void GrTextureCubeProcessFrame();
// Callback slot 33.
void DdiTextureCubeBlt(u32 textureId, u32 face, void* dstPixels, u32 dstFormat, u32 dstPitch,
                       u32 level);

// The frame steps of the device.
void GrTexturesProcessFrame();
void GrTexturesFlushDirty();
// The size check of the load step (FileGetSize unless a test installs its own;
// null restores it).
void GrTextureSetFileSizeProbe(u32 (*probe)(HHandle file));
// Copy-on-write clones made so far.
u32 GrTextureGetCloneCount();

// Editing of dynamic textures.
void GrTextureBlt(HGrTexture dst, const s32* dstPoint, HGrTexture src, const s32* srcRect,
                  u32 levelOffset, u32 flags);
void GrTextureBltAll(HGrTexture dst, const s32* dstPoint, HGrTexture src, u32 flags);
void GrTextureRemoveLevel(HGrTexture texture, u32 markDirty);
// hue in radians.
void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue,
                     float saturation, float value);
void GrTextureUnpack(HGrTexture texture, u32 unpack);
void GrTextureSetWorkBudget(u32 budgeted);
void GrTexturesResetWork();
void GrTextureProcessOps(CIGrTextureData* texture, u32 forced);

// For texture sheets: a dynamic texture of the flags without pixels, and its
// non-shared handle object with one reference.
CIGrTexture* IGrTextureCreateSheet(GrPixelFormat format, ImgSize size, u32 flags);
// Converts min(srcLevels, the texture's levels) levels of the source's top-left
// pieceSize into the texture at (x, y). A texture without pixels first gets an
// uncleared block and is then dirty as a whole, else only the rectangle is.
void IGrTextureCopyIn(CIGrTextureData* texture, u32 x, u32 y, ImgSize pieceSize,
                      u8* const* src, GrPixelFormat srcFormat, ImgSize srcSize, u32 srcLevels);

// Accessors of a handle object (the device's view).
u32 ObjGetInnerId(CRefObject* texture);
void GrTexPrepare(CRefObject* texture);
CIGrTextureData* GrTextureGetData(HGrTexture texture);

// Callback slots 30 to 32 and 34 to 37.
u32 DdiTextureQuery(u32 textureId);
void DdiTextureBlt(u32 textureId, void* dstPixels, u32 dstFormat, u32 dstPitch, u32 level);
void DdiTextureBltEx(u32 textureId, void* const* dstLevels, u32 dstFormat,
                     const GrDdiPoint* dstPoint, const GrDdiSize* dstSize, const u32* dstPitches,
                     const GrDdiRect* srcRect, u32 levelCount);
void DdiTextureGetData(u32 textureId, GrDdiSize* outSize, u32* outLevelCount, u32* outFlags);
u32 DdiTextureGetFormat(u32 textureId, u32 fallbackIndex, u32* outFormat, u32* outBitsPerPixel);
u32 DdiTextureGetKind(u32 textureId);
u32 DdiTextureExists(u32 textureId);
