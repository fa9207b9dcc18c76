// The operating-system layer over POSIX, the C++ thread library and the audio host.

#include "sound/xmix/xmix_os_misc.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "base/rtl/EdAssert.h"
#include "base/rtl/OsStr.h"
#include "host/audio/HostAudio.h"
#include "sound/xmix/MeteredSection.h"
#include "sound/xmix/xmix_memory.h"

namespace {
// Gives the library its locks, semaphores, clocks, threads, loadable modules and read-only files
// as functions that return an XMixResult and hand values back through pointers. Locks come from
// the memory manager, except for one static lock that the manager itself uses. A lock with a rank
// is also noted in a per-thread list, which entering checks and leaving updates, so that locks are
// taken in rising order. The disk-read lock pairs such a lock with a busy flag in the library-wide
// record.
const char kSrc[] = "xmix_os_misc";
}

// Recursive, so a thread may enter again what it holds and must leave as many times. Rank 0 means
// that the order is not checked.
struct XMixCrit {
    std::recursive_mutex mutex;
    s32 rank = 0;
};

struct XMixOsThread {
    std::thread thread;
};

// ---------------------------------------------------------------------------
// Critical sections

namespace {
// One lock shared by every caller that asks for the static one; it needs no allocation and is
// never freed.
XMixCrit& StaticCrit() {
    static XMixCrit crit;
    return crit;
}
}  // namespace

XMixResult XMixCritCreate(XMixCrit** out, bool useStatic) {
    if (!out) return kXMixErrInvalidParam;
    if (useStatic) {
        *out = &StaticCrit();
        return kXMixOk;
    }
    // Raw memory from the manager: the lock is constructed in it by placement new, so XMixCritFree
    // has to run the destructor by hand.
    void* block = XMixMemAlloc(sizeof(XMixCrit), kSrc, __LINE__, 0, false);
    if (!block) return kXMixErrMemory;
    *out = new (block) XMixCrit;
    return kXMixOk;
}

namespace {
std::atomic<const XMixCrit*> s_failingFree{nullptr};
}

void XMixCritFailFreeForTest(const XMixCrit* crit) {
    s_failingFree = crit;
}

XMixResult XMixCritFree(XMixCrit* crit) {
    if (!crit) return kXMixErrInvalidParam;
    if (crit == &StaticCrit()) return kXMixOk;
    // A copy, because a failed compare_exchange writes the stored value into its first argument. A
    // match resets the target to null, so one arming makes one free report an error; the lock is
    // released all the same.
    const XMixCrit* failing = crit;
    const bool fails = s_failingFree.compare_exchange_strong(failing, nullptr);
    crit->~XMixCrit();
    XMixMemFree(crit, kSrc, __LINE__, 0);
    return fails ? kXMixErrInternal : kXMixOk;
}

namespace {
// The ranked locks the calling thread holds, innermost last.
struct HeldLocks {
    // Locks entered beyond this number are still taken, but not recorded or checked against later
    // ones.
    static constexpr s32 kMax = 32;
    const XMixCrit* crit[kMax];
    s32 count = 0;
};
thread_local HeldLocks t_held;
}  // namespace

// Belongs before the lock is in use: enter and leave both read the rank, and a change to 0 while
// it is held would leave its entry in the thread's list.
void XMixCritSetRank(XMixCrit* crit, s32 rank) {
    if (crit) crit->rank = rank;
}

// The order is checked before blocking, so a wrong order shows even when no deadlock happens.
// Holding rank 2, a thread may enter rank 3, but rank 1 or another lock of rank 2 asserts.
XMixResult XMixCritEnter(XMixCrit* crit) {
    if (!crit) return kXMixErrInvalidParam;
    if (crit->rank > 0) {
        bool again = false;
        for (s32 i = 0; i < t_held.count; ++i) again = again || t_held.crit[i] == crit;
        // Entering a lock again is always allowed.
        for (s32 i = 0; i < t_held.count && !again; ++i) {
            KV_ASSERTM(t_held.crit[i]->rank < crit->rank, "XMix locks taken in the wrong order");
        }
        // Each entry is recorded, re-entries included, to match the one that each leave removes.
        if (t_held.count < HeldLocks::kMax) t_held.crit[t_held.count++] = crit;
    }
    crit->mutex.lock();
    return kXMixOk;
}

XMixResult XMixCritLeave(XMixCrit* crit) {
    if (!crit) return kXMixErrInvalidParam;
    if (crit->rank > 0) {
        // Searched from the innermost end, and the gap is closed, so locks may be left in any
        // order: with A and B held, leaving A moves B to index 0.
        for (s32 i = t_held.count - 1; i >= 0; --i) {
            if (t_held.crit[i] != crit) continue;
            for (s32 j = i; j + 1 < t_held.count; ++j) t_held.crit[j] = t_held.crit[j + 1];
            --t_held.count;
            break;
        }
    }
    crit->mutex.unlock();
    return kXMixOk;
}

