/*
 * Queues what happens to agents and hands it to their listeners later, so that no listener runs in
 * the middle of a store change. AgNotifyPost fills one of two queues and AgNotifyDeliver empties
 * them, swapping their roles. An agent needs AgNotifyRegister before anything is posted for it.
 */
#include "engine/agent/AgNotify.h"

#include "base/rtl/EdAssert.h"
#include "engine/agent/AgAgent.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgStore.h"

namespace {

AgNotify& N() {
    return AgStore()->notify;
}

void Pass(TArray<AgNotifyRecord>& queue) {
    AgNotify& n = N();
    const u32 now = AgTimerGetServerTime();
    // Listeners post only to the other queue, so this one holds still.
    for (u32 i = 0; i < queue.Count(); ++i) {
        const AgNotifyRecord r = queue[i];
        s32 offset = 0;
        if (r.n.agent < n.listeners.Count()) {
            AgListener& l = n.listeners[r.n.agent];
            // The stamp spreads out notifications of one moment: with stamp and clock both at
            // 1000, three in a row get offsets 0, 2 and 4.
            offset = s32(l.stamp - now);
            if (offset < 0) l.stamp = now;
            l.stamp += 2;
        }
        r.callback(&r.n, offset);
        // The copies are freed only after the listener has heard of the removal.
        if (r.n.code == kAgNotifyRemoved) AgStoreDeleteAgent(r.n.agent);
    }
    queue.Truncate(0);
}

}  // namespace

void AgNotifyRegister(u32 agentId, AgNotifyProc callback, void* info) {
    KV_ASSERT(agentId != 0 && callback != nullptr);
    AgNotify& n = N();
    if (agentId >= n.listeners.Count()) n.listeners.SetCountZeroed(agentId + 1);
    n.listeners[agentId] = {AgTimerGetServerTime(), callback, info};
}

void AgNotifyClear(u32 agentId) {
    KV_ASSERT(agentId != 0);
    AgNotify& n = N();
    if (agentId >= n.listeners.Count()) return;
    n.listeners[agentId].callback = nullptr;
    n.listeners[agentId].info = nullptr;
}

const AgListener* AgNotifyGetListener(u32 agentId) {
    AgNotify& n = N();
    return agentId < n.listeners.Count() ? &n.listeners[agentId] : nullptr;
}

void AgNotifyPost(s32 code, AgAgent* agent, AgAgent* other, u32 value) {
    KV_ASSERT(agent != nullptr);
    if ((agent->flags & kAgFlagRemoved) || (other && (other->flags & kAgFlagRemoved))) return;
    const AgListener* l = AgNotifyGetListener(agent->id);
    KV_ASSERT(l && l->callback);
    const AgListener* ol = other ? AgNotifyGetListener(other->id) : nullptr;
    AgNotifyRecord r{};
    // Callback and info are copied into the record, so AgNotifyClear does not stop what is already
    // queued.
    r.callback = l->callback;
    r.n = {code, agent->id, agent->kind, l->info, other ? other->id : 0, other ? other->kind : 0,
           ol ? ol->info : nullptr, value};
    AgNotify& n = N();
    n.queues[n.postIndex].Add(r);
}

void AgNotifyDeliver() {
    AgNotify& n = N();
    // A listener that makes the store deliver again finds the queues as they
    // are mid-delivery: the outer delivery goes on with them.
    if (n.delivering) return;
    n.delivering = 1;
    // Leftovers go first, then the queue just posted to. What listeners post during the second
    // pass waits for the next call.
    Pass(n.queues[n.postIndex ^ 1]);
    if (n.queues[n.postIndex].Count()) {
        n.postIndex ^= 1;
        Pass(n.queues[n.postIndex ^ 1]);
    }
    n.delivering = 0;
}

u32 AgNotifyIsIdle() {
    AgNotify& n = N();
    return !n.queues[0].Count() && !n.queues[1].Count();
}
