#pragma once
// The reconnect question: a yes/no dialog over the game frame asking whether
// to connect to the saved game again. It can hold "BtnYes" back for three
// seconds while a countdown runs. It tells its parent 6 (yes) or 7 (no).

#include "frames/FrTypes.h"

enum : u32 {
    kUiReconnectIcon = 0,
    kUiReconnectMessage = 1,
    kUiReconnectTimer = 2,
    kUiReconnectYes = 3,
    kUiReconnectNo = 4,
};

enum : u32 {
    kUiReconnectNotifyYes = 6,
    kUiReconnectNotifyNo = 7,
};

// Creation parameter.
struct UiReconnectParams {
    u32 countdown;  // nonzero: "BtnYes" waits three seconds
    const char16_t* text;
};

u32 UiReconnectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
