#pragma once
// Character-view getters that the heads-up windows read before the character
// view keeps them: each answers what a view without data answers. Weak, so
// the character view's own definitions take their place when they land.

#include "base/rtl/Types.h"

// The slot byte (shown as the level): 255 without data.
u8 AvGetCharSlot(u32 agentId);
// The two profession bytes: 0 without data.
void AvGetCharPair(u32 agentId, u32* first, u32* second);
