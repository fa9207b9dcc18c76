#pragma once
// The key binding page (world view only): the player picks an action, sees
// the keys bound to it, presses a key in the capture field and binds it, or
// unbinds a key; the whole map can go back to the defaults or to the map as
// it was when the page opened. Every change is stored at once.

#include "frames/FrTypes.h"

enum : u32 {
    kDlgKeyActions = 2,
    kDlgKeyDescription = 3,
    kDlgKeyKeys = 5,
    kDlgKeyBinding = 7,
    kDlgKeyCapture = 8,
    kDlgKeyBind = 9,
    kDlgKeyUnbind = 10,
    kDlgKeyDefaults = 11,
    kDlgKeyUndo = 12,
};
// The capture field's notification: wparam the captured key, or -1 cleared.
constexpr u32 DLG_KEY_NOTIFY_CAPTURED = 12;
// The key that can never be bound.
constexpr u32 kDlgKeyNever = 116;

u32 DlgKeyProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 DlgKeyCaptureProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
