#include "engine/map/MapDetail.h"

#include "base/rtl/EdAssert.h"
#include "engine/map/Map.h"
#include "terrain/TrnStandIn.h"

namespace {
u32 s_option = 0;  // 1: the visibility debug view
u32 s_applied = 0;
}  // namespace

u32 MapGetDetailLevel(u32 which) {
    KV_ASSERTM(which <= kMapDetailTerrain, "MapDetail: no such level");
    return which == 0 ? s_option : TrnGetPref(which);
}

void MapSetDetailLevel(u32 which, u32 level) {
    if (which == 0) {
        s_option = level;
    } else if (which == kMapDetailReflections) {
        KV_ASSERTM(level <= 3, "MapDetail: reflection level above 3");
        TrnSetPref(which, level);
    } else if (which == kMapDetailTerrain) {
        KV_ASSERTM(level <= 4, "MapDetail: terrain level above 4");
        TrnSetPref(which, level);
    }
}

void MapApplyDetailLevels() {
    ++s_applied;
    MapApplyTerrainPrefs();
}

u32 MapGetDetailApplyCount() {
    return s_applied;
}
