#pragma once
// The screenshot handler the root pushes. The screenshot itself comes with
// the options screens; until then the key logs that it is not available.

#include "frames/FrTypes.h"

u32 UiShotProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
