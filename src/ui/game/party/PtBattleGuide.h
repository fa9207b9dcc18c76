#pragma once
// The battle guide: on a battle map the party leader picks one of the
// battles the party client offers, names it where the battle wants a name,
// and starts it; a tournament battle asks first. Closing it leaves battle
// selection. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kPtBattleStart = 0,
    kPtBattleStop = 1,
    kPtBattleDetails = 2,
    kPtBattleConfirm = 3,
    kPtBattleName = 4,
    kPtBattleList = 5,
    kPtBattleNameLabel = 6,
};
// Children of one battle item.
enum : u32 {
    kPtBattleItemImage = 0,
    kPtBattleItemHighlight = 1,
    kPtBattleItemText = 2,
    kPtBattleItemTitle = 3,
};
// An item's notifications: pressed (7) and, on a double press, 8 as well;
// wparam the battle.
enum : u32 {
    kPtBattleItemPressed = 7,
    kPtBattleItemDoublePress = 8,
};
constexpr u32 kPtBattleArt = 283989;
// No battle type chosen.
constexpr u32 kPtBattleNone = 11;

u32 PtBattleGuideProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The item's title and description texts and its image cell for a battle
// type on a map type; false for a battle type the guide does not list there.
struct PtBattleTexts {
    u32 title, text, cell;
};
bool PtBattleGuideTexts(u32 mapType, u32 battleType, PtBattleTexts* out);
// The order of battle types in the list (lower first).
u32 PtBattleSortCode(u32 battleType);
