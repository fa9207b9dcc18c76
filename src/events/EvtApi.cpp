/*
 * Runs event contexts on polling workers. EvtContextNew builds a context with its start event
 * already queued, and EvtContextSchedule puts it in a shared heap ordered by due time.
 * EvtScheduler takes out the context that is due, steps it without holding the lock, then puts it
 * back with a new due time unless the step ended it. Posting fills a context's queue and may bring
 * its due time forward. Once the quitting flag is set, by EvtStop or the end of a bound context,
 * each further step delivers a quit event, and the last context destroyed stops the I/O.
 */
#include "events/EvtApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Time.h"
#include "events/EvtHeap.h"
#include "events/EvtOs.h"
#include "platform/input/OsInput.h"
#include "platform/io/ExeIo.h"
#include "platform/io/ExeSync.h"
#include "platform/io/ExeTimer.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <new>

namespace IEvtApi {

// The delay EvtScheduler returns when it found nothing to come back for.
constexpr u32 kForever = 0xFFFFFFFFu;
constexpr u32 kMaxStepDelay = 16;
// Ten minutes: a longer gap between two steps reaches the context as a tick of this length.
constexpr u32 kMaxDt = 600000;
constexpr u32 kMinute = 60000;

// Payload sizes of the fixed-size events; kVariable for the others.
constexpr u32 kVariable = 0xFFFFFFFFu;
// Indexed by event code and checked on every dispatch. A code added without an entry here would
// get size 0, so its first event with a payload would fail the assertion.
constexpr u32 kPayloadSize[kEvtCodeCount] = {
    4,         4,  4,         12, kVariable, 4,         0,  16, 0,         0,  // 0..9
    kVariable, 0,  kVariable, 12, 12,        kVariable, 0,  12, kVariable, 4,  // 10..19
    12,        12, 0,         24, 24,        0,         24, 24, 24,        8,  // 20..29
    kVariable, 0,  8,         0,  8,         4,         8,                     // 30..36
};

// The scheduler: its heap of queued contexts, the context count and the
// quitting flag, all under its lock.
struct Scheduler {
    ExeCritSect lock;
    TPriQ<EvtContext> heap{PriQEarliestFirst, PriQNodeOffset(&EvtContext::node)};
    u32 contexts = 0;
    std::atomic<bool> quitting{false};
};

// Never destroyed: the I/O workers step the scheduler until the I/O layer's
// exit routine stops them, which runs after the exit-time destructors of
// objects made later than its registration.
Scheduler& Sched() {
    static Scheduler* s = new Scheduler;
    return *s;
}

// Numbers contexts and scheduler passes from one counter, so the two can be compared for age.
// Comparisons use the signed difference, which stays right when the counter wraps.
std::atomic<u32> g_sequence{0};
// Milliseconds between steps of a bound context; 0 makes it due again at once.
std::atomic<u32> g_frameInterval{0};
std::atomic<EvtQuitHook> g_quitHook{nullptr};
// Not atomic: EvtSetHooksForTest replaces it only while no context exists.
EvtTestHooks g_hooks{};

u32 DrawSequence() {
    return g_sequence.fetch_add(1);
}

u32 RealMs() {
    return g_hooks.realMs ? g_hooks.realMs() : TimeGetRealMs();
}

void AddPoll() {
    if (g_hooks.addPoll)
        g_hooks.addPoll(EvtScheduler);
    else
        ExeTimerAddPoll(EvtScheduler);
}

void RemovePoll() {
    if (g_hooks.removePoll)
        g_hooks.removePoll(EvtScheduler);
    else
        ExeTimerRemovePoll(EvtScheduler);
}

void IoStop() {
    if (g_hooks.ioStop)
        g_hooks.ioStop();
    else
        ExeIoStop();
}

bool IsBound(const EvtContext* c) {
    return c->flags.load(std::memory_order_relaxed) & EVT_CONTEXT_BOUND;
}

// Under the lock: the queued context that goes next (earliest due, then oldest).
u32 FirstQueued(const Scheduler& s) {
    return EvtHeapFirst(s.heap, [](const EvtContext* c) { return c->sequence; });
}

// Under the lock.
void EvtWakeAllLocked(Scheduler& s, u32 time) {
    // Keys must not change while their contexts sit in the heap, as that would break its order.
    // The contexts are therefore copied out, the heap emptied, and each one inserted again.
    TArray<EvtContext*> queued;
    for (u32 i = 0; i < s.heap.Count(); ++i) queued.Add(s.heap.At(i));
    IPriQ::Clear(s.heap);
    for (EvtContext* c : queued) {
        // Only contexts due later than time move. With time 1000, a key of 1030 becomes 1000,
        // while 990 stays and keeps its old sequence and so its place.
        if (s32(c->node.key - time) > 0) {
            c->node.key = time;
            c->sequence = DrawSequence();
        }
        s.heap.Insert(c);
    }
}

// Under the lock.
u32 EvtContextNextDue(const Scheduler& s, EvtContext* c) {
    const u32 t = c->lastStep;
    if (IsBound(c)) return t + g_frameInterval.load();
    if (s.quitting.load()) return t;
    if (!EvtQueueIsEmpty(&c->queue)) return t;
    u32 due;
    // Timers count in the context's event clock and the heap in real time, so only the remaining
    // wait is carried over. With a last step at 5000, an event clock of 1200 and a timer at 1250,
    // the context is due at 5050, if 50 is under the wait limit.
    if (EvtTimerNextDue(&c->timers, &due) && due - c->eventClock < c->clock.waitLimit)
        return t + (due - c->eventClock);
    return t + c->clock.waitLimit;
}

void EvtDispatchEvent(EvtContext* c, u32 code, u32 size, const void* payload, u32 replayed,
                      u32 live);

void EvtDispatchQueue(EvtContext* c) {
    EvtQueueReader reader;
    EvtQueueReadBegin(&reader, &c->queue);
    u32 code, size, live;
    // The loop ends at the first null payload, so an event of size 0 must also come with a
    // non-null pointer.
    while (const void* payload = EvtQueueReadNext(&reader, &code, &size, &live))
        EvtDispatchEvent(c, code, size, payload, 0, live);
    EvtQueueReadEnd(&reader);
}

// Applies the event's effect on the context first and calls the handlers after, so they see the
// advanced clock and the new flags. Codes from kEvtHandlerCodes up have their effect but reach no
// handler.
void EvtDispatchEvent(EvtContext* c, u32 code, u32 size, const void* payload, u32 replayed,
                      u32 live) {
    KV_ASSERT(code < kEvtCodeCount);
    KV_ASSERT(kPayloadSize[code] == kVariable || kPayloadSize[code] == size);
    EvtTrackInputState(code, payload);
    void* extra = nullptr;
    switch (code) {
        case EVT_TICK: {
            u32 ms;
            MemCopy(&ms, payload, sizeof ms);
            c->eventClock = TimeAdvanceVirtual(ms);
            break;
        }
        case EVT_FRAME:
            EvtTimerRun(&c->timers, c->eventClock);
            // The record starts afresh on every frame and goes to the handlers as extra. What they
            // leave in it is used after the dispatch: the words for the clock event, the wait
            // limit for the next due time.
            c->clock = EvtClockRecord{{0, 0}, kEvtWaitLimit};
            extra = &c->clock;
            break;
        case EVT_START: {
            EvtStartHeader h;
            KV_ASSERT(size >= sizeof h);
            MemCopy(&h, payload, sizeof h);
            TimeSetVirtual(h.ms, h.FileTime());
            c->eventClock = c->eventClockAtStart = h.ms;
            c->flags.fetch_or(EVT_CONTEXT_CLOCK_STARTED);
            break;
        }
        case EVT_QUIT: c->flags.fetch_or(EVT_CONTEXT_QUIT); break;
        case EVT_CLOCK: {
            u32 w[2];
            MemCopy(w, payload, sizeof w);
            if (w[0] != c->clock.word[0] || w[1] != c->clock.word[1]) {
                // New words first, then the old ones. In a step the clock event carries the
                // context's own words, so nothing differs and no change event follows.
                const u32 change[4] = {w[0], w[1], c->clock.word[0], c->clock.word[1]};
                EvtDispatchEvent(c, EVT_CLOCK_CHANGED, sizeof change, change, replayed, live);
            }
            break;
        }
        default: break;
    }
    if (code >= kEvtHandlerCodes) return;
    u32 flags =
        c->flags.load(std::memory_order_relaxed) & ~(EVT_CONTEXT_REPLAYED | EVT_CONTEXT_LIVE);
    if (replayed) flags |= EVT_CONTEXT_REPLAYED;
    if (live) flags |= EVT_CONTEXT_LIVE;
    c->flags.store(flags, std::memory_order_relaxed);
    EvtDispatchList(&c->handlers, (replayed ? EVT_INFO_REPLAYED : 0) | (live ? EVT_INFO_LIVE : 0),
                    code, size, payload, extra);
}

void EvtDispatchWord(EvtContext* c, u32 code, u32 value) {
    EvtDispatchEvent(c, code, sizeof value, &value, 0, 1);
}

// Destroys the context's table; its slot destructor destroys the context.
void EvtContextRelease(EvtContext* c) {
    // Read before the table goes, since destroying it frees the context.
    const bool bound = IsBound(c);
    PropDestroyContextTable(c->table);
    // The last window this context closed posted the quit of its message
    // loop: a later start on this thread must not read it as its own.
    if (bound) OsInputDiscardQuit();
}

// 1 to continue, 0 when the context ended.
u32 EvtContextStep(EvtContext* c, u32 now) {
    // stepTime[0] sums the counter ticks spent in steps during the current minute, and stepTime[1]
    // keeps the sum of the one before.
    if (s32(now - c->minuteStart) > s32(kMinute)) {
        c->stepTime[1] = c->stepTime[0];
        c->stepTime[0] = 0;
        c->minuteStart = now;
    }
    const u64 counter = OsGetPerformanceCounter();
    const s32 elapsed = s32(now - c->lastStep);
    // A clock that stands still or runs backwards gives 0, and a gap of 700000 ms gives 600000.
    const u32 dt = elapsed <= 0 ? 0 : (u32(elapsed) > kMaxDt ? kMaxDt : u32(elapsed));
    c->lastStep = now;
    // Successive steps may run on different workers. OwnContext compares against this thread, and
    // EvtGetContext finds the context through the table set next.
    c->thread = std::this_thread::get_id();
    PropSetContextTable(c->table);
    if (IsBound(c)) EvtPumpMessages(&c->queue);
    // Taken before any dispatch, so the step that reads the start event sends no tick or frame;
    // these begin with the following step.
    const u32 flags = c->flags.load(std::memory_order_relaxed);
    if (Sched().quitting.load()) {
        EvtDispatchEvent(c, EVT_QUIT, 0, nullptr, 0, 1);
    } else if (flags & EVT_CONTEXT_CLOCK_STARTED) {
        EvtDispatchWord(c, EVT_TICK, dt);
        EvtDispatchQueue(c);
        // A quit event in the queue ends the context without a last frame.
        if (!(c->flags.load(std::memory_order_relaxed) & EVT_CONTEXT_QUIT)) {
            EvtDispatchWord(c, EVT_FRAME, dt);
            const u32 words[2] = {c->clock.word[0], c->clock.word[1]};
            EvtDispatchEvent(c, EVT_CLOCK, sizeof words, words, 0, 1);
        }
    } else {
        // The queue begins with the start event, which starts the clock.
        EvtDispatchQueue(c);
    }
    if (c->flags.load(std::memory_order_relaxed) & EVT_CONTEXT_QUIT) {
        EvtContextRelease(c);
        return 0;
    }
    c->stepTime[0] += OsGetPerformanceCounter() - counter;
    return 1;
}

// A stray breakpoint or a fault inside a step reaches the crash log's signal
// handlers; what is left to catch here are exceptions.
u32 EvtContextStepGuarded(EvtContext* c, u32 now) {
    // Neither handler returns a value, so KV_FATAL must not return.
    try {
        return EvtContextStep(c, now);
    } catch (const std::exception& e) {
        char message[256];
        std::snprintf(message, sizeof message, "Exception in an event step: %s", e.what());
        KV_FATAL(message);
    } catch (...) {
        KV_FATAL("Exception in an event step");
    }
}

void* EvtSlotCreate();
void EvtContextDestroy(void* value);

// Runs during static initialisation, so the slot has its constructor and destructor before
// EvtContextNew asks for it.
const bool s_registered = [] {
    PropRegisterCreate(kPropSlotEvent, EvtSlotCreate);
    PropRegisterDestroy(kPropSlotEvent, EvtContextDestroy);
    return true;
}();

// Counts a new context; the first one registers the scheduler with the
// workers and puts the clocks into context mode.
void EvtSchedulerAdd() {
    Scheduler& s = Sched();
    bool first;
    {
        std::lock_guard<ExeCritSect> lock(s.lock);
        first = s.contexts++ == 0;
    }
    // Done after the lock is released, as EvtScheduler takes the same lock. The count was raised
    // under it, so only one caller can see itself as first.
    if (first) {
        TimeSetClockMode(kTimeClockVirtual);
        AddPoll();
    }
}

// The slot constructor: a new, counted context.
void* EvtSlotCreate() {
    void* mem = MemAlloc(sizeof(EvtContext), 0, __FILE_NAME__, __LINE__);
    auto* c = new (mem) EvtContext;
    EvtQueueInit(&c->queue);
    c->thread = std::this_thread::get_id();
    EvtSchedulerAdd();
    return c;
}

// The slot destructor (the context's end).
void EvtContextDestroy(void* value) {
    auto* c = static_cast<EvtContext*>(value);
    Scheduler& s = Sched();
    if (IsBound(c)) {
        // The exchange clears the hook, so it runs once at most, and before the other contexts are
        // told to quit.
        if (EvtQuitHook hook = g_quitHook.exchange(nullptr)) hook();
        std::lock_guard<ExeCritSect> lock(s.lock);
        if (!s.quitting.load()) {
            s.quitting.store(true);
            EvtWakeAllLocked(s, RealMs());
        }
    }
    {
        std::lock_guard<ExeCritSect> lock(s.lock);
        // A context is queued only while its node has an owner. One ended by its own step is
        // already out; any other must leave the heap before its memory is freed.
        if (c->node.owner) s.heap.Remove(c);
    }
    EvtTimerHeapDestroy(&c->timers);
    EvtQueueDestroy(&c->queue);
    EvtDispatchListsDestroy(&c->handlers);
    c->~EvtContext();
    MemFree(c);
    bool last;
    {
        std::lock_guard<ExeCritSect> lock(s.lock);
        KV_ASSERT(s.contexts > 0);
        last = --s.contexts == 0;
    }
    // Comes after the context is freed, so the I/O stops only when no context is left.
    if (last) {
        RemovePoll();
        TimeSetClockMode(kTimeClockEnded);
        IoStop();
    }
}

EvtContext* OwnContext() {
    EvtContext* c = EvtGetContext();
    KV_ASSERTM(c, "EvtApi: the thread has no event context");
    KV_ASSERTM(c->thread == std::this_thread::get_id(), "EvtApi: not the context's own thread");
    return c;
}

}  // namespace IEvtApi

