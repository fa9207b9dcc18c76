#pragma once
// Materials: a texture set (the ordered textures) and a shading (what makes the
// pass stages), both shared by value, with the caller's flags and a drawing
// order. Back ends reach shadings and texture sets only through their ids.

#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "graphics/core/GrId.h"
#include "graphics/material/GrStage.h"
#include "graphics/core/GrServices.h"

using HGrMaterial = HHandle;
class CIGrTexture;

// Shading flags derived when a shading is finished.
enum : u32 {
    GR_SHADING_BUMP = 0x4000,
    GR_SHADING_CONSTANT = 0x20000,
    GR_SHADING_VC_BLEND = 0x40000,
    GR_SHADING_VERTEX_COLOUR = 0x80000,
    GR_SHADING_GENERATED = 0x100000,
    GR_SHADING_UNORDERED = 0x400000,
    GR_SHADING_TRANSLUCENT = 0x4000000,
    GR_SHADING_NO_REPLACE = 0x8000000,
    GR_SHADING_PROGRAMS = 0x10000000,
    GR_SHADING_SECOND_PROGRAMS = 0x20000000,
    GR_SHADING_NEW_GROUP = 0x40000000,
};
constexpr u32 kGrShadingIdentityMask = 0x3381B9FE;

class CIGrTextureSet : public CIGrIdObject {
public:
    explicit CIGrTextureSet(std::vector<CIGrTexture*> textures);
    ~CIGrTextureSet() override;
    u32 Count() const { return u32(m_textures.size()); }
    const std::vector<CIGrTexture*>& Textures() const { return m_textures; }
    // The current ids of the textures' data objects (read again after a
    // copy-on-write clone).
    const u32* Ids();
    u32 CubeMask();
    u32 IsReady();
    u32 hash = 0;

private:
    std::vector<CIGrTexture*> m_textures;
    std::vector<u32> m_ids;
    u32 m_generation = 0xFFFFFFFF;
    u32 m_ready = 0;
};

class CIGrShading : public CIGrIdObject {
public:
    CIGrShading() : CIGrIdObject(GR_ID_MATERIAL) {}
    ~CIGrShading() override;  // leaves its intern table
    // Records of pass `pass`; limits[pass] in: capacity, out: records written.
    virtual u32 GetPass(u32 pass, u32* limits, GrStageRecord* out, u32* outLast) = 0;
    virtual u32 GetParam(u32) { return 0xFFFFFFFF; }
    virtual u32 IsFileShading() { return 0; }
    virtual bool Equals(const CIGrShading& other) const = 0;
    u32 flags = 0;
    u32 identityFlags = 0;  // flags & the identity mask, before finishing
    u32 coordSetCount = 0;
    u32 transformCount = 0;
    u32 hash = 0;
    u32 kind = 0;  // which class, for the equality test
};

class CIGrMaterial : public CRefObject {
public:
    ~CIGrMaterial() override;
    CIGrTextureSet* textureSet = nullptr;
    CIGrShading* shading = nullptr;
    u32 flags = 0;
    u32 resolved = 1;
    u32 sortOrder = 0;
    u32 valid = 1;
    u32 hash = 0;
};

HGrMaterial GrMaterialCreate(u32 count, const HHandle* textures, const u32* ops,
                             const u32* layerFlags, const s32* coordIndices,
                             const s32* transformIndices, u32 flags, u32 sortOrder);
HGrMaterial GrMaterialCreateStages(u32 passCount, const u32* blends, const u32* stageCounts,
                                   u32 stageCount, const u32* arguments, const HHandle* textures,
                                   const u32* colourOps, const u32* alphaOps,
                                   const u32* stageFlags, const s32* coordIndices,
                                   const s32* transformIndices, u32 flags, u32 sortOrder);
HGrMaterial GrMaterialCreateFromPrograms(u32 passCount, const HHandle* programs,
                                         const HHandle* secondPrograms, const u32* stageCounts,
                                         const HHandle* textures, const u32* stageFlags,
                                         const s32* coordIndices, const s32* transformIndices,
                                         const u32* blends, u32 flags, u32 sortOrder);
// Texture objects instead of handles, one reference for the caller; no op-0
// layer drop and no argument checks.
CIGrMaterial* GrMaterialCreateObjectEx(u32 count, CRefObject* const* textures, const u32* ops,
                                       const u32* layerFlags, const s32* coordIndices,
                                       const s32* transformIndices, u32 flags, u32 sortOrder);
// One layer (fonts).
CRefObject* GrMaterialCreateObject(CRefObject* texture, u32 op, u32 layerFlags, u32 flags,
                                   u32 sortOrder);
// A material from a material file image (copied; equal images share one
// copy), resolved at once: a damaged image gives an invalid material.
HGrMaterial GrMaterialCreateFromData(u32 size, const void* image, u32 textureCount,
                                     const HHandle* textures, u32 transformCount,
                                     const u32* transforms, u32 flags);
// A material from a material file, read in the background (GrMaterialPoll);
// one read per distinct name. name is a path or a file-id name.
HGrMaterial GrMaterialLoad(const char16_t* name, u32 textureCount, const HHandle* textures,
                           u32 transformCount, const u32* transforms, u32 flags);
HGrMaterial GrMaterialCreateColor(const u8* rgba, u32 flags, u32 textureFlags);
HGrMaterial GrMaterialCreateColorDefault(const u8* rgba);

CIGrMaterial* GrMaterialFromHandle(HGrMaterial material);
// A file material takes its file's parameters on first use (reading the file
// now if it is still being read); others are resolved from the start.
void IGrMaterialResolve(CIGrMaterial* material);
u32 GrMaterialIsReadyHandle(HGrMaterial material);
u32 GrMaterialIsValid(CRefObject* material);

// The object operations models and the renderer call (through the services
// table of GrServices.h).
void IGrMaterialGetDrawInfo(CRefObject* material, GrMaterialDrawInfo* out);
u32 IGrMaterialIsReady(CRefObject* material);
void IGrMaterialRequestTextures(CRefObject* material, u32 deviceId, u32 parameterIndex,
                                float priority);
u32 IGrMaterialGetCoordSetCount(CRefObject* material);
u32 IGrMaterialGetTransformCount(CRefObject* material);

u32 GrMatHasProgram(CRefObject* material);
u32 GrMaterialGetKind(CRefObject* material);

// Callback slots 0, 23 and 29.
void DdiTextureSetGetIds(u32 textureSetId, u32* outCount, const u32** outIds);
u32 DdiMaterialBind(u32 shadingId, u32 pass, u32* limits, void* outRecords, u32* outShadingFlags,
                    u32* outLastPass);
u32 DdiMaterialQuery(u32 shadingId);
// Slot 26: a chunk {id, size, payload} of a file shading's image, or null.
const void* DdiMaterialGetChunk(u32 shadingId, u32 chunkId, u32* outShadingFlags,
                                const u32** outRemap, u32* outTransformCount);
