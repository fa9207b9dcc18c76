#pragma once
// Timer queues on the agent clocks. Each view of the agent store owns one; its
// clock is the view's time in milliseconds and wraps at 2^32. Every agent is
// an item of its view's queue, due at its next motion event; other game
// modules put their own items on the server view's queue. Game thread only.

#include "base/rtl/PriQ.h"
#include "base/rtl/Types.h"

struct AgTimer;

class AgTimerItem {
public:
    explicit AgTimerItem(u32 orderKey = 0) : orderKey(orderKey) {}
    AgTimerItem(const AgTimerItem&) = delete;
    AgTimerItem& operator=(const AgTimerItem&) = delete;
    // Leaves its queue.
    virtual ~AgTimerItem();
    virtual void OnTimer() = 0;

    u32 Due() const { return node.key; }
    bool IsQueued() const { return queue != nullptr; }

    AgTimer* queue = nullptr;
    TPriQNode node;  // key: the due time
    // Breaks ties between items due together, lowest first (an agent's id).
    u32 orderKey;
};

struct AgTimer {
    AgTimer();
    ~AgTimer();
    AgTimer(const AgTimer&) = delete;
    AgTimer& operator=(const AgTimer&) = delete;

    u32 running = 0;
    u32 overload = 0;  // set while one advance fires many items at one time
    TPriQ<AgTimerItem> heap;
    u32 clock = 0;
};

// Fires the items that fall due within elapsed ms (>= 0), delivering the agent
// notifications between them, and moves the clock on. -> ms until the next
// item is due, or -1 when none is queued.
s32 AgTimerAdvance(AgTimer* queue, s32 elapsed);
// Sets the clock; every queued item keeps its time until due.
void AgTimerSetClock(AgTimer* queue, u32 time);
// Sets an item's due time. A queued item moves within its queue; a new one
// joins the server view's queue (Schedule) or the client view's
// (ScheduleClient). -> ms until due.
s32 AgTimerSchedule(AgTimerItem* item, u32 due);
s32 AgTimerScheduleClient(AgTimerItem* item, u32 due);
s32 AgTimerScheduleOn(AgTimer* queue, AgTimerItem* item, u32 due);
void AgTimerCancel(AgTimerItem* item);
// The server view's clock.
u32 AgTimerGetServerTime();
