#pragma once
// The minion window: the own party's minions that the party roster leaves
// out (agents whose record carries 0x100 or 0x4000), in two groups under
// their headers, in a view. The roster is the view's content, created with
// the party index as value. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the window and of the roster.
enum : u32 {
    kPtMinionView = 0,
    kPtMinionList = 1,        // minions without 0x4000
    kPtMinionListSummoned = 2,  // minions with 0x4000
    kPtMinionHeader = 4,
    kPtMinionHeaderSummoned = 5,
};
// Roster messages: the selection (lparam PtSelection* out), the changed flag
// (lparam u32* out, then cleared); as the party roster's.
enum : u32 {
    PT_MINION_MSG_SELECTION = 64,
    PT_MINION_MSG_CHANGED = 65,
};
// The stack stands this much higher than the party roster places it.
constexpr float kPtMinionLift = 5.0f;

u32 PtMinionRosterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtMinionListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
