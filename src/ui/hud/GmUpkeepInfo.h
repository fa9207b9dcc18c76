#pragma once
// The tooltip of a maintained effect: the skill's name, the agent it lies
// on and a closing line.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct GmUpkeepInfoRecord {
    u32 effect;
    u32 skill;
    u32 target;
};

u32 GmUpkeepInfoProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
