#pragma once
// The customizer's vendor page: binds one of the player's items to the
// character for a fee, after which the item carries a custom text. Items
// already customized are listed greyed; items with item flags ask first.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the page.
enum : u32 {
    kVnCustomizeBtnExit = 0,
    kVnCustomizeBtnCustomize = 1,
    kVnCustomizeDetail = 2,
    kVnCustomizeInventory = 3,
    kVnCustomizeHelp = 4,
    kVnCustomizeError = 5,
    kVnCustomizeConfirm = 6,
};
// Children of the rows (beside the item row's own).
enum : u32 { kVnCustomizeRowGold = 4, kVnCustomizeRowCustomized = 5 };
// Row message: the fee.
constexpr u32 VN_CUSTOMIZE_ROW_MSG_FEE = 71;
// The detail row's notification: whether the item can be customized now.
constexpr u32 VN_CUSTOMIZE_ROW_NOTIFY_AFFORDABLE = 9;
constexpr u32 kVnCustomizeSound = 144762;

u32 VnCustomizeProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnCustomizeItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Whether an item can be customized: a single item without a custom text
// and without flag 0x80.
bool VnCustomizeQualifies(u32 item);
// The pane's filter: nonzero hides items that are no customizable kind or
// neither qualify nor were customized.
u32 VnCustomizeFilter(u32 item, uintptr_t data);
