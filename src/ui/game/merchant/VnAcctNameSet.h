#pragma once
// The account name page: the player picks which of the account's character
// names becomes the account's name and confirms it by typing it again.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the page.
enum : u32 { kVnAcctHelp = 0, kVnAcctList = 1, kVnAcctBtnExit = 2, kVnAcctBtnSet = 3, kVnAcctConfirm = 4, kVnAcctError = 5 };
// Children of an entry: the highlight, the name and the current-name mark.
enum : u32 { kVnAcctEntryMark = 0, kVnAcctEntryName = 1, kVnAcctEntryCurrent = 2 };
// Children of the confirmation dialog.
enum : u32 { kVnAcctConfirmText = 0, kVnAcctConfirmEdit = 1, kVnAcctConfirmOk = 2, kVnAcctConfirmCancel = 3 };
// Entry message: its name (wparam char16_t[kVnAcctNameLength] out).
constexpr u32 VN_ACCT_ENTRY_MSG_NAME = 66;
// Confirmation notifications.
enum : u32 { VN_ACCT_CONFIRM_NOTIFY_OK = 6, VN_ACCT_CONFIRM_NOTIFY_CANCEL = 7 };

constexpr u32 kVnAcctNameLength = 20;

struct VnAcctEntryCreate {
    const char16_t* name;
    u32 current;
};

u32 VnAcctNameSetProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnAcctNameSetEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnAcctNameSetConfirmProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
