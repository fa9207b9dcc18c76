// The agents are not built yet.
#include "engine/agent/AgApi.h"

#include "base/rtl/Log.h"

void AgApiUpdate(u32 clearAll) {
    (void)clearAll;
    LogPrintA(2, "Agents: not available");
}

namespace {
MsgConn* s_gameConn = nullptr;
}

void AgSetGameConn(MsgConn* conn) {
    s_gameConn = conn;
    LogPrintA(1, conn ? "Agents: game connection up (agents not available)" : "Agents: game connection closed");
}

MsgConn* AgGetGameConn() {
    return s_gameConn;
}
