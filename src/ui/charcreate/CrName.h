#pragma once
// The name step (wizard child 6, state 5): a label and the name entry, which
// checks the name as it is typed; the step passes the valid flag on to the
// context. Creation parameter: the CrContext. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kCrNameLabel = 0,
    kCrNameEntry = 1,
};

u32 CrNameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
