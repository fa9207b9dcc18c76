#pragma once
// A test-side reader of the composite data file, until the program's own
// walker exists.

#include "base/rtl/ByteLe.h"
#include "base/rtl/Types.h"

#include <array>
#include <vector>

namespace kctest {

// The composite data file read as the format says: race count, R x 11 x 20
// lists, then records of a header and one word per presence bit.
struct Walked {
    u32 races = 0;
    std::vector<std::vector<u16>> lists;
    std::vector<std::array<u32, 12>> records;
};
inline bool Walk(const std::vector<u8>& f, Walked* w) {
    size_t at = 0;
    if (f.empty()) return false;
    w->races = f[at++];
    for (u32 i = 0; i < w->races * 11 * 20; ++i) {
        if (at + 2 > f.size()) return false;
        const u32 n = LeGet16(f.data() + at);
        at += 2;
        if (at + 2 * n > f.size()) return false;
        std::vector<u16> ids;
        for (u32 k = 0; k < n; ++k) ids.push_back(u16(LeGet16(f.data() + at + 2 * k)));
        at += 2 * n;
        w->lists.push_back(ids);
    }
    while (f.size() - at >= 4) {
        std::array<u32, 12> r{};
        r[0] = LeGet32(f.data() + at);
        at += 4;
        for (u32 bit = 0; bit < 11; ++bit) {
            if (!(r[0] >> bit & 1)) continue;
            if (at + 4 > f.size()) return false;
            r[bit + 1] = LeGet32(f.data() + at);
            at += 4;
        }
        w->records.push_back(r);
    }
    return true;
}

}  // namespace kctest
