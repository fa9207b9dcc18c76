#pragma once
// The members of one party grouped by kind, with at most one selected entry:
// players (with their heroes), henchmen, pets, other minions, and in an
// outpost the parties of an offer list. Lives as the content of a view.
// Created with the party index (0: the own party) as value.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kPtRosterPlayers = 0,
    kPtRosterHenchmen = 1,
    kPtRosterJoin = 2,      // parties of the first offer list
    kPtRosterPets = 3,
    kPtRosterMinions = 4,
    kPtRosterOffers = 5,    // parties of the second offer list
    kPtRosterMinionHeader = 7,
    kPtRosterPetHeader = 8,
    kPtRosterTeamName = 9,
};
// Style bits.
enum : u32 {
    kPtRosterMinionFlagOnly = 0x400,  // only minions whose record has 0x400
    kPtRosterTeamFaint = 0x1000,
    kPtRosterJoinPanel = 0x2000,
    kPtRosterShowTeam = 0x4000,
};
// Control messages: the selection (lparam PtSelection* out), the changed
// flag (lparam u32* out, then cleared); the next invitation (join panel).
enum : u32 {
    PT_ROSTER_MSG_SELECTION = 64,
    PT_ROSTER_MSG_CHANGED = 65,
    PT_ROSTER_MSG_SELECT_NEXT = 66,
};

u32 PtRosterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
