#pragma once
// The item client, as far as the mission and account clients call it.

#include "base/rtl/Types.h"
#include "client/ItCliApi.h"

// Empties the whole context: inventories, bags, items, files, market lists.
void ItCliReset();
// The server announced new item data (message 429).
void ItCliMarkRefresh();
// Describes PvP unlock row `row` (below 390) with the given modifiers: a coded
// name and text in the thread's text ring, or null when there is none.
void ItCliDescribeUnlockItem(u32 row, u32 displayFlags, u32 modifierCount, const u32* modifiers,
                             const u16** name, const u16** text);
// Registers the item channel and context slot 16.
void ItCliMsgRegister();
