#pragma once
// Assignment timers: the server marks an item for a while; its world view shows
// the view value until the time runs out.

#include "base/rtl/Types.h"

// Restarts the item's timer for ms (0: it ends at once). The item must exist
// and be complete.
void ItCliAssignItem(u32 item, u32 viewValue, u32 ms);
// Schedules the item's timer for ms with the view value (0: it ends at once).
void ItCliAssignStart(u32 ms, u32 viewValue, u32 item);
// Ends the item's timer without firing; nothing when none runs.
void ItCliAssignCancel(u32 item);
// 1 while the item's timer runs.
u32 ItCliAssignIsRunning(u32 item);
