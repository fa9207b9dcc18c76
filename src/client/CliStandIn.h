#pragma once
// The guild and party modules are not built yet: nothing is kept,
// the getters answer 0 and every send reports that it is not available (see
// README, "Not yet built").

#include "base/rtl/Types.h"

void GuCliClear();
u32 GuCliGetOwnGuildKey(u32 out[4]);
void PtSendTravelKey(const u8 key[16], u32 partyFlag);
void PtSendTravelMap(s32 map, s32 region, s32 district, s32 language, u32 partyFlag);
void PtSendReturn(u32 partyFlag);

// What chat completion reads of the guild, party and friends modules: the own
// name is the empty text, and the party and the guild roster have no
// entries.
struct PyCliPlayerEntry {
    u32 flags;  // bit 0: a player present
    u32 playerId;
};
struct GuCliRosterEntry {
    const char16_t* name;
    u32 online;  // the entry's second value
};
const char16_t* GuCliGetOwnName();
u32 PyCliGetPartyPlayerEntryCount(u32 party);
const PyCliPlayerEntry* PyCliGetPartyPlayerEntry(u32 party, u32 position);
u32 GuCliGetRosterCount(u32 guild);
const GuCliRosterEntry* GuCliGetRosterEntry(u32 guild, u32 index);
