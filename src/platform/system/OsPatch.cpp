#include "platform/system/OsPatch.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "platform/system/OsPath.h"
#include "platform/system/Param.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace IOsPatch {

constexpr u32 kPathChars = 260;
constexpr u32 kPiece = 65536;
constexpr u32 kAsideNames = 100;
constexpr u32 kCopyTimeMs = 2000;
constexpr char16_t kPatchSuffix[] = u".tmp";

int g_lockFd = -1;
OsPatchSpawnProc g_spawn = nullptr;
std::u16string g_programPath;

std::string LockPath() {
    char dir[kPathChars * 3];
    return OsGetLockFolder(dir, sizeof dir) ? std::string(dir) + "/QN-Mutex-OsPatch" : std::string();
}

void Sleep(u32 ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ProgramPath(char16_t* out, u32 size) {
    if (!g_programPath.empty()) StrCopyW(out, g_programPath.c_str(), size);
    else GetProgramModuleName(out, size);
}

// The path with its extension replaced by ".%03u" of index.
void AsideName(char16_t* out, const char16_t* path, u32 index) {
    char16_t ext[8];
    StrPrintfW(ext, 8, u".%03u", index);
    PathSetExt(out, path, ext, kPathChars);
}

// Renames the file to the first of ".000" ... ".099" that can take it.
void MoveAside(const char16_t* path) {
    for (u32 i = 0; i < kAsideNames; ++i) {
        char16_t aside[kPathChars];
        AsideName(aside, path, i);
        OsDeleteFile(aside);
        if (OsMoveFile(path, aside)) return;
    }
}

// The patch copy's name of a program: the program's path with ".tmp" appended.
bool PatchName(char16_t* out, const char16_t* program) {
    const u32 n = StrLenW(program);
    const u32 s = StrLenW(kPatchSuffix);
    if (n + s >= kPathChars) return false;
    StrCopyW(out, program, kPathChars);
    StrCopyW(out + n, kPatchSuffix, kPathChars - n);
    return true;
}

// The program a patch copy stands for: its path without ".tmp"; false when the
// path does not end in it.
bool PatchTarget(char16_t* out, const char16_t* copy) {
    const u32 n = StrLenW(copy);
    const u32 s = StrLenW(kPatchSuffix);
    if (n <= s || StrCmpW(copy + n - s, kPatchSuffix) != 0) return false;
    StrCopyW(out, copy, n - s + 1);
    return true;
}

int Spawn(const char* path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    return posix_spawn(&pid, path, nullptr, nullptr, argv.data(), environ);
}

}  // namespace IOsPatch

using namespace IOsPatch;

void OsPatchSetSpawn(OsPatchSpawnProc spawn) {
    g_spawn = spawn;
}

void OsPatchSetProgramPath(const char16_t* path) {
    g_programPath = path ? path : u"";
}

void OsPatchLock() {
    if (g_lockFd >= 0) return;
    const std::string path = LockPath();
    // Not inherited: a copy started while the lock is held must wait for it.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    KV_ASSERTM(fd >= 0, "OsPatch: the patch lock cannot be created");
    fchmod(fd, 0600);
    // A lock whose owner ended is released with it: nothing is abandoned.
    while (flock(fd, LOCK_EX) != 0) KV_ASSERTM(errno == EINTR, "OsPatch: the patch lock cannot be taken");
    g_lockFd = fd;
}

void OsPatchUnlock() {
    if (g_lockFd < 0) return;
    KV_ASSERTM(close(g_lockFd) == 0, "OsPatch: the patch lock cannot be released");
    g_lockFd = -1;
}

int OsPatchOpenFile(const char16_t* path, bool write, u32 timeMs) {
    KV_ASSERT(path);
    bool movedAside = false;
    for (;;) {
        int fd = write ? OsCreateFile(path, kOsAccessWrite, 0, nullptr, kOsOpenAlways, 0, -1)
                       : OsCreateFile(path, kOsAccessRead, kOsShareRead, nullptr, kOsOpenExisting, 0, -1);
        if (fd >= 0) return fd;
        const u32 error = OsGetLastError();
        // A running program cannot be written, but it can be renamed. Reading
        // never renames what it wants to read.
        if (write && !movedAside) {
            movedAside = true;
            MoveAside(path);
            continue;
        }
        if (error != kOsErrSharingViolation || timeMs == 0) return -1;
        const u32 step = timeMs < 50 ? timeMs : 50;
        Sleep(step);
        timeMs -= step;
    }
}

