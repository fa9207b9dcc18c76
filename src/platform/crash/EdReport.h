#pragma once
// Internals of the crash log: the report buffer and its sections. Everything here
// runs on a failing thread, often inside a signal handler: no heap, no locks
// except a try of the log lock, and memory is only read through EdReadMemory.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

#include <cstdarg>
#include <ucontext.h>

namespace IEdError {

constexpr u32 kReportTextSize = 524288;
constexpr u32 kMaxTraceFrames = 100;

// Taken from the kernel's virtual memory, never from the heap.
struct EdCrashReport {
    u32 used;
    char16_t logPath[260];
    char text[kReportTextSize];
    char end;
};

EdCrashReport* EdCrashReportCreate();
void EdCrashReportRelease(EdCrashReport* report);

// Bounded formatting into the room left; a line feed that does not follow a
// carriage return becomes a blank, so a message cannot break a log line.
// The program's own conversions: %S is UTF-16 text.
void EdReportPrintf(EdCrashReport* report, const char* format, ...);
void EdReportVPrintf(EdCrashReport* report, const char* format, va_list args);

// Copies memory of this process without touching it directly; false when any
// byte of the range cannot be read.
bool EdReadMemory(uintptr_t address, void* out, size_t size);

// The stack of one thread as backtrace() saw it, from the interrupted frame on.
struct Trace {
    void* frames[kMaxTraceFrames + 32];
    int count;
    bool exactFirst;  // the first frame is the interrupted instruction, not a return address
};

// Fills a trace from the calling thread, dropping the frames of the reporter
// itself (everything above the frame whose address is ip).
void TraceCapture(Trace* trace, uintptr_t ip, bool exactFirst);

void EdReportHeader(EdCrashReport* report);
void EdReportThread(EdCrashReport* report, const char16_t* name, uintptr_t handle,
                  const ucontext_t* context, bool neighbourhoods, const Trace* trace);
void EdReportLogQueue(EdCrashReport* report);
void EdReportExtra(EdCrashReport* report);
// Notes that no minidump is written, then appends the text to the crash log.
void EdReportFinish(EdCrashReport* report, bool fatal);

// Start-up work the crash path must not do itself: loading the unwinder, the
// time zone and the host's addresses.
void EdReportPrepare();

// The sections modules left with EdLogSection; lives until the process ends.
TArray<char>& EdExtraText();

}  // namespace IEdError
