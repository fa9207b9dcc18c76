#pragma once
// One-shot event timers of a context, due by the context's event clock and
// run at its frame event. Timers due at the same millisecond fire in the order
// they were set.

#include "base/rtl/PriQ.h"
#include "events/EvtTypes.h"

struct EvtTimerRecord {
    EvtHandlerProc callback;
    u32 parameter;
    u32 setTime;     // event-clock ms
    u32 sequence;    // set order, for equal due times
    TPriQNode node;  // key: due time
};

struct EvtTimerHeap : TPriQ<EvtTimerRecord> {
    u32 nextSequence = 0;
    EvtTimerHeap();
};

// Due at setTime + the delay in whole milliseconds (truncated toward zero and
// held to the signed 32-bit range). The delay must be finite.
void EvtTimerAdd(EvtTimerHeap* heap, u32 setTime, float delaySeconds, EvtHandlerProc callback,
                 u32 parameter);
// Removes one pending timer with this callback and parameter, if any.
void EvtTimerRemove(EvtTimerHeap* heap, EvtHandlerProc callback, u32 parameter);
// Fires every timer due at now, including those its callbacks set due by now.
void EvtTimerRun(EvtTimerHeap* heap, u32 now);
// 1 with the earliest due time when a timer is pending.
u32 EvtTimerNextDue(EvtTimerHeap* heap, u32* due);
// Frees every pending timer without calling it.
void EvtTimerHeapDestroy(EvtTimerHeap* heap);