using namespace IEvtApi;

// The calling thread must not have a context table yet. Returns 0 when the scheduler is already
// quitting; the new context was never queued then and is released here.
u32 EvtStartGame(EvtHandlerProc start, u32 length, const void* data, const char16_t* recordFile) {
    (void)recordFile;  // no context records or replays its events here
    KV_ASSERT(!PropGetContextTable());
    KV_ASSERT(start);
    EvtContext* c = EvtContextNew(EVT_CONTEXT_BOUND, start, length, data);
    if (EvtContextSchedule(c)) return 1;
    EvtContextRelease(c);
    return 0;
}

EvtContext* EvtContextNew(u32 flags, EvtHandlerProc start, u32 length, const void* data) {
    PropContextTable* table =
        PropCreateContextTable((flags & EVT_CONTEXT_BOUND) ? kPropInteractive : 0);
    KV_ASSERT(table);
    PropContextTable* previous = PropGetContextTable();
    // PropGet works on the thread's current table, so the new one is made current while the
    // context is built, and the caller's is put back at the end.
    PropSetContextTable(table);
    auto* c = static_cast<EvtContext*>(PropGet(kPropSlotEvent));
    KV_ASSERT(c);
    c->clock.waitLimit = kEvtWaitLimit;
    c->flags.store(flags);
    c->table = table;
    c->lastStep = c->created = c->minuteStart = RealMs();
    EvtQueueSetLive(&c->queue, 1);
    c->sequence = DrawSequence();
    // Due from the moment of creation, so the start event is dispatched as soon as a worker
    // reaches it.
    c->node.key = c->lastStep;
    if (start) EvtDispatchAdd(&c->handlers, EVT_START, start, 0);
    const u64 fileTime = ExeTimeGetSystemFileTime();
    const EvtStartHeader header{u32(fileTime), u32(fileTime >> 32), c->lastStep, length};
    KV_ASSERTM(EvtQueueAppend2(&c->queue, EVT_START, sizeof header, &header, length, data) ==
                   EVT_APPEND_OK,
               "EvtApi: start data too large");
    PropSetContextTable(previous);
    return c;
}

