/*
 * Fills the single table of core functions that back ends call by slot. The functions come from
 * the device, geometry, material, texture, transform and performance headers included here, and
 * the table holds just their addresses.
 */
#include "graphics/core/GrDdiCallbacks.h"

#include "graphics/core/GrDev.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/core/GrModel.h"
#include "graphics/texture/GrTexture.h"
#include "graphics/core/GrTrans.h"
#include "graphics/core/GrId.h"
#include "graphics/core/GrPerf.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/material/GrMaterial.h"

// Slot 1 is empty by design.
void NoOpStub() {}

// Entries are matched to slots by position, so their order must follow GrDdiCallbacks exactly.
// Swapping two with the same signature, such as DdiProgramGetData and DdiProgramGetData2, would
// still compile and call the wrong one. The extern declaration in the header gives this const
// object external linkage.
const GrDdiCallbacks GrDdiCallbackTable = {
    DdiTextureSetGetIds,
    NoOpStub,
    DdiDeviceGetBuffer,
    DdiDeviceGetSetting,
    DdiDeviceGetMode,
    DdiDeviceGetCreateParam,
    DdiDeviceGetTitle,
    DdiDeviceSetSetting,
    DdiDeviceSetMode,
    DdiDeviceUpdate,
    DdiGeometryGetFormat,
    DdiGeometryGetIndexCount,
    DdiGeometryGetVertexCount,
    DdiGeometryOutput,
    DdiFvfPlaneDistances,
    DdiFvfConvert,
    GrGeosetGetIndexData,
    GrGeosetGetVertexData,
    GrIdSetBit,
    DdiModelGetUserValue,
    GrPerfCounterAdd,
    GrPerfGraphGetData,
    GrPerfGraphSetMask,
    DdiMaterialBind,
    GrMatConstLookup,
    DdiConstantGetName,
    DdiMaterialGetChunk,
    DdiProgramGetData,
    DdiProgramGetData2,
    DdiMaterialQuery,
    DdiTextureQuery,
    DdiTextureBlt,
    DdiTextureBltEx,
    DdiTextureCubeBlt,
    DdiTextureGetData,
    DdiTextureGetFormat,
    DdiTextureGetKind,
    DdiTextureExists,
    DdiTransformGetCamera,
    DdiTransformGet,
    DdiModelGetTransform,
    DdiModelGetBones,
    DdiModelGetBumpMatrices,
    DdiModelGetTextureMatrices,
};
