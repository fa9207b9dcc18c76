#pragma once
// The heroes of a player entry: one hero entry per hero the player brought
// (created with its PartyHeroEntry* as value), and, on the own entry, the
// hero picker that asks the server for another hero.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kPtHeroCommander = 1,  // the hero entry's commander button
    kPtPickerList = 0,     // the picker's drop list
};
// Hero entry: its slot (lparam u32* out; -1 until given), and the slot (0 to
// 6) it is given.
constexpr u32 PT_HERO_MSG_GET_SLOT = 65;
constexpr u32 PT_HERO_MSG_SLOT = 66;

u32 PtHeroProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtHeroPickerProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Picker: fill the list again; show it only while a hero may be added.
enum : u32 {
    PT_PICKER_MSG_REFILL = 64,
    PT_PICKER_MSG_CHECK = 65,
};
// The highest hero id the hero request takes.
constexpr u32 kPtHeroIdLast = 37;
