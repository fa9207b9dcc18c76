#pragma once
// The item client, as far as the mission client calls it.

#include "base/rtl/Types.h"

void ItCliReset();
// The server announced new item data (message 429).
void ItCliMarkRefresh();
