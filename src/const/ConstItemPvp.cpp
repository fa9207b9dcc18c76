// Not built yet: every unlock row is empty (README, "Not yet built").
#include "const/ConstItemPvp.h"

#include "base/rtl/EdAssert.h"

const ConstItemPvpUnlock* ConstItemPvpGetUnlock(u32 row) {
    static const ConstItemPvpUnlock empty{};
    KV_ASSERTM(row < kConstItemPvpUnlockCount, "ConstItemPvp");
    return &empty;
}
