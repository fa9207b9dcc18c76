// The log folder and the application information of the thread module.
#include "base/rtl/EdAssert.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "platform/ExeSync.h"
#include "platform/ExeThread.h"

#include <atomic>
#include <mutex>

namespace IExeAppInfo {

constexpr u32 kNameChars = 256;

// Written once under SetLock, before s_logFolderSet becomes true; after that it is read without
// the lock.
char16_t s_logFolder[kPathMax];
std::atomic<bool> s_logFolderSet{false};

char16_t s_appName[kNameChars] = u"The application";
std::atomic<u32> s_appFlag{0};

ExeCritSect& SetLock() {
    // Created on first use and not deleted, so the lock still works while other statics are
    // destroyed at exit.
    static ExeCritSect* s_lock = new ExeCritSect;
    return *s_lock;
}

// Creates the folder and every missing parent; existing ones are kept.
void CreateFolders(const char16_t* path) {
    char16_t part[kPathMax];
    u32 n = 0;
    for (; path[n] && n + 1 < kPathMax; ++n) {
        // Each separator after the first character ends a parent: C:\a\b creates C:, then C:\a,
        // and the full path after the loop.
        if ((path[n] == u'\\' || path[n] == u'/') && n > 0) {
            part[n] = 0;
            OsCreateDirectory(part, nullptr);
        }
        part[n] = path[n];
    }
    part[n] = 0;
    OsCreateDirectory(part, nullptr);
}

}  // namespace IExeAppInfo

using namespace IExeAppInfo;

void ExeSetLogFolder(const char16_t* path) {
    KV_ASSERT(path);
    std::lock_guard<ExeCritSect> lock(SetLock());
    // The first folder set wins, and later calls change nothing.
    if (s_logFolderSet.load(std::memory_order_acquire)) return;
    StrCopyW(s_logFolder, path, kPathMax);
    CreateFolders(s_logFolder);
    // Set last, so a reader that sees true also sees the finished path.
    s_logFolderSet.store(true, std::memory_order_release);
}

void ExeSetLogFolderUnderModule(const char16_t* subfolder) {
    KV_ASSERT(subfolder);
    char16_t path[kPathMax];
    PathGetModuleDir(path, kPathMax);
    PathCombine(path, path, subfolder, kPathMax);
    ExeSetLogFolder(path);
}

void ExeGetLogFolder(u32 size, char16_t* out) {
    KV_ASSERT(out || size == 0);
    if (!s_logFolderSet.load(std::memory_order_acquire)) {
        char16_t path[kPathMax];
        PathGetModuleDir(path, kPathMax);
        // Another thread may set the folder first; the check under the lock settles it, so the
        // copy below takes s_logFolder, not path.
        ExeSetLogFolder(path);
    }
    if (size) StrCopyW(out, s_logFolder, size);
}

void ExeSetAppInfo(const char16_t* name, u32 flag) {
    KV_ASSERT(name);
    StrCopyW(s_appName, name, kNameChars);
    s_appFlag.store(flag);
}

u32 ExeGetAppFlag() {
    return s_appFlag.load();
}

// Points at the shared buffer, so a later ExeSetAppInfo changes the text behind it.
const char16_t* ExeGetAppName() {
    return s_appName;
}
