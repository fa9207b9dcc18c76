#pragma once
// The schedule of automated tournaments, the player's registrations, the
// result rounds the player looks at and the notice of the next tournament
// that concerns the player. The server refills the schedule into a second
// bank; readers see the first until the refill ends.

#include "base/rtl/Types.h"

#include <memory>
#include <vector>

constexpr u32 kMsCliTournIds = 4096;           // tournament ids below this
constexpr u32 kMsCliTournRegistrations = 256;  // registrations kept
constexpr u32 kMsCliTournRounds = 256;         // round numbers below this
constexpr u32 kMsCliTournPendingRows = 1024;   // result rows waiting for their round

struct MsCliTournResultRow {
    u32 value;
    char16_t teamName[32];
    char16_t teamTag[5];
    s32 stat[18];  // statistics 1 to 17 by number (0 unused); statistic 1 reads -1 for 0xFFFF
    u32 rank;      // 1-based place in its round
};

struct MsCliTournRound {
    u32 stamp;  // TimeGetMs of the last receipt or request
    u32 stale;
    std::vector<std::unique_ptr<MsCliTournResultRow>> rows;
};

struct MsCliTournament {
    u32 id;
    u32 state;
    u32 words[22];  // words 1 to 21 by number (word 0 unused)
    u32 baseTime;   // seconds since 2001 at receipt minus word 3
    std::vector<std::unique_ptr<MsCliTournRound>> rounds;  // by round; empty slots null
};

struct MsCliTournRegistration {
    u32 id;
    u32 value;
    u32 kind;
    char16_t name[32];
};

// The upcoming-tournament notice; all zero takes a shown notice down.
struct MsCliTournNotice {
    const u16* text;  // coded
    u32 icon;
    u32 tournament;
    u32 secondsLeft;
};

const MsCliTournament* MsCliGetTournament(u32 id);
// -> the next tournament at or after *iterator (advancing it), or null.
const MsCliTournament* MsCliTournamentIterNext(u32* iterator);
u32 MsCliGetTournamentCount();
// -> the first registration's value for the tournament, 0 when none.
u32 MsCliGetTournamentRegistration(u32 id);

// A round fetched or asked for less than 2 s ago; otherwise asks the server
// for it (message 157) and returns null.
const MsCliTournRound* MsCliGetTournamentRound(u32 id, u32 round);
const MsCliTournResultRow* MsCliGetTournamentRow(u32 id, u32 round, u32 row);
u32 MsCliGetTournamentRowCount(u32 id, u32 round);

// Mission rows 374 to 384.
int MsCliOnTournMsg(const void* record, void*);
