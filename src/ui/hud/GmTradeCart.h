#pragma once
// One side of a player trade: up to seven items with their quantities in a
// row of slots, a one-line summary above them, drops from the inventory
// bags and drags out of the slots. The owner decides whether a player's
// addition stands: it confirms it (65) or takes it back (67). Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kGmTradeCartCapacity = 7;

// Style bits.
enum : u32 {
    GM_TRADECART_STYLE_READ_ONLY = 0x400,
};

// Control messages.
enum : u32 {
    GM_TRADECART_MSG_ADD = 64,        // const GmTradeCartItem*: not a player's addition
    GM_TRADECART_MSG_CONFIRM = 65,    // the last player addition stands
    GM_TRADECART_MSG_EMPTY = 66,
    GM_TRADECART_MSG_TAKE_BACK = 67,  // drops the last item without a notification
    GM_TRADECART_MSG_READ_ONLY = 68,  // wparam 0/1
    GM_TRADECART_MSG_LOCK = 69,       // wparam 0/1: a locked cart refuses all removals
};

// Notifications to the parent; wparam const GmTradeCartItem*.
enum : u32 {
    GM_TRADECART_NOTIFY_ADDED = 6,    // the player added an item
    GM_TRADECART_NOTIFY_REMOVED = 7,  // an item left a slot by the player's action or by emptying
};

// Cart flags.
enum : u32 {
    GM_TRADECART_UNCONFIRMED = 0x1,
    GM_TRADECART_LOCKED = 0x2,
};

struct GmTradeCartItem {
    u32 item;
    u32 quantity;
};

// Child ids.
enum : u32 {
    kGmTradeCartSummary = 0,
    kGmTradeCartSlots = 1,
    kGmTradeCartSplit = 2,
};

u32 GmTradeCartProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmTradeCartSlotProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// What a cart holds, for its owner's tests.
struct GmTradeCartView {
    u32 flags, readOnly, count;
    GmTradeCartItem slots[kGmTradeCartCapacity];
    const u16* summary;  // the coded summary; valid until the cart changes
};
bool GmTradeCartGetView(u32 frame, GmTradeCartView* out);
