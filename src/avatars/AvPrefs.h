#pragma once
// The views' preferences: only preference 0, the shadow quality.

#include "base/rtl/Types.h"

u32 AvPrefGet(u32 preference);
void AvPrefSet(u32 preference, u32 value);
