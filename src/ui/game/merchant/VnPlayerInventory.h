#pragma once
// The player's own items as the vendor pages that take items show them: one
// group per container (the equipped items and the five bags) with a header,
// rows drawn by the page's row procedure, a hide-filter of the page's and
// one selection across the groups; above, the bag selector that switches
// groups on and off and keeps each bag's choice in the preferences. Game
// thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The pane's selection {group or -1, item or 0}.
struct VnInvSelection {
    s32 group;
    u32 item;
};

// Groups: the equipped items, then bags 0 to 4.
constexpr u32 kVnGroupEquipped = 16;
constexpr u32 kVnGroupBags = 5;
u32 VnGroupNext(u32 group);
u32 VnGroupPrev(u32 group);

// Creation record of the pane (by pointer).
using VnInventoryFilter = u32 (*)(u32 item, uintptr_t data);  // nonzero hides the row
struct VnPlayerInventoryParams {
    u32 selectorStyle;  // 0x400: the equipped items start switched on
    VnInventoryFilter filter;
    uintptr_t filterData;
    FrProc rowProc;
};
enum : u32 { kVnInvSelector = 0, kVnInvGold = 1, kVnInvList = 2, kVnInvGoldText = 3 };
enum : u32 {
    VN_INV_MSG_GET_ROW = 64,     // wparam item, lparam u32* out row frame
    VN_INV_MSG_IS_VISIBLE = 65,  // wparam item, lparam u32* out
    VN_INV_MSG_GET_SELECTION = 66,  // wparam VnInvSelection* out
};
// To the parent: a row's double press (wparam the item), a row added (wparam
// the item), the selection changed (wparam const u32* item, or null).
enum : u32 { VN_INV_NOTIFY_ACTIVATED = 6, VN_INV_NOTIFY_ADDED = 7, VN_INV_NOTIFY_SELECTION = 8 };
u32 VnPlayerInventoryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The content list's keys of a group: its header and its item list.
u32 VnGroupHeaderKey(u32 group);
u32 VnGroupListKey(u32 group);
VnInvSelection VnPlayerInventorySelection(u32 pane);

// The bag selector: one toggle button per group, child id = group index.
constexpr u32 VN_BAGSEL_EQUIPPED_ON = 0x400;
constexpr u32 VN_BAGSEL_MSG_IS_ON = 64;  // wparam group, lparam u32* out
enum : u32 { VN_BAGSEL_NOTIFY_ON = 6, VN_BAGSEL_NOTIFY_OFF = 7 };
u32 VnBagSelectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnBagSelectButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
enum : u32 { VN_BAGBTN_MSG_SIZE = 74, VN_BAGBTN_MSG_SET_GROUP = 75 };
// The preference flag of a bag's choice.
u32 VnBagPrefFlag(u32 bag);
// The art's image of a group's button in its state (~0u: none).
u32 VnBagButtonImage(u32 group, bool enabled, bool pressed, bool checked);
