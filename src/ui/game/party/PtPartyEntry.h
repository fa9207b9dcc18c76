#pragma once
// One other party in a roster, in a line: its leader's portrait and
// profession, the party's size and a tooltip listing every member. Created
// with the party index (not 0) as value.

#include <string>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kPtPartyEntryName = 0,
    kPtPartyEntrySelection = 1,
    kPtPartyEntryCount = 2,
};
// Style of an entry of the first offer list (the join panel's).
constexpr u32 kPtPartyEntryJoinStyle = 0x2000;

u32 PtPartyEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The tooltip text of a party: a coded text of one part per member, the
// players each followed by their heroes, the henchmen last.
std::u16string PtPartyMemberText(u32 party);
