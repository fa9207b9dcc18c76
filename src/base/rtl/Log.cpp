/*
 * Formats lines into a stack buffer and passes them to the registered sinks; one of these,
 * QueueSink, appends them to an in-memory queue that readers consume. Lines and readers share one
 * list, and a reader's place among the lines is its read position. The first reader opened
 * installs QueueSink and the last one closed removes it. g_lock guards the queue and changes to
 * the sink table, while Dispatch reads the sinks without it. Functions ending in Locked expect the
 * caller to hold g_lock.
 */
#include "base/rtl/Log.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/List.h"
#include "base/rtl/LogPriv.h"
#include "base/rtl/OsStr.h"

#include <atomic>
#include <cstdio>

namespace ILog {

constexpr u32 kSinkSlots = 4;
constexpr u32 kReaderKind = 4;  // never a level

// A queued line (its text follows) or a reader: a reader's place in the queue
// is its read position.
struct QueueEntry {
    TLink link;
    u32 kind;  // level 0..3, or kReaderKind
};

}  // namespace ILog

struct LogQueueReader : ILog::QueueEntry {
    char16_t text;  // empty
    // Non-zero while the next line behind the reader is the one it returned last, whose text must
    // stay alive.
    u32 returnedNext;
};

namespace ILog {

// Constant initialisation makes the lock and the sink table usable by code that logs during static
// initialisation.
constinit std::mutex g_lock;
constinit std::atomic<LogSinkProc> s_sinks[kSinkSlots] = {};

struct Queue {
    TList<QueueEntry> entries{s32(offsetof(QueueEntry, link))};
    u32 readers = 0;
    size_t textBytes = 0;  // of the queued lines
};

// Never destroyed: late lines at exit still find it.
Queue& GetQueue() {
    alignas(Queue) static unsigned char storage[sizeof(Queue)];
    static Queue* queue = new (storage) Queue;
    return *queue;
}

// A proc added twice is stored and called twice; RemoveSinkLocked takes out one entry per call.
void AddSinkLocked(LogSinkProc proc) {
    for (auto& slot : s_sinks) {
        if (!slot.load()) {
            slot.store(proc);
            return;
        }
    }
}

void RemoveSinkLocked(LogSinkProc proc) {
    for (auto& slot : s_sinks) {
        if (slot.load() == proc) {
            slot.store(nullptr);
            return;
        }
    }
}

// g_lock must not be held here, since QueueSink takes it. A sink loaded just before its removal
// can still be called once afterwards.
void Dispatch(u32 level, const char16_t* text) {
    for (auto& slot : s_sinks)
        if (LogSinkProc proc = slot.load(std::memory_order_acquire)) proc(level, text);
}

void FormatA(char16_t* line, u32 level, const char* format, va_list args) {
    KV_ASSERT(format != nullptr);
    KV_ASSERT(level <= 3);
    char text[LOG_LINE_UNITS];
    StrVPrintfA(text, LOG_LINE_UNITS, format, args);
    OsStrFromAnsi(line, text, s32(LOG_LINE_UNITS));
}

size_t TextBytes(QueueEntry* line) {
    // The terminator counts too: "abc" takes (3 + 1) * 2 = 8 bytes.
    return (size_t(StrLenW(TextOf(line))) + 1) * sizeof(char16_t);
}

void DropLocked(Queue& queue, QueueEntry* line) {
    // The size is measured from the text, so this must come before the line is freed.
    queue.textBytes -= TextBytes(line);
    DeleteWithText(line);
}

// A reader that never reads (the start-up's) would keep every line of a long
// run: past the bound the oldest lines go, except one a reader returned last,
// whose text the reader may still be using.
void TrimLocked(Queue& queue) {
    bool returned = false;
    QueueEntry* e = ListFirst(queue.entries);
    while (e && queue.textBytes > LOG_QUEUE_KEEP_BYTES) {
        QueueEntry* next = ListNext(queue.entries, e);
        if (e->kind == kReaderKind) {
            // Several readers can stand in front of the same line; one that returned it is enough
            // to keep it.
            returned = returned || static_cast<LogQueueReader*>(e)->returnedNext;
        } else {
            if (!returned) DropLocked(queue, e);
            returned = false;
        }
        e = next;
    }
}

void QueueSink(u32 level, const char16_t* text) {
    // Built before the lock is taken, so other threads do not wait for the allocation and the
    // copy.
    QueueEntry* line = NewWithText<QueueEntry>(text, __FILE_NAME__, __LINE__);
    line->kind = level;
    std::lock_guard<std::mutex> guard(g_lock);
    Queue& queue = GetQueue();
    ListInsert(queue.entries, line, LIST_INSERT_BEFORE, nullptr);
    queue.textBytes += TextBytes(line);
    if (queue.textBytes > LOG_QUEUE_KEEP_BYTES) TrimLocked(queue);
}

// Frees lines from the front until a reader is first.
void PurgeLocked(Queue& queue) {
    // With no reader left, this empties the queue.
    while (QueueEntry* front = ListFirst(queue.entries)) {
        if (front->kind == kReaderKind) break;
        DropLocked(queue, front);
    }
}

}  // namespace ILog

