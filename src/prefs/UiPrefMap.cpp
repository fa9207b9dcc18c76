/*
 * Finds the value and code pairs of a preference number, asking the installed map first and
 * falling back to the pair {0, 0}.
 */
#include "prefs/UiPrefMap.h"

#include "base/rtl/EdAssert.h"

namespace {
UiPrefValueMapProc s_map = nullptr;
}

void UiPrefSetValueMap(UiPrefValueMapProc map) {
    s_map = map;
}

void UiPrefValueMap(u32 index, const UiPrefPair** pairs, u32* count) {
    KV_ASSERT(pairs && count);
    *pairs = nullptr;
    *count = 0;
    if (s_map) s_map(index, pairs, count);
    if (*pairs && *count) return;
    static const UiPrefPair kIdentity[] = {{0, 0}};
    *pairs = kIdentity;
    *count = 1;
}
