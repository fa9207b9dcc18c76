#include "engine/agent/AgTimer.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgNotify.h"

namespace {

constexpr u32 kOverloadCount = 3072;
constexpr u32 kSameTimeLimit = 4095;

bool ItemBefore(const void* a, const void* b) {
    const AgTimerItem* x = static_cast<const AgTimerItem*>(a);
    const AgTimerItem* y = static_cast<const AgTimerItem*>(b);
    const s32 d = s32(x->node.key - y->node.key);
    return d < 0 || (d == 0 && x->orderKey < y->orderKey);
}

// Whether the item is still queued and due at the clock. It may have freed
// itself while it fired, so it is looked for by address first.
bool StillDue(const AgTimer* q, const AgTimerItem* item) {
    for (u32 i = 0; i < q->heap.Count(); ++i)
        if (q->heap.At(i) == item) return item->Due() == q->clock;
    return false;
}

}  // namespace

AgTimerItem::~AgTimerItem() {
    AgTimerCancel(this);
}

AgTimer::AgTimer() : heap(ItemBefore, PriQNodeOffset(&AgTimerItem::node)) {}

AgTimer::~AgTimer() {
    for (u32 i = 0; i < heap.Count(); ++i) heap.At(i)->queue = nullptr;
}

s32 AgTimerAdvance(AgTimer* q, s32 elapsed) {
    KV_ASSERT(elapsed >= 0);
    KV_ASSERT(!q->running);
    q->running = 1;
    u32 d = u32(elapsed);
    u32 sameTime = 0;
    for (;;) {
        AgNotifyDeliver();
        if (!q->heap.Count()) break;
        AgTimerItem* item = q->heap.Top();
        const s32 until = s32(item->Due() - q->clock);
        KV_ASSERT(until >= 0);
        if (until == 0) {
            ++sameTime;
            q->overload = sameTime >= kOverloadCount;
            // Many agents may legitimately fall due at one time (a server
            // that creates thousands at once); only note it.
            if (sameTime == kSameTimeLimit + 1) LogPrintA(2, "AgTimer: over %u events at one time", kSameTimeLimit);
            item->OnTimer();
            // Past the limit an item that is still due after it fired would
            // fire for ever at this clock value: it leaves the queue.
            if (sameTime > kSameTimeLimit && StillDue(q, item)) {
                LogPrintA(2, "AgTimer: an item stays due at time %u after it fired; dropped", q->clock);
                AgTimerCancel(item);
            }
            continue;
        }
        if (u32(until) > d) break;
        q->clock = item->Due();
        d -= u32(until);
        sameTime = 0;
        item->OnTimer();
    }
    if (d > 0) {
        q->overload = 0;
        q->clock += d;
    }
    s32 result = -1;
    if (q->heap.Count()) {
        result = s32(q->heap.Top()->Due() - q->clock);
        KV_ASSERT(result > 0);
    }
    q->running = 0;
    return result;
}

void AgTimerSetClock(AgTimer* q, u32 time) {
    const u32 shift = time - q->clock;
    // Every key moves by the same amount, so the heap's order stands.
    for (u32 i = 0; i < q->heap.Count(); ++i) q->heap.At(i)->node.key += shift;
    q->clock = time;
}

s32 AgTimerScheduleOn(AgTimer* q, AgTimerItem* item, u32 due) {
    if (item->queue) {
        item->queue->heap.Rekey(item, due);
        return s32(due - item->queue->clock);
    }
    s32 until = s32(due - q->clock);
    KV_ASSERT(until >= 0);
    if (until == 0 && q->overload) {
        // An overloaded queue takes no item for the current time; the next
        // millisecond serves as well.
        ++due;
        until = 1;
    }
    item->node.key = due;
    item->queue = q;
    q->heap.Insert(item);
    return until;
}

s32 AgTimerSchedule(AgTimerItem* item, u32 due) {
    return AgTimerScheduleOn(AgApiGetTimer(0), item, due);
}

s32 AgTimerScheduleClient(AgTimerItem* item, u32 due) {
    return AgTimerScheduleOn(AgApiGetTimer(1), item, due);
}

void AgTimerCancel(AgTimerItem* item) {
    if (!item->queue) return;
    item->queue->heap.Remove(item);
    item->queue = nullptr;
}

u32 AgTimerGetServerTime() {
    return AgApiGetTimer(0)->clock;
}
