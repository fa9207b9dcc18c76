#pragma once
// The lists of a PvP item page: the item list offers the PvP items that fit
// the page's slot, the agent's profession and the account's campaigns, with
// an entry for the item in the slot; an upgrade list offers the account's
// unlocks of one category that fit the chosen item, with a no-upgrade entry.
// Single selection, one entry per table row (key 0: the slot's item or no
// upgrade). Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/game/pvpitem/PvpItemInt.h"

enum : u32 { kPvpListItems = 0, kPvpListUpgrades = 1 };
constexpr s32 kPvpNoKey = -1;

// The list's creation parameter.
struct PvpItemListCreate {
    u32 agent;
    u32 filter;
    u32 listKind;
};

// Control messages.
enum : u32 {
    PVP_LIST_MSG_SELECTED = 64,     // lparam s32* out: the selected key (-1 none)
    PVP_LIST_MSG_HAS_ENTRIES = 65,  // lparam u32* out
    PVP_LIST_MSG_SELECT = 66,       // wparam the key, selected without a notification
    PVP_LIST_MSG_CONFIGURE = 67,    // wparam const PvpListConfig*
    PVP_LIST_MSG_REFRESH = 68,
    PVP_LIST_MSG_CLEAR = 69,  // empty until the next configuration
};
// To the page: the selection changed by a click or a fallback (wparam the key).
constexpr u32 PVP_LIST_NOTIFY_SELECTED = 6;

// Children of a list and of an entry.
enum : u32 { kPvpListTitle = 0, kPvpListView = 1 };
enum : u32 { kPvpEntryImage = 0, kPvpEntryName = 1, kPvpEntryText = 2 };

// An entry's creation parameter.
struct PvpEntryCreate {
    u32 agent;
    u32 key;
    u32 currentItem;
    u32 slot;
};
enum : u32 {
    PVP_ENTRY_MSG_KEY = 64,       // lparam u32* out
    PVP_ENTRY_MSG_SELECTED = 65,  // wparam 0/1; answers 1 when taken
    PVP_ENTRY_MSG_REFRESH = 66,
    PVP_ENTRY_MSG_UNMET = 67,     // lparam u32* out: the agent misses the item's requirement
};
// To the list (through the frame list): 6 chosen (wparam the key; code bit 0:
// a double click), 8 both texts laid out.
enum : u32 {
    PVP_ENTRY_NOTIFY_CHOSEN = 6,
    PVP_ENTRY_NOTIFY_READY = 8,
};

// Image flags of an entry: no slot background; a locked upgrade also dimmed.
constexpr u32 kPvpImageFlags = 0x0002, kPvpImageFlagsLocked = 0x0202;
// Colours of the entries.
constexpr u32 kPvpNameColour = 0xFFFFEAB8, kPvpNameOffColour = 0xFFB4B4B4;
constexpr u32 kPvpTextColour = 0xFFF0F0F0, kPvpTextOffColour = 0xFFA0A0A0, kPvpTextUnmetColour = 0xFFACACAC;
// The seconds after the last entry's texts before the selection scrolls up.
constexpr float kPvpScrollDelay = 0.25f;

u32 PvpItemListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PvpItemEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PvpUpgradeEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Whether the agent meets the requirement of item row (1 when it has none).
u32 PvpItemRequirementMet(u32 agent, u32 row);
