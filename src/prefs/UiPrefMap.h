#pragma once
// The value maps of the preference numbers the UI's windows define.

#include "base/rtl/Types.h"

struct UiPrefPair {
    u32 value;
    u32 code;  // what the preference records store for the value
};

using UiPrefValueMapProc = void (*)(u32 index, const UiPrefPair** pairs, u32* count);

// The pairs of number index (the UI keeps them alive), from the map the UI
// installs. A number the UI gives no pairs for (or any number before the UI
// installs its map) keeps the single pair {0, 0}, so its value is stored as
// it is.
void UiPrefValueMap(u32 index, const UiPrefPair** pairs, u32* count);
// The UI's map (null: none).
void UiPrefSetValueMap(UiPrefValueMapProc map);
