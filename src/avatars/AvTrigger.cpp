/*
 * Keeps scheduled triggers in a priority queue and runs those that are due as its clock moves on.
 * New takes a trigger from a pool and queues it; Fire hands it to its agent's view or to its
 * callback; Leave and Destroy take it out of the queue and its view's list and give the block
 * back. The clock, the order counter, the live count, the pool and the queue form one shared
 * State.
 */
#include "avatars/AvTrigger.h"

#include "avatars/AvManager.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"

#include <new>

using IAgentView::CTrigger;

namespace IAvTrigger {

// Fire times may be negative, so they are compared as numbers.
bool Before(const void* a, const void* b) {
    const auto* x = static_cast<const CTrigger*>(a);
    const auto* y = static_cast<const CTrigger*>(b);
    if (x->fireTime != y->fireTime) return x->fireTime < y->fireTime;
    return x->order < y->order;
}

struct State {
    double clock = 0.0;
    u64 order = 0;
    u32 live = 0;
    TPool pool;
    TPriQ<CTrigger> queue{Before, PriQNodeOffset(&CTrigger::queue)};
};

State& S() {
    static State s;
    return s;
}

CTrigger* New(u32 code, u32 agent, IAgentView::TriggerProc callback, const AvTriggerArgs& args) {
    State& s = S();
    void* block = PoolAlloc(&s.pool, sizeof(CTrigger), "IAgentView::CTrigger");
    auto* t = new (block) CTrigger();
    ++s.live;
    // The sum is made in double and narrowed once: at clock 10.0 a delay of 0.5 gives 10.5. A
    // negative delay gives a time already past, due at the next advance.
    t->fireTime = float(s.clock + double(args.delay));
    t->order = s.order++;
    t->agent = agent;
    t->code = code;
    t->callback = callback;
    t->key = args.key;
    t->data = args.data;
    s.queue.Insert(t);
    return t;
}

void Leave(CTrigger* t) {
    // Leave runs twice for a fired trigger, from Fire and again from Destroy, so the queue is
    // touched only while the node has an owner.
    if (t->queue.owner) S().queue.Remove(t);
    LinkUnlink(&t->viewLink);
}

void Destroy(CTrigger* t) {
    if (t->waiting.linkOffset != LIST_OFFSET_UNSET) ListUnlinkAll(t->waiting);
    Leave(t);
    t->~CTrigger();
    PoolFree(&S().pool, t);
    --S().live;
}

void Fire(CTrigger* t) {
    // Set before the handler runs, so that an AvTriggerCancel from inside it only unlinks the
    // trigger and does not free it under the handler.
    t->fired = 1;
    if (t->agent) {
        if (AgentView* view = AvManagerRunning() ? AvGetView(t->agent) : nullptr) view->OnTrigger(t);
    } else if (t->callback) {
        t->callback(t);
    }
    Leave(t);
}

}  // namespace IAvTrigger

using namespace IAvTrigger;

IAgentView::CTrigger::~CTrigger() = default;

void AvTriggerStartup() {
    S().clock = 0.0;
}

CTrigger* AvTriggerAdd(u32 code, u32 agentId, const AvTriggerArgs& args) {
    return New(code, agentId, nullptr, args);
}

CTrigger* AvTriggerAddCallback(u32 code, IAgentView::TriggerProc callback, const AvTriggerArgs& args) {
    return New(code, 0, callback, args);
}

void AvTriggersAdvance(float seconds) {
    State& s = S();
    s.clock += double(seconds);
    // Compared at the fire times' precision, so that a delay of 0 is due at once.
    while (s.queue.Count()) {
        CTrigger* t = s.queue.Top();
        if (t->fireTime > float(s.clock)) break;
        Fire(t);
        Destroy(t);
    }
}

void AvTriggerFireNow(CTrigger* trigger) {
    KV_ASSERT(trigger);
    Fire(trigger);
    Destroy(trigger);
}

void AvTriggerCancel(CTrigger* trigger) {
    KV_ASSERT(trigger);
    Leave(trigger);
    // A fired trigger is being handled: whoever fired it destroys it.
    if (!trigger->fired) Destroy(trigger);
}

void AvTriggersShutdown() {
    State& s = S();
    while (s.queue.Count()) Destroy(s.queue.Top());
    s.queue.heap.Destroy();
    // Only free the pool when no trigger is still referenced by a handler.
    if (s.live == 0) PoolFreeAll(&s.pool);
    s.clock = 0.0;
}

double AvTriggerGetClock() {
    return S().clock;
}

u32 AvTriggerQueuedCount() {
    return S().queue.Count();
}

u32 AvTriggerLiveCount() {
    return S().live;
}
