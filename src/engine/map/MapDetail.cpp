/*
 * Keeps the map option in a static and hands levels 1 and 2 to the terrain's preferences. Setting
 * a level only stores it; MapApplyDetailLevels then passes the stored preferences on to the map.
 */
#include "engine/map/MapDetail.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/map/Map.h"
#include "terrain/TrnUpdate.h"

namespace {
u32 s_option = 0;  // 1: the visibility debug view
u32 s_applied = 0;
}  // namespace

u32 MapGetDetailLevel(u32 which) {
    KV_ASSERTM(which <= kMapDetailTerrain, "MapDetail: no such level");
    return which == 0 ? s_option : TrnPrefsGet(which);
}

void MapSetDetailLevel(u32 which, u32 level) {
    if (which == 0) {
        s_option = level;
    } else if (which == kMapDetailReflections || which == kMapDetailTerrain) {
        // Kept as given: the options page reports a level it cannot show.
        u32 most = which == kMapDetailReflections ? 3 : 4;
        // The check only logs: reflections at 5 are reported as above 3 and still stored as 5.
        if (level > most) LogPrintA(2, "MapDetail: level %u of setting %u is above %u", level, which, most);
        TrnPrefsSet(which, level);
    }
}

void MapApplyDetailLevels() {
    ++s_applied;
    MapApplyTerrainPrefs();
}

u32 MapGetDetailApplyCount() {
    return s_applied;
}