u32 EvtContextSchedule(EvtContext* context) {
    Scheduler& s = Sched();
    std::lock_guard<ExeCritSect> lock(s.lock);
    // Tested under the same lock as the insertion, so no new context can slip in after a stop has
    // woken the queued ones.
    if (s.quitting.load()) return 0;
    s.heap.Insert(context);
    return 1;
}

// Steps due contexts until the first in the heap is not due, was already run in this pass or
// belongs to another worker. Returns the milliseconds until this worker should call again.
u32 EvtScheduler(u32 now, u32 worker) {
    KV_ASSERT(worker != 0);
    Scheduler& s = Sched();
    const u32 pass = DrawSequence();
    u32 delay = kForever;
    bool haveNext = false;
    u32 nextDue = 0;
    s.lock.lock();
    while (s.heap.Count()) {
        const u32 at = FirstQueued(s);
        EvtContext* c = s.heap.At(at);
        u32 t = now;
        if (IsBound(c)) {
            if (c->boundWorker && c->boundWorker != worker) {
                // Its own worker comes back for it: this one need not poll.
                break;
            }
            // The first worker to reach a bound context keeps it for good, so all its steps run on
            // that worker.
            c->boundWorker = worker;
        } else {
            t = RealMs();
        }
        // The sequence test keeps a context put back in this pass from running twice.
        const u32 due = c->node.key;
        // If the pass drew 10 and a context was put back with 12, the difference is -2 and the
        // pass ends. Stopping at the first context is enough, because the heap gives the earliest
        // due one.
        if (s32(pass - c->sequence) <= 0 || s32(t - due) < 0) {
            // The worker sleeps until the context is due: polling a bound
            // context again at once would keep a core busy between frames.
            // A bound context is looked at within 16 ms, so a stop or a wake
            // is seen soon.
            delay = s32(due - t) > 0 ? due - t : 0;
            if (IsBound(c) && delay > kMaxStepDelay) delay = kMaxStepDelay;
            break;
        }
        s.heap.RemoveAt(at);
        // Handlers post and wake, which takes this lock. Out of the heap, the context cannot be
        // picked by another worker meanwhile.
        s.lock.unlock();
        const u32 goesOn = EvtContextStepGuarded(c, t);
        s.lock.lock();
        // After a 0 the context is already destroyed and must not be touched.
        if (goesOn) {
            c->sequence = DrawSequence();
            c->node.key = EvtContextNextDue(s, c);
            s.heap.Insert(c);
        }
        haveNext = s.heap.Count() != 0;
        if (haveNext) nextDue = s.heap.At(FirstQueued(s))->node.key;
    }
    s.lock.unlock();
    // The last step left its context's table current on this worker, and that context may be gone
    // or run elsewhere next.
    PropSetContextTable(nullptr);
    if (haveNext) {
        if (s32(nextDue - now) > 0) {
            if (nextDue - now < delay) delay = nextDue - now;
            if (delay > kMaxStepDelay) delay = kMaxStepDelay;
        } else {
            delay = 0;
        }
    }
    return delay;
}

