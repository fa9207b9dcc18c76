#pragma once
// A character-view getter that the heads-up windows read before the character
// view keeps it: it answers what a view without data answers. Weak, so
// the character view's own definitions take their place when they land.

#include "base/rtl/Types.h"

// The two profession bytes: 0 without data.
void AvGetCharPair(u32 agentId, u32* first, u32* second);
