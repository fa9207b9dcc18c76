#pragma once
// The login fields: account name (an e-mail address, with a regional suffix
// shown while no "@" is typed), password, and one of the account's
// characters as security answer, with a box to remember the account. Owners
// create the host frame; it puts the fields on a one-page page control and
// passes the control messages below to the page shown.

#include "frames/FrTypes.h"

// Style bits the owner gives the host.
enum : u32 {
    ACT_CTL_LOGIN_ACCOUNT_LOCKED = 0x400,
    ACT_CTL_LOGIN_NO_SECURITY = 0x800,
    ACT_CTL_LOGIN_NO_REMEMBER = 0x1000,
};

// Control messages of the host and the fields.
enum : u32 {
    ACT_CTL_LOGIN_GET_CREDENTIALS = 1064,  // wparam LoginCredentials*
    ACT_CTL_LOGIN_CLEAR = 1065,
    ACT_CTL_LOGIN_CLEAR_PASSWORD = 1066,
    ACT_CTL_LOGIN_IS_READY = 1067,  // lparam u32* out
    ACT_CTL_LOGIN_FOCUS_ACCOUNT = 1068,
    ACT_CTL_LOGIN_FOCUS_FIRST_EMPTY = 1069,
    ACT_CTL_LOGIN_SET_TERRITORY = 1070,  // wparam 0..2
};

// Notification: 6 with the readiness (1 when account and password are typed).
constexpr u32 kActCtlLoginNotifyReady = 6;

// Children of the fields.
enum : u32 {
    kActCtlLoginTxtAccount = 0,
    kActCtlLoginEditAccount = 1,
    kActCtlLoginBtnRemember = 2,
    kActCtlLoginTxtPassword = 3,
    kActCtlLoginEditPassword = 4,
    kActCtlLoginTxtSecurityTitle = 5,
    kActCtlLoginTxtSecurityDesc = 6,
    kActCtlLoginEditSecurity = 7,
};

constexpr u32 kLoginAccountUnits = 64;
constexpr u32 kLoginPasswordUnits = 202;
constexpr u32 kLoginPasswordKept = 100;
constexpr u32 kLoginNameUnits = 20;
// The password field holds 403 characters and its terminator.
constexpr u32 kLoginPasswordField = 404;

// What the fields show first (the owner's creation parameter).
struct LoginDefaults {
    const char16_t* account;   // may be null
    const char16_t* security;  // may be null
};

struct LoginCredentials {
    char16_t account[kLoginAccountUnits];
    char16_t password[kLoginPasswordUnits];
    char16_t security[kLoginNameUnits];
    u32 portal;
};

// The host frame (creation parameter: LoginDefaults* or 0).
u32 ActCtlLoginProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The fields themselves, the host's one page.
u32 ActCtlLoginLegacyProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The account field.
u32 ActCtlLoginAccountProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The regional suffix of a kind (1, 3, 4, 5 or 6), null for any other.
const char16_t* ActCtlLoginSuffix(u32 kind);
// 1 when an account name may hold the character.
u32 ActCtlLoginIsAccountChar(char16_t c);
