/*
 * Keeps the live table of graphics calls that the toolkit reaches through FrGr. The table starts
 * as a copy of the constant core table, and a test can replace it as a whole or put the core
 * functions back.
 */
#include "frames/FrGraphics.h"

#include "graphics/core/GrDev.h"
#include "graphics/core/GrBind.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/texture/GrImage.h"
#include "graphics/core/GrModel.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrFont.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/core/GrServices.h"
#include "graphics/texture/GrTexSheet.h"
#include "graphics/texture/GrTexture.h"
#include "graphics/core/GrTrans.h"
#include "text/TextApi.h"

namespace {

// The entries are matched to the members of FrGraphicsServices by position. Members with the same
// signature, such as GrModelSetUserValue and GrModelSetLayer, can be swapped without a compile
// error, so a new entry must go at the same place in both lists.
const FrGraphicsServices kCore = {
    EvtGrBindDevice,
    GrDeviceApplySettings,
    GrDeviceClear,
    GrDeviceGetModeSetting,
    GrDeviceSetSetting,
    GrDevicePresent,
    GrTransIdentity,
    GrTransScaleTranslate,
    GrTransTranslate,
    GrTransScreenToWorld,
    GrTransMultFrustum,
    GrFontCreate,
    GrFontCreateDefault,
    GrFontAddRange,
    GrFontGetMetrics,
    GrFontMeasureText,
    GrFontBuildModel,
    GrDeviceRender,
    GrDeviceSetViewport,
    GrModelCreate,
    GrModelSetAlpha,
    GrModelSetVisible,
    GrModelSetTransform,
    GrModelSetUserValue,
    GrModelSetLayer,
    GrModelsSetView,
    GrModelSetView,
    GrModelsAddCacheRef,
    GrModelsReleaseCacheRef,
    GrGeosetCreate,
    GrImageAlloc,
    GrImageFree,
    GrMaterialCreate,
    GrMaterialCreateColor,
    GrTextureCreate,
    GrTextureCreateColorEx,
    GrTextureLoad,
    GrTextureCreateBlank,
    GrTextureBlt,
    TextDecodeStart,
    TextDecodeCancel,
    GrDeviceQueryApi,
    GrDeviceSetCursor,
    GrModelSetMaterial,
    GrTextureCloneHandle,
    GrTextureBltAll,
};

FrGraphicsServices s_services = kCore;

}  // namespace

// The reference is to the live table, so one kept by a caller also sees a later replacement.
const FrGraphicsServices& FrGr() {
    return s_services;
}

void FrSetGraphicsHooksForTest(const FrGraphicsServices* services) {
    // The table is copied whole: the caller's struct need not outlive the call, and a member left
    // null there is null here too.
    s_services = services ? *services : kCore;
}
