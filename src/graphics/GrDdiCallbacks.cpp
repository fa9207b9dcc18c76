/*
 * Fills the table of functions through which the back end reaches devices, geometry, materials,
 * textures and transforms by slot.
 */
#include "graphics/GrDdiCallbacks.h"

#include "graphics/GrDev.h"
#include "graphics/GrDyn.h"
#include "graphics/GrFvf.h"
#include "graphics/GrGeoset.h"
#include "graphics/GrMatProgram.h"
#include "graphics/GrModel.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTrans.h"
#include "graphics/GrId.h"
#include "graphics/GrPerf.h"
#include "graphics/GrBuild.h"
#include "graphics/GrMaterial.h"

// Slot 1 is empty by design.
void NoOpStub() {}

// Entries are matched to the members of GrDdiCallbacks by position alone, so the order here must
// follow that declaration. Removing the stub, for example, would move DdiDeviceGetBuffer from slot
// 2 to slot 1 and shift the rest with it. Neighbours with the same signature could then be swapped
// without a compile error.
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
