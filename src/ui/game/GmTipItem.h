#pragma once
// The item tooltips: placeholders under their names until the item tooltip
// windows land (README). Each shows an empty tooltip frame.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Record {item, 255}.
u32 GmTipItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Record {item, quantity, 255}.
u32 GmTipItemQuantityProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Record {row, 255}.
u32 GmTipPvpItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmTipPvpUnlockProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
