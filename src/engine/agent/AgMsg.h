#pragma once
// The agent channel: the server's messages that create, move, turn and
// remove agents and drive the server clock, and the client's two clock
// messages.

#include "base/rtl/Types.h"

// Registers the agent channel's tables.
void AgMsgRegister();

// Told of an agent whose position the channel refused when it was created or
// placed: a position that is no place on the map. The character client fails
// the map's load when the agent is the own character.
using AgMsgPlaceRefusedProc = void (*)(u32 agentId);
void AgMsgSetServices(AgMsgPlaceRefusedProc proc);
// Whether the channel refused the agent's creation for its position (for the
// own character named after its agent arrived).
bool AgMsgIsPlaceRefused(u32 agentId);
