#pragma once
// Screens of the pregame whose own modules are not here yet.

#include "frames/FrTypes.h"

// Character select until its screen lands: one line naming it; it answers
// the selected-slot query with -1.
u32 UiChSelectStandInProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The download status indicator: it shows nothing.
u32 DnStatProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
