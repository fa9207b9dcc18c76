#pragma once
// What the start-up and shutdown ask of the agents.

#include "base/rtl/Types.h"

// One agent step; with clearAll = 1 every agent is cleared (at quit).
void AgApiUpdate(u32 clearAll);
