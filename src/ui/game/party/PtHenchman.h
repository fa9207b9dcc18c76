#pragma once
// A henchman of the party roster: its status line, selectable as kind 2.
// Created with the henchman's member record (PartyHenchmanEntry*) as value.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Control message of the member entries: the roster's selection
// (const PtSelection*).
constexpr u32 PT_ENTRY_MSG_SELECTION = 64;
// The status line of every member entry.
constexpr u32 kPtEntryStatus = 0;

u32 PtHenchmanProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