void EvtStop() {
    Scheduler& s = Sched();
    u32 contexts;
    {
        std::lock_guard<ExeCritSect> lock(s.lock);
        s.quitting.store(true);
        EvtWakeAllLocked(s, RealMs());
        contexts = s.contexts;
    }
    // With contexts alive, the last one to be destroyed stops the I/O instead.
    if (!contexts) IoStop();
}

void EvtQuitContext() {
    EvtContext* c = OwnContext();
    EvtQueueAppend(&c->queue, EVT_QUIT, 0, nullptr);
    EvtContextWake(c);
}

void EvtSetFrameRate(u32 fps) {
    // Rounds 1000 / fps up: 60 gives 1059 / 60 = 17 ms. The result is at least 1 for any rate but
    // 0, which removes the limit.
    g_frameInterval.store(fps ? u32((u64(fps) + 999) / fps) : 0);
}

void EvtRegisterHandler(u32 code, EvtHandlerProc handler, s32 priority) {
    KV_ASSERT(code < EVT_TIMER);
    KV_ASSERT(handler);
    EvtDispatchAdd(&OwnContext()->handlers, code, handler, priority);
}

void EvtUnregisterHandler(u32 code, EvtHandlerProc handler) {
    KV_ASSERT(code < EVT_TIMER);
    KV_ASSERT(handler);
    EvtDispatchRemove(&OwnContext()->handlers, code, handler);
}

