#pragma once
// Helpers shared by the platform tests.

#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"
#include "platform/crash/EdError.h"
#include "platform/io/ExeThread.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvtest {

// The process's log folder: a temporary folder whose last two levels did not
// exist before, set once and removed at exit. Returns its native path. The
// crash log is installed too, so that thread dumps can be written.
inline const std::string& TestLogFolder() {
    static char s_root[] = "/tmp/kvlogXXXXXX";
    static const std::string s_folder = [] {
        if (!mkdtemp(s_root)) std::abort();
        std::atexit([] { std::filesystem::remove_all(s_root); });
        std::string folder = std::string(s_root) + "/logs/deep";
        char16_t program[260];
        OsPathFromNative(program, folder.c_str(), 260);
        ExeSetLogFolder(program);
        // The folder is set once per process: an earlier test may have set
        // it (or asked for it, which sets the default); use what holds.
        char16_t set[260];
        ExeGetLogFolder(260, set);
        char native[1024];
        if (StrCmpW(set, program) != 0 && OsPathToNative(native, set, sizeof native) > 0) {
            folder = native;
            std::filesystem::create_directories(folder);
        }
        EdCrashInit();
        return folder;
    }();
    return s_folder;
}

inline std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The crash log in the test log folder.
inline std::string CrashLogText() {
    return ReadFile(TestLogFolder() + "/Quenstar.log");
}

}  // namespace kvtest
