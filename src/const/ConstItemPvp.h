#pragma once
// Player-versus-player items and item unlocks. The rows are game content from
// the content tables; a row not authored there is empty (model file id 0).

#include "base/rtl/Types.h"

constexpr u32 kConstItemPvpCount = 340;
constexpr u32 kConstItemPvpUnlockCount = 390;

struct ConstItemPvpRow {
    u32 modelFileId;  // 0: an empty row
    u32 name;
    u32 type;
    u32 value3;  // 0..33, taken by the icon composer with the model
    u32 value4;  // 1..11
    u32 value5;  // 0..3
    u32 flags;
    u32 modifierCount;  // 0..6
    const u32* modifiers;
};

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

// Row 0..339.
const ConstItemPvpRow* ConstItemPvpGet(u32 row);
// Row 0..389.
const ConstItemPvpUnlock* ConstItemPvpGetUnlock(u32 row);

// Test seams: null restores the built-in row. The modifiers must outlive the row.
void ConstItemPvpSetForTest(u32 row, const ConstItemPvpRow* r);
void ConstItemPvpSetUnlockForTest(u32 row, const ConstItemPvpUnlock* r);
