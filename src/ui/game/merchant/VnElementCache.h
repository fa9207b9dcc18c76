#pragma once
// The crafter's index of the player's crafting materials: per material kind
// the carried total and the stacks that hold it, smallest first, so a recipe
// can show what it lacks and hand over whole stacks. One cache in the
// process, alive while a crafter page is; it follows the item client's
// notifications through the page. Game thread only.

#include "base/rtl/Types.h"

constexpr u32 kVnMaterialKinds = 41;
// A cursor past the last stack of a kind.
constexpr s32 kVnElementCursorEnd = -1;

void VnElementCacheCreate();
void VnElementCacheDestroy();
bool VnElementCacheExists();
u32 VnElementCacheGetCount(u32 kind);
// -> 1 when the item is a material of a kind 0..40 and was added.
u32 VnElementCacheAdd(u32 item);
// The next stack of a kind from the cursor (start at 0); 0 when exhausted.
u32 VnElementCacheNext(u32 kind, s32* cursor);
// -> 1 when a cached stack's quantity changed and it was sorted again.
u32 VnElementCacheUpdate(u32 item);
// -> 1 when a cached stack was removed.
u32 VnElementCacheRemove(u32 item);
// The material kind of an item: 0..40, or kVnMaterialKinds for none.
u32 VnMaterialKind(u32 item);
// The node index a stack occupies (0: not cached), for tests of reuse.
u32 VnElementCacheNodeOf(u32 item);
