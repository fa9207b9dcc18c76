/*
 * Forwards client notifications to an optional listener and then to the frames, and holds the
 * shared connection override and view table; setting a null connection returns callers to the real
 * one.
 */
#include "client/CliNotify.h"

#include "client/ChCliViews.h"

#include "frames/FrMsg.h"
#include "net/gc/GcGameCmd.h"

namespace {

CliBroadcastProc s_listener = nullptr;
MsgConn* s_testConn = nullptr;
ChCliViews s_views{};

}  // namespace

void CliBroadcast(u32 code, uintptr_t first, uintptr_t second) {
    if (s_listener) s_listener(code, first, second);
    FrameBroadcast(code, first, second);
}

void CliSetBroadcastHooksForTest(CliBroadcastProc listener) {
    s_listener = listener;
}

MsgConn* CliGetGameConn() {
    return s_testConn ? s_testConn : GcGetGameConn();
}

void CliSetGameConnForTest(MsgConn* conn) {
    s_testConn = conn;
}

void ChCliSetViews(const ChCliViews* views) {
    // Keeps its own copy; null resets the table.
    s_views = views ? *views : ChCliViews{};
}

const ChCliViews& ChCliGetViews() {
    return s_views;
}
