#pragma once
// The keys of a frame list's items, in the list's order. Game thread only.

#include <vector>

#include "base/rtl/Types.h"
#include "engine/controls/CtlFrameList.h"

namespace kvtest {

inline std::vector<u32> FrameListKeys(u32 list) {
    std::vector<u32> out;
    u32 item = 0, key = 0;
    CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &item, &key);
    while (item) {
        out.push_back(key);
        CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &item, &key);
    }
    return out;
}

}  // namespace kvtest
