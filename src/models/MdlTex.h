#pragma once
// Model materials: the geometry's material records become graphics materials,
// cached per geometry as material sets (one per effect key, slot textures and
// creation flags) and kept ten seconds of model clock after their last user.

#include "image/ImgMem.h"
#include "models/MdlBuild.h"

// Keys with a meaning of their own.
constexpr u32 kMdlSetOpaque = 0;
constexpr u32 kMdlSetTranslucent = 1;
constexpr u32 kMdlSetExtraStage = 2;
constexpr u32 kMdlSetMipView = 0xFFFFFFFF;
constexpr u32 kMdlSetPartView = 0xFFFFFFFE;

// A shader constant an effect sets on the parts of a shader material.
struct ModelEffectConstant {
    u32 id;
    u32 words[4];
};

struct ModelMaterialSet {
    ModelGeometry* geometry = nullptr;
    u32 key = 0;
    const CRefObject* slots[6] = {};  // the slot textures' objects, compared, not held
    u32 creationFlags = 0;
    u32 outFlags = 0;
    std::vector<HGrMaterial> materials;  // plain ones, then shader ones
    std::vector<u32> rangeFirst, rangeEnd;
    std::vector<u32> indexList;
    // Per shader material: whether an effect's remap record built it, and
    // the constants that record sets.
    std::vector<u8> effectEntries;
    std::vector<std::vector<ModelEffectConstant>> effectConstants;
    u32 refs = 0;
    u32 releaseTime = 0;
};

// The per-geometry textures and sets, freed with the geometry.
struct ModelGeomTex {
    std::vector<HGrTexture> files;
    HGrTexture slots[6] = {};
    HGrTexture companions[6] = {};
    std::vector<HGrTexture> mips;
    std::vector<ModelMaterialSet*> sets;  // newest first
    std::vector<u8> faultLogged;  // per plain material
};

void ModelTexturesBind(ModelGeometry* geometry, u32 loadFlag, HGrTexture* slots, u32 instanceFlags);
void ModelMaterialSetGet(ModelGeometry* geometry, u32 key, HGrTexture const* slots, u32 transformBase,
                         ModelMaterialSet** set, u32* instanceFlags);
void ModelMaterialSetRelease(ModelGeometry* geometry, ModelMaterialSet* set);
void ModelMaterialCacheSweep(u32 elapsedTicks);
void ModelMaterialCacheFlush();
u32 ModelTexturesReady(ModelInstance* instance);
void ModelSkipTextureWait(u32 push);
// 1 while a skip is pushed.
u32 ModelTextureWaitSkipped();
void ModelSetMaterialMode(u32 mode);
u32 ModelGetMaterialMode();
void ModelSlotTextureReplace(ModelInstance* instance, u32 slot, HGrTexture texture);
void ModelSetDisplayMode(HModel model, u32 mode);
void ModelTexDefaultsCreate();
void ModelTexDefaultsFree();
// The impostor quads' material image: one texture blended by its alpha and
// lit by the part colour.
const std::vector<u8>& MdlTexImpostorImage();
HGrTexture ModelTexCreateBlank4x4(u32 flags);
// Closes a geometry's textures and sets; every set must be idle.
void ModelTexGeometryFree(ModelGeometry* geometry);
// The materials of the instance's current set put on its parts.
void ModelApplyMaterials(ModelInstance* instance);
// The part-count view's colour (ARGB) for a geometry of n parts of all kinds.
u32 ModelPartCountColor(u32 parts);
// Tints every level below the top of a block-compressed image (format 15, 17
// or 19) red, green, then blue, keeping each 8-byte block's mode.
void ModelMipTint(u8* const* image, u32 format, ImgSize size, u32 levels);
// The shared solid-colour texture of that ARGB colour, or null.
HGrTexture ModelTexGetColorTexture(u32 argb);
// The texture path of a name of the geometry: joined to the model file's
// directory when relative, lower-cased (file-id names unchanged).
std::u16string ModelTexturePath(const ModelGeometry* geometry, const std::u16string& name);
// The texture of a shader material's stage reference.
HGrTexture ModelStageRefTexture(ModelGeometry* geometry, u32 reference, HGrTexture const* slots);
// A shader material file with its textures and transform slots.
HGrMaterial ModelTexLoadShaderFile(const char16_t* name, u32 textureCount, const HHandle* textures,
                                   u32 transformCount, const u32* transforms, u32 flags);
// A new handle of the effect-failure default material.
HGrMaterial ModelTexFailureDefault();
// A new handle of the white-marked default material.
HGrMaterial ModelTexWhiteMarkedDefault();
// The shared white texture (no new handle).
HGrTexture ModelTexWhite();
// Idle sets waiting in the cache.
u32 ModelMaterialGetIdleCount();

// The graphics calls that pick and make blended materials, replaceable by
// tests (null restores the graphics core's own).
struct MdlTexGraphics {
    u32 (*deviceSetting)(u32 setting);
    u32 (*prepareMaterial)(HGrMaterial material);
    HGrMaterial (*createStages)(u32 passCount, const u32* passParams, const u32* stagesPerPass, u32 stageCount,
                                const u32* stageCodes, const HHandle* textures, const u32* blendA,
                                const u32* blendB, const u32* stageFlags, const s32* valuesA, const s32* valuesB,
                                u32 flags, u32 sort);
    HGrMaterial (*createFromPrograms)(u32 passCount, const HHandle* programs, const HHandle* secondPrograms,
                                      const u32* stagesPerPass, const HHandle* textures, const u32* stageFlags,
                                      const s32* valuesA, const s32* valuesB, const u32* passParams, u32 flags,
                                      u32 sort);
    HGrMaterial (*createFromData)(u32 size, const void* image, u32 textureCount, const HHandle* textures,
                                  u32 transformCount, const u32* transforms, u32 flags);
    // Shader material files; null: GrMaterialLoad.
    HGrMaterial (*loadFile)(const char16_t* name, u32 textureCount, const HHandle* textures, u32 transformCount,
                            const u32* transforms, u32 flags);
};
void MdlTexSetGraphics(const MdlTexGraphics* calls);
