#pragma once
// A place on the world map: a tag frame with a layered icon showing the
// place's kind and the player's progress there (pictures from one shared
// table of 58 rows), and for some places the name below it. The world map
// places the tags, sets their mode and hears their clicks: notification 6
// for a press, 7 for a double press. Game thread only.

#include <vector>

#include "base/rtl/Types.h"

struct FrMsgInfo;

// One layer of an icon: kind 0 the base tinted by standing, 1 the guild
// hall's emblem, 2 the placeholder square, 3 a picture of the table.
struct GmMapLocationLayer {
    u32 kind, image, cell, blink;
    bool operator==(const GmMapLocationLayer&) const = default;
};

enum : u32 {
    kGmMapLayerStanding = 0,
    kGmMapLayerEmblem = 1,
    kGmMapLayerPlaceholder = 2,
    kGmMapLayerPicture = 3,
};

constexpr u32 kGmMapLocationImages = 58;

// The layers of a map's icon: state 1 the world map's overview, hover 1
// while the pointer is over the icon.
void GmMapLocationCompose(u32 map, u32 state, u32 hover, std::vector<GmMapLocationLayer>* out);
// Whether the place offers something new (its layer blinks).
u32 GmMapLocationAvailable(u32 map);

u32 GmMapCtlLocationTagProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l);
u32 GmMapCtlLocationIconProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l);

// For those who watch an icon: its layers, and how often a layer was made.
const std::vector<GmMapLocationLayer>* GmMapLocationIconLayers(u32 icon);
u32 GmMapLocationIconMakes(u32 icon);
// Rows of the picture table while an icon lives (0 otherwise).
u32 GmMapLocationImageRows();

enum : u32 {
    GM_MAP_TAG_MSG_MAP = 64,    // -> the map id
    GM_MAP_TAG_MSG_STATE = 65,  // wparam 0 or 1
};
enum : u32 {
    kGmMapTagIcon = 0,
    kGmMapTagLabel = 1,
    kGmMapIconLayerFirst = 0x1000000,
};
