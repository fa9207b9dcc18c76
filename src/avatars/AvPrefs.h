#pragma once
// The views' preferences: preference 0, the shadow quality, and the
// preference flags the views read through the reader the start-up hands in.

#include "base/rtl/Types.h"

u32 AvPrefGet(u32 preference);
void AvPrefSet(u32 preference, u32 value);

// Flag 82: player bodies never use their low-detail textures.
constexpr u32 kAvPrefFlagNoLowDetail = 82;
// The preference flags come from the preference store, which sits above the
// views; without a reader every flag reads 0.
void AvPrefSetFlagReader(u32 (*reader)(u32 index));
u32 AvPrefGetFlag(u32 index);
