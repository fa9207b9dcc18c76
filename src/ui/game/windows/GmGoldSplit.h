#pragma once
// The gold prompt: asks how much gold to drop, deposit or withdraw, answers
// its parent once with the amount and destroys itself; a cancelled prompt
// answers nothing. The creator pushes the dialog look on it. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The creation record (the creation parameter points to it): coded texts.
struct GmGoldSplitCreate {
    const u16* prompt;
    const u16* accept;
};
// The answer: notification 6, wparam a const GmGoldSplitAnswer*.
struct GmGoldSplitAnswer {
    u32 amount;
};
constexpr u32 GM_GOLD_SPLIT_NOTIFY_ACCEPTED = 6;

// Styles of the prompt: the entry's maximum is what can be deposited or
// withdrawn; otherwise the carried gold.
enum : u32 { GM_GOLD_SPLIT_DEPOSIT = 0x400, GM_GOLD_SPLIT_WITHDRAW = 0x800 };

// Children.
enum : u32 {
    kGmGoldSplitPrompt = 0,
    kGmGoldSplitEdit = 1,
    kGmGoldSplitMax = 2,
    kGmGoldSplitOk = 3,
    kGmGoldSplitCancel = 4,
};

u32 GmGoldSplitProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
