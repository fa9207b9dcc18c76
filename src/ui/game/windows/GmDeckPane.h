#pragma once
// The lower part of the deck builder: the skills the shown character may put
// on its bar (its known skills, the sealed deck of the map, or the account's
// unlocked skills for a hero, with the versus variants on versus maps), the
// character's bar, and a view describing the eight skills on the bar. A
// toggle switches between the list with the bar and the descriptions. Game
// thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the pane.
enum : u32 {
    kGmDeckPaneToggle = 0,
    kGmDeckPaneDescriptions = 1,
    kGmDeckPaneBar = 2,
    kGmDeckPaneList = 3,
    kGmDeckPaneEmpty = 4,  // only while the list is empty
    kGmDeckPaneNote = 5,   // only on maps outside outposts
};
// Control messages of the pane and of the descriptions.
enum : u32 {
    GM_DECK_PANE_MSG_AGENT = 64,  // agent id (0: none)
    GM_DECK_DESC_MSG_AGENT = 64,
};
// The descriptions: images 0 to 7 and their texts 8 to 15, one per bar slot.
constexpr u32 kGmDeckDescImageFirst = 0, kGmDeckDescTextFirst = 8;
// Preference flag 12: the list and bar (set) or the descriptions (clear).
constexpr u32 kGmDeckPrefListMode = 12;
// The largest sealed deck the generator deals.
constexpr u32 kGmDeckSealedMax = 80;

u32 GmDeckPaneProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmDeckDescriptionsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The mode toggle: a check box drawn from four cells.
u32 GmDeckToggleProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The skill a list shows for a skill here: its versus variant on versus maps
// (map flag 0x40000 or map type 4) unless the skill is that variant.
u32 GmDeckShownSkill(u32 skill);
