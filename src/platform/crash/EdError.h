#pragma once
// The fatal-error path and its post-mortem record: assertions, fatal signals and
// the non-fatal thread dump all write a text report into "Quenstar.log" in the
// log folder.

#include "base/rtl/Types.h"

#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

// Installs the assertion reporter, the fatal signal handlers (SEGV, BUS, ILL, FPE,
// ABRT, TRAP), the thread-dump signal and an alternate signal stack for the
// calling thread. The entry point calls it first of all, so no static
// initialisation order is involved; later calls do nothing. Until then (and in
// programs that never call it, such as most tests) assertions take the plain
// path of EdAssert.h.
void EdCrashInit();

// Gives the calling thread an alternate signal stack, so that a stack overflow
// can still be reported; released when the thread ends. Every registered thread
// calls it at its start. A thread that already has a large enough one keeps it.
void EdThreadInitSignalStack();

// The Linux form of the exception pointers: the signal, its information and the
// interrupted thread's register context.
struct EdException {
    int signal;
    const siginfo_t* info;
    ucontext_t* context;
};

// Writes the exception report and returns 1; a breakpoint trap writes nothing and
// returns -1 (continue: the context already points past the trap instruction).
s32 EdCrashWrite(const EdException& exception);

// The non-fatal "Check Deadlock" dump of the thread registry's threads, in the
// order given: holds each thread in a signal handler while its registers and
// stack are read, writes one section per thread and lets them all go on. Takes
// no lock and allocates nothing, so a held thread that owns the heap's or the
// log's lock cannot block it.
struct EdDumpThread {
    pid_t tid;             // kernel thread id, target of the hold signal
    const char16_t* name;  // may be null
    uintptr_t handle;      // printed in the section title
};
void EdDumpThreads(const EdDumpThread* threads, u32 count);

// Leaves a named section that is copied into every later report.
void EdLogSection(const char* title, const char* text);

// Crash dialog texts 0..9 (the caller keeps them alive) and the reply address of
// the crash mail.
void EdSetDialogText(u32 index, const char* text);
const char* EdGetDialogText(u32 index);
void EdSetReplyAddress(const char16_t* address);
const char* EdGetReplyAddress();

// The signal that holds a thread for the dump; tests and the registry need not
// use it, but it must not be taken for anything else.
int EdDumpSignal();
