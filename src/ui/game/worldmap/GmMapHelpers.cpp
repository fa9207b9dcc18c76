/*
 * Answers the world map's questions from mission table rows and the client's present state: where
 * a point or place lies, which tag it gets, which outposts to list and which side holds it. Table
 * columns are read by fixed index, and rows are mostly used without a null check, so callers must
 * pass valid map ids. Nothing is cached, so each answer reflects the state at the time of the
 * call.
 */
#include "ui/game/worldmap/GmMapHelpers.h"

#include <bitset>
#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliQuest.h"
#include "client/GuCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "engine/map/MapEnv.h"

namespace {

constexpr u32 kFlagHidden = 0x20;
constexpr u32 kFlagPortList = 0x10000;
constexpr u32 kFlagOwnImage = 0x40000;
constexpr u32 kFlagRedirect = 0x8000000;
constexpr u32 kMapOfItsOwnRegion = 857;

// Only four zeros count as empty; a rectangle of no width at a non-zero corner does not.
bool Empty(const u32 r[4]) {
    return !r[0] && !r[1] && !r[2] && !r[3];
}

// The current map's world rectangle {left, bottom, right, top}; zero without a map.
void WorldRect(float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    MapGetRect(out);
}

u32 CurrentRegion() {
    return MsCliGetMapId() < kGmMapNone ? MsCliGetMapRegion() : ~0u;
}

bool Unlocked(u32 map) {
    const std::vector<u32>& bits = ChCliGetUnlockedMaps();
    // Thirty-two maps share a word: map 70 is bit 6 of word 2. Maps past the end of the list count
    // as locked.
    return map / 32 < bits.size() && (bits[map / 32] >> (map % 32)) & 1;
}

}  // namespace

void GmMapWorldToMap(float out[2], const u32 rect[4], const float world[2]) {
    if (Empty(rect)) {
        out[0] = float(rect[0]);
        out[1] = float(rect[1]);
        return;
    }
    float w[4];
    WorldRect(w);
    out[0] = (world[0] - w[0]) / kGmMapUnit + float(rect[0]);
    // World y grows upwards and map y downwards, so y is measured from the world's top edge.
    // GmMapMapToWorld undoes this for the same non-empty rectangle.
    out[1] = (w[3] - world[1]) / kGmMapUnit + float(rect[1]);
}

void GmMapMapToWorld(float out[2], const u32 rect[4], const float point[2]) {
    float w[4];
    WorldRect(w);
    out[0] = (point[0] - float(rect[0])) * kGmMapUnit + w[0];
    out[1] = w[3] - (point[1] - float(rect[1])) * kGmMapUnit;
}

void GmMapGetMissionRect(u32 out[4], u32 map) {
    const u32* row = ConstMissionGet(map);
    const u32* first = row + 18;
    const u32* second = row + 22;
    // A non-zero instance type prefers the second rectangle, zero the first; each falls back on
    // the other. If both are empty, the result is four zeros.
    const u32* pick = MsCliGetInstanceType() != 0 ? (Empty(second) ? first : second) : (Empty(first) ? second : first);
    for (u32 i = 0; i < 4; ++i) out[i] = pick[i];
}

u32 GmMapGetLocationPoint(float out[2], const u32 rect[4], u32 map) {
    // On failure the point stays at infinity and the return value is 0.
    out[0] = out[1] = __builtin_inff();
    if (map >= kGmMapNone || Empty(rect)) return 0;
    const u32* row = ConstMissionGet(map);
    if (row[1] != CurrentRegion()) return 0;
    if (row[16] || row[17]) {
        out[0] = float(row[16]);
        // The subtraction may wrap below 35, and the signed cast turns it back: 20 gives -15.
        out[1] = float(s32(row[17] - 35));
        return 1;
    }
    u32 r[4];
    GmMapGetMissionRect(r, map);
    if (Empty(r)) return 0;
    out[0] = float(r[0] + (r[2] - r[0]) / 2);
    out[1] = float(r[1] + (r[3] - r[1]) / 2);
    return 1;
}

