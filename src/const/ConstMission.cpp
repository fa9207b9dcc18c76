/*
 * Builds one table of map rows, region rows, map lists and chapter outposts on first use. The
 * constructor writes defaults, lets the generated content overwrite them, then ties the regions to
 * their lists. The getters read this live table, so a test's change shows through row pointers
 * already held. The test setters restore from separate tables that they build themselves and leave
 * unedited.
 */
#include "const/ConstMission.h"

#include "base/rtl/EdAssert.h"
#include "text/TextEncode.h"

#include <vector>

namespace {

constexpr u32 kRegionRows = 6;

struct Missions {
    u32 rows[kConstMissionCount][kConstMissionWords];
    ConstMissionRegion regions[kRegionRows];
    std::vector<u32> lists[kConstMissionLists];
    u32 outposts[6];

    Missions() {
        for (auto& row : rows) {
            for (u32& w : row) w = 0;
            // Zero is a real map id, so the no-map id has to be written explicitly.
            row[15] = kConstMissionCount;
            row[29] = row[30] = kTextNone;
        }
        for (u32& o : outposts) o = kConstMissionCount;
        for (auto& r : regions) r = {{kConstMissionCount, kConstMissionCount, kConstMissionCount}, 1, nullptr, 0};
        [[maybe_unused]] auto mission = [this](u32 map, const u32 (&words)[kConstMissionWords]) {
            KV_ASSERTM(map < kConstMissionCount, "ConstMission");
            // Replaces the whole row, defaults included: content giving fewer than 31 words is
            // zero-filled, so words 29 and 30 would then be 0 and not kTextNone.
            for (u32 i = 0; i < kConstMissionWords; ++i) rows[map][i] = words[i];
        };
        [[maybe_unused]] auto region = [this](u32 row, u32 a, u32 b, u32 c, u32 kind) {
            // Rows 4 and 5 take no content here; they keep the no-map defaults and gain just a
            // list.
            KV_ASSERTM(row < 4, "ConstMission");
            regions[row].maps[0] = a;
            regions[row].maps[1] = b;
            regions[row].maps[2] = c;
            regions[row].kind = kind;
        };
        [[maybe_unused]] auto list = [this](u32 l, u32 map) {
            KV_ASSERTM(l < kConstMissionLists && map < kConstMissionCount, "ConstMission");
            lists[l].push_back(map);
        };
#define KV_MISSION(map, ...) mission(map, {__VA_ARGS__});
#define KV_MISSION_REGION(row, a, b, c, kind) region(row, a, b, c, kind);
#define KV_MISSION_LIST(l, map) list(l, map);
#define KV_CHAPTER_OUTPOST(chapter, map) outposts[chapter] = map;
#include "gen/const/Missions.inc"
#undef KV_MISSION
#undef KV_MISSION_REGION
#undef KV_MISSION_LIST
#undef KV_CHAPTER_OUTPOST
        // Must follow the content: push_back can move a vector's storage, which would leave an
        // earlier data() pointer dangling. Region i gets list i.
        for (u32 i = 0; i < kRegionRows; ++i) {
            regions[i].list = lists[i].data();
            regions[i].listCount = u32(lists[i].size());
        }
    }
};

Missions& TheMissions() {
    static Missions missions;
    return missions;
}

}  // namespace

const u32* ConstMissionGet(u32 map) {
    KV_ASSERTM(map < kConstMissionCount, "ConstMission");
    return TheMissions().rows[map];
}

const ConstMissionRegion* ConstMissionGetRegionRow(u32 row) {
    KV_ASSERTM(row < kRegionRows, "ConstMission");
    return &TheMissions().regions[row];
}

const u32* ConstMissionGetList(u32 list, u32* count) {
    KV_ASSERTM(list < kConstMissionLists && count, "ConstMission");
    const std::vector<u32>& l = TheMissions().lists[list];
    *count = u32(l.size());
    return l.data();
}

u32 ConstMissionGetChapterOutpost(u32 chapter) {
    KV_ASSERTM(chapter <= 5, "ConstMission");
    return TheMissions().outposts[chapter];
}

void ConstMissionSetChapterOutpostForTest(u32 chapter, u32 map) {
    KV_ASSERTM(chapter <= 5 && map <= kConstMissionCount, "ConstMission");
    static const Missions built;
    // The no-map id means restore, so a test can't use it to take away an outpost that the content
    // sets.
    TheMissions().outposts[chapter] = map == kConstMissionCount ? built.outposts[chapter] : map;
}

void ConstMissionSetForTest(u32 map, const u32* words) {
    KV_ASSERTM(map < kConstMissionCount, "ConstMission");
    static const Missions built;
    for (u32 i = 0; i < kConstMissionWords; ++i) TheMissions().rows[map][i] = words ? words[i] : built.rows[map][i];
}
