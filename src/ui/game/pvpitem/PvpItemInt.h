#pragma once
// What the PvP item window and its lists share: the page kinds with their
// equipment slots and item types, the fit of upgrades to item types, the row
// test of the lists and the saved PvP equipment the server keeps per
// inventory. Game thread only.

#include "base/rtl/Types.h"

#include <cstdint>

constexpr u32 kPvpKindCount = 8;
constexpr u32 kPvpSlotNone = 9;
constexpr u32 kPvpTypeNone = 46;
constexpr u32 kPvpProfessionAny = 11;
constexpr u32 kPvpItemRowLast = 339;
constexpr u32 kPvpUnlockRowLast = 389;
constexpr u32 kPvpUpgradesMax = 3;
constexpr u32 kPvpSavedMax = 7;

// Item info flags: a PvP item, and one a creation must not replace.
constexpr u32 kPvpItemFlagPvp = 0x10000000;
constexpr u32 kPvpItemFlagKeep = 0x10;

// The tab text of a page kind 0..7.
u32 PvpKindTabText(u32 kind);
// The slot a kind fills (9 outside 0..7).
u32 PvpKindToSlot(u32 kind);
u32 PvpKindAcceptsType(u32 kind, u32 type);
// The item type of an armour slot (46 otherwise).
u32 PvpSlotToItemType(u32 slot);
u32 PvpUpgradeFitsType(u32 itemType, u32 upgradeType);
// 1 when the account does not own unlock row 0..389.
u32 PvpUnlockIsLocked(u32 row);
// The page kind an item type opens on: the first of 0, 1, 2 taking it, else 3.
u32 PvpKindOfType(u32 type);
// The agent's profession: 11 when unknown or out of range.
u32 PvpAgentProfession(u32 agent);
// Items with a chapter bit the account has.
u32 PvpChapterAccessible(u32 chapter);

// A list's configuration and whether a table row shows in it.
struct PvpListConfig {
    u32 agent;
    u32 kind;
    u32 itemType;
    u32 profession;
    u32 slot;
};
u32 PvpItemListRowVisible(const PvpListConfig& c, u32 filter, u32 listKind, u32 row);

// One entry of the saved PvP equipment.
struct PvpSavedEntry {
    u32 slot;
    u32 itemRow;
    u32 upgradeCount;
    u32 upgrades[kPvpUpgradesMax];
    u32 dye;
};
struct PvpSaved {
    u32 count;
    PvpSavedEntry entries[kPvpSavedMax];
};
// The saved equipment of the agent's inventory: entries past seven are cut,
// an entry with values out of range is left out with a log line.
PvpSaved PvpReadSaved(u32 agent);

// A frame's creation record as its attach message carries it.
template <class T>
const T* PvpCreationRecord(uintptr_t attach) {
    return attach ? *reinterpret_cast<const T* const*>(attach) : nullptr;
}
