#pragma once
// The agent channel: the server's messages that create, move, turn and
// remove agents and drive the server clock, and the client's two clock
// messages.

// Registers the agent channel's tables.
void AgMsgRegister();
