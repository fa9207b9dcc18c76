#pragma once
// Market lists: entries staged one message at a time, then committed into one
// of six lists at once.

#include "base/rtl/Types.h"

void ItCliMarketStage(u32 key, u32 value, u32 value2, u32 age);
// A list index above 5 is ignored.
void ItCliMarketCommit(u32 list, u32 value);
void ItCliMarketRemoveKey(u32 item);
// Frees every list (announcing 0) and empties the staging.
void ItCliMarketClear();
