#pragma once
// The trader's two vendor pages: a trader deals in one category of goods in
// lots and names its price only on request. On the buy page the player picks
// one of the trader's goods, on the sell page one of the own items of the
// trader's category, asks a quote and may accept it while it stands; the sell
// page also asks the list prices of every item it shows. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the buy page; the profession buttons "profBtn0" to "profBtn10"
// are children 3 to 13 (category 257 only).
enum : u32 {
    kVnTradeBuyBackground = 0,
    kVnTradeBuyBtnBuy = 1,
    kVnTradeBuyBtnExit = 2,
    kVnTradeBuyProfFirst = 3,
    kVnTradeBuyProfLast = 13,
    kVnTradeBuyBtnQuote = 14,
    kVnTradeBuyError = 15,
    kVnTradeBuyGold = 16,
    kVnTradeBuyDetail = 17,
    kVnTradeBuyList = 18,
    kVnTradeBuyGoldText = 19,
    kVnTradeBuyHelp = 20,
    kVnTradeBuyHelpQuote = 21,
};
// Children of the sell page.
enum : u32 {
    kVnTradeSellBackground = 0,
    kVnTradeSellBtnExit = 1,
    kVnTradeSellBtnQuote = 2,
    kVnTradeSellBtnSell = 3,
    kVnTradeSellError = 4,
    kVnTradeSellDetail = 5,
    kVnTradeSellInventory = 6,
    kVnTradeSellHelp = 7,
    kVnTradeSellHelpQuote = 8,
};
// Children of the trader rows (beside the item row's own).
enum : u32 { kVnTradeRowGold = 4, kVnTradeRowGoldLabel = 5, kVnTradeRowGoldUnknown = 6, kVnTradeRowQuantity = 7 };
// Row messages: the price of one lot (0: not known yet); the sell row's lot
// size.
enum : u32 { VN_TRADE_ROW_MSG_PRICE = 71, VN_TRADE_ROW_MSG_LOT = 72 };

// Trader categories with a page rule of their own.
constexpr u32 kVnTradeCategoryRunes = 14, kVnTradeCategoryProfession = 257;
// The most ids one price request carries.
constexpr u32 kVnTradePriceBatch = 16;
constexpr u32 kVnTradeSound = 144759;

u32 VnTradeBuyProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnTradeSellProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnTradeBuyItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnTradeSellItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The sell pane's filter: nonzero hides an item the trader of the category
// (data) does not deal in.
u32 VnTradeSellFilter(u32 item, uintptr_t category);
// The profession a buy page's profession button "profBtnN" carries.
u32 VnTradeProfessionOfButton(u32 n);
// Whether the profession filter p shows an item of profession byte a.
bool VnTradeProfessionShows(u32 p, u32 a);