u32 GmMapGetActiveQuestMap() {
    u32 map = kGmMapNone;
    ChCliGetActiveQuest(nullptr, nullptr, &map);
    return map;
}

u32 GmMapGetTagState(u32 map) {
    const u32* row = ConstMissionGet(map);
    if (row[4] & kFlagRedirect) {
        // The tables, not the code, can leave a redirect without its target.
        if (row[15] >= kGmMapNone) {
            static std::bitset<kGmMapNone> told;
            // Logged once per map, as the tag state may be asked for repeatedly.
            if (!told[map]) LogPrintA(1, "World map: map %u redirects to no map; it has no tag.\n", map);
            told[map] = true;
            return 0;
        }
        map = row[15];
        row = ConstMissionGet(map);
    }
    const u32 type = row[3];
    const bool known = (row[4] & kFlagPortList) || Unlocked(map);
    // Types 2 and 14 need no position of their own; any other type without one is hidden.
    const bool hidden =
        (row[4] & kFlagHidden) || !known || (type != 2 && type != 14 && !row[16] && !row[17]);
    // The active quest's map is shown even when hidden, but by default gains neither the travel
    // nor the known bit from that.
    const bool shown = map == GmMapGetActiveQuestMap() || !hidden;
    switch (type) {
        case 2: return shown ? kGmMapTagShown : 0;
        case 14: return 0;
        case 17:
        case 18: return hidden ? 0 : kGmMapTagKnown;
        default: return (hidden ? 0 : kGmMapTagTravel | kGmMapTagKnown) | (shown ? kGmMapTagShown : 0);
    }
}

void GmMapCollectOutposts(u32 region, std::vector<u32>* out) {
    KV_ASSERTM(region <= 7 && out, "GmMapHelpers");
    out->clear();
    if (MsCliIsObserving()) return;
    const u32 first = ConstMissionGetChapterOutpost(0);
    if (!ChCliIsOwnPlayerFlag11()) {
        const u32 access = MsCliGetChapterAccess();
        // Later chapters come first and outpost 0 last. With bits 2 and 5 set and both unlocked,
        // the order is 5, 2, 0.
        for (u32 n = 5; n >= 1; --n) {
            const u32 outpost = ConstMissionGetChapterOutpost(n);
            if ((access >> n) & 1 && outpost < kGmMapNone && Unlocked(outpost)) out->push_back(outpost);
        }
        if (!out->empty() && first < kGmMapNone) out->push_back(first);
    } else if (region != 3 && first < kGmMapNone) {
        out->push_back(first);
    }
    const u32 ownRegion = ConstMissionGet(kMapOfItsOwnRegion)[1];
    for (u32 map : *out) {
        if (ConstMissionGet(map)[1] == ownRegion && Unlocked(kMapOfItsOwnRegion)) {
            out->push_back(kMapOfItsOwnRegion);
            // Appending can invalidate the loop's iterators, so the loop must end here; this also
            // adds the map only once.
            break;
        }
    }
}

u32 GmMapGetStanding(u32 map) {
    const u32* row = ConstMissionGet(map);
    if (row[1] != 2) return 4;
    if (row[11] != 4) return row[11];
    // A non-zero row[10] is a threshold: with 5, a value of 4 gives 1 and a value of 5 gives 0.
    if (row[10]) return GuCliGetStandingValue() < row[10] ? 1 : 0;
    return 4;
}

u32 GmMapStandingToIcon(u32 standing) {
    return standing == 0 ? 1 : standing == 1 ? 2 : 5;
}

u32 GmMapShowsFootprints(u32 instanceType, u32 mapFlags) {
    return instanceType != 0 && !(mapFlags & kFlagOwnImage) ? 1 : 0;
}

u32 GmMapUsesMapImage() {
    // Observing decides before the map id is checked; otherwise the id must be valid before its
    // row is read.
    if (MsCliIsObserving()) return 1;
    if (MsCliGetMapId() >= kGmMapNone) return 0;
    const u32* row = ConstMissionGet(MsCliGetMapId());
    return row[26] && (MsCliGetMapFlags() & kFlagOwnImage) && MsCliGetInstanceType() != 0 ? 1 : 0;
}
