#pragma once
// Thread registry, watchdog, log folder, application information and the
// processor and memory self-test.
//
// Every named thread of the program except the watchdog is started with
// ThreadCreate and stays in the registry until its procedure returns. The
// crash log's thread dump walks the registry:
//
//     ThreadRegistryLock();
//     for (ThreadRec* t = ThreadRegistryFirst(); t; t = ThreadRegistryNext(t))
//         ... t->name, t->thread (pthread_kill), t->tid ...
//     ThreadRegistryUnlock();
//
// A record stays valid while the registry lock is held: a thread unlinks and
// frees its record under that lock when its procedure has returned.

#include "base/rtl/Types.h"

#include <pthread.h>
#include <sys/types.h>

struct ThreadRec;
struct ExeThreadObj;
// A thread handle: the creator waits on it with ThreadWait and releases it
// with ThreadClose. It outlives the thread's registry record.
using HThread = ExeThreadObj*;

// Takes the thread's record (the argument is rec->arg); returns the exit code.
using ThreadProc = u32 (*)(ThreadRec* rec);

// Characters of a thread name including the terminator; longer names are cut.
constexpr u32 kThreadNameChars = 16;

struct ThreadRec {
    ThreadRec* regPrev;  // registry links, owned by the registry
    ThreadRec* regNext;
    ThreadProc proc;
    HThread handle;
    uintptr_t arg;
    u32 exitCode;  // 0xFFFFFFFF from creation on
    char16_t name[kThreadNameChars];
    pthread_t thread;  // for signals to this thread
    pid_t tid;         // kernel thread id; the handle number shown in dumps
};

// Starts proc(rec) on a new thread named name (cut to 15 characters; the
// operating system's thread name is the same text). Never fails: a thread that
// cannot be started is a fatal assertion.
HThread ThreadCreate(ThreadProc proc, uintptr_t arg, const char16_t* name);
// true when the thread has ended within ms (kExeInfinite: no limit).
bool ThreadWait(HThread thread, u32 ms);
// Releases the creator's handle; a thread still running goes on.
void ThreadClose(HThread thread);
// Kernel thread id of a handle's thread.
pid_t ThreadGetId(HThread thread);

// The registry: its lock (re-entrant) and a walk in creation order.
void ThreadRegistryLock();
void ThreadRegistryUnlock();
ThreadRec* ThreadRegistryFirst();
ThreadRec* ThreadRegistryNext(const ThreadRec* rec);

// The last step of the I/O layer's shutdown: stops the watchdog (waiting up to
// ms), then waits up to 10 seconds for every registered thread to end; threads
// still registered then are logged as "Deadlock on shutdown" and dumped.
void ThreadRegistryWait(u32 ms);
// Test setting: the bound of ThreadRegistryWait's wait for threads (10000 ms).
void ThreadRegistrySetWaitLimit(u32 ms);

// The crash log's non-fatal "Check Deadlock" dump of every registered thread.
// Called with the registry lock held, by the watchdog and ThreadRegistryWait.
void EdDumpThreads();

// Watchdog flag bits.
constexpr u32 kWatchdogChord = 1;  // dump the threads on the key chord

// Adds set bits to the watchdog's flags, then removes clear bits. With set
// bits the watchdog thread is started once per process. Here the key chord is
// SIGUSR1 (kill -USR1 <pid>), or a chord source the window layer installs.
void ExeWatchdogStart(u32 setBits, u32 clearBits);
// The window layer's key chord (D, L, Alt, Shift and Ctrl all held), read
// by the watchdog at each check; null when no key state is available.
using ExeKeyChordProc = bool (*)();
void ExeWatchdogSetChordProc(ExeKeyChordProc proc);
// Test setting: the watchdog's check period (5000 ms).
void ExeWatchdogSetPeriod(u32 ms);

// The folder of the crash log; set once (later calls do nothing), created
// with every missing parent. The default is the executable's folder.
void ExeSetLogFolder(const char16_t* path);
void ExeSetLogFolderUnderModule(const char16_t* subfolder);
// Copies the folder into out (size characters including the terminator).
void ExeGetLogFolder(u32 size, char16_t* out);

// Application name (shown in the self-test's failure text) and flag word
// (printed by the crash report).
void ExeSetAppInfo(const char16_t* name, u32 flag);
u32 ExeGetAppFlag();
const char16_t* ExeGetAppName();

// One slice of the processor and memory self-test, about budgetMs long.
// Returns 1 while no fault was seen, 0 once one was (and from then on).
u32 ExeSelfTestStep(u32 budgetMs);
// Test setting: restarts the self-test from its first step against the given
// table of 1024 expected values (null: the built-in table), with cycles of the
// given number of passes before the refill (1024).
void ExeSelfTestReset(const u32* expected, u32 passes = 1024);
// The built-in table of expected values.
const u32* ExeSelfTestTable();