EvtContext* EvtGetContext() {
    PropContextTable* table = PropGetContextTable();
    KV_ASSERTM(table, "EvtApi: the thread has no context table");
    // Reads the slot directly, so a table without a context gives null here, which OwnContext then
    // asserts on.
    return static_cast<EvtContext*>(table->slot[kPropSlotEvent]);
}

u32 EvtIsPlayback() {
    return 0;
}

int EvtPost(EvtContext* context, u32 code, u32 key, u32 length, const void* data) {
    return EvtPostParts(context, code, key, 1, &length, &data);
}

int EvtPostParts(EvtContext* context, u32 code, u32 key, u32 partCount, const u32* partLengths,
                 const void* const* parts) {
    KV_ASSERT(context);
    const int result = EvtQueuePost(&context->queue, code, key, partCount, partLengths, parts);
    // The queue's lock is released by now: the scheduler's lock comes first.
    if (result == EVT_APPEND_OK && !IsBound(context)) EvtContextWake(context);
    return result;
}

void EvtSignal(EvtContext* context, u32 id) {
    KV_ASSERT(context);
    // Queues without waking, so the signal is read at the context's next step, whenever that is
    // due.
    EvtQueueAppend(&context->queue, EVT_SIGNAL, sizeof id, &id);
}

void EvtContextWake(EvtContext* context) {
    Scheduler& s = Sched();
    std::lock_guard<ExeCritSect> lock(s.lock);
    if (!context->node.owner) return;  // being stepped; its next due time sees the queue
    const u32 now = RealMs();
    // Already due: moving it would cost it its place among the waiting contexts.
    if (s32(context->node.key - now) <= 0) return;
    context->sequence = DrawSequence();
    s.heap.Rekey(context, now);
}

