#pragma once
// A category of the party list: a collapsible header (categories 1 and 2,
// whose open state the flag preferences 0 and 1 keep) over its party rows.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    ATN_CATEGORY_MSG_ROW = 64,   // as 65
    ATN_CATEGORY_MSG_ADD = 65,   // wparam const AtnPartyRowPayload*
    ATN_CATEGORY_MSG_CLEAR = 66,
    ATN_CATEGORY_MSG_SET = 67,   // wparam const u32* {category, list kind}
};
enum : u32 {
    kAtnCategoryHeader = 0,
    kAtnCategoryRows = 1,
};

u32 AtnPartyCategoryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The flag preference that keeps category 1 or 2 collapsed.
u32 AtnPartyCategoryPref(u32 category);
