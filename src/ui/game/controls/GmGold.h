#pragma once
// The money controls. GmGold shows an amount as platinum (amount / 1000) and
// gold (amount % 1000), each with its coin; by its style it follows the
// carried or stored gold, turns red when the character cannot pay, and lets
// the player drag gold out of a coin. GmGoldEdit enters an amount between a
// minimum and a maximum with an edit and a spinner per part, and by its style
// keeps its maximum at what can be carried, deposited or withdrawn. Game
// thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// GmGold frame styles.
enum : u32 {
    GM_GOLD_LEFT = 0x400,          // parts laid out from the left edge
    GM_GOLD_SHOW_PLAT = 0x800,     // the platinum part also when it is 0
    GM_GOLD_NO_DRAG = 0x1000,
    GM_GOLD_CARRIED = 0x2000,      // shows and drags the carried gold
    GM_GOLD_STORED = 0x4000,       // shows and drags the stored gold
    GM_GOLD_RED_CARRIED = 0x8000,  // red while more than the carried gold
    GM_GOLD_RED_TOTAL = 0x10000,   // red while more than carried plus stored
    GM_GOLD_PLAIN = 0x20000,       // one number, the gold coin and a label
};
// GmGold's control message: wparam the amount.
constexpr u32 GM_GOLD_MSG_SET_AMOUNT = 64;
// To the parent: gold was dragged out of a coin; wparam the drag's end record
// (const FrDragMsg*).
constexpr u32 GM_GOLD_NOTIFY_DRAGGED = 6;

// GmGold's children.
enum : u32 { kGmGoldCoinGold = 0, kGmGoldCoinPlat = 1, kGmGoldTextGold = 2, kGmGoldTextPlat = 3, kGmGoldLabel = 4 };

// Coin frame styles: which gold the coin drags (neither: disabled).
enum : u32 { GM_GOLD_COIN_CARRIED = 0x400, GM_GOLD_COIN_STORED = 0x800 };
// Drag kinds of gold.
constexpr u32 kGmDragKindGoldCarried = 3;
constexpr u32 kGmDragKindGoldStored = 4;

// GmGoldEdit frame styles: the maximum follows what can be deposited,
// withdrawn or carried.
enum : u32 { GM_GOLD_EDIT_DEPOSIT = 0x400, GM_GOLD_EDIT_WITHDRAW = 0x800, GM_GOLD_EDIT_CARRIED = 0x1000 };
// GmGoldEdit's control messages.
enum : u32 {
    GM_GOLD_EDIT_MSG_TRACK = 64,      // wparam on: follow the gold notifications
    GM_GOLD_EDIT_MSG_GET_VALUE = 65,  // -> value
    GM_GOLD_EDIT_MSG_GET_MAX = 66,    // -> maximum
    GM_GOLD_EDIT_MSG_SET_VALUE = 67,  // wparam value, clamped
    GM_GOLD_EDIT_MSG_SET_TO_MAX = 68,
    GM_GOLD_EDIT_MSG_SET_MAX = 69,    // wparam maximum
    GM_GOLD_EDIT_MSG_SET_MIN = 70,    // wparam minimum
};
// To the parent: the value changed (wparam the value), the followed maximum
// changed (wparam the maximum), the maximum fell below the minimum.
enum : u32 { GM_GOLD_EDIT_NOTIFY_VALUE = 6, GM_GOLD_EDIT_NOTIFY_MAX = 7, GM_GOLD_EDIT_NOTIFY_BELOW_MIN = 8 };
// GmGoldEdit's children.
enum : u32 {
    kGmGoldEditGold = 0,
    kGmGoldEditPlat = 1,
    kGmGoldEditIconGold = 2,
    kGmGoldEditIconPlat = 3,
    kGmGoldEditSpinGold = 4,
    kGmGoldEditSpinPlat = 5,
};

// Text colours of the parts.
constexpr u32 kGmGoldColor = 0xFFFFEAB8;
constexpr u32 kGmGoldColorShort = 0xFFFC423B;

u32 GmGoldProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmGoldCoinProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmGoldEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The entry's maximum for a style from carried and stored gold.
u32 GmGoldEditMaximumFor(u32 style, u32 carried, u32 stored);
