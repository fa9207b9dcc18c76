#pragma once
// The selection highlight of list entries in the in-game windows, and the
// marking of a game-account entry as plain or selected.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Control messages of the highlight: wparam 0 or 1 sets one of its two state bits.
constexpr u32 GM_SELECTION_MSG_HOVER = 64;   // bit 0
constexpr u32 GM_SELECTION_MSG_SELECT = 65;  // bit 1

// The selection border laid over a row, slot or card: active alone draws
// border piece 0, highlighted alone piece 1, both piece 2, neither nothing.
// It takes no mouse input.
u32 GmCtlSelectionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSelectionGetBits(u32 frame);

// An account entry: child 0 its highlight, child 1 its name text.
void VnAcctNameSetMarkNormal(u32 entry);
void VnAcctNameSetMarkHighlight(u32 entry);