// ---------------------------------------------------------------------------
// Semaphores

XMixResult XMixSemCreate(XMixSem** out) {
    if (!out) return kXMixErrInvalidParam;
    // A semaphore that could not be made is absent, not an error.
    *out = MeteredSectionCreate(0, 65535, nullptr);
    return kXMixOk;
}

XMixResult XMixSemFree(XMixSem* sem) {
    if (!sem) return kXMixErrInvalidParam;
    MeteredSectionClose(sem);
    return kXMixOk;
}

XMixResult XMixSemWait(XMixSem* sem) {
    if (!sem) return kXMixErrInvalidParam;
    MeteredSectionEnter(sem, kMeteredSectionInfinite);
    return kXMixOk;
}

XMixResult XMixSemSignal(XMixSem* sem, u32) {
    if (!sem) return kXMixErrInvalidParam;
    MeteredSectionLeave(sem, 1, nullptr);
    return kXMixOk;
}

// ---------------------------------------------------------------------------
// Clocks, sleeping, threads

XMixResult XMixTimeGetUs(u32* out) {
    // Only the low 32 bits are kept, so the value wraps about every 71.6 minutes. Unsigned
    // subtraction survives one wrap: 0x10 - 0xFFFFFFF0 is 32.
    if (!out) return kXMixErrInvalidParam;
    *out = u32(host::AudioClockProcess().nowUs());
    return kXMixOk;
}

XMixResult XMixTimeGetMs(u32* out) {
    if (!out) return kXMixErrInvalidParam;
    *out = host::AudioClockProcess().nowMs();
    return kXMixOk;
}

XMixResult XMixSleep(u32 ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return kXMixOk;
}

// The kernel's thread id is never 0, which the memory manager relies on: there 0 marks a free
// slot.
XMixResult XMixGetCurrentThreadId(u32* out) {
    if (!out) return kXMixErrInvalidParam;
    *out = u32(gettid());
    return kXMixOk;
}

namespace {
// Only the lower priorities need no privilege; the higher ones keep the default.
void ApplyPriority(s32 priority) {
    // Priority -2 becomes nice 10 and -1 becomes 5; other values make no call. It has to run on
    // the new thread itself, since gettid names the caller.
    int nice = priority == -2 ? 10 : priority == -1 ? 5 : 0;
    if (nice) setpriority(PRIO_PROCESS, id_t(gettid()), nice);
}
}  // namespace

XMixResult XMixOsThreadCreate(const char*, XMixOsThreadEntry entry, void* data, s32 priority, u32, u32,
                              XMixOsThread** out) {
    if (!out) return kXMixErrInvalidParam;
    if (!entry) return kXMixErrInvalidParam;
    auto* thread = new (std::nothrow) XMixOsThread;
    if (!thread) return kXMixErrMemory;
    try {
        // The values are captured by copy because this function may return before the thread runs.
        // The entry may also start before *out is written, so it must not rely on the caller's
        // handle.
        thread->thread = std::thread([entry, data, priority] {
            ApplyPriority(priority);
            entry(data);
        });
    } catch (const std::system_error&) {
        delete thread;
        return kXMixErrMemory;
    }
    *out = thread;
    return kXMixOk;
}

// Waits for the thread to end, so the caller must not hold a lock that the thread still needs.
XMixResult XMixOsThreadClose(XMixOsThread* thread) {
    if (!thread) return kXMixErrInvalidParam;
    if (thread->thread.joinable()) {
        if (thread->thread.get_id() == std::this_thread::get_id()) {
            // A thread cannot join itself, and destroying a joinable std::thread ends the program,
            // so it is detached before the record is deleted.
            thread->thread.detach();
        } else {
            thread->thread.join();
        }
    }
    delete thread;
    return kXMixOk;
}

// ---------------------------------------------------------------------------
// Libraries

XMixResult XMixLibraryLoad(const char* fileName, void** module) {
    if (!fileName || !module) return kXMixErrInvalidParam;
    host::AudioModule* m = host::AudioModuleOpen(fileName);
    if (!m) return kXMixErrFileNotFound;
    *module = m;
    return kXMixOk;
}

XMixResult XMixLibraryGetSymbol(void* module, const char* name, void** address) {
    if (!module || !name || !address) return kXMixErrInvalidParam;
    void* a = host::AudioModuleSymbol(static_cast<host::AudioModule*>(module), name);
    if (!a) return kXMixErrFormat;
    *address = a;
    return kXMixOk;
}

