#pragma once
// The e-mail dialogs of the login chain: the notice that the account's
// address is not validated (change it, send the mail again, play anyway or
// give up), the address change (new address twice and the password), and
// the notice that another authentication step runs elsewhere.

#include "frames/FrTypes.h"
#include "net/gc/GcApi.h"
#include "text/TextEncode.h"

// The validation notice's creation parameter.
struct ActDlgValidationParam {
    const u8* record;  // the login result block
    u32 length;
    u32 state;  // 2 or 3
};

enum : u32 {
    kActValidationText = 0,
    kActValidationChange = 1,
    kActValidationResend = 2,
    kActValidationPlay = 3,
    kActValidationGiveUp = 4,
    kActValidationError = 5,
    kActValidationWait = 6,
};
enum : u32 {
    kActValidationNotifyChange = 6,
    kActValidationNotifyGiveUp = 7,
    kActValidationNotifyPlay = 8,
    kActValidationNotifySent = 9,
};

enum : u32 {
    kActChangeEmailTitle = 0,
    kActChangeEmailNew = 1,
    kActChangeEmailConfirm = 2,
    kActChangeEmailPassword = 3,
    kActChangeEmailSubmit = 7,
    kActChangeEmailCancel = 8,
    kActChangeEmailWait = 9,
    kActChangeEmailError = 10,
};
enum : u32 {
    kActChangeEmailNotifyChanged = 6,  // wparam const ActEmailChange*
    kActChangeEmailNotifyCancel = 7,
};

enum : u32 {
    kActSecondaryAuthText = 0,
    kActSecondaryAuthClose = 1,
};
constexpr u32 kActSecondaryAuthNotifyDone = 6;

// The result of an address change (event 16), every read bounded by the
// payload: a short payload reads as failed (~0); each address ends within
// its 64 units.
struct ActEmailChange {
    u32 result;
    char16_t oldName[kGcAccountUnits + 1];
    char16_t newName[kGcAccountUnits + 1];
};
ActEmailChange ActEmailReadChange(const u8* data, u32 length);
// The one result word of events 17 and 191; ~0 when the payload is short.
u32 ActEmailReadResult(const u8* data, u32 length);

// The rules of a new address: the form "*@*.*", not the current name
// (ordinal), the confirmation equal. 0 when it passes, else the error text
// id, with the error's coded text in error.
u32 ActEmailCheckNew(const char16_t* address, const char16_t* confirmation, const char16_t* current,
                     TextBuffer* error);

u32 ActDlgValidationErrorProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ActCtlChangeEmailProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ActDlgSecondaryAuthProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
