// The keyed form of logging: a repeat of the same text from the same place is
// dropped for ten seconds.

#include "base/rtl/List.h"
#include "base/rtl/LogPriv.h"
#include "base/rtl/LogRepeats.h"
#include "base/rtl/Time.h"

namespace ILog {

constexpr u32 kRepeatMs = 10000;

// Its text follows it.
struct RepeatEntry {
    TLink link;
    uintptr_t keyA;
    u32 keyB;
    u32 time;
};

// Oldest first; only entries younger than ten seconds. Never destroyed, so a
// keyed line logged during static initialisation or exit finds it.
TList<RepeatEntry>& Repeats() {
    alignas(TList<RepeatEntry>) static unsigned char storage[sizeof(TList<RepeatEntry>)];
    static auto* list = new (storage) TList<RepeatEntry>(s32(offsetof(RepeatEntry, link)));
    return *list;
}

// Frees the entries at exit, before the heap's leak report.
struct ExitCleanup {
    ~ExitCleanup() {
        std::lock_guard<std::mutex> guard(g_lock);
        while (RepeatEntry* entry = ListFirst(Repeats())) DeleteWithText(entry);
    }
} s_exitCleanup;

}  // namespace ILog

using namespace ILog;

void LogPrintKeyedA(u32 level, uintptr_t keyA, u32 keyB, const char* format, ...) {
    char16_t line[LOG_LINE_UNITS];
    va_list args;
    va_start(args, format);
    FormatA(line, level, format, args);
    va_end(args);

    bool suppressed = false;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        TList<RepeatEntry>& list = Repeats();
        u32 now = TimeGetMs();
        while (RepeatEntry* oldest = ListFirst(list)) {
            if (now - oldest->time < kRepeatMs) break;
            DeleteWithText(oldest);
        }
        for (RepeatEntry* e = ListFirst(list); e && !suppressed; e = ListNext(list, e))
            suppressed = e->keyA == keyA && e->keyB == keyB && StrCmpW(TextOf(e), line) == 0;
        if (!suppressed) {
            RepeatEntry* entry = NewWithText<RepeatEntry>(line, __FILE_NAME__, __LINE__);
            entry->keyA = keyA;
            entry->keyB = keyB;
            entry->time = now;
            ListInsert(list, entry, LIST_INSERT_BEFORE, nullptr);
        }
    }
    // The finished text is dispatched as it is, never used as a format again.
    if (!suppressed) Dispatch(level, line);
}

void LogForgetRepeatsForTest() {
    std::lock_guard<std::mutex> guard(g_lock);
    while (RepeatEntry* entry = ListFirst(Repeats())) DeleteWithText(entry);
}