XMixResult XMixLibraryFree(void* module) {
    if (!module) return kXMixErrInvalidParam;
    return host::AudioModuleClose(static_cast<host::AudioModule*>(module)) ? kXMixOk : kXMixErrInvalidParam;
}

// ---------------------------------------------------------------------------
// Devices and the disk-read lock

namespace {
// -1 until the first count, so that the first call reports no change.
std::atomic<s32> s_deviceCount{-1};
}

// Compares totals only: counts of 3, 4, 4 report false, true, false, and one device replaced by
// another goes unnoticed. The exchange lets just one of several simultaneous callers see a given
// change.
XMixResult XMixDeviceListChanged(bool* changed) {
    if (!changed) return kXMixErrInvalidParam;
    s32 n = s32(host::AudioGetWaveOutCount() + host::AudioGetWaveInCount());
    s32 before = s_deviceCount.exchange(n);
    *changed = before != -1 && before != n;
    return kXMixOk;
}

XMixResult XMixDiskLock(bool take) {
    XMixGlobalState* global = XMixGetGlobalState();
    if (take) {
        XMixResult r = XMixCritEnter(global->diskLock);
        if (r != kXMixOk) return r;
        global->diskBusy = 1;
        return kXMixOk;
    }
    if (!global->diskLock) return kXMixErrInvalidParam;
    // Cleared while the lock is still held; after the leave it could overwrite the 1 set by the
    // next holder.
    global->diskBusy = 0;
    return XMixCritLeave(global->diskLock);
}

// ---------------------------------------------------------------------------
// Files

XMixResult XMixOsFileOpen(const void* name, const char*, bool wide, u32* size, XMixOsFileHandle* handle) {
    if (!name || !size || !handle) return kXMixErrInvalidParam;
    *handle = kXMixInvalidFile;
    // Names keep the program's spelling (backslashes, a drive); 8-bit ones are in
    // its code page.
    std::u16string converted;
    const char16_t* text = static_cast<const char16_t*>(name);
    if (!wide) {
        const char* narrow = static_cast<const char*>(name);
        // The first call measures, the second writes. The buffer is declared outside this block
        // because text goes on pointing into it.
        s32 length = OsStrFromAnsi(nullptr, narrow, 0);
        converted.resize(size_t(length) + 1);
        OsStrFromAnsi(converted.data(), narrow, length + 1);
        text = converted.c_str();
    }
    s32 length = OsStrToUtf8(nullptr, text, 0);
    std::string path(size_t(length) + 1, '\0');
    path.resize(size_t(OsPathToNative(path.data(), text, length + 1)));
    if (path.empty()) return kXMixErrFileNotFound;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        // A path that leads nowhere is told apart from a file that exists but cannot be opened,
        // such as one without read permission.
        return e == ENOENT || e == ENOTDIR || e == ENAMETOOLONG ? kXMixErrFileNotFound : kXMixErrFileBad;
    }
    struct stat st {};
    // A folder is no file; and a size the 32-bit callers cannot hold is refused
    // rather than reported short.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || u64(st.st_size) > 0xFFFFFFFFull) {
        close(fd);
        return kXMixErrFileBad;
    }
    *size = u32(st.st_size);
    *handle = fd;
    return kXMixOk;
}

XMixResult XMixOsFileClose(XMixOsFileHandle handle) {
    if (handle < 0) return kXMixErrFileBad;
    close(int(handle));
    return kXMixOk;
}

// Loops because read may deliver less than asked. With 60 bytes left, a request for 100 stores 60
// in *read and returns kXMixErrFileEof; a read error leaves *read unwritten.
XMixResult XMixOsFileRead(XMixOsFileHandle handle, void* buffer, u32 bytes, u32* read) {
    if (!read || (!buffer && bytes)) return kXMixErrInvalidParam;
    if (handle < 0) return kXMixErrFileBad;
    u32 done = 0;
    while (done < bytes) {
        ssize_t n = ::read(int(handle), static_cast<u8*>(buffer) + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return kXMixErrFileBad;
        }
        if (n == 0) break;
        done += u32(n);
    }
    *read = done;
    return done < bytes ? kXMixErrFileEof : kXMixOk;
}

// Counts from the start of the file. A position past the end is accepted, and the next read then
// returns 0 bytes with kXMixErrFileEof.
XMixResult XMixOsFileSeek(XMixOsFileHandle handle, u32 offset) {
    if (handle < 0) return kXMixErrFileBad;
    return lseek(int(handle), off_t(offset), SEEK_SET) < 0 ? kXMixErrFileBad : kXMixOk;
}

bool XMixCpuHasSse() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool available = __builtin_cpu_supports("sse");
    return available;
#else
    return false;
#endif
}
