#include "const/ConstItemPvp.h"

#include "base/rtl/EdAssert.h"
#include "text/TextEncode.h"

namespace {

struct Rows {
    ConstItemPvpRow items[kConstItemPvpCount];
    ConstItemPvpUnlock unlocks[kConstItemPvpUnlockCount];
    Rows() {
        for (auto& r : items) r = Empty();
        for (u32 i = 0; i < kConstItemPvpUnlockCount; ++i) unlocks[i] = EmptyUnlock(i);
    }
    static ConstItemPvpRow Empty() { return {0, kTextNone, 0, 0, 1, 0, 0, 0, nullptr}; }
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
    R().items[row] = r ? *r : Rows::Empty();
}

void ConstItemPvpSetUnlockForTest(u32 row, const ConstItemPvpUnlock* r) {
    KV_ASSERTM(row < kConstItemPvpUnlockCount, "ConstItemPvp");
    R().unlocks[row] = r ? *r : Rows::EmptyUnlock(row);
}
