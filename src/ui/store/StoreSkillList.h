#pragma once
// The skill list of a skill pack: a popup that lists, profession by
// profession, the skills the pack unlocks, two to a row with icons and
// names in alphabetical order. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Message 64 (wparam the store entry, lparam u32[2] out): empties the list,
// fills it for the entry and answers the core skill count a and the pack's
// own count b. Closing it asks the parent (FrNotifyCloseRequest).
constexpr u32 kStoreSkillListFill = 64;
u32 StoreSkillListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// A row of two skills; message 64 with StoreSkillPair.
constexpr u32 kStoreSkillRowSet = 64;
u32 StoreSkillRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

struct StoreSkillPair {
    u32 skill[2];  // 0: an empty slot
    const char16_t* name[2];
};

// Tests: the shown rows of the list in order, as skill ids (0 an empty
// slot); a group header's item shows as ~0u followed by its profession.
void StoreSkillListRows(u32 list, u32* out, u32 capacity, u32* count);
