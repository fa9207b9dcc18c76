/*
 * Holds the item and unlock rows in one object built on first use. The constructor sets the built
 * rows to empty ones, overlays the generated content and copies the result to the live rows, which
 * the getters return pointers into. A test setter replaces a live row, and null copies the built
 * one back.
 */
#include "const/ConstItemPvp.h"

#include "base/rtl/EdAssert.h"
#include "text/TextEncode.h"

#include <algorithm>
#include <initializer_list>

namespace {

struct Rows {
    ConstItemPvpRow items[kConstItemPvpCount];
    ConstItemPvpUnlock unlocks[kConstItemPvpUnlockCount];
    ConstItemPvpRow builtItems[kConstItemPvpCount];
    ConstItemPvpUnlock builtUnlocks[kConstItemPvpUnlockCount];
    // The modifier words live here, and the built and the live rows both point at them, so a
    // copied Rows would still point into the original.
    u32 itemWords[kConstItemPvpCount][6] = {};
    u32 unlockWords[kConstItemPvpUnlockCount][5] = {};
    Rows() {
        for (auto& r : builtItems) r = Empty();
        for (u32 i = 0; i < kConstItemPvpUnlockCount; ++i) builtUnlocks[i] = EmptyUnlock(i);
        [[maybe_unused]] auto item = [this](u32 row, ConstItemPvpRow r, std::initializer_list<u32> words) {
            // The list's own storage does not outlast the call, so the words are copied first and
            // the row then points at the copy. The macro passes six words whatever the row's count
            // is.
            std::copy(words.begin(), words.end(), itemWords[row]);
            r.modifiers = itemWords[row];
            builtItems[row] = r;
        };
        [[maybe_unused]] auto unlock = [this](u32 row, ConstItemPvpUnlock r, std::initializer_list<u32> words) {
            std::copy(words.begin(), words.end(), unlockWords[row]);
            r.modifiers = unlockWords[row];
            builtUnlocks[row] = r;
        };
#define KV_PVP_ITEM(row, model, name, type, v3, v4, v5, flags, count, w0, w1, w2, w3, w4, w5) \
    item(row, {model, name, type, v3, v4, v5, flags, count, nullptr}, {w0, w1, w2, w3, w4, w5});
#define KV_PVP_UNLOCK(row, model, name, v2, v3, flags, v5, v6, number, count, w0, w1, w2, w3, w4) \
    unlock(row, {model, name, v2, v3, flags, v5, v6, number, count, nullptr}, {w0, w1, w2, w3, w4});
#include "gen/const/ItemPvp.inc"
#undef KV_PVP_ITEM
#undef KV_PVP_UNLOCK
        for (u32 i = 0; i < kConstItemPvpCount; ++i) items[i] = builtItems[i];
        for (u32 i = 0; i < kConstItemPvpUnlockCount; ++i) unlocks[i] = builtUnlocks[i];
    }
    static ConstItemPvpRow Empty() { return {0, kTextNone, 0, 0, 1, 0, 0, 0, nullptr}; }
    // Unlike an empty item, an empty unlock still carries its own row index, as number.
    static ConstItemPvpUnlock EmptyUnlock(u32 row) { return {0, kTextNone, 0, 0, 0, 0, 1, row, 0, nullptr}; }
};

Rows& R() {
    static Rows r;
    return r;
}

}  // namespace

const ConstItemPvpRow* ConstItemPvpGet(u32 row) {
    KV_ASSERTM(row < kConstItemPvpCount, "ConstItemPvp");
    return &R().items[row];
}

const ConstItemPvpUnlock* ConstItemPvpGetUnlock(u32 row) {
    KV_ASSERTM(row < kConstItemPvpUnlockCount, "ConstItemPvp");
    return &R().unlocks[row];
}

void ConstItemPvpSetForTest(u32 row, const ConstItemPvpRow* r) {
    KV_ASSERTM(row < kConstItemPvpCount, "ConstItemPvp");
    R().items[row] = r ? *r : R().builtItems[row];
}

void ConstItemPvpSetUnlockForTest(u32 row, const ConstItemPvpUnlock* r) {
    KV_ASSERTM(row < kConstItemPvpUnlockCount, "ConstItemPvp");
    R().unlocks[row] = r ? *r : R().builtUnlocks[row];
}
