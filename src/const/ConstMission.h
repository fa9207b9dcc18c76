#pragma once
// Maps and missions: a row of 31 words per map, the region rows and the map lists.

#include "base/rtl/Types.h"

constexpr u32 kConstMissionCount = 877;  // also the id that stands for no map
constexpr u32 kConstMissionWords = 31;
constexpr u32 kConstMissionLists = 6;

struct ConstMissionRegion {
    u32 maps[3];
    u32 kind;  // 1..3
    const u32* list;
    u32 listCount;
};

// Map 0..876.
const u32* ConstMissionGet(u32 map);
const ConstMissionRegion* ConstMissionGetRegionRow(u32 row);
// List 0..5 of map ids.
const u32* ConstMissionGetList(u32 list, u32* count);
// The starting outpost of chapter 0..5 (kConstMissionCount: none).
u32 ConstMissionGetChapterOutpost(u32 chapter);
// Tests: replaces a map's row (null: the built row again).
void ConstMissionSetForTest(u32 map, const u32* words);
// Tests: names chapter 0..5's outpost (kConstMissionCount: the built one again).
void ConstMissionSetChapterOutpostForTest(u32 chapter, u32 map);
