#pragma once
// What the start-up and shutdown ask of the agents.

#include "base/rtl/Types.h"

// One agent step; with clearAll = 1 every agent is cleared (at quit).
void AgApiUpdate(u32 clearAll);

struct MsgConn;
// The game-server connection when it is up, null when it has closed. The
// agents are not built: the connection is kept and logged.
void AgSetGameConn(MsgConn* conn);
MsgConn* AgGetGameConn();
