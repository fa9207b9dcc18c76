#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/d3d8/DxShad.h"

using namespace IDx8;

void DxShadResetPassCaches(DxDevice* d) {
    std::memset(d->rsMask, 0, sizeof d->rsMask);
    std::memset(d->tssMask, 0, sizeof d->tssMask);
    if (d->passRows.empty()) d->passRows.reserve(512);
}
