#pragma once
// Hostile payloads for a notification the heads-up windows register: none,
// zeros, then (unless the payload holds pointers) each id as the word or as
// a record of that id repeated, and all ones.

#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/rtl/Types.h"

namespace kvtest {

enum HudPayload { kHudWord, kHudRecord, kHudPointers };

template <class Notify>
void HudHostileFeed(u32 code, HudPayload kind, std::initializer_list<u32> ids, Notify notify) {
    std::vector<u8> zeros(256, 0), ones(256, 0xFF);
    notify(code, 0);
    notify(code, uintptr_t(zeros.data()));
    if (kind == kHudPointers) return;
    for (u32 id : ids) {
        std::vector<u8> rec(256, 0);
        for (size_t at = 0; at + 4 <= rec.size(); at += 4) std::memcpy(rec.data() + at, &id, 4);
        notify(code, kind == kHudWord ? uintptr_t(id) : uintptr_t(rec.data()));
    }
    notify(code, uintptr_t(ones.data()));
}

}  // namespace kvtest
