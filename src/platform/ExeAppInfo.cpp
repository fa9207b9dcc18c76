// The log folder and the application information of the thread module.
#include "base/rtl/EdAssert.h"
#include "platform/ExeSync.h"
#include "platform/ExeThread.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace IExeAppInfo {

constexpr u32 kPathChars = 260;
constexpr u32 kNameChars = 256;

char16_t s_logFolder[kPathChars];
std::atomic<bool> s_logFolderSet{false};

char16_t s_appName[kNameChars] = u"The application";
std::atomic<u32> s_appFlag{0};

ExeCritSect& SetLock() {
    static ExeCritSect s_lock;
    return s_lock;
}

void CopyCut(char16_t* dst, u32 size, const char16_t* src) {
    if (size == 0) return;
    u32 n = 0;
    for (; n + 1 < size && src[n]; ++n) dst[n] = src[n];
    dst[n] = 0;
}

// UTF-16 to the UTF-8 of Linux paths; the program's backslashes become slashes.
std::string ToOsPath(const char16_t* path) {
    std::string out;
    for (u32 i = 0; path[i]; ++i) {
        u32 c = path[i];
        if (c >= 0xD800 && c < 0xDC00 && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00);
            ++i;
        }
        if (c == '\\') c = '/';
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string FromOsPath(const std::string& path) {
    std::u16string out;
    for (size_t i = 0; i < path.size();) {
        u8 b = u8(path[i]);
        u32 c = b, extra = 0;
        if (b >= 0xF0) c = b & 0x07, extra = 3;
        else if (b >= 0xE0) c = b & 0x0F, extra = 2;
        else if (b >= 0xC0) c = b & 0x1F, extra = 1;
        ++i;
        for (; extra && i < path.size(); --extra, ++i) c = (c << 6) | (u8(path[i]) & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// mkdir with every missing parent; an existing folder is success.
void CreateFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return;
        }
    }
}

std::u16string ModuleFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return u".";
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    return FromOsPath(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace IExeAppInfo

using namespace IExeAppInfo;

void ExeSetLogFolder(const char16_t* path) {
    KV_ASSERT(path);
    std::lock_guard<ExeCritSect> lock(SetLock());
    if (s_logFolderSet.load(std::memory_order_acquire)) return;
    CopyCut(s_logFolder, kPathChars, path);
    CreateFolders(ToOsPath(s_logFolder));
    s_logFolderSet.store(true, std::memory_order_release);
}

void ExeSetLogFolderUnderModule(const char16_t* subfolder) {
    KV_ASSERT(subfolder);
    std::u16string path = ModuleFolder();
    if (*subfolder) {
        if (path.empty() || path.back() != u'/') path += u'/';
        path += subfolder;
    }
    ExeSetLogFolder(path.c_str());
}

void ExeGetLogFolder(u32 size, char16_t* out) {
    KV_ASSERT(out || size == 0);
    if (!s_logFolderSet.load(std::memory_order_acquire)) ExeSetLogFolder(ModuleFolder().c_str());
    CopyCut(out, size, s_logFolder);
}

void ExeSetAppInfo(const char16_t* name, u32 flag) {
    KV_ASSERT(name);
    CopyCut(s_appName, kNameChars, name);
    s_appFlag.store(flag);
}

u32 ExeGetAppFlag() {
    return s_appFlag.load();
}

const char16_t* ExeGetAppName() {
    return s_appName;
}
