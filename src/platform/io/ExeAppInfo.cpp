// The log folder and the application information of the thread module.
#include "base/rtl/EdAssert.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "platform/io/ExeSync.h"
#include "platform/io/ExeThread.h"
#include "platform/system/OsPath.h"

#include <atomic>
#include <mutex>

namespace IExeAppInfo {

// Holds one process-wide log folder and the application's name and flag. The first folder set
// wins, and a read before any set fixes the module's directory as the folder. The name and flag
// are replaced by each ExeSetAppInfo call.
constexpr u32 kNameChars = 256;

char16_t s_logFolder[kPathMax];
std::atomic<bool> s_logFolderSet{false};

char16_t s_appName[kNameChars] = u"The application";
std::atomic<u32> s_appFlag{0};

// Never deleted, so threads still running during process exit can take it.
ExeCritSect& SetLock() {
    static ExeCritSect* s_lock = new ExeCritSect;
    return *s_lock;
}

}  // namespace IExeAppInfo

using namespace IExeAppInfo;

void ExeSetLogFolder(const char16_t* path) {
    KV_ASSERT(path);
    std::lock_guard<ExeCritSect> lock(SetLock());
    if (s_logFolderSet.load(std::memory_order_acquire)) return;
    StrCopyW(s_logFolder, path, kPathMax);
    PathCreateDirectory(s_logFolder, kPathCreateParents);
    // Stored last: a reader that sees true also sees the finished path, so it copies without the
    // lock.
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
        // If another thread set a folder meanwhile, this does nothing and that folder is returned.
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

const char16_t* ExeGetAppName() {
    return s_appName;
}
