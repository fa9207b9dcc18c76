#pragma once
// Frame models (textured quads, quads cut from a texture by pixels, nine-slice
// panels, dashed outlines) and image lists: grids of equal cells kept in page
// textures, one layer or two. Every model is a one-part model in vertex format
// 257 on render layer 6 with user value 0x66726D65. Game thread only.

#include "base/rtl/Handle.h"
#include "frames/FrTypes.h"

struct FrUv {
    float u, v;
};

// Vertex format of frame models: x, y, z, u, v floats.
constexpr u32 kFrModelFormat = 257;
constexpr u32 kFrModelUserValue = 0x66726D65;
constexpr u32 kFrModelLayer = 6;

struct FrModelVertex {
    float x, y, z, u, v;
};
// A model of one part per geoset with the identity transform: a new model's
// transform is all zeros until one is set, which folds every vertex onto the
// origin. The model stack is the frames' scratch and is left at identity.
// drawFlags and colours may be null; the handles passed stay the caller's.
HHandle FrModelCreate(u32 count, const HHandle* geosets, const HHandle* materials, const u32* drawFlags,
                      const u32* colours);
// One geoset of the vertices, the material (the caller's), layer 6, the user
// value and an identity transform.
HHandle FrModelBuild(const FrModelVertex* vertices, u32 vertexCount, const u16* indices,
                     u32 indexCount, HHandle material);
// (x0, y1) gets a, (x1, y0) gets b. The material stays the caller's.
HHandle FrModelQuad(FrRectF rect, FrUv a, FrUv b, HHandle material);
// The material of a named texture from the texture cache; the caller closes it.
HHandle FrModelTextureMaterial(const char16_t* name, u32 blend, u32 flags);
HHandle FrModelTextureQuad(FrRectF rect, const char16_t* name, FrSizeF textureSize,
                           FrPointF pixelOrigin, FrSizeF pixelSize, u32 blend, u32 flags);
// insets: left, bottom, right, top.
HHandle FrModelNineSlice(FrRectF rect, const FrRectF& insets, const char16_t* name,
                         FrSizeF textureSize, u32 blend, u32 flags);
// colour: bytes blue, green, red, alpha; bit i of the pattern draws column i
// of every 32 units.
HHandle FrModelDashedRect(FrRectF rect, u32 color, u32 pattern);
void FrModelClearTextures();
void FrModelShutdown();

// --- Image lists ---
class FrImgList;
using HFrameImageList = HHandle;

constexpr u32 kFrImgListMaxCell = 512;

FrImgList* FrImgListCreate(u32 format, u32 blend, u32 flags, u32 cellWidth, u32 cellHeight);
FrImgList* FrImgListLoad(u32 format, u32 blend, u32 flags, u32 cellWidth, u32 cellHeight,
                         u32 textureWidth, u32 textureHeight, const char16_t* name,
                         u32 entryCount);
void FrImgListAddLayer(FrImgList* list, u32 format, u32 blend, u32 flags);
void FrImgListSetMaterial(FrImgList* list, u32 flags, u32 kind);
FrSizeF FrImgListGetCellSize(const FrImgList* list);
u32 FrImgListAlloc(FrImgList* list);
void FrImgListFree(FrImgList* list, u32 entry);
// bits: 2 selects layer 1; bit 0 goes to the copy as its mode.
void FrImgListDraw(FrImgList* list, u32 entry, HHandle texture, const s32* origin, u32 blend,
                   u32 bits);
void FrImgListDrawRegion(FrImgList* list, u32 entry, const s32* offset, HHandle texture,
                         const s32* sourceRect, u32 blend, u32 bits);
void FrImgListCopy(FrImgList* list, u32 entry, FrImgList* source, u32 sourceEntry, u32 bits);
// A duplicate of the page material; cell size and origin in texture units.
HHandle FrImgListGetMaterial(FrImgList* list, u32 entry, FrUv* outSize, FrUv* outOrigin);
HHandle FrImgListMakeTexture(FrImgList* list, u32 entry, FrUv* outSize, FrUv* outHalfTexel);
// Page geometry of an entry (tests and the model builders).
void FrImgListGetCell(const FrImgList* list, u32 entry, u32* page, u32* x, u32* y);
FrSizeF FrImgListGetPageSize(const FrImgList* list);

// Public functions. Handles of type "HFrameImageList".
HFrameImageList FrameImageListCreate(u32 format, u32 blend, u32 flags, FrSizeF cell);
HFrameImageList FrameImageListLoad(u32 format, u32 blend, u32 flags, FrSizeF cell,
                                   FrSizeF textureSize, const char16_t* name, u32 entryCount);
FrImgList* FrameImageListFromHandle(HFrameImageList list);
void FrameImageListPush(HFrameImageList list, u32 format, u32 blend, u32 flags);
void FrameImageListSetMaterial(HFrameImageList list, u32 flags, u32 kind);
FrSizeF FrameImageListGetImageSize(HFrameImageList list);
u32 FrameImageListAllocEntry(HFrameImageList list);
void FrameImageListFreeEntry(HFrameImageList list, u32 entry);
void FrameImageListSetEntry(HFrameImageList list, u32 entry, HHandle texture, const s32* origin,
                            u32 blend, u32 bits);
void FrameImageListDrawRegion(HFrameImageList list, u32 entry, const s32* offset,
                              HHandle texture, const s32* sourceRect, u32 blend, u32 bits);
void FrameImageListCopyEntry(HFrameImageList list, u32 entry, HFrameImageList source,
                             u32 sourceEntry, u32 bits);
HHandle FrameImageListGetEntry(HFrameImageList list, u32 entry, FrUv* outSize, FrUv* outOrigin);
HHandle FrameImageListGetEntryRect(HFrameImageList list, u32 entry, FrUv* outSize,
                                   FrUv* outHalfTexel);
void FrameClearModelTextures();

// Public functions that add frame models to a content layer being rebuilt.
// Coordinates are snapped to pixels first. With an out pointer the caller
// gets the model and keeps its own reference.
void FrameAddModel(u32 frame, FrRectF rect, HHandle material, FrUv uvScale, FrUv uvOffset,
                   u32 layer, HHandle* outModel);
void FrameAddImageModel(u32 frame, FrRectF rect, HHandle material, FrUv a, FrUv b, u32 layer,
                        HHandle* outModel);
void FrameAddImage(u32 frame, FrRectF rect, HFrameImageList list, u32 entry, u32 layer,
                   HHandle* outModel);
void FrameAddTexture(u32 frame, FrRectF rect, const char16_t* name, FrSizeF textureSize,
                     FrPointF pixelOrigin, FrSizeF pixelSize, u32 blend, u32 flags, u32 layer,
                     HHandle* outModel);
void FrameAddTextureEx(u32 frame, FrRectF rect, const FrRectF& insets, const char16_t* name,
                       FrSizeF textureSize, u32 blend, u32 flags, u32 layer, HHandle* outModel);
void FrameAddTextureThirds(u32 frame, FrRectF rect, const char16_t* name, FrSizeF textureSize,
                           u32 blend, u32 flags, u32 layer, HHandle* outModel);
