#pragma once
// What the start-up and shutdown ask of the model system.

#include "base/rtl/Types.h"

void ModelKeepBuildData(u32 keep);
// Nesting counters: 1 pushes, 0 pops.
void ModelForceFullDetail(u32 push);
void ModelDisableImpostors(u32 push);
u32 ModelGetForceFullDetail();
u32 ModelGetDisableImpostors();
// Frees the model system; value comes from CompositeShutdown.
void ModelShutdown(uintptr_t compositeValue);
