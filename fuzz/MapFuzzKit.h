#pragma once
// The map layer harnesses' name lists: the first count names of a fixed
// double-NUL-terminated list, as a layer's dependency chunk would hand them.

#include "base/rtl/Types.h"

namespace mapfuzz {

// Fills list (64 code units at least) with the first count (0..7) names of
// names; null for none, as a layer without a dependency chunk gets.
inline const char16_t* NameList(const char16_t* names, u32 count, char16_t (&list)[64]) {
    u32 at = 0;
    const char16_t* p = names;
    for (u32 k = 0; k < count && *p; ++k) {
        while (*p && at < 62) list[at++] = *p++;
        list[at++] = 0;
        ++p;
    }
    list[at] = 0;
    return count ? list : nullptr;
}

}  // namespace mapfuzz
