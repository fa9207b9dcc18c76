#pragma once
// Shared by the log's translation units only.

#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Str.h"

#include <mutex>
#include <new>

namespace ILog {

// Guards the sink table's changes, the queue, the reader count and the keyed
// repeats. Constant-initialised, so logging works during static
// initialisation and exit in any order.
extern constinit std::mutex g_lock;

void Dispatch(u32 level, const char16_t* text);
// Formats 8-bit text into 1024 bytes and converts it to a UTF-16 line.
void FormatA(char16_t* line, u32 level, const char* format, va_list args);

// An entry's text follows it in the same heap block.
template <class Entry>
inline char16_t* TextOf(Entry* entry) {
    return reinterpret_cast<char16_t*>(entry + 1);
}

template <class Entry>
Entry* NewWithText(const char16_t* text, const char* file, int line) {
    size_t bytes = (size_t(StrLenW(text)) + 1) * sizeof(char16_t);
    Entry* entry = new (MemAlloc(sizeof(Entry) + bytes, 0, file, line)) Entry;
    MemCopy(TextOf(entry), text, bytes);
    return entry;
}

template <class Entry>
void DeleteWithText(Entry* entry) {
    entry->~Entry();
    MemFree(entry);
}

}  // namespace ILog
