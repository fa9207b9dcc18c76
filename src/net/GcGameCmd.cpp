#include "net/GcGameCmd.h"

#include "base/rtl/Log.h"
#include "net/GcConn.h"
#include "net/GcSrv.h"
#include "net/GcReq.h"

// The game connection is not built yet: no connection of kind 0 is accepted.
s32 GcGameGetResult() {
    return s32(kGcResultUnreachable);
}

void GcGameClose() {}

int GcGameOnSocket(u32 notification, ExeIoSocket*, u32, const void*, uintptr_t*) {
    if (notification == kGcNoteConnected) LogPrintA(2, "Game server connection: not available");
    return notification == kGcNoteConnected ? 0 : 1;
}

void GcGameRegister() {}
void GcGameUnregister() {}
