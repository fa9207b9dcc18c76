#pragma once
// What the start-up and shutdown ask of the composite models.

#include "base/rtl/Types.h"

// 1 when started; 0 (logged) when not available.
u32 CompositeStartup();
// The value handed to ModelShutdown.
uintptr_t CompositeShutdown();
