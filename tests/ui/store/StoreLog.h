#pragma once
// The log lines a store test looks through. Lines arrive on any thread (the
// file server's timer writes some while the scene steps), so every reader
// takes a copy under the lock.

#include <mutex>
#include <string>
#include <vector>

namespace kvtest {

class StoreLog {
public:
    void Add(const char16_t* text) {
        std::lock_guard<std::mutex> g(lock_);
        lines_.emplace_back(text);
    }
    void Clear() {
        std::lock_guard<std::mutex> g(lock_);
        lines_.clear();
    }
    std::vector<std::u16string> Lines() const {
        std::lock_guard<std::mutex> g(lock_);
        return lines_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::u16string> lines_;
};

}  // namespace kvtest
