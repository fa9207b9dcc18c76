#pragma once
// The tabard designer page: a guild officer edits the guild's tabard with the
// colour, pattern and emblem pickers, sees the own character wearing it and
// sends the design for the fee. A player without a guild sees only a help
// text and the exit button. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the page.
enum : u32 {
    kVnTabHelp = 0,
    kVnTabDoll = 1,
    kVnTabColor = 2,
    kVnTabEmblem = 3,
    kVnTabPattern = 4,
    kVnTabZoom = 5,
    kVnTabAccept = 6,
    kVnTabRandom = 7,
    kVnTabExit = 8,
    kVnTabGold = 9,
    kVnTabError = 10,
};
// The member type from which a member may change the tabard.
constexpr u32 kVnTabardMemberType = 5;

u32 VnGuildTabardProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
