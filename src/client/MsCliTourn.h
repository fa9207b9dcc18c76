#pragma once
// The schedule of automated tournaments and the player's registrations. The
// server refills the schedule into a second bank; readers see the first until
// the refill ends.

#include "base/rtl/Types.h"

constexpr u32 kMsCliTournIds = 4096;           // tournament ids below this
constexpr u32 kMsCliTournRegistrations = 256;  // registrations kept

struct MsCliTournament {
    u32 id;
    u32 state;
    u32 words[22];  // words 1 to 21 by number (word 0 unused)
    u32 baseTime;   // seconds since 2001 at receipt minus word 3
};

struct MsCliTournRegistration {
    u32 id;
    u32 value;
    u32 kind;
    char16_t name[32];
};

const MsCliTournament* MsCliGetTournament(u32 id);
// -> the next tournament at or after *iterator (advancing it), or null.
const MsCliTournament* MsCliTournamentIterNext(u32* iterator);
u32 MsCliGetTournamentCount();
// -> the first registration's value for the tournament, 0 when none.
u32 MsCliGetTournamentRegistration(u32 id);

// Mission rows 374 to 382.
int MsCliOnTournMsg(const void* record, void*);
