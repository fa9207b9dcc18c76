#pragma once
// The countdown dialog: a product message box with buttons 6 and 4 that
// shows its message with the seconds left and, when nobody answers in time,
// raises 9 to its owner (as the refusing button 4 would) and closes.
// Creation parameter: the message (a coded text). The owner starts the
// count with FrameSetTimer (dialog, seconds, 0).

#include "frames/FrTypes.h"

constexpr u32 DLG_TIMEOUT_NOTIFY_EXPIRED = 9;

u32 DlgTimeoutProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
