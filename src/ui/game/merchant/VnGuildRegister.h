#pragma once
// The guild registration page: a player without a guild types a guild name
// and tag, sees the fee in gold and registers the guild; a member sees only
// which guild that is. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the page.
enum : u32 {
    kVnRegBtnRegister = 0,
    kVnRegBtnExit = 1,
    kVnRegForm = 2,  // a view holding the form pane
    kVnRegMember = 3,
    kVnRegFee = 4,
    kVnRegError = 5,
};
// Children of the form pane.
enum : u32 { kVnRegFormName = 0, kVnRegFormTag = 1, kVnRegFormNameLabel = 2, kVnRegFormTagLabel = 3 };
// Form pane messages.
enum : u32 {
    VN_REG_FORM_MSG_NAME = 64,   // wparam buffer length, lparam char16_t* buffer
    VN_REG_FORM_MSG_TAG = 65,    // as 64
    VN_REG_FORM_MSG_VALID = 66,  // wparam u32* out
};
// The form pane's notification that an entry changed.
constexpr u32 VN_REG_FORM_NOTIFY_CHANGED = 6;
// Buffer lengths, terminator included.
constexpr u32 kVnRegNameLength = 32, kVnRegTagLength = 5;

u32 VnGuildRegisterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnGuildRegisterFormProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
