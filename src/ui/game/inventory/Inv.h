#pragma once
// The inventory window: the companion roster choosing whose equipment shows,
// the equipment pane, the row of five bag slots with the trash, and the pane
// of the one open bag. It moves no item itself: the slots, the bag row and
// the trash ask the item client or the world view. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Child ids: the panes of bags 0..4 are children 0..4.
enum : u32 {
    kInvChildBags = 6,
    kInvChildEquipment = 7,
    kInvChildLabel = 8,
    kInvChildRoster = 9,
};
// The bag row: slots 0..4, the trash 5.
constexpr u32 kInvBagsTrash = 5;
constexpr u32 kInvCarriedBags = 5;
constexpr u32 kInvNoBag = 16;

// Control messages of the window: the world view tells it that the storage
// bags window opened or closed, and shows a bag (0..3) by its key.
constexpr u32 GM_INVENTORY_MSG_AGGREGATE_OPENED = 64;
constexpr u32 GM_INVENTORY_MSG_AGGREGATE_CLOSED = 65;
constexpr u32 INV_MSG_OPEN_BAG = 66;    // wparam the bag
constexpr u32 INV_MSG_TOGGLE_BAG = 67;  // wparam the bag
// The window's notifications to the world view.
enum : u32 {
    GM_INVENTORY_NOTIFY_BAG_OPENED = 6,  // wparam the bag
    GM_INVENTORY_NOTIFY_CLOSE_AGGREGATE = 7,
    GM_INVENTORY_NOTIFY_AGGREGATE_QUERY = 8,  // wparam u32* out: 1 when it is open
    GM_INVENTORY_NOTIFY_TOGGLE_EQUIP_SET = 9,
    GM_INVENTORY_NOTIFY_TOGGLE_PVP_CREATE = 10,
};
// The bag row: the open bag (wparam, 16 none).
constexpr u32 INV_BAGS_MSG_OPEN_BAG = 64;
enum : u32 {
    INV_BAGS_NOTIFY_CLICK = 6,  // wparam the bag
    INV_BAGS_NOTIFY_HOVER = 7,  // wparam the bag
};

u32 InvWindowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 InvBagsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 InvTrashProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The open bag of a window (16: none or no window).
u32 InvWindowOpenBag(u32 frame);
// The bag row's key labels for the key map: slot i's key (0 none).
void InvBagsKeyLabels(u32 count, const u32* keyMap, u32 out[kInvCarriedBags]);
