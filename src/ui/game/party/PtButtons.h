#pragma once
// The buttons of the party panel and the player entry: the action button in
// its types (member action, leave, party search), the party mode box with its
// two mode buttons, the invite button, and the ready button of the own
// entry's ready menu.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The ready menu's items.
enum : u32 {
    kPtReadyItemReady = 1,
    kPtReadyItemNotReady = 2,
};

// The button of the own entry's ready menu (a drop-menu button).
u32 PtReadyButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Action button: creation value its type.
enum : u32 {
    kPtActionMember = 0,
    kPtActionLeave = 1,
    kPtActionSearch = 3,
};
enum : u32 {
    PT_ACTION_MSG_SET = 75,    // wparam const PtSelection*
    PT_ACTION_MSG_PRESS = 76,
    PT_ACTION_MSG_TOOLTIP = 77,  // lparam u32* out: the tooltip's text id
};
u32 PtActionButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Mode box: two mode buttons (children 0 and 1, values 1 and 0) and a text
// (child 2); control message 64 refreshes it.
constexpr u32 PT_MODE_MSG_UPDATE = 64;
u32 PtModeBoxProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Mode button: creation value the mode it selects. Its drawn cell, for tests.
u32 PtModeButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtModeButtonCell(u32 value);

// Invite button: tells its parent 9 when pressed; control message 76 presses it.
u32 PtInviteButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
