#pragma once
// The chat client, as far as the mission client calls it.

#include "base/rtl/Types.h"

// Frees the history of sent lines when the player leaves a map.
void CommCliResetHistory();
