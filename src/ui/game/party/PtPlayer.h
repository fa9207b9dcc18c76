#pragma once
// A player of a party roster: the status line, the heroes the player brought,
// on the own entry the ready menu and the hero picker, and the assist marker
// of the target the player called.

#include "base/rtl/Types.h"
#include "client/PyCliParty.h"
#include "frames/FrTypes.h"

// The creation value: a pointer to this record.
struct PtPlayerRecord {
    u32 party;
    const PartyPlayerEntry* entry;
};

enum : u32 {
    kPtPlayerReady = 1,
    kPtPlayerAssist = 2,
    kPtPlayerPicker = 3,
    kPtPlayerHeroBase = 4,  // + the hero agent: that hero's entry
};
// A player entry shows at most this many heroes.
constexpr u32 kPtPlayerHeroSlots = 7;

u32 PtPlayerProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
