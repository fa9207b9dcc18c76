#pragma once
// The small dialog that asks before an item is changed for good: it shows a
// text chosen by its kind with the item's full name, and answers its parent
// once, confirm (6) or cancel (7), with the item id as wparam. The caller may
// park one word or one pair in it and read them back while it handles the
// answer. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The creation record (the creation parameter points to it). Kinds: 0 an
// item customisation, 2 a drop, 3 a use on an agent, 4 a move into or out of
// storage, 5 a split move, 6 the last one's variant; 1 is no kind.
struct MarpConfirmRemovalCreate {
    u32 item;
    u32 kind;
};
constexpr u32 kMarpConfirmKindCount = 7;

// Control messages.
enum : u32 {
    MARP_CONFIRM_MSG_GET_ITEM = 64,  // -> the item
    MARP_CONFIRM_MSG_GET_WORD = 65,  // -> the parked word
    MARP_CONFIRM_MSG_GET_PAIR = 66,  // wparam u32[2]: the parked pair
    MARP_CONFIRM_MSG_SET_WORD = 67,  // wparam the word
    MARP_CONFIRM_MSG_SET_PAIR = 68,  // wparam const u32[2]
};
// Answers to the parent (wparam the item).
enum : u32 {
    MARP_CONFIRM_NOTIFY_YES = 6,
    MARP_CONFIRM_NOTIFY_NO = 7,
};
// Children.
enum : u32 {
    kMarpConfirmBtnYes = 0,
    kMarpConfirmBtnNo = 1,
    kMarpConfirmText = 2,
};

// The text of a kind (0 for kind 1 and kinds past 6).
u32 MarpConfirmRemovalTextId(u32 kind);
u32 MarpConfirmRemovalProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
