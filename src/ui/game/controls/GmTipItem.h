#pragma once
// The item tooltips: a family of tooltip windows that a control hands to
// FrameSetTooltip with a creation record. Each shows the item client's title
// and body for an item (held, from its definition, an unlock, a pair, for a
// quantity, or with a stack line), measures itself at most 400 wide and
// builds its texts again when its item changes. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The children: body, title; the second item's body and title (pair), or the
// stack line (stack).
enum : u32 { kGmTipItemBody = 0, kGmTipItemTitle = 1, kGmTipItemBody2 = 2, kGmTipItemTitle2 = 3, kGmTipItemStack = 2 };
constexpr float kGmTipItemMaxWidth = 400;

// The creation records (copied by FrameSetTooltip). Item ids, keys and counts
// are 32-bit words; flags are the item client's display flags.
struct GmTipItemKindRecord {
    u32 kind;  // 0..40
};
struct GmTipItemRecord {  // held item; definition (PvP item row); unlock key
    u32 item;
    u32 flags;
};
struct GmTipItemPairRecord {
    u32 item1, item2;
    u32 flags;
};
struct GmTipItemQuantityRecord {
    u32 item;
    u32 quantity;
    u32 flags;
};
struct GmTipItemStackRecord {  // also the lot tooltip's record, in this order
    u32 item;
    u32 unit;
    u32 flags;
};

u32 GmTipItemKindProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmTipItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmTipItemFileProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmTipItemUnlockProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmTipItemPairProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmTipItemQuantityProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmTipItemStackProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The PvP item and unlock tooltips of the item image: a PvP item row is
// described from its definition, an unlock by its key.
u32 GmTipPvpItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmTipPvpUnlockProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
