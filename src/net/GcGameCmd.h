#pragma once
// The game-server connection (channel kind 0). Game thread only.

#include "base/rtl/Types.h"

struct ExeIoSocket;

// The result of the game connection request: 0 while pending.
s32 GcGameGetResult();
// Closes the game connection (sends 0x09 once, then closes after a delay).
void GcGameClose();
int GcGameOnSocket(u32 notification, ExeIoSocket* socket, u32 length, const void* data, uintptr_t* state);
void GcGameRegister();
void GcGameUnregister();
