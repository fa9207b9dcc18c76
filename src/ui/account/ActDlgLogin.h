#pragma once
// The sign-in dialog: the login fields, a territory choice, the login button
// and the links around it. It checks the account name, starts the login,
// shows the wait dialog while it runs, and turns the result into a success
// report, a direct retry after a failed portal login, or an error box.

#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kActDlgLoginFields = 1,
    kActDlgLoginBtnLogin = 2,
    kActDlgLoginBtnCreate = 3,
    kActDlgLoginDrpTerritory = 4,
    kActDlgLoginTxtTerritory = 5,
    kActDlgLoginBtnForgot = 6,
    kActDlgLoginUrlSupport = 8,
    kActDlgLoginBtnNetDiag = 9,
    kActDlgLoginWait = 10,
    kActDlgLoginError = 11,
};

// Control messages.
enum : u32 {
    ACT_DLG_LOGIN_WITH_PASSWORD = 64,  // wparam the password (UTF-16)
    ACT_DLG_LOGIN_CLEAR = 65,
    ACT_DLG_LOGIN_CLEAR_PASSWORD = 66,
    ACT_DLG_LOGIN_GET_CREDENTIALS = 67,  // wparam LoginCredentials*
};

// Notifications to the parent.
enum : u32 {
    kActDlgLoginNotifyDone = 6,     // wparam ActDlgLoginResult*
    kActDlgLoginNotifyCreate = 7,
    kActDlgLoginNotifyPassOn = 8,
    kActDlgLoginNotifyChooseAccount = 9,
    kActDlgLoginNotifyPortal = 10,
};

struct ActDlgLoginResult {
    const u8* record;  // the login result block
    u32 length;        // its bytes (the block may arrive short)
    u32 validation;    // the e-mail validation state
};

// The territory list's row for a language value: the row shown and whether
// the list is shown, from the server's region and the installation's
// territory.
struct ActDlgLoginTerritory {
    u32 row;
    bool send;  // the row's entry value goes to the fields
    bool shown;
};
ActDlgLoginTerritory ActDlgLoginChooseTerritory(s32 language, s32 region, s32 installTerritory);

// The fields of a login result (event 14) the dialog reads; every read is
// bounded by the payload's length, a short payload reads as failed (~0).
struct ActDlgLoginRead {
    u32 result;
    u32 portal;
    char16_t account[65];  // the account name, ended within 64 units
    char16_t second[21];   // the security character name, ended within 20
};
ActDlgLoginRead ActDlgLoginReadResult(const u8* data, u32 length);

u32 ActDlgLoginProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
