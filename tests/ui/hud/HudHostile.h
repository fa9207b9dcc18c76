#pragma once
// Hostile payloads for a notification a window registers: none, zeros, then
// (unless the payload holds pointers) each id as the word or as a record of
// that id repeated, and all ones. Records are `bytes` long; with textEnds the
// ones end in a UTF-16 terminator, for payloads whose texts the sender ends.

#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/rtl/Types.h"

namespace kvtest {

enum HudPayload { kHudWord, kHudRecord, kHudPointers };

template <class Notify>
void HudHostileFeed(u32 code, HudPayload kind, std::initializer_list<u32> ids, Notify notify, size_t bytes = 256,
                    bool textEnds = false) {
    std::vector<u8> zeros(bytes, 0), ones(bytes, 0xFF);
    if (textEnds) ones[bytes - 1] = ones[bytes - 2] = 0;
    notify(code, 0);
    notify(code, uintptr_t(zeros.data()));
    if (kind == kHudPointers) return;
    for (u32 id : ids) {
        std::vector<u8> rec(bytes, 0);
        for (size_t at = 0; at + 4 <= rec.size(); at += 4) std::memcpy(rec.data() + at, &id, 4);
        notify(code, kind == kHudWord ? uintptr_t(id) : uintptr_t(rec.data()));
    }
    notify(code, uintptr_t(ones.data()));
}

}  // namespace kvtest
