#pragma once
// The stack prompt: asks how many items of a stack to move, answers its
// parent once with the item and the quantity and destroys itself; a cancelled
// prompt answers nothing. It follows the stack's size and closes when the
// item leaves the inventory. The creator pushes the dialog look on it. Game
// thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The creation record (the creation parameter points to it): coded texts.
struct GmItemSplitCreate {
    u32 item;
    const u16* accept;
    const u16* prompt;
};
// The answer: notification 6, wparam a const GmItemSplitAnswer*.
struct GmItemSplitAnswer {
    u32 item;
    u32 quantity;
};
constexpr u32 GM_ITEM_SPLIT_NOTIFY_ACCEPTED = 6;
// Control messages: two free words for the creator, read (wparam u32[2] out)
// and set (wparam const u32[2]).
constexpr u32 GM_ITEM_SPLIT_MSG_GET_CONTEXT = 64;
constexpr u32 GM_ITEM_SPLIT_MSG_SET_CONTEXT = 65;

// Children.
enum : u32 {
    kGmItemSplitPrompt = 0,
    kGmItemSplitEdit = 1,
    kGmItemSplitSpinner = 2,
    kGmItemSplitOk = 3,
    kGmItemSplitMax = 4,
    kGmItemSplitCancel = 5,
};

u32 GmItemSplitProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