using namespace ILog;

void LogVPrintA(u32 level, const char* format, va_list args) {
    char16_t line[LOG_LINE_UNITS];
    FormatA(line, level, format, args);
    Dispatch(level, line);
}

void LogVPrintW(u32 level, const char16_t* format, va_list args) {
    KV_ASSERT(format != nullptr);
    KV_ASSERT(level <= 3);
    char16_t line[LOG_LINE_UNITS];
    StrVPrintfW(line, LOG_LINE_UNITS, format, args);
    Dispatch(level, line);
}

void LogPrintA(u32 level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogVPrintA(level, format, args);
    va_end(args);
}

void LogNoticeA(u32 level, const char* format, ...) {
    char text[LOG_LINE_UNITS];
    va_list args;
    va_start(args, format);
    StrVPrintfA(text, LOG_LINE_UNITS, format, args);
    va_end(args);
    std::fprintf(stderr, "korvane: %s\n", text);
    // The text goes in as an argument, so a '%' in it is not read as a conversion.
    LogPrintA(level, "%s", text);
}

void LogPrintW(u32 level, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogVPrintW(level, format, args);
    va_end(args);
}

void LogAddSink(LogSinkProc proc) {
    KV_ASSERT(proc != nullptr);
    std::lock_guard<std::mutex> guard(g_lock);
    AddSinkLocked(proc);
}

void LogRemoveSink(LogSinkProc proc) {
    std::lock_guard<std::mutex> guard(g_lock);
    RemoveSinkLocked(proc);
}

LogQueueReader* LogQueueOpenReader(u32 flags) {
    void* block = MemAlloc(sizeof(LogQueueReader), MEM_ZERO, __FILE_NAME__, __LINE__);
    LogQueueReader* reader = new (block) LogQueueReader;
    reader->kind = kReaderKind;
    reader->text = 0;
    reader->returnedNext = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    Queue& queue = GetQueue();
    ListInsert<QueueEntry>(queue.entries, reader,
                           (flags & LOG_READ_QUEUED) ? LIST_INSERT_AFTER : LIST_INSERT_BEFORE,
                           nullptr);
    if (queue.readers++ == 0) AddSinkLocked(QueueSink);
    return reader;
}

const char16_t* LogQueueRead(LogQueueReader* reader, u32* level) {
    KV_ASSERT(reader != nullptr);
    std::lock_guard<std::mutex> guard(g_lock);
    Queue& queue = GetQueue();
    // The reader sits just before the line it returned last; skip that one.
    bool skip = reader->returnedNext != 0;
    QueueEntry* result = nullptr;
    for (QueueEntry* e = ListNext<QueueEntry>(queue.entries, reader); e;
         e = ListNext(queue.entries, e)) {
        if (e->kind == kReaderKind) continue;
        if (skip) {
            skip = false;
            continue;
        }
        result = e;
        break;
    }
    // Moved before the purge, so that the purge stops at this reader at the latest and keeps the
    // result. Example: with reader, L1 (returned last), L2, the loop skips L1, the reader goes
    // before L2, and L1 is freed if no other reader stands before it. Without a result the reader
    // goes to the back and waits for new lines.
    ListInsert<QueueEntry>(queue.entries, reader, LIST_INSERT_BEFORE, result);
    PurgeLocked(queue);
    reader->returnedNext = result != nullptr;
    if (level) *level = result ? result->kind : kReaderKind;
    return result ? TextOf(result) : nullptr;
}

void LogQueueCloseReader(LogQueueReader* reader) {
    KV_ASSERT(reader != nullptr);
    std::lock_guard<std::mutex> guard(g_lock);
    Queue& queue = GetQueue();
    // The link's destructor takes the reader out of the queue; the purge below would otherwise
    // stop at it.
    reader->~LogQueueReader();
    MemFree(reader);
    PurgeLocked(queue);
    if (--queue.readers == 0) RemoveSinkLocked(QueueSink);
}

bool LogQueueTryVisit(LogQueueVisitProc proc, void* context) {
    KV_ASSERT(proc != nullptr);
    std::unique_lock<std::mutex> guard(g_lock, std::try_to_lock);
    if (!guard.owns_lock()) return false;
    Queue& queue = GetQueue();
    // proc runs with g_lock held, so it must not log: QueueSink would wait for the same lock.
    for (QueueEntry* e = ListFirst(queue.entries); e; e = ListNext(queue.entries, e))
        if (e->kind != kReaderKind) proc(context, e->kind, TextOf(e));
    return true;
}
