#pragma once
// The merchant's two vendor pages: the buy page lists the merchant's goods
// at the merchant's price, the sell page the player's own items at what the
// merchant pays; on both the player picks an item, sees it in a detail row
// with a quantity entry and the total, and confirms. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the buy page.
enum : u32 {
    kVnBuyBtnBuy = 0,
    kVnBuyBtnExit = 1,
    kVnBuyList = 2,
    kVnBuyGold = 3,
    kVnBuyDetail = 4,
    kVnBuyHelp = 5,
    kVnBuyGoldText = 6,
    kVnBuyError = 7,
};
// Children of the sell page.
enum : u32 {
    kVnSellBtnExit = 0,
    kVnSellBtnSell = 1,
    kVnSellDetail = 2,
    kVnSellInventory = 3,
    kVnSellHelp = 4,
    kVnSellError = 5,
    kVnSellConfirm = 6,
};
// Children of the merchant rows (beside the item row's own).
enum : u32 { kVnRowGold = 4, kVnBuyRowQuantity = 5, kVnSellRowCount = 5, kVnSellRowQuantity = 6 };
// Row message: the quantity entry's value (wparam u32* out).
constexpr u32 VN_ROW_MSG_GET_QUANTITY = 71;
// Row notifications to the page: whether the detail row's total can be paid
// (wparam 0 or 1); a question for the price factor (wparam float*, preset
// to 1.0).
enum : u32 { VN_ROW_NOTIFY_AFFORDABLE = 9, VN_ROW_NOTIFY_FACTOR = 10 };

// Success sounds.
constexpr u32 kVnBuySound = 144759, kVnSellSound = 144761;
// The largest unit price the rounding covers; larger ones are shown as this.
constexpr u32 kVnPriceLimit = 4194303;

u32 VnBuyProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnSellProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnBuyItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnSellItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Prices and limits.
u32 VnBuyUnitPrice(u32 value, float factor);
u32 VnSellUnitPrice(u32 value);
u32 VnBuyMaximum(u32 gold, u32 unit, bool stackable);
// The sell entry's maximum for a stack: its quantity, at most 255, the most
// one quantity byte carries.
u32 VnSellMaximum(u32 quantity);
