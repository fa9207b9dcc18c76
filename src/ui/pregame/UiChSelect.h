#pragma once
// Character select ("UiCharSelect", the pregame's child 1): the account's
// characters and empty slots in the selector strip, the information panel
// of the selected one, and Play, creation, delete, rename, account editing,
// logout, the sort order, the online status to enter with and the slot
// count. Requests go to the authentication server; their completions come
// back as posted events. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

// Children.
enum : u32 {
    kUiChSelectTitle = 0,
    kUiChSelectTxtAcctRestrict = 1,
    kUiChSelectTxtCharRestrict = 2,
    kUiChSelectLogout = 6,
    kUiChSelectPlay = 7,
    kUiChSelectPlayNoChar = 8,
    kUiChSelectPurchase = 9,
    kUiChSelectCharCreate = 10,
    kUiChSelectCharCreateNoChar = 11,
    kUiChSelectCharDelete = 12,
    kUiChSelectEditAcct = 13,
    kUiChSelectInfo = 14,
    kUiChSelectDeleteDlg = 15,
    kUiChSelectCharRename = 16,
    kUiChSelectStatus = 17,
    kUiChSelectPaidRenameDlg = 19,
    kUiChSelectRenameDlg = 20,
    kUiChSelectSelector = 21,
    kUiChSelectSlotCount = 22,
    kUiChSelectSort = 23,
    kUiChSelectDeleteWait = 24,
    kUiChSelectPlayWait = 25,
    kUiChSelectError = 26,
};

// The restricted-account text's notification: the player leaves as by Logout.
constexpr u32 kUiChSelectAcctRestrictNotifyLeave = 11;

// Control messages (the selected index is message 64 of UiPregame.h).
enum : u32 {
    kUiChSelectPlayName = 65,    // wparam the name: select it and press Play
    kUiChSelectSelectName = 66,  // wparam the name: select it quietly
    kUiChSelectStoreClosed = 67, // passed on by the pregame when the store closed
};

// Completion events it reads.
enum : u32 {
    kUiChEventDeleted = 33,
    kUiChEventPlayReady = 35,
    kUiChEventListChanged = 36,
    kUiChEventRenamed = 37,
    kUiChEventOffer = 193,
    kUiChEventPaidRenamed = 203,
};

u32 UiChSelectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The sort box (child 23): a drop list of the three orders and its label.
u32 UiChSelectSortProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
