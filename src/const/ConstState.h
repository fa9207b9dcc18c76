#pragma once
// States and regions of the United States for billing addresses, in the
// order the store's forms list them: the fifty states, the capital district,
// the territories, the military codes, and "Ot" (other) last.

#include "base/rtl/Types.h"

constexpr u32 kConstStateCount = 61;

// Two letters; null for 61 and above.
const char16_t* ConstStateGetCode(u32 index);
// The coded name (text ids 40400 to 40460); null for 61 and above.
const u16* ConstStateGetName(u32 index);
