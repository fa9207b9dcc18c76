#pragma once
// The guild module is not built yet: nothing is kept and the getters answer 0
// (see README, "Not yet built").

#include "base/rtl/Types.h"

void GuCliClear();
u32 GuCliGetOwnGuildKey(u32 out[4]);

// What chat completion reads of the guild: the own name is the empty text,
// and the roster has no entries.
struct GuCliRosterEntry {
    const char16_t* name;
    u32 online;  // the entry's second value
};
const char16_t* GuCliGetOwnName();
u32 GuCliGetRosterCount(u32 guild);
const GuCliRosterEntry* GuCliGetRosterEntry(u32 guild, u32 index);
