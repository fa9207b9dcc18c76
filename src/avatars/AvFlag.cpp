/*
 * Keeps one ghost per flag number in s_flags, which grows on demand with empty entries in between.
 * Placing a flag drops its old ghost, sets a new one on the terrain and hooks the end callback.
 * The callback empties the entry when a ghost ends, so the array holds no pointer to it.
 */
#include "avatars/AvFlag.h"

#include "avatars/AvGhost.h"
#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "base/rtl/Array.h"
#include "base/rtl/Log.h"
#include "platform/storage/File.h"

namespace IAvFlag {

TArray<Ghost*> s_flags;

// The ground under the position, on the terrain.
Vec3 GroundPoint(const Vec3& p) {
    const MapPos at = {p.x, p.y, 0, 0};
    float altitude = 0.0f;
    Vec3 normal;
    // A failed terrain query puts the flag at height 0.
    if (!AvGetMapCalls().altitude(&at, 1.0f, &altitude, &normal)) altitude = 0.0f;
    return {p.x, p.y, altitude};
}

}  // namespace IAvFlag

using namespace IAvFlag;

void AvFlagPlace(u32 flag, const Vec3& position) {
    if (flag > 3) {
        LogPrintA(2, "AvFlagPlace: no flag %u", flag);
        return;
    }
    // Comes before the test for shown views, so a call while they are hidden still takes the old
    // marker away.
    AvFlagRemove(flag);
    if (!AvViewsShown()) return;
    if (s_flags.Count() < flag + 1) s_flags.SetCountZeroed(flag + 1);
    char16_t name[8] = {};
    FileIdToName(kAvFlagModels[flag], name);
    Ghost* g = GhostCreateFromFile(name, 0, __builtin_inff(), GroundPoint(position), GhostNoWait);
    if (!g) {
        LogPrintA(2, "AvFlagPlace: flag %u has no model", flag);
        return;
    }
    g->endCallback = AvFlagOnGhostEnd;
    s_flags[flag] = g;
}

void AvFlagRemove(u32 flag) {
    if (flag >= s_flags.Count() || !s_flags[flag]) return;
    GhostRelease(s_flags[flag]);
    s_flags[flag] = nullptr;
}

// The entry empties in place, so later flags keep their numbers.
void AvFlagOnGhostEnd(Ghost* ghost) {
    for (Ghost*& g : s_flags)
        if (g == ghost) {
            g = nullptr;
            return;
        }
}

void AvFlagStop() {
    AvModuleNote("AvFlagStop");
    s_flags.SetCapacity(0);
}

u32 AvFlagCount() {
    return s_flags.Count();
}

Ghost* AvFlagGet(u32 flag) {
    return flag < s_flags.Count() ? s_flags[flag] : nullptr;
}
