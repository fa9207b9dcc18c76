#pragma once
// The guild client, as far as the mission client calls it.

#include "base/rtl/Types.h"

void GuCliReset();
// The guild value a game connection carries.
u32 GuCliGetConnectValue();
// Clears the guild client's per-map words when a game connection is made.
void GuCliClearMapWords();
// Drops the player's guild data (before a reconnect).
void GuCliClearOwnGuild();
