#pragma once
// What models and the renderer ask of materials and lights, through one table
// so that tests can put fakes in their place (GrSetMaterialLightHooksForTest).

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "graphics/core/GrBound.h"

struct GrMaterialDrawInfo {
    u32 shadingId;       // the part's material kind
    u32 shadingFlags;    // 0x4000 bump matrices, 0x80000 lit, 0x4000000 no ray tests
    u32 textureSetId;    // the part's data id
    u32 materialFlags;
    u32 sortOrder;       // 1 to 16
};

struct GrMaterialLightServices {
    void (*GetDrawInfo)(CRefObject* material, GrMaterialDrawInfo* out);
    u32 (*IsReady)(CRefObject* material);
    void (*RequestTextures)(CRefObject* material, u32 deviceId, u32 parameterIndex,
                            float priority);
    u32 (*GetCoordSetCount)(CRefObject* material);
    u32 (*GetTransformCount)(CRefObject* material);
    // 1 when the zone's lights fit the batch: *outSlotMask gets the part's
    // slots, *usedSlotMask grows by them; 0 when the device ran out of slots.
    u32 (*LightsSelect)(u32 deviceId, CRefObject* zone, CRefObject* extraZone,
                        const GrBounds* bounds, u32 includePointLights, u32* outSlotMask,
                        u32* usedSlotMask);
    CRefObject* (*LightZoneGetCurrent)();
    CRefObject* (*LightZoneClone)(CRefObject* zone);  // one reference
    u32 (*LightCurrentWord)();
};

// Installs services (null restores the defaults); -> the previous ones.
const GrMaterialLightServices* GrSetMaterialLightHooksForTest(const GrMaterialLightServices* services);

void GrMaterialGetDrawInfo(CRefObject* material, GrMaterialDrawInfo* out);
u32 GrMaterialIsReady(CRefObject* material);
void GrMaterialRequestTextures(CRefObject* material, u32 deviceId, u32 parameterIndex,
                               float priority);
u32 GrMaterialGetCoordSetCount(CRefObject* material);
u32 GrMaterialGetTransformCount(CRefObject* material);
u32 GrLightsSelect(u32 deviceId, CRefObject* zone, CRefObject* extraZone, const GrBounds* bounds,
                   u32 includePointLights, u32* outSlotMask, u32* usedSlotMask);
CRefObject* GrLightZoneGetCurrent();
CRefObject* GrLightZoneClone(CRefObject* zone);
u32 GrLightCurrentWord();

