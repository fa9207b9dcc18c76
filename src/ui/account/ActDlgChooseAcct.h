#pragma once
// The game-account choice: the game accounts of the portal account, sorted
// by name, one of them selected; choosing reports its name once.

#include "frames/FrTypes.h"

enum : u32 {
    kActChooseText = 0,
    kActChooseList = 1,
    kActChooseCancel = 2,
    kActChooseChoose = 3,
    // An entry's children.
    kActChooseEntryMark = 0,
    kActChooseEntryName = 1,
};

// What an entry tells the list: a click, a double click.
enum : u32 {
    kActChooseEntryNotifyClick = 7,
    kActChooseEntryNotifyDoubleClick = 8,
};

// Notifications to the owner.
enum : u32 {
    kActChooseNotifyChosen = 6,  // wparam the name (UTF-16, ended)
    kActChooseNotifyCancel = 7,
};

// Control message of an entry: copies its name into wparam's TArray<char16_t>*.
constexpr u32 ACT_CHOOSE_ENTRY_MSG_GET_NAME = 66;

u32 ActDlgChooseAcctProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ActDlgChooseAcctEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
