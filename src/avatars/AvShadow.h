#pragma once
// The agent views' shadow quality (0 to 3).

#include "base/rtl/Types.h"

u32 AvGetShadowQuality();
void AvSetShadowQuality(u32 quality);
