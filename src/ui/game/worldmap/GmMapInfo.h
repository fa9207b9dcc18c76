#pragma once
// The panel the world map opens beside a place's tag: the place's picture,
// name and description, a district selector (not for guild halls), a list
// of destinations for places reached through a port, and Travel and Cancel.
// Travel and a destination's double click raise notification 6 to the world
// map, which asks message 64 for the choice. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The creation parameter.
struct GmMapInfoCreate {
    u32 map;
    float callout[2];  // the tag's point in the parent
};

// Message 64's answer: the place and district to travel to.
struct GmMapInfoChoice {
    s32 region, district, map, language;
};

enum : u32 {
    GM_MAP_INFO_MSG_CHOICE = 64,  // wparam: GmMapInfoChoice* filled
};
constexpr u32 GM_MAP_INFO_NOTIFY_TRAVEL = 6;

enum : u32 {
    kGmMapInfoBorder = 0,
    kGmMapInfoCancel = 1,
    kGmMapInfoTravel = 2,
    kGmMapInfoDistrict = 3,
    kGmMapInfoPortsGap = 4,
    kGmMapInfoPorts = 5,
    kGmMapInfoPicture = 6,
    kGmMapInfoTabard = 7,
    kGmMapInfoDescription = 8,
    kGmMapInfoPortsTitle = 9,
    kGmMapInfoTitle = 10,
};

u32 GmMapInfoProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l);
// The description the panel shows for a map (coded).
const u16* GmMapInfoDescription(u32 map);
