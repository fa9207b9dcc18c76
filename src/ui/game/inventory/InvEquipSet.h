#pragma once
// The equipment-set window: four toggles that choose which weapon sets the
// weapon bar offers. Each toggle writes its flag preference at once. Game
// thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kInvEquipSetText = 0,
    kInvEquipSetCheckFirst = 1,  // 1..4: weapon sets 1..4
    kInvEquipSetCount = 4,
};
// The flag preference of weapon set n (1..4): whether the weapon bar offers it.
constexpr u32 InvEquipSetPref(u32 set) {
    return 12 + set;
}

u32 InvEquipSetProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
