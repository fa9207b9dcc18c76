#pragma once
// The teams of an instance, as far as the character client calls them.

#include "base/rtl/Types.h"

// -> the index of the team with the key, skipping skip further matches; -1 when none.
s32 MsCliFindTeam(u32 teamKey, u32 skip);
