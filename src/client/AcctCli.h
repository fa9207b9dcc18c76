#pragma once
// The account client, as far as the mission client calls it.

#include "base/rtl/Types.h"

// Drops the per-map state when the player leaves a map.
void AcctCliReset();
// The step run when the game connection is established.
void AcctCliEnterGame();
