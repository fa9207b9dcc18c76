#pragma once
// Page 0 of the party search: the parties the party client lists, grouped
// by search type into collapsible categories, the ones with pending join
// requests first, parties of other regions left out where the district asks
// for it. One row per party, with a tooltip that says it all. Game thread
// only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the page, of a category and of a party (row or tooltip form).
enum : u32 {
    kPtSearchPartyHeading = 0,
    kPtSearchPartyView = 1,
    kPtSearchCategoryHeader = 0,
    kPtSearchCategoryList = 1,
    kPtSearchPartyIcon = 0,
    kPtSearchPartyLeader = 1,
    kPtSearchPartyRequest = 2,
    kPtSearchPartySize = 3,
    kPtSearchPartyDistrict = 4,
    kPtSearchPartyDescription = 5,
    kPtSearchPartyHighlight = 6,
};
// No category: a search type the list has no category for.
constexpr u32 kPtSearchNoType = 5;
constexpr u32 kPtSearchRequestArt = 265576;
// A party's request bits.
enum : u32 {
    kPtSearchIncoming = 1,
    kPtSearchOutgoing = 2,
};
// The tooltip form of a party.
constexpr u32 kPtSearchPartyTipStyle = 0x400;

// The page's messages.
enum : u32 {
    PT_SEARCH_PLIST_MSG_SELECTED = 64,  // lparam u32* out the selected party
    PT_SEARCH_PLIST_MSG_OWN_SIZE = 65,
    PT_SEARCH_PLIST_MSG_REFILTER = 66,
};
// A category's messages.
enum : u32 {
    PT_SEARCH_CAT_MSG_ADD = 64,          // wparam const PartySearchEntry*
    PT_SEARCH_CAT_MSG_ADD_QUIET = 65,    // the same, title left as it is
    PT_SEARCH_CAT_MSG_OWN_ID = 66,       // wparam the own entry
    PT_SEARCH_CAT_MSG_OWN_SIZE = 67,
    PT_SEARCH_CAT_MSG_START = 68,        // the order and the title
    PT_SEARCH_CAT_MSG_VISIBLE = 69,      // lparam u32* out the visible count
    PT_SEARCH_CAT_MSG_REMOVE = 70,       // wparam the id, lparam u32* out 1 when removed
    PT_SEARCH_CAT_MSG_SELECT_FIRST = 71, // lparam u32* out the id, 0 when empty
    PT_SEARCH_CAT_MSG_REQUESTS = 72,     // wparam const PtSearchRequestBits*
    PT_SEARCH_CAT_MSG_SELECT = 73,       // wparam the id, 0 clears
    PT_SEARCH_CAT_MSG_CHANGE_ALL = 74,   // wparam change bits for every party
    PT_SEARCH_CAT_MSG_REFILTER = 75,
    PT_SEARCH_CAT_MSG_CHANGE = 76,       // wparam const PtSearchChangeBits*, lparam u32* out 1 when held
    PT_SEARCH_CAT_MSG_COUNT = 77,        // lparam u32* out the count
};
// A party's messages.
enum : u32 {
    PT_SEARCH_PARTY_MSG_DESELECT = 64,
    PT_SEARCH_PARTY_MSG_SELECT = 65,
    PT_SEARCH_PARTY_MSG_SIZE = 66,
    PT_SEARCH_PARTY_MSG_REFRESH = 68,
    PT_SEARCH_PARTY_MSG_REQUESTS = 69,  // wparam const PtSearchRequestBits*
    PT_SEARCH_PARTY_MSG_CHANGE = 70,    // wparam change bits (0x1 size, 0x2 description, 0 all)
    PT_SEARCH_PARTY_MSG_STATE = 71,     // answers the request bits, and 4 while selected
};
// Reports to the parent: a category and the page report 6 (activated) and
// 7 (wparam the selected id, 0 none); a party reports 7 on a press and 8 on
// a double press.
enum : u32 {
    kPtSearchPartyPressed = 7,
    kPtSearchPartyDoublePress = 8,
};

struct PtSearchRequestBits {
    u32 id, one, bits, mask;  // requests = (requests & ~mask) | bits
};
struct PtSearchChangeBits {
    u32 id, bits;
};

u32 PtSearchPartyListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtSearchPartyCategoryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtSearchPartyProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The tooltip form: a party on the tooltip window.
u32 PtSearchPartyTipProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtSearchPartyHeaderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The flag preference that keeps a search type's category collapsed.
u32 PtSearchCategoryPref(u32 type);
// Whether the list leaves the party of this entry out here.
bool PtSearchPartyFiltered(u32 id);
