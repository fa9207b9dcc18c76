#include "frames/FrGraphics.h"

#include "graphics/GrDev.h"
#include "graphics/GrBind.h"
#include "graphics/GrStandIns.h"
#include "graphics/GrTrans.h"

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
};

FrGraphicsServices s_services = kCore;

}  // namespace

const FrGraphicsServices& FrGr() {
    return s_services;
}

void FrSetGraphicsServices(const FrGraphicsServices* services) {
    s_services = services ? *services : kCore;
}
