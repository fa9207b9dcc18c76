#pragma once
// The teams of an instance with teams (instance type 1), as the mission
// channel describes them. They live in the mission context and go with its
// reset. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

// Server numbers the tables grow to; a message past them is dropped.
constexpr u32 kMsnTeamLimit = 256;
constexpr u32 kMsnTeamNameUnits = 20;
constexpr u32 kMsnGuildNameUnits = 32;
constexpr u32 kMsnGuildTagUnits = 5;
constexpr u32 kMsnEmblemWords = 7;

// Team flags.
constexpr u32 kMsnTeamMemberDetail = 0x1;
constexpr u32 kMsnTeamGuildDetail = 0x2;
constexpr u32 kMsnTeamEmblem = 0x4;

// Team queries. Every one but MsCliIsTeamKnown is for instances with teams
// only (asserted).
u32 MsCliGetTeamCount();
// -> the index of the team with the key, skipping skip further matches in the
// order the teams came; -1 when none.
s32 MsCliFindTeam(u32 teamKey, u32 skip);
u32 MsCliIsTeamKnown(u32 teamKey);
// Appends every team's key, in the order the teams came.
void MsCliTeamIterNext(TArray<u32>* keys);
// A coded string (the caller's text buffer ring).
const char16_t* MsCliGetTeamName(u32 team);
// The colour index 1..7; 0 when none or no team.
u32 MsCliGetTeamValue(u32 team);
// Value a and b of the member-team or guild detail; 0 without one.
u32 MsCliGetTeamFlags(u32 team);
u32 MsCliGetTeamValueB(u32 team);
// The guild's emblem words when the team has an emblem; else null.
const u32* MsCliGetTeamInfo(u32 team);
// 7 when there is no team.
u32 MsCliGetTeamExtra(u32 team);
// The team entry's kind word (7 when there is no team) and the second figure
// of its member or guild detail (0 without one), as the match cards name them.
inline u32 MsCliGetTeamKind(u32 team) { return MsCliGetTeamExtra(team); }
inline u32 MsCliGetTeamStat(u32 team) { return MsCliGetTeamValueB(team); }

// Mission rows 394, 403 and 430 to 432.
int MsCliOnTeamMsg(const void* record, void*);
