#pragma once
// The credits: a dialog with a campaign selector, or rolling credits that
// scroll up through the view once at 16 units a second and close
// themselves. Each category shows its heading, subheading, a column of
// names and two columns of names, from ";"-separated texts. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Style bit of the dialog form.
constexpr u32 kCreditsDialog = 1024;
// Fill with a chapter's categories (wparam the chapter).
constexpr u32 CREDITS_MSG_FILL = 64;
enum : u32 { kCreditsList = 0, kCreditsChapters = 1 };
// A category's children: heading, subheading, single-column names from 2,
// two-column names from 0x1000003 (odd ids left, even right).
enum : u32 {
    kCreditsHeading = 0,
    kCreditsSubheading = 1,
    kCreditsNamesFirst = 2,
    kCreditsNamesLimit = 0x1000002,
    kCreditsPairsFirst = 0x1000003,
    kCreditsPairsLimit = 0x11000003,
};
constexpr float kCreditsSpeed = 16;  // units a second

u32 CreditsWindowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creation parameter: const ConstCreditsRow*.
u32 CreditsCategoryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CreditsHeadingProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CreditsSubheadingProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CreditsNameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
