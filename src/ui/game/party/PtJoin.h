#pragma once
// The join panel: the parties the own party may join, and the leader's two
// answers to the selected one.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kPtJoinView = 0,
    kPtJoinAccept = 1,   // answers with party message 163
    kPtJoinAccept2 = 2,  // answers with party message 165
};

u32 PtJoinProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The roster inside the panel's view.
u32 PtJoinRoster(u32 panel);
