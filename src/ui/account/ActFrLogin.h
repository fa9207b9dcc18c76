#pragma once
// The login screen over the pregame scene: the logo and bottom bar, the
// hide-interface box, the options button, the rating marks of one region,
// and the chain of login dialogs (the login dialog first, then what the
// login result asks for: e-mail validation, e-mail change, the licence
// agreement, the matrix card). When the chain ends it reports the login
// result to its parent.

#include "frames/FrTypes.h"
#include "net/gc/GcApi.h"
#include "ui/UiMsg.h"

// Children.
enum : u32 {
    kActFrLoginBottomBar = 0,
    kActFrLoginHideUi = 1,
    kActFrLoginRating = 2,
    kActFrLoginRatingReason = 3,
    kActFrLoginMotd = 4,
    kActFrLoginOptions = 5,
    kActFrLoginInfo = 6,
    kActFrLoginError = 7,
    kActFrLoginRatingText = 9,
    kActFrLoginDialogs = 10,  // + the row of the dialog table
};

// Rows of the dialog table.
enum : u32 {
    kActFrLoginEula = 0,
    kActFrLoginDialog = 1,
    kActFrLoginMatrixCard = 2,
    kActFrLoginEmailChange = 3,
    kActFrLoginValidation = 4,
    kActFrLoginChooseAccount = 5,
    kActFrLoginSecondaryAuth = 6,
    kActFrLoginRows = 7,
};

// Notifications to the parent.
enum : u32 {
    kActFrLoginNotifyDone = 6,    // wparam the login result block, lparam its length
    kActFrLoginNotifyCreate = 7,  // wparam const s32* region
    kActFrLoginNotifyPassOn = 8,
};

// The login result as the frame keeps it: the payload's first bytes, the
// rest of the block zero (a payload of any length is read within itself).
void ActFrLoginKeepResult(u8 block[kGcLoginBlockBytes], const u8* data, u32 length);
// The agreement row to ask for: the account region's row when its version
// is set and differs from the block's accepted version; -1 for none (also
// for a region without a row).
s32 ActFrLoginAgreementRow(const u8 block[kGcLoginBlockBytes], s32 region);
// The three cell numbers of the matrix card the block asks for, or null.
const u8* ActFrLoginMatrixCells(const u8 block[kGcLoginBlockBytes]);

// Creation parameter: the account name the login dialog shows, or 0.
u32 ActFrLoginProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Signs in with the password as the start data gave it.
void ActFrLoginAutoLogin(u32 frame, const char16_t* password);
