#pragma once
// The account storage: the storage window with one page per storage pane,
// the element bag's page, and the storage gold with deposit and withdraw;
// the storage bags window that shows the carried bags 0 to 3 together; and
// the element bag with one slot per element kind. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/game/inventory/InvBag.h"
#include "ui/game/inventory/InvSlot.h"

// The storage window's creation record, as the server opens the storage.
struct InvAccountCreate {
    u32 word;         // not read
    u32 elementPage;  // the element bag's page exists
    u32 extraPane;    // one more pane is unlocked
};
// A drop into a pane or the element bag: message 64's record, the bag pane's.
using InvAccountMove = InvMoveDrop;

// Children of the storage window.
enum : u32 {
    kInvAccountPages = 0,
    kInvAccountGold = 1,
    kInvAccountDeposit = 2,
    kInvAccountWithdraw = 3,
    kInvAccountDepositPrompt = 4,
    kInvAccountWithdrawPrompt = 5,
};
constexpr u32 kInvAccountPageCount = 9;    // pane pages 0..8
constexpr u32 kInvAccountElementPage = 9;  // the element bag's page
constexpr u32 kInvAccountFirstBag = 7;     // pane i shows storage bag 7 + i
constexpr u32 kInvElementBagIndex = 5;
// The message every pane page takes: wparam const InvAccountMove*.
constexpr u32 INV_ACCOUNT_PAGE_MSG_MOVE_IN = INV_BAG_MSG_DROP;
// The number preference of the remembered page.
constexpr u32 kInvAccountPagePref = 20;

// Panes the account may use: chapters and purchased panes, plus the extra one.
u32 InvAccountUnlockedPanes(u32 extraPane);
// Gold that may go into and out of the storage now.
u32 InvAccountDepositLimit();
u32 InvAccountWithdrawLimit();
// The icon and tooltip text of tab i with u panes unlocked (without the
// extra one) and the extra pane flag.
u32 InvAccountTabIcon(u32 tab, u32 unlocked, u32 extraPane, u32* tooltip);

u32 InvAccountProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 InvAccountTabsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 InvAccountTabProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The storage bags window: the panes of carried bags 0 to 3.
u32 InvAggregateProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The element bag: element slot of kind i is child (its slot number + 1).
enum : u32 {
    INV_ELEMENT_SLOT_MSG_PICTURE = 64,    // wparam the picture index
    INV_ELEMENT_SLOT_MSG_HIGHLIGHT = 65,  // wparam on
    INV_ELEMENT_SLOT_MSG_SET_ITEM = 66,   // wparam the item (0 none)
};
// What an element slot tells the element bag.
enum : u32 {
    INV_ELEMENT_SLOT_NOTIFY_CLICK = 6,       // const FrPointF*
    INV_ELEMENT_SLOT_NOTIFY_MOVE = 8,        // const InvAccountMove*
    INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED = 9,  // none
};
constexpr u32 kInvElementNone = 41;
constexpr u32 kInvElementIcons = 38;
// The lights of the element icons: a highlighted slot, a held material, none held.
enum : u32 { kInvElementLightBright = 0, kInvElementLightHeld = 1, kInvElementLightDim = 2, kInvElementLights = 3 };
constexpr u32 kInvElementSlotDragging = 0x1000;
// The element slot number of kind i; kInvElementNone when it has none.
u32 InvElementSlotNumber(u32 kind);
u32 InvElementBagProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 InvElementSlotProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// What an element slot shows, for the tests.
struct InvElementSlotView {
    u32 kind, item, flags;
    bool highlighted, dragging;
    u32 light;  // the icon list its icon is drawn from
};
bool InvElementSlotGetView(u32 frame, InvElementSlotView* out);
// Element slots holding the shared icon lists.
u32 InvElementIconListUsers();
