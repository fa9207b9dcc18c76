#pragma once
// The re-authentication dialog: an already known player types the password
// again (the account, and the security character when one is known, are
// locked). It runs the same login call as the login dialog and tells its
// parent 6 (signed in again) or 7 (cancelled).

#include "frames/FrTypes.h"

enum : u32 {
    kActDlgAuthTitle = 0,
    kActDlgAuthFields = 1,
    kActDlgAuthBtnLogin = 2,
    kActDlgAuthBtnCancel = 3,
    kActDlgAuthWait = 4,
    kActDlgAuthError = 5,  // the password was refused
    kActDlgAuthErrorOther = 6,
};

enum : u32 {
    kActDlgAuthNotifyDone = 6,
    kActDlgAuthNotifyCancel = 7,
};

u32 ActDlgAuthProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
