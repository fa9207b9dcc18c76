#pragma once
// Stand-ins for the graphics modules the device, models and the renderer call
// that are not built yet (textures, materials, lights, fonts and glyph colour
// tables, material programs).
// Frame and flush steps over objects that cannot exist yet do nothing; an
// operation that needs such an object ends fatally with "not available".
// Each one moves to its own module when that module is built.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "graphics/GrBound.h"
#include "graphics/GrDdiCallbacks.h"


// What models and the renderer ask of materials and lights. Until those
// modules exist no material or light zone can be made, so the defaults report
// "not available"; tests install fakes through GrSetMaterialLightServices.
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
const GrMaterialLightServices* GrSetMaterialLightServices(const GrMaterialLightServices* services);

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


// Render queue, views, fonts, glyph colour tables.

// Callback slots of those modules (argument lists as in GrDdiCallbacks).
void NoOpStub();

// --- Stand-ins for the materials of text models ---
// Each logs that it is not available and returns null.
#include "graphics/GrDev.h"
#include "graphics/GrFont.h"
#include "graphics/GrTexSheet.h"
#include "graphics/GrTexture.h"


// Images, materials and textures the frame models use: null handles and
// images, each with a "not available" log line.
// --- end of the frame toolkit's stand-ins ---
