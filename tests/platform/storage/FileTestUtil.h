#pragma once
// A temporary folder for file tests, with paths in the program's spelling.

#include "base/rtl/OsStr.h"
#include "platform/storage/ExeFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace filetest {

class TempFolder {
public:
    // base: a folder to make it in; /tmp when not given.
    explicit TempFolder(const char* base = "/tmp") {
        std::string pattern = std::string(base) + "/kvfileXXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        m_native = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(m_native); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Each takes the other's folder (a fixture hands a folder on to the next).
    void Swap(TempFolder& other) noexcept { m_native.swap(other.m_native); }

    std::string Native(const std::string& name) const { return m_native + "/" + name; }
    // The full path as the program spells it.
    std::u16string Path(const std::string& name) const {
        char16_t out[1024];
        OsPathFromNative(out, Native(name).c_str(), 1024);
        return out;
    }
    void Write(const std::string& name, const std::string& bytes) const {
        FILE* f = std::fopen(Native(name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string Read(const std::string& name) const {
        std::string text;
        if (FILE* f = std::fopen(Native(name).c_str(), "rb")) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            std::fclose(f);
        }
        return text;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Native(name)); }

private:
    std::string m_native;
};

// Waits until the path has left the storage layer's open-file table (its
// writes and commits are done). Bounded in real time, long enough for a disk
// shared with a loaded machine's other builds.
inline bool WaitClosed(const std::u16string& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        ExeFileLock();
        bool open = ExeFileTableFind(path.c_str()) != nullptr;
        ExeFileUnlock();
        if (!open) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        ExeIoSleep(2);
    }
}

}  // namespace filetest
