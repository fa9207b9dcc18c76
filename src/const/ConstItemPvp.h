#pragma once
// Player-versus-player item unlocks, as far as the account client reads them.

#include "base/rtl/Types.h"

constexpr u32 kConstItemPvpUnlockCount = 390;

struct ConstItemPvpUnlock {
    u32 modelFileId;
    u32 name;
    u32 value2;
    u32 value3;
    u32 flags;
    u32 value5;
    u32 value6;
    u32 number;
    u32 modifierCount;
    const u32* modifiers;
};

// Row 0..389.
const ConstItemPvpUnlock* ConstItemPvpGetUnlock(u32 row);