u32 OsPatch(const char16_t* path, const void* data, u32 size, u32 timeMs) {
    KV_ASSERT(path && (data || size == 0));
    const u32 attributes = OsGetFileAttributes(path);
    if (attributes != kOsAttrInvalid && (attributes & kOsAttrReadOnly))
        OsSetFileAttributes(path, attributes & ~kOsAttrReadOnly);
    int fd = OsPatchOpenFile(path, true, timeMs);
    if (fd < 0) return 0;
    u32 ok = 1;
    const u8* bytes = static_cast<const u8*>(data);
    for (u32 done = 0; done < size;) {
        const u32 piece = size - done < kPiece ? size - done : kPiece;
        const ssize_t n = ::write(fd, bytes + done, piece);
        if (n != ssize_t(piece)) {
            LogPrintA(2, "OsPatch: write failed [%u]", OsErrorFromErrno(n < 0 ? errno : ENOSPC));
            ok = 0;
            break;
        }
        done += piece;
    }
    if (ok && ftruncate(fd, off_t(size)) != 0) ok = 0;
    // A program: readable and runnable by all, written only by its owner.
    fchmod(fd, 0755);
    if (close(fd) != 0) LogPrintA(2, "OsPatch: close failed [%u]", OsErrorFromErrno(errno));
    return ok;
}

u32 OsPatchReadFile(const char16_t* path, TArray<u8>& out) {
    KV_ASSERT(path);
    int fd = OsPatchOpenFile(path, false, 0);
    if (fd < 0) return 0;
    struct stat st;
    u32 ok = 0;
    if (fstat(fd, &st) == 0 && u64(st.st_size) <= 0xFFFFFFFFu) {
        const u32 size = u32(st.st_size);
        out.SetCount(size);
        u32 done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, out.Ptr() + done, size - done);
            if (n <= 0) break;
            done += u32(n);
        }
        ok = done == size;
    }
    close(fd);
    return ok;
}

u32 OsPatchExecute(const char16_t* path, u32 image) {
    KV_ASSERT(path);
    char native[4 * kPathChars];
    if (!OsPathToNative(native, path, s32(sizeof native))) return 0;
    std::vector<std::string> args{native};
    ParamGetForwardedArgs(args);
    if (image) args.push_back("-image");
    const int error = (g_spawn ? g_spawn : Spawn)(native, args);
    if (error) {
        LogPrintA(2, "CreateProcess(%s) failed [%u]", native, u32(error));
        return 0;
    }
    return 1;
}

u32 OsPatchRelaunch(const void* data, u32 size, const char16_t* target, u32 image) {
    (void)size;
    OsPatchLock();
    if (data) {
        LogPrintA(2, "OsPatchRelaunch: an executable image from outside is never written or started");
        return 0;
    }
    char16_t program[kPathChars];
    if (target && target[0] && PathIsFile(target)) StrCopyW(program, target, kPathChars);
    else ProgramPath(program, kPathChars);
    if (!OsPatchExecute(program, image)) {
        char message[2 * kPathChars + 64];
        char native[2 * kPathChars];
        OsStrToUtf8(native, program, s32(sizeof native));
        StrPrintfA(message, sizeof message, "Unable to execute patch file '%s'", native);
        KV_FATAL(message);
    }
    return 1;
}

u32 OsPatchApplyPending() {
    OsPatchLock();
    char16_t program[kPathChars];
    ProgramPath(program, kPathChars);
    char16_t target[kPathChars];
    if (PatchTarget(target, program)) {
        // A patch copy: put this image in place of the program and start it.
        TArray<u8> image;
        if (OsPatchReadFile(program, image) && OsPatch(target, image.Ptr(), image.Count(), kCopyTimeMs) &&
            OsPatchExecute(target, 0))
            return 0;  // the lock goes with this process
    } else {
        char16_t copy[kPathChars];
        // The copy has done its work (or never was): nothing is left beside the program.
        if (PatchName(copy, program) && OsGetFileAttributes(copy) != kOsAttrInvalid) OsDeleteFile(copy);
        for (u32 i = 0; i < kAsideNames; ++i) {
            char16_t aside[kPathChars];
            AsideName(aside, program, i);
            if (!OsDeleteFile(aside)) break;
        }
    }
    OsPatchUnlock();
    return 1;
}
