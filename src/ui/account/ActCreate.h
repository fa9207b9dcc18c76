#pragma once
// The account creation wizard: a start page, the postal address page and the
// e-mail and password page behind Back and Next, then the creation request
// and its outcome. It tells its parent 6 when it closes.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the wizard.
enum : u32 {
    kActCreateAddress = 0,
    kActCreateBottomBar = 1,
    kActCreateEmail = 5,
    kActCreateBtnCancel = 7,
    kActCreateBtnCreate = 8,
    kActCreateLogin = 9,
    kActCreateBtnNext = 11,
    kActCreateBtnPrev = 13,
    kActCreateTitle = 14,
    kActCreateWait = 16,
    kActCreateError = 18,
    kActCreateOutcome = 19,
};
// Children of the start page.
enum : u32 {
    kActCreateLoginBorder = 1,
    kActCreateLoginBtnCreate = 3,
    kActCreateLoginBanner = 4,
    kActCreateLoginHeader = 6,
};
// The wizard's states.
constexpr s32 kActCreateStateStart = 2, kActCreateStateAddress = 3, kActCreateStateEmail = 5;
constexpr u32 kActCreateNotifyClosed = 6;

u32 ActCreateProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The current state of a wizard frame, -1 when the frame is none.
s32 ActCreateGetState(u32 frame);
