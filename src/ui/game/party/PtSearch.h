#pragma once
// The party search window: three pages (the listed parties, the player's
// heroes, the henchmen of the place), the buttons that ask to join, answer
// or withdraw requests and add or remove companions, and, for the leader,
// the controls that list the own party with a description and a search
// type. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the window.
enum : u32 {
    kPtSearchAccept = 0,
    kPtSearchAddHero = 1,
    kPtSearchAddHenchman = 2,
    kPtSearchDecline = 3,
    kPtSearchClose = 4,
    kPtSearchJoin = 5,
    kPtSearchRemove = 6,
    kPtSearchWithdraw = 7,
    kPtSearchWhisper = 8,
    kPtSearchAllRegions = 9,
    kPtSearchListed = 10,
    kPtSearchDescription = 11,
    kPtSearchPages = 12,
    kPtSearchStatus = 13,
};
// Pages of child 12.
enum : u32 {
    kPtSearchPageParties = 0,
    kPtSearchPageHeroes = 1,
    kPtSearchPageHenchmen = 2,
};
// Children of the description.
enum : u32 {
    kPtSearchDescEdit = 0,
    kPtSearchDescType = 1,
};
constexpr u32 kPtSearchDescMax = 32;
// The description's messages.
enum : u32 {
    PT_SEARCH_DESC_MSG_TEXT = 64,    // wparam the buffer's units, lparam char16_t* out
    PT_SEARCH_DESC_MSG_LENGTH = 65,  // lparam u32* out
    PT_SEARCH_DESC_MSG_TYPE = 66,    // lparam u32* out
    PT_SEARCH_DESC_MSG_RELOAD = 67,  // wparam 1 empties the text
};
// The description's reports: 6 the text was confirmed, 7 a search type
// was chosen (wparam the type).
enum : u32 {
    kPtSearchDescConfirmed = 6,
    kPtSearchDescTypeChosen = 7,
};
// The page message that tells a page the own party's size.
constexpr u32 PT_SEARCH_PAGE_MSG_OWN_SIZE = 65;

u32 PtSearchProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtSearchDescriptionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The current map lets parties list themselves: not a map of type 4, nor
// one whose party or player limit is 1.
u32 PtMapAllowsPartySearch();
