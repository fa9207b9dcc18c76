#pragma once
// The agent status dots: a row of up to five small icons, four for state
// bits of an agent's character view and one for its marker kind, filling
// from the right. The status control's child 5. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Control message 64: the agent (0 none).
constexpr u32 GM_STATUS_DOT_MSG_SET_AGENT = 64;
u32 GmAgentStatusDotProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
