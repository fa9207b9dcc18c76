#include "client/CliNotify.h"

#include "frames/FrMsg.h"
#include "net/gc/GcGameCmd.h"

namespace {

CliBroadcastProc s_listener = nullptr;
MsgConn* s_testConn = nullptr;

}  // namespace

void CliBroadcast(u32 code, uintptr_t first, uintptr_t second) {
    if (s_listener) s_listener(code, first, second);
    FrameBroadcast(code, first, second);
}

void CliSetBroadcastListener(CliBroadcastProc listener) {
    s_listener = listener;
}

MsgConn* CliGetGameConn() {
    return s_testConn ? s_testConn : GcGetGameConn();
}

void CliSetGameConnForTest(MsgConn* conn) {
    s_testConn = conn;
}
