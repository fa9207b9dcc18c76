#pragma once
// Event contexts and their scheduler. A context owns a context table, a queue
// of posted events, handler lists, event timers and a clock. The I/O workers
// run the scheduler as a poll callback; it steps each due context outside its
// lock. One step of the game context is one frame: input becomes events, the
// tick lets everything advance, the events posted since the previous step are
// dispatched in order, and the frame event draws.
//
// Lock order: the scheduler's lock before a queue's lock, never the reverse;
// neither calls out while held. Posting is safe from any thread; handlers,
// timers and input belong to the context's own thread.

#include "base/rtl/PriQ.h"
#include "base/rtl/Prop.h"
#include "events/EvtDispatch.h"
#include "events/EvtQueue.h"
#include "events/EvtTimer.h"
#include "events/EvtTypes.h"

#include <atomic>
#include <thread>

// EvtContext::flags.
constexpr u32 EVT_CONTEXT_BOUND = 0x1;           // stepped by one worker, pumps its input
constexpr u32 EVT_CONTEXT_CLOCK_STARTED = 0x40;  // the start event was dispatched
constexpr u32 EVT_CONTEXT_QUIT = 0x80;           // the quit event was dispatched
constexpr u32 EVT_CONTEXT_REPLAYED = 0x100;      // of the event being dispatched
constexpr u32 EVT_CONTEXT_LIVE = 0x200;

struct EvtContext {
    std::atomic<u32> flags{0};
    PropContextTable* table = nullptr;
    EvtHandlerLists handlers;
    EvtQueue queue;
    EvtTimerHeap timers;
    // The scheduler's node: queued while node.owner is set; key = due time
    // on the real millisecond clock.
    TPriQNode node;
    u32 sequence = 0;
    EvtClockRecord clock{{0, 0}, kEvtWaitLimit};
    u32 lastStep = 0;  // real ms at the start of the latest step
    u32 created = 0;
    u32 eventClock = 0;  // the context's own ms; event timers are due by it
    u32 eventClockAtStart = 0;
    u64 stepTime[2] = {0, 0};  // performance counter spent in steps: this minute, the previous
    u32 minuteStart = 0;
    u32 boundWorker = 0;     // 0 until the first step
    std::thread::id thread;  // the thread that steps it (the creator until then)
};

using EvtQuitHook = void (*)();

// The game context: bound to the first worker that steps it, with the start
// callback for the start event and a copy of the start data. Called by the
// main thread (no context table). 1 when it was scheduled; when the system is
// already quitting the context is released again and 0 returned.
u32 EvtStartGame(EvtHandlerProc start, u32 length, const void* data, const char16_t* recordFile);
EvtContext* EvtContextNew(u32 flags, EvtHandlerProc start, u32 length, const void* data);
// 0 when the system is quitting.
u32 EvtContextSchedule(EvtContext* context);

// The workers' poll callback. Returns the delay in ms until it wants to run
// again (0xFFFFFFFF: until woken).
u32 EvtScheduler(u32 now, u32 worker);

// Quits the whole event system: every context dispatches the quit event in
// its next step and ends; the last one stops the I/O layer. Without contexts
// the I/O layer stops at once.
void EvtStop();
// Quits the calling thread's context only.
void EvtQuitContext();

// Frame interval of bound contexts: ceil(1000 / fps) ms; 0 for none.
void EvtSetFrameRate(u32 fps);

// On the calling thread's context. Codes 0..33; higher priority runs first.
void EvtRegisterHandler(u32 code, EvtHandlerProc handler, s32 priority);
void EvtUnregisterHandler(u32 code, EvtHandlerProc handler);

// The calling thread's context, or null (the thread must have a table).
EvtContext* EvtGetContext();
u32 EvtIsPlayback();

// From any thread: appends event 30 {code, key, length, data}. 1 appended;
// 0 when the context has quit or when the data does not fit a record (logged).
int EvtPost(EvtContext* context, u32 code, u32 key, u32 length, const void* data);
// The same with the data given in parts, stored one after the other.
int EvtPostParts(EvtContext* context, u32 code, u32 key, u32 partCount, const u32* partLengths,
                 const void* const* parts);
// Appends event 35 {id}, which reaches no handler; does not wake the context.
void EvtSignal(EvtContext* context, u32 id);

// Makes a queued context due now.
void EvtContextWake(EvtContext* context);
void EvtWakeAll(u32 time);

// One-shot timer of the calling thread's context: callback (info, {parameter,
// seconds since set}) at the first frame event when its delay has passed on
// the context's clock.
void EvtSetTimer(EvtHandlerProc callback, u32 parameter, float delaySeconds);
// Removes one pending timer with this callback and parameter.
void EvtKillTimer(EvtHandlerProc callback, u32 parameter);

// Called once, first, when a bound context is destroyed.
void EvtSetQuitHook(EvtQuitHook hook);

// Tests: the services of the I/O layer and the real millisecond clock the
// event system uses (a null member keeps the real one). Allowed only while no
// context exists; it also starts the event system afresh (not quitting, no
// frame interval, no input state).
struct EvtTestHooks {
    void (*addPoll)(u32 (*poll)(u32 now, u32 worker));
    void (*removePoll)(u32 (*poll)(u32 now, u32 worker));
    void (*ioStop)();
    u32 (*realMs)();
};
void EvtSetHooksForTest(const EvtTestHooks* hooks);

namespace IEvtApi {
// The calling thread's context, asserted to exist and to be stepped by this thread.
EvtContext* OwnContext();
inline EvtQueue* Queue(EvtContext* context) {
    return &context->queue;
}
}  // namespace IEvtApi
