#pragma once
// Models: ordered lists of parts, each a piece of geometry drawn with one
// material, colour and draw flag, placed by the model's transforms. Skinned
// geometry declares matrix slots that blend one to four transforms; the model
// keeps one matrix per slot, computed by a small combine program that is
// rebuilt with the geometry and run when a transform changed.

#include <vector>

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "graphics/core/GrBound.h"
#include "graphics/core/GrId.h"
#include "graphics/core/GrMatrix.h"

using HGrModel = HHandle;
using HGrGeoset = HHandle;
using HGrMaterial = HHandle;
using HGrLightZone = HHandle;

class CIGrGeometry;
class CIGrGeoset;
class GrView;

struct GrKeyedValue {
    u32 key;
    u32 words[4];
};

struct GrModelPart {
    u32 modelId;
    u32 partIndex;
    u32 dynamicGeometryId;  // -1 for a static geoset
    u32 geosetId;
    u32 geosetDataId;
    u32 sortValue;
    float depth;
    u32 material[4];  // kind, flags, data id, material flags
    u32 viewId;
    u32 color;
    CRefObject* lightZone;   // copied from the model when queued
    CRefObject* lightZone2;
    GrBounds bound;
    u32 lightSet;
    TArray<GrKeyedValue> keyedValues{12};
    CIGrGeometry* dynamic;
    CIGrGeoset* geoset;
    CIGrGeoset* geosetHeld;  // the second reference on the same geoset
    CRefObject* materialObject;
    u32 drawFlag;
};

enum : u32 {
    GR_MATERIAL_BUMP = 0x4000,
    GR_MATERIAL_LIT = 0x80000,
    GR_MATERIAL_NO_RAY_TEST = 0x4000000,
};

class GrModel : public CIGrIdObject {
public:
    GrModel();
    ~GrModel() override;

    u32 cacheCount = 0;
    struct DynamicLink {
        CIGrGeometry* geometry;
        u32 slot;
    };
    TArray<DynamicLink> dynamicLinks;
    TArray<GrBounds> slotBounds;
    u32 dirty = 0;
    TArray<u32> offsets;
    TArray<GrMatrix> matrices;
    TArray<GrSphere> spheres;
    TArray<u32> program{64};
    TArray<u32> homes;
    u32 userValue = 0;
    GrView* view = nullptr;
    CRefObject* lightZone = nullptr;
    CRefObject* lightZone2 = nullptr;
    u32 layer = 0;
    TArray<GrMatrix> bumpSlots;
    u32 queueCount = 0;
    std::vector<GrModelPart> parts;
    TArray<GrMatrix> textureSlots;
};

HGrModel GrModelCreate(u32 count, const HGrGeoset* geometry, const HGrMaterial* materials,
                       const u32* drawFlags, const u32* colors);
HGrModel GrModelCreateMerged(u32 count, const HGrGeoset* geosets, HGrMaterial material,
                             const float* const* rows0, const float* const* rows1,
                             const float* const* rows2, const float* const* texU,
                             const float* const* texV, u32 coordCodes);
HGrModel GrModelClone(HGrModel model);
// One reference owned by the caller, no handle.
GrModel* GrModelCreateObject(u32 count, CIGrGeometry* const* geometry,
                             CRefObject* const* materials, const u32* drawFlags,
                             const u32* colors);
void GrModelObjectSetLayer(GrModel* model, u32 layer);
void GrModelObjectResetTransform(GrModel* model, u32 index);
GrModel* GrModelFromHandle(HGrModel model);

// A degenerate matrix becomes the identity; the first eight of a graphics
// session (from its first device) are logged.
void GrModelSetTransform(HGrModel model, u32 index);
// Starts the count of logged bad transforms afresh (a new graphics session).
void GrModelForgetBadTransforms();
void GrModelLoadTransform(HGrModel model, u32 index);
const GrMatrix* GrModelSetTextureTransform(HGrModel model, u32 slot);
void GrModelSetBumpMatrix(HGrModel model, u32 slot);
u32 GrModelSetView(HGrModel model);
GrView* GrModelsSetView(u32 count, const HGrModel* models);
void GrModelsSetLightZone(u32 count, const HGrModel* models, HGrLightZone zone);
void GrModelsSetDefaultLightZone(u32 count, const HGrModel* models);
void GrModelSetGeoset(HGrModel model, u32 part, HGrGeoset geometry);
void GrModelSetGeosets(HGrModel model, u32 count, const HGrGeoset* geometry);
void GrModelSetMaterial(HGrModel model, u32 part, HGrMaterial material);
void GrModelSetMaterialAll(HGrModel model, HGrMaterial material);
void GrModelSetPartColor(HGrModel model, u32 part, const u32* color);
void GrModelSetColor(HGrModel model, const u32* color);
void GrModelSetAlpha(HGrModel model, u32 alpha);
void GrModelSetPartVisible(HGrModel model, u32 part, u32 visible);
u32 GrModelSetVisible(HGrModel model, u32 visible);
void GrModelSetLayer(HGrModel model, u32 layer);
void GrModelSetUserValue(HGrModel model, u32 value);
void GrModelSetPartValue(HGrModel model, u32 part, u32 key, const u32* words);
// slope 0 tests a ray; flags bit 0 skips parts whose material asks so.
u32 GrModelIntersectRay(HGrModel model, const float* origin, const float* direction, float slope,
                        float* distance, u32 flags);
void GrModelsAddCacheRef(u32 count, const HGrModel* models);
void GrModelsReleaseCacheRef(u32 count, const HGrModel* models);

// Object-level services of the graphics core.
u32 GrModelGetUserValue(GrModel* model);
// Runs the update when dirty; -> the part's slot count and first matrix.
const GrMatrix* GrModelGetPartMatrices(GrModel* model, u32 part, u32* outCount);
CIGrGeometry* GrModelGetPartGeometry(GrModel* model, u32 part);
const GrMatrix* GrModelGetBumpSlots(GrModel* model, u32* outCount);
const GrMatrix* GrModelGetTextureSlots(GrModel* model, u32* outCount);
GrMatrix* GrModelGetTransformSlot(GrModel* model, u32 index);
const GrSphere* GrModelGetSpheres(GrModel* model, u32* outCount);
// The transforms and bounds before the model is read; fatal when nothing is due.
void GrModelUpdate(GrModel* model);
// 1 when a read needs the update first.
inline u32 GrModelNeedsUpdate(const GrModel* model) {
    return model->dirty || model->dynamicLinks.Count();
}
inline u32 GrModelTransformCount(const GrModel* model) {
    return model->homes.Count();
}

// Callback slots 19 and 39 to 43, and the draw modules' matrices.
u32 DdiModelGetUserValue(u32 modelId);
void DdiTransformGet(u32 viewId, u32 modelId, u32 partIndex, const float** out);
void DdiModelGetTransform(u32 modelId, u32 partIndex, const GrMatrix** out);
void DdiModelGetBones(u32 modelId, u32 partIndex, u32* outCount, const float** out);
void DdiModelGetBumpMatrices(u32 modelId, u32 count, const u32* stageCodes, const float** out);
void DdiModelGetTextureMatrices(u32 modelId, u32 count, const u32* stageCodes,
                                const u32* flags3d, const float** out);
void GrTransGetModelMatrices(u32 modelId, u32 partIndex, u32* outCount, const float** out);
