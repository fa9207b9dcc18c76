#pragma once
// The item unlock vendor page: the player picks an item type with one of
// twelve type buttons, the server lists the unlockable items of that type
// (weapons grouped by profession, other types in one plain group), and the
// player unlocks the chosen item for the account with reward points or a
// free unlock. Four frames: the page, a type button, a group of the list and
// an item row (also the detail row of the selected item). Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the page.
enum : u32 {
    kVnUnlockItemFeatures = 0,
    kVnUnlockItemBtnUnlock = 1,
    kVnUnlockItemBtnExit = 2,
    kVnUnlockItemError = 3,
    kVnUnlockItemDetail = 4,
    kVnUnlockItemList = 5,
    kVnUnlockItemBalance = 6,
    kVnUnlockItemPrice = 7,
    kVnUnlockItemHelp = 8,
    kVnUnlockItemTypeFirst = 9,  // to 20, in the order of the type table
    kVnUnlockItemTypeLast = 20,
};
// Children of a group: the header and its own list.
enum : u32 { kVnUnlockItemGroupHeader = 0, kVnUnlockItemGroupList = 1 };
// Child of a row: the unlocked mark ("TxtTag").
constexpr u32 kVnUnlockItemRowTag = 4;

// Type button messages.
enum : u32 {
    VN_ITEM_TYPE_MSG_GET = 75,  // wparam u32* out
    VN_ITEM_TYPE_MSG_SET = 76,  // wparam the item type
};
// Group messages.
enum : u32 {
    VN_UNLOCK_GROUP_MSG_DESELECT = 64,  // from the enclosing list: lost the selection
    VN_UNLOCK_GROUP_MSG_ADD = 66,       // wparam const u32* item id
    VN_UNLOCK_GROUP_MSG_SELECTED = 68,  // wparam u32* out: the selected item, 0 none
};
// Group notifications to the page (through the list, as its item notification).
enum : u32 {
    VN_UNLOCK_GROUP_NOTIFY_SELECT_ME = 7,
    VN_UNLOCK_GROUP_NOTIFY_DOUBLE = 8,
    VN_UNLOCK_GROUP_NOTIFY_CLEARED = 9,
    VN_UNLOCK_GROUP_NOTIFY_ITEM = 10,  // wparam the item id
};

// A group's header value when it has none.
constexpr u32 kVnUnlockItemNoHeader = 11;
// No item type yet, and the largest one.
constexpr u32 kVnUnlockItemTypeNone = 46;
constexpr u32 kVnUnlockItemTypeMax = 45;
constexpr u32 kVnUnlockItemListRequest = 0x0F000000;
constexpr u32 kVnUnlockItemSound = 144759;
// The tooltip flags of a row (the base row uses 255).
constexpr u32 kVnUnlockItemTipFlags = 95;

u32 VnUnlockItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnUnlockItemTypeButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnUnlockItemGroupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnUnlockItemRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The item type of type button child 9..20, and its first icon cell.
u32 VnUnlockItemButtonType(u32 child);
u32 VnUnlockItemTypeCell(u32 type);
// The unlock category of an unlock type (4: no price is shown).
u32 VnUnlockItemCategory(u32 unlockType);
// The request that asks for a type's list.
constexpr u32 VnUnlockItemTypeRequest(u32 type) { return kVnUnlockItemListRequest | (type & 0xFFFFFF); }
