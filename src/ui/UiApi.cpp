// The outer UI is not built yet: its start fails the way a failed start does,
// by quitting the calling context.
#include "ui/UiApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "events/EvtApi.h"

u32 UiInit(const LoginInfo* login) {
    KV_ASSERT(login);
    LogPrintA(2, "UI: not available");
    EvtQuitContext();
    return 0;
}

void UiCreateRoot() {
    LogPrintA(2, "UI root frame: not available");
}

void UiShutdown() {
}
