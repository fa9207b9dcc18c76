#pragma once
// The pregame's download status indicator, until its own module is here.

#include "frames/FrTypes.h"

// The download status indicator: it shows nothing.
u32 DnStatProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
