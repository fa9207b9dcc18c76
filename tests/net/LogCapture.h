/*
 * Keeps the lines in one static store, because the sink is a plain function with no object to
 * write to; a new capture therefore empties what an earlier one collected, and two alive together
 * would share one list.
 */
#pragma once
// Collects the log lines written while it lives (UTF-8 for easy matching).

#include "base/rtl/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace kvtest {

class LogCapture {
public:
    LogCapture() {
        Clear();
        LogAddSink(Sink);
    }
    ~LogCapture() { LogRemoveSink(Sink); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> g(State().lock);
        return State().lines;
    }
    // Lines that contain the text.
    u32 Count(const std::string& text) const {
        u32 n = 0;
        // Lines() returns a copy, so the search runs without holding the lock.
        for (const std::string& line : Lines()) n += line.find(text) != std::string::npos;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(State().lock);
        State().lines.clear();
    }

private:
    struct Shared {
        std::mutex lock;
        std::vector<std::string> lines;
    };
    static Shared& State() {
        static Shared s;
        return s;
    }
    static void Sink(u32, const char16_t* text) {
        std::string line;
        // Each UTF-16 unit from 0x80 up becomes one question mark, so a surrogate pair gives two.
        for (const char16_t* p = text; *p; ++p) line += *p < 0x80 ? char(*p) : '?';
        std::lock_guard<std::mutex> g(State().lock);
        State().lines.push_back(line);
    }
};

}  // namespace kvtest
