#pragma once
// The game modules' UI notifications go out here, so that tests can hear them
// without a frame tree.

#include "base/rtl/Types.h"

struct MsgConn;

// FrameBroadcast, and the test listener when one is set.
void CliBroadcast(u32 code, uintptr_t first, uintptr_t second);
using CliBroadcastProc = void (*)(u32 code, uintptr_t first, uintptr_t second);
void CliSetBroadcastHooksForTest(CliBroadcastProc listener);

// The connection the game modules' senders use: the game connection, or the
// one a test set (null: the game connection again). Senders send nothing
// while there is none.
MsgConn* CliGetGameConn();
void CliSetGameConnForTest(MsgConn* conn);
