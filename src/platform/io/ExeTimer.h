#pragma once
// Callback timers on the "ExeTimer" thread, and the list of poll callbacks
// that the I/O workers run.

#include "base/rtl/Prop.h"
#include "base/rtl/Types.h"

// ---- Timers ----
struct ExeTimerRec;

// Returns the delay in ms until the next run; 0xFFFFFFFF leaves the timer
// unscheduled (but alive).
using ExeTimerProc = u32 (*)(uintptr_t arg);

constexpr u32 kExeTimerNever = 0xFFFFFFFFu;
// ExeTimerSet: only ever move the timer earlier (and keep it on -1).
constexpr u32 kExeTimerEarlierOnly = 1;
// ExeTimerDestroy: wait until the timer's callback is not running.
constexpr u32 kExeTimerWait = 1;

// Creates a timer that first runs after firstDelay ms (kExeTimerNever: not
// scheduled), with table current while its callback runs. Starts the timer
// thread on first use.
void ExeTimerCreate(ExeTimerRec** out, ExeTimerProc callback, u32 firstDelay, uintptr_t arg,
                    PropContextTable* table);
// Reschedules to now + delay, or unschedules with kExeTimerNever.
void ExeTimerSet(ExeTimerRec* timer, u32 delay, u32 flags);
// Queues the timer for freeing on the timer thread's next pass. A callback
// must not destroy its own timer with kExeTimerWait.
void ExeTimerDestroy(ExeTimerRec* timer, u32 flags);
// A negative delay becomes 120000 ms; the first one of a timer is logged.
void ExeTimerCheckDelay(ExeTimerRec* timer, u32* delay);
// Ends the timer thread (waiting up to ms) and frees destroyed timers. Every
// timer must be unscheduled or destroyed, and every poll callback removed.
void ExeTimerShutdown(u32 ms);

// ---- Poll callbacks (run by the worker that holds the poll token) ----
// Returns the delay in ms until it wants to run again: 0 at once, 0xFFFFFFFF none.
using ExeIoPollProc = u32 (*)(u32 nowMs, u32 worker);
// Starts the workers, then appends the callback (no duplicate check).
void ExeTimerAddPoll(ExeIoPollProc proc);
// Removes the first equal entry.
void ExeTimerRemovePoll(ExeIoPollProc proc);
// Runs every poll callback once, outside every lock and with no context
// table current; returns the smallest delay they asked for.
u32 ExeTimerRunPolls(u32 nowMs, u32 worker);
u32 ExeTimerPollCount();

// false on a worker after its poll callbacks ran: code reached from there
// must not block (ExeTimerDestroy's wait asserts it).
bool AssertCanWait();
