#pragma once
// The detail counters the start-up and the UI push and pop.

#include "base/rtl/Types.h"

// Nesting counters: 1 pushes, 0 pops.
void ModelForceFullDetail(u32 push);
void ModelDisableImpostors(u32 push);
u32 ModelGetForceFullDetail();
u32 ModelGetDisableImpostors();
