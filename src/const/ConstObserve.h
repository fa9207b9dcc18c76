#pragma once
// Observer-mode category and entry texts.

#include "base/rtl/Types.h"

// Category 0..9.
u32 ConstObserveGetCategoryText(u32 category);
// Entries 1..24 and 100..102; 100267 for any other.
u32 ConstObserveGetText(u32 index);
