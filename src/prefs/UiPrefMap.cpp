#include "prefs/UiPrefMap.h"

#include "base/rtl/EdAssert.h"

void UiPrefValueMap(u32, const UiPrefPair** pairs, u32* count) {
    KV_ASSERT(pairs && count);
    static const UiPrefPair kNone[] = {{0, 0}};
    *pairs = kNone;
    *count = 1;
}
