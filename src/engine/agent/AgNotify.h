#pragma once
// Agent notifications: what happens to an agent while the store changes is
// queued and handed later, at fixed points, to the one listener that the
// agent's kind registered at its creation. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

class AgAgent;

enum AgNotifyCode : s32 {
    kAgNotifyCreated = 0,
    kAgNotifyRemoved = 1,
    kAgNotifyEvent = 2,
    kAgNotifyGroup = 3,
    kAgNotifyStopped = 4,
    kAgNotifyArrived = 5,
    kAgNotifyTurnStopped = 6,
    kAgNotifyTurnDone = 7,
};

struct AgNotification {
    s32 code;
    u32 agent;
    u32 kind;
    void* info;
    u32 other;  // 0 if none
    u32 otherKind;
    void* otherInfo;
    u32 value;
};

// offset: ms after the current server time at which to show the event; it
// grows by 2 for each further notification of one agent at one server time.
using AgNotifyProc = void (*)(const AgNotification* n, s32 offset);

struct AgListener {
    u32 stamp;  // server time
    AgNotifyProc callback;
    void* info;
};

struct AgNotifyRecord {
    AgNotifyProc callback;
    AgNotification n;
};

struct AgNotify {
    u32 postIndex = 0;
    u32 delivering = 0;
    TArray<AgListener> listeners{64};
    TArray<AgNotifyRecord> queues[2];
};

void AgNotifyRegister(u32 agentId, AgNotifyProc callback, void* info);
void AgNotifyClear(u32 agentId);
// Dropped when either agent is removed.
void AgNotifyPost(s32 code, AgAgent* agent, AgAgent* other, u32 value);
void AgNotifyDeliver();
u32 AgNotifyIsIdle();
// The listener entry of an agent, or null.
const AgListener* AgNotifyGetListener(u32 agentId);