void EvtWakeAll(u32 time) {
    Scheduler& s = Sched();
    std::lock_guard<ExeCritSect> lock(s.lock);
    EvtWakeAllLocked(s, time);
}

void EvtSetTimer(EvtHandlerProc callback, u32 parameter, float delaySeconds) {
    EvtContext* c = OwnContext();
    KV_ASSERT(callback);
    // The delay counts from the event clock, which stands still between ticks, not from the real
    // time of the call.
    EvtTimerAdd(&c->timers, c->eventClock, delaySeconds, callback, parameter);
    // Brings a sleeping context forward so that its next due time is worked out again with this
    // timer in it.
    if (!IsBound(c)) EvtContextWake(c);
}

void EvtKillTimer(EvtHandlerProc callback, u32 parameter) {
    EvtTimerRemove(&OwnContext()->timers, callback, parameter);
}

void EvtSetQuitHook(EvtQuitHook hook) {
    g_quitHook.store(hook);
}

void EvtSetHooksForTest(const EvtTestHooks* hooks) {
    Scheduler& s = Sched();
    std::lock_guard<ExeCritSect> lock(s.lock);
    // Contexts use the hooks without the lock, so none may exist during the swap. Clearing the
    // quitting flag lets contexts be scheduled again after an earlier stop.
    KV_ASSERT(s.contexts == 0);
    g_hooks = hooks ? *hooks : EvtTestHooks{};
    s.quitting.store(false);
    g_frameInterval.store(0);
    g_quitHook.store(nullptr);
    EvtOsReset();
}
