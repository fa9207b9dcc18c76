#include "engine/map/MapDetail.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

namespace {
// Reflections 2 and terrain 3 until the preferences say otherwise.
u32 s_levels[kMapDetailCount] = {0, 2, 3, 0};
u32 s_applied = 0;
bool s_logged = false;
}  // namespace

u32 MapGetDetailLevel(u32 which) {
    KV_ASSERTM(which < kMapDetailCount, "MapDetail: no such level");
    return s_levels[which];
}

void MapSetDetailLevel(u32 which, u32 level) {
    KV_ASSERTM(which < kMapDetailCount, "MapDetail: no such level");
    s_levels[which] = level;
}

void MapApplyDetailLevels() {
    ++s_applied;
    if (!s_logged) LogPrintA(2, "Map: detail levels are kept; no map draws them yet");
    s_logged = true;
}

u32 MapGetDetailApplyCount() {
    return s_applied;
}
