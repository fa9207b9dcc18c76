#pragma once
// A pet or other minion in the party roster and the minion window: its
// status line and, while the agent is a pet of the player, a numbered
// commander button. Created with a pointer to the agent id as value. It
// reports no selection of its own.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 { kPtTeamAgentCommander = 1 };

u32 PtTeamAgentProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
