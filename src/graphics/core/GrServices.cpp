/*
 * Routes what models and the renderer ask of materials and lights through one table of function
 * pointers. Each public function forwards its arguments unchanged to the entry of the table in
 * use, so swapping the table redirects all of them at once. The table starts as the built-in one.
 */
#include "graphics/core/GrServices.h"

#include "graphics/material/GrLight.h"
#include "graphics/material/GrMaterial.h"

namespace {

// Filled by position, so the order here must follow the field order of GrMaterialLightServices.
const GrMaterialLightServices kDefaults = {
    IGrMaterialGetDrawInfo,       IGrMaterialIsReady,           IGrMaterialRequestTextures,
    IGrMaterialGetCoordSetCount,  IGrMaterialGetTransformCount, IGrLightsSelect,
    IGrLightZoneGetCurrent,       IGrLightZoneClone,
    IGrLightCurrentWord,
};

// Not null at any time, since the setter turns null into kDefaults; the forwarders call through it
// unchecked.
const GrMaterialLightServices* s_services = &kDefaults;

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use. Passing the returned pointer
// back later restores the earlier state.
const GrMaterialLightServices* GrSetMaterialLightHooksForTest(const GrMaterialLightServices* services) {
    const GrMaterialLightServices* previous = s_services;
    s_services = services ? services : &kDefaults;
    return previous;
}

void GrMaterialGetDrawInfo(CRefObject* material, GrMaterialDrawInfo* out) {
    s_services->GetDrawInfo(material, out);
}
u32 GrMaterialIsReady(CRefObject* material) {
    return s_services->IsReady(material);
}
void GrMaterialRequestTextures(CRefObject* material, u32 deviceId, u32 parameterIndex,
                               float priority) {
    s_services->RequestTextures(material, deviceId, parameterIndex, priority);
}
u32 GrMaterialGetCoordSetCount(CRefObject* material) {
    return s_services->GetCoordSetCount(material);
}
u32 GrMaterialGetTransformCount(CRefObject* material) {
    return s_services->GetTransformCount(material);
}
u32 GrLightsSelect(u32 deviceId, CRefObject* zone, CRefObject* extraZone, const GrBounds* bounds,
                   u32 includePointLights, u32* outSlotMask, u32* usedSlotMask) {
    return s_services->LightsSelect(deviceId, zone, extraZone, bounds, includePointLights,
                                    outSlotMask, usedSlotMask);
}
CRefObject* GrLightZoneGetCurrent() {
    return s_services->LightZoneGetCurrent();
}
CRefObject* GrLightZoneClone(CRefObject* zone) {
    return s_services->LightZoneClone(zone);
}
u32 GrLightCurrentWord() {
    return s_services->LightCurrentWord();
}
