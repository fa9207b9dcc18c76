#pragma once
// A row of eight small agent dolls: the own character, then the own party's
// heroes that belong to this player, then empty cells. One of them is
// selected, and the selection is shared by every roster open at once, so
// that choosing a companion in one window chooses it in the others. Game
// thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kGmPosseCells = 8;
// Agent cells are children agent + this; empty cells are children 0 to 7.
constexpr u32 kGmPosseAgentBase = 0x1000000;

// Control messages.
enum : u32 {
    GM_POSSE_MSG_GET_SELECTED = 64,  // wparam u32* out; also the result
    GM_POSSE_MSG_SELECT = 65,        // wparam the agent
};
// To the parent: the selection changed (wparam the agent).
constexpr u32 GM_POSSE_NOTIFY_SELECTED = 6;

u32 GmPosseRosterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The selection shared by the live rosters (0 when none is open).
u32 GmPosseRosterSharedSelection();
