#pragma once
// The licence agreement of the account's region: the text of the player's
// language in a scrolling list of lines, and accept and decline buttons.
// The creation parameter points to the agreement row (0 to 6).

#include "frames/FrTypes.h"

enum : u32 {
    kActDlgEulaTitle = 0,
    kActDlgEulaText = 1,
    kActDlgEulaAccept = 2,
    kActDlgEulaDecline = 3,
};

// Notifications to the owner.
enum : u32 {
    kActDlgEulaNotifyAccepted = 6,  // wparam the version
    kActDlgEulaNotifyDeclined = 7,
};

// The language whose text is shown: 11 and above read language 0.
u32 ActDlgEulaLanguage(s32 language);
// The text without a leading byte-order mark.
const char16_t* ActDlgEulaSkipMark(const char16_t* text);

u32 ActDlgEulaProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ActDlgEulaLineProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
