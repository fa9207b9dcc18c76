#pragma once
// What the guild windows remember while the player stays in the game: the
// page last chosen and which categories are collapsed. Game thread only.

#include "base/rtl/Types.h"

struct GuildContext {
    u32 page;               // 0..3
    u32 allianceCollapsed;  // bit 1 << category
    u32 memberCollapsed;    // bit 1 << rank
};

// The in-game context makes the record on entry, zeroes it on another
// account and frees it on leaving.
void GuildContextCreate();
void GuildContextDestroy();
void GuildContextReset();
u32 GuildContextExists();
GuildContext* GuildContextGet();  // the record must exist
