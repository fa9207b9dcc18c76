#pragma once
// The tournament window (the registry's "AutoTourn"): the list page and the
// tournament page, exactly one shown, and the 5-second poll of the shown
// round. Its creation parameter may point to an agent id whose name becomes
// the title.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kAtnMainPage = 0,
    kAtnMainList = 1,
};
// Message 64: wparam const u32* {tournament id}; opens that tournament
// without the back button (the mission status's tournament button).
constexpr u32 ATN_MAIN_MSG_SHOW = 64;

u32 AtnAutoTournProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

