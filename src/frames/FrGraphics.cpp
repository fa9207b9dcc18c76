#include "frames/FrGraphics.h"

#include "graphics/GrDev.h"
#include "graphics/GrBind.h"
#include "graphics/GrGeoset.h"
#include "graphics/GrImage.h"
#include "graphics/GrModel.h"
#include "graphics/GrBuild.h"
#include "graphics/GrFont.h"
#include "graphics/GrMaterial.h"
#include "graphics/GrServices.h"
#include "graphics/GrTexSheet.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTrans.h"
#include "text/TextApi.h"

namespace {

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
    GrTransMultOrthographic,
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

const FrGraphicsServices& FrGr() {
    return s_services;
}

void FrSetGraphicsServices(const FrGraphicsServices* services) {
    s_services = services ? *services : kCore;
}
