#pragma once
// The log: lines at levels 0..3 go to up to four sinks. The only sink the program
// installs is the in-memory log queue, present while a queue reader is open.

#include "base/rtl/Types.h"

#include <cstdarg>
#include <cstddef>

constexpr u32 LOG_LINE_UNITS = 1024;  // a line holds at most 1023 units

// Format and dispatch one line. Level 0..3; format non-null.
void LogPrintA(u32 level, const char* format, ...);
void LogPrintW(u32 level, const char16_t* format, ...);
void LogVPrintA(u32 level, const char* format, va_list args);
void LogVPrintW(u32 level, const char16_t* format, va_list args);
// A line the player must see even though the log stays in memory (a repair,
// a file set aside): in the log at its level, and "korvane: " + text on stderr.
void LogNoticeA(u32 level, const char* format, ...);
// Drops a repeat of the same text from the same place (keyA, keyB: the caller's
// file name and line) within ten seconds.
void LogPrintKeyedA(u32 level, uintptr_t keyA, u32 keyB, const char* format, ...);
// From the caller's source position.
#define LOG_KEYED(level, ...) \
    LogPrintKeyedA((level), reinterpret_cast<uintptr_t>(__FILE__), __LINE__, __VA_ARGS__)

using LogSinkProc = void (*)(u32 level, const char16_t* text);
// Stored in the first empty of four slots; ignored when all are taken.
void LogAddSink(LogSinkProc proc);
void LogRemoveSink(LogSinkProc proc);

struct LogQueueReader;
// The queue keeps the newest lines up to this many bytes of text, whatever its
// readers have not read yet.
constexpr size_t LOG_QUEUE_KEEP_BYTES = size_t(4) << 20;
// LOG_READ_QUEUED: the reader also reads the lines still queued.
constexpr u32 LOG_READ_QUEUED = 1;
LogQueueReader* LogQueueOpenReader(u32 flags);
// Next unread line, or null with level 4. The text stays valid until the
// reader's next read or close.
const char16_t* LogQueueRead(LogQueueReader* reader, u32* level);
void LogQueueCloseReader(LogQueueReader* reader);

// For the crash report, which may neither wait nor allocate: calls proc for every
// queued line, oldest first (what a reader opened with LOG_READ_QUEUED would
// read), under a try of the log lock. false, with nothing visited, when the lock
// is held (perhaps by the failing thread itself).
using LogQueueVisitProc = void (*)(void* context, u32 level, const char16_t* text);
bool LogQueueTryVisit(LogQueueVisitProc proc, void* context);
