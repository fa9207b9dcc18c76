#pragma once
// How every world-map window reads the mission table: a map's rectangle and
// point on its region's picture, world to world-map units (96 world units
// each, y growing downward), the outposts a region offers for travel, a
// location tag's state and a place's standing. No state; game thread only.

#include "base/rtl/Types.h"

#include <vector>

constexpr u32 kGmMapNone = 877;
constexpr float kGmMapUnit = 96.0f;

// Bits of GmMapGetTagState.
constexpr u32 kGmMapTagTravel = 0x1;
constexpr u32 kGmMapTagKnown = 0x2;
constexpr u32 kGmMapTagShown = 0x4;

// A world point on the world map inside the map's rectangle {left, top,
// right, bottom}; an empty rectangle gives its corner.
void GmMapWorldToMap(float out[2], const u32 rect[4], const float world[2]);
void GmMapMapToWorld(float out[2], const u32 rect[4], const float point[2]);
// The rectangle of the map for the current instance type.
void GmMapGetMissionRect(u32 out[4], u32 map);
// -> 1 and the point; 0 and (+inf, +inf) when the map has no place here.
u32 GmMapGetLocationPoint(float out[2], const u32 rect[4], u32 map);
u32 GmMapGetTagState(u32 map);
u32 GmMapGetActiveQuestMap();
// Clears the list and fills it with the outposts of region row 0..7.
void GmMapCollectOutposts(u32 region, std::vector<u32>* out);
// 0, 1 or 4 (none).
u32 GmMapGetStanding(u32 map);
u32 GmMapStandingToIcon(u32 standing);
u32 GmMapShowsFootprints(u32 instanceType, u32 mapFlags);
u32 GmMapUsesMapImage();
