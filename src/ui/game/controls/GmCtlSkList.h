#pragma once
// The skill list: a set of skills grouped under collapsible headers, with a
// description card for the selected skill and option menus that choose the
// grouping and the size for every open list at once. Windows create it as a
// child frame, set its view kind and agent, then fill it with SkListItems.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/game/controls/GmCtlSkListContext.h"
#include "ui/game/controls/GmCtlSkListEntry.h"

struct UiPrefPair;

// Control messages of the list.
enum : u32 {
    GM_SKLIST_MSG_CLEAR = 64,
    GM_SKLIST_MSG_ADD = 65,        // const SkListItem*
    GM_SKLIST_MSG_REMOVE = 66,     // const SkListItem*
    GM_SKLIST_MSG_IS_EMPTY = 67,   // lparam u32* out
    GM_SKLIST_MSG_SELECTION = 68,  // lparam SkListItem* out
    GM_SKLIST_MSG_COUNT = 69,      // skill id, lparam u32* out
    GM_SKLIST_MSG_SELECT = 70,     // const SkListItem*
    GM_SKLIST_MSG_AGENT = 71,      // agent id
    GM_SKLIST_MSG_FLAGS = 72,      // flags word
    GM_SKLIST_MSG_VIEW = 73,       // SKLIST_VIEW_*
    GM_SKLIST_MSG_CAPTION = 74,    // const u16* coded
};
// Notifications to the parent: the drag cursor's size (lparam FrSizeF*),
// drag permission (lparam u32*), the selection (wparam const SkListItem*,
// zeroed when cleared).
enum : u32 {
    GM_SKLIST_NOTIFY_DRAG_SIZE = 6,
    GM_SKLIST_NOTIFY_DRAG_ALLOWED = 7,
    GM_SKLIST_NOTIFY_SELECTED = 8,
};
// Children.
enum : u32 {
    kSkListGroups = 0,
    kSkListDeckMenu = 1,
    kSkListGroupMenu = 2,
    kSkListDisplayMenu = 3,
    kSkListCard = 4,
    kSkListCaption = 5,
};

// Messages of a group frame.
enum : u32 {
    GM_SKGROUP_MSG_DESELECT = 64,
    GM_SKGROUP_MSG_SELECT_FIRST = 65,
    GM_SKGROUP_MSG_ADD = 66,         // const SkListItem*
    GM_SKGROUP_MSG_REMOVE = 67,      // skill id
    GM_SKGROUP_MSG_IS_EMPTY = 68,    // lparam u32* out
    GM_SKGROUP_MSG_TITLE = 69,       // lparam TArray<char16_t>* out
    GM_SKGROUP_MSG_SELECTION = 70,   // lparam SkListItem* out
    GM_SKGROUP_MSG_COUNT = 71,       // skill id, lparam u32* out
    GM_SKGROUP_MSG_ITEMS = 72,       // lparam std::vector<SkListItem>* out
    GM_SKGROUP_MSG_SORT_KEY = 73,    // lparam u32* out
    GM_SKGROUP_MSG_SELECT = 74,      // skill id
    GM_SKGROUP_MSG_AGENT = 75,       // agent id
    GM_SKGROUP_MSG_DISPLAY = 76,     // display mode
    GM_SKGROUP_MSG_OPEN = 77,        // open flag
};
// A group's notifications, as the list reads them.
enum : u32 {
    GM_SKGROUP_NOTIFY_SELECT_ME = 7,
    GM_SKGROUP_NOTIFY_CLEARED = 8,
    GM_SKGROUP_NOTIFY_DRAG_SIZE = 9,
    GM_SKGROUP_NOTIFY_DRAG_ALLOWED = 10,
    GM_SKGROUP_NOTIFY_HEADER = 11,  // wparam the header's new open state
    GM_SKGROUP_NOTIFY_RESORT = 12,
    GM_SKGROUP_NOTIFY_SELECTED = 13,  // wparam const SkListItem*
};
// Children of a group.
enum : u32 {
    kSkGroupHeader = 0,
    kSkGroupEntries = 1,
};

// Messages of an option menu: its mode with a value.
enum : u32 {
    GM_SKMENU_MSG_MODE_1 = 64,
    GM_SKMENU_MSG_MODE_2 = 65,
    GM_SKMENU_MSG_GROUP_MODE = 66,
    GM_SKMENU_MSG_DISPLAY_MODE = 67,
    GM_SKMENU_MSG_DECK = 68,
};

// Grouping modes.
enum : u32 {
    SKLIST_GROUP_ATTRIBUTE = 0,
    SKLIST_GROUP_CHAPTER = 1,
    SKLIST_GROUP_COST = 2,
    SKLIST_GROUP_FLAG = 3,
    SKLIST_GROUP_PROFESSION = 4,
    SKLIST_GROUP_RECHARGE = 5,
    SKLIST_GROUP_KIND = 6,
    SKLIST_GROUP_ACTIVATION = 7,
    SKLIST_GROUP_UNSET = 8,
};
// The list's number preferences.
constexpr u32 kSkListPrefRarity = 16, kSkListPrefGroupMode = 17, kSkListPrefDisplay = 18;

// Where a skill goes in a grouping mode.
struct SkListGroupPlace {
    u32 key;
    u32 sortKey;
    const u16* title;  // coded, in the text ring
};
SkListGroupPlace GmCtlSkListPlaceOf(u32 mode, u32 skill, u32 agent);

// The stored form of preferences 16 to 18 ({list value, stored value}).
void GmCtlSkListPrefValueMap(u32 index, const UiPrefPair** pairs, u32* count);

// A choice of an option menu.
struct SkListMenuChoice {
    u32 value, code, title, tip;
};
// The choices of menu mode 1..5 in the order the open menu lists them.
u32 GmCtlSkListMenuChoices(u32 mode, const SkListMenuChoice** out);
// The icon of a menu entry with code c and value v: image 0 the three
// cells, 1 the thirty-six cells, 2 the single cell; -1 none.
struct SkListMenuIcon {
    s32 image;
    u32 cell;
};
SkListMenuIcon GmCtlSkListMenuIconOf(u32 code, u32 value, u32 enabled);

u32 GmCtlSkListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkListGroupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkListMenuProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The option menu's button, drawn from the menu icons, and the icon of
// each listed choice (creation parameter the choice's code).
u32 GmCtlSkListMenuEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkListMenuIconProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
