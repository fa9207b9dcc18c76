/*
 * Keeps pending timers in a priority heap keyed by due time and calls each back once the clock
 * reaches it. A record is allocated when a timer is added and freed by whichever path takes it
 * out: firing, removal or teardown. Callbacks run from EvtTimerRun, which looks at the heap afresh
 * after each one.
 */
#include "events/EvtTimer.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "events/EvtHeap.h"

#include <cmath>
#include <new>

namespace IEvtTimer {

const EvtInfo kTimerInfo{0, EVT_TIMER, sizeof(EvtTimerPayload), nullptr, nullptr};

// The limits are tested before the cast because converting an out-of-range double is undefined. A
// delay of 1.2345 seconds gives 1234.
s32 DelayMs(float seconds) {
    KV_ASSERTM(std::isfinite(seconds), "EvtTimer: delay is not finite");
    const double ms = std::trunc(double(seconds * 1000.0f));
    if (ms >= 2147483647.0) return 0x7FFFFFFF;
    if (ms <= -2147483648.0) return s32(-0x7FFFFFFF - 1);
    return s32(ms);
}

void Free(EvtTimerRecord* t) {
    t->~EvtTimerRecord();
    MemFree(t);
}

}  // namespace IEvtTimer

using namespace IEvtTimer;

EvtTimerHeap::EvtTimerHeap() : TPriQ(PriQEarliestFirst, PriQNodeOffset(&EvtTimerRecord::node)) {}

void EvtTimerAdd(EvtTimerHeap* heap, u32 setTime, float delaySeconds, EvtHandlerProc callback,
                 u32 parameter) {
    const s32 delay = DelayMs(delaySeconds);
    void* mem = MemAlloc(sizeof(EvtTimerRecord), 0, __FILE_NAME__, __LINE__);
    auto* t = new (mem) EvtTimerRecord{callback, parameter, setTime, heap->nextSequence++, {}};
    t->node.key = setTime + u32(delay);
    heap->Insert(t);
}

void EvtTimerRemove(EvtTimerHeap* heap, EvtHandlerProc callback, u32 parameter) {
    for (u32 i = 0; i < heap->Count(); ++i) {
        EvtTimerRecord* t = heap->At(i);
        if (t->callback != callback || t->parameter != parameter) continue;
        heap->RemoveAt(i);
        Free(t);
        return;
    }
}

void EvtTimerRun(EvtTimerHeap* heap, u32 now) {
    // The signed difference survives clock wrap: with key 5 and now 0xFFFFFFFE it is 7, so the
    // timer still waits.
    while (heap->Count() && s32(heap->Top()->node.key - now) <= 0) {
        const u32 at = EvtHeapFirst(*heap, [](const EvtTimerRecord* t) { return t->sequence; });
        EvtTimerRecord* t = heap->At(at);
        const EvtTimerPayload payload{t->parameter, float(s32(now - t->setTime)) * 0.001f};
        // What the call needs is copied out first, since the record is freed before the callback,
        // which may itself add or remove timers.
        const EvtHandlerProc callback = t->callback;
        heap->RemoveAt(at);
        Free(t);
        KV_ASSERT(callback);
        callback(&kTimerInfo, &payload);
    }
}

u32 EvtTimerNextDue(EvtTimerHeap* heap, u32* due) {
    if (!heap->Count()) return 0;
    *due = heap->Top()->node.key;
    return 1;
}

void EvtTimerHeapDestroy(EvtTimerHeap* heap) {
    while (heap->Count()) {
        EvtTimerRecord* t = heap->Top();
        heap->RemoveAt(0);
        Free(t);
    }
}
