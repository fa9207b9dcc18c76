#pragma once
// Clipboard text, the exception helpers the event scheduler uses around each
// context step, and the guard that keeps a second copy of the client from
// starting while one runs.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

// Copies the clipboard's text, cut to capacity - 1 units, then a terminator.
// Returns the units stored including the terminator (1 when there is no text).
u32 OsClipboardGetText(u32 capacity, TArray<char16_t>* out);
// 0 when the clipboard cannot be opened.
int OsClipboardSetText(const char16_t* text);

// What the fault handler knows of an exception.
constexpr u32 OS_EXCEPTION_BREAKPOINT = 0x80000003;
constexpr u32 OS_EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
struct OsExceptionInfo {
    u32 code;
    // The faulting context's instruction pointer. On this system a breakpoint
    // trap already points past the one-byte instruction.
    uintptr_t* instructionPointer;
};
// -1: continue execution (a stray breakpoint), 1: report the exception.
int OsExceptionSkipBreakpoint(const OsExceptionInfo& info);
// 1 when the stack guard is armed again after a stack overflow, else 0.
int OsStackOverflowReset(u32 code);

// 0: this process goes on as the only instance. 1: it must stop; timedOut = 1
// when the running instance did not go away in time (or no lock could be made).
int OsSingleInstanceWait(const char16_t* title, int* timedOut);
// A window of this process with this title is shown: when it is the guarded
// title, a second start sees the running instance's window and stops at once.
void OsSingleInstanceMarkReady(const char16_t* windowTitle);
// Tests: the time a second start waits (60000 ms by default).
void OsSingleInstanceSetTimeout(u32 ms);
// Tests: gives the guard up (the running program never does).
void OsSingleInstanceRelease();
