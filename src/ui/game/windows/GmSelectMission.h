#pragma once
// The select-mission window: the party leader picks a map from the list the
// party window offers, or a random one, and an option (or a random one). It
// answers its parent once and destroys itself. Game thread only.

#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct GmMissionOption {
    u32 value;
    u32 name;         // text id
    u32 description;  // text id
};
// The creation parameter points to it.
struct GmSelectMissionChoice {
    std::vector<u32> maps;
    std::vector<GmMissionOption> options;
};

// Notification 6 (GM_SELECT_MISSION_NOTIFY_CHOSEN): wparam the map id,
// lparam the option value.

// Children.
enum : u32 {
    kGmSelectMissionAccept = 0,
    kGmSelectMissionCancel = 1,
    kGmSelectMissionMaps = 2,
    kGmSelectMissionOptions = 3,
};
// Children of the options panel.
enum : u32 {
    kGmMissionOptionsList = 0,
    kGmMissionOptionsDescription = 1,
    kGmMissionOptionsLabel = 2,
    kGmMissionOptionsMap = 3,
};
// Children of a map entry.
enum : u32 {
    kGmMissionEntrySelection = 0,
    kGmMissionEntryDescription = 1,
    kGmMissionEntryName = 2,
    kGmMissionEntryPicture = 3,
};
// Control messages of the options panel.
enum : u32 {
    GM_MISSION_OPTIONS_MSG_GET_VALUE = 64,  // wparam u32* out
    GM_MISSION_OPTIONS_MSG_SET_MAP = 65,    // wparam the map id
};

u32 GmSelectMissionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creation parameter: const std::vector<GmMissionOption>*.
u32 GmSelectMissionOptionsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creation parameter: the map id (0: the random entry).
u32 GmSelectMissionEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// 1 when the record has a listable map (ids above 876 are not) and an
// option; the window opens only for such a record.
u32 GmSelectMissionChoiceUsable(const GmSelectMissionChoice* choice);
// The map list (the selection group inside child 2), or 0.
u32 GmSelectMissionMapList(u32 window);
