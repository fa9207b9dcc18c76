#pragma once
// The first page of character creation: a PvE or a PvP character, two cards
// of a carousel. A choice the account may not make is greyed and explains
// itself when hovered. It tells its parent 6 (back) or 7 with the chosen
// card (0 PvE, 1 PvP, -1 none).

#include "frames/FrTypes.h"

enum : u32 {
    kUiPvpPvmTitle = 1,
    kUiPvpPvmCards = 2,
    kUiPvpPvmBack = 3,
    kUiPvpPvmNext = 4,
    kUiPvpPvmPvmRestrict = 5,
    kUiPvpPvmPvpRestrict = 6,
};

u32 UiCharCreatePvpPvmProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
