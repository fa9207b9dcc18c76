#pragma once
// Pages 1 and 2 of the party search: the player's heroes and the henchmen
// available here, one row each, marked while that companion is in the own
// party. A list tells its parent the selected key (7) and a double click (6).
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The list's view; a row's children.
enum : u32 {
    kPtSearchListView = 0,
    kPtSearchRowLine = 0,
    kPtSearchRowInParty = 1,
    kPtSearchRowHighlight = 2,
};
// List message: lparam u32* out, the selected key (0 none).
constexpr u32 PT_SEARCH_LIST_MSG_SELECTED = 64;
// Row messages.
enum : u32 {
    PT_SEARCH_ROW_MSG_DESELECT = 64,
    PT_SEARCH_ROW_MSG_SELECT = 65,
    PT_SEARCH_ROW_MSG_IN_PARTY = 67,  // wparam 0/1
    PT_SEARCH_ROW_MSG_FLAGS = 68,     // answers the row flags (bit 0 in party, bit 1 selected)
};
// A row's notifications (wparam its key): a press selects, a double press
// activates.
enum : u32 {
    kPtSearchRowPressed = 7,
    kPtSearchRowDoublePress = 8,
};
constexpr u32 kPtSearchInPartyText = 57760;

u32 PtSearchHeroListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtSearchHenchmanListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtSearchHeroProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtSearchHenchmanProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
