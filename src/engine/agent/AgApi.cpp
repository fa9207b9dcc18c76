// The agents are not built yet.
#include "engine/agent/AgApi.h"

#include "base/rtl/Log.h"

void AgApiUpdate(u32 clearAll) {
    (void)clearAll;
    LogPrintA(2, "Agents: not available");
}
