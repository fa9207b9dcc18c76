#pragma once
// The selection highlight of list entries in the in-game windows, and the
// marking of a game-account entry as plain or selected.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Control messages of the highlight: wparam 0 or 1 sets one of its two state bits.
constexpr u32 GM_SELECTION_MSG_HOVER = 64;   // bit 0
constexpr u32 GM_SELECTION_MSG_SELECT = 65;  // bit 1

// Stands in for the in-game windows' highlight: it keeps its state bits and
// takes no mouse input, but draws no border art yet.
u32 GmCtlSelectionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSelectionGetBits(u32 frame);

// An account entry: child 0 its highlight, child 1 its name text.
void VnAcctNameSetMarkNormal(u32 entry);
void VnAcctNameSetMarkHighlight(u32 entry);
