#pragma once
// The games the player may watch as an observer, refreshed on request and
// published whole when the server ends the list.

#include "base/rtl/Types.h"

// Entries received since the last end of list; more are dropped.
constexpr u32 kMsCliObservePending = 1024;
// A refresh asked sooner after the last one only re-announces the list.
constexpr u32 kMsCliObserveRefreshMs = 15000;
constexpr u32 kMsCliObserveTimeoutMs = 15000;

struct MsCliObserveTeam {
    u32 t1;
    u32 flag0, flag1;  // bits 0 and 1 of the team flags
    u32 t2, t3, t4, t5, t6;
    u32 teamValue;
    u32 t7;
    const char16_t* name;  // null for an unused team
};

struct MsCliObservedGame {
    u32 gameKey;
    u32 mapId;
    u32 value;
    u32 a, b, c;
    u32 teamCount;  // 0 to 2; the unused records are zeroed
    MsCliObserveTeam teams[2];
};

u32 MsCliGetObservedGameCount();
const MsCliObservedGame* MsCliGetObservedGameAt(u32 index);
const MsCliObservedGame* MsCliFindObservedGame(u32 gameKey);
// Asks to watch a published game; a key that is not published is refused
// with one line.
// Sends the observe request; its end (UI_MSG_OBSERVE_DONE) comes with the
// server's answer (a redirect), its refusal, or the first list refresh once
// kMsCliObserveTimeoutMs have passed without either.
void MsCliObserveGame(u32 gameKey);
// The end of a waiting observe request, told once.
void MsCliObserveEnd();
void MsCliRefreshObservedGames();
// Test seam: appends to the published list a slot whose record has gone; the
// list's readers get null for it.
void MsCliAddGoneObservedGameForTest();

// Mission rows 415 and 416.
int MsCliOnObserveMsg(const void* record, void*);
