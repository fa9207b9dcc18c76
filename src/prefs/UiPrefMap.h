#pragma once
// The value maps of the preference numbers the UI's windows define.

#include "base/rtl/Types.h"

struct UiPrefPair {
    u32 value;
    u32 code;  // what the preference records store for the value
};

// The pairs of number index (the UI keeps them alive). Until the UI's windows
// exist every number has the single pair {0, 0}.
void UiPrefValueMap(u32 index, const UiPrefPair** pairs, u32* count);
