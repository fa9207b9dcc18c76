#include "platform/io/W9xFile.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/OsStr.h"
#include "host/win/HostMessage.h"

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

// A file of the back end: a work object whose requests the workers run.
struct ExeIoFile final : CW9xWorkObject {
    // Held only for moments, never across a system call: queueing a request
    // or closing the file does not wait for a read, write or flush under way.
    ExeCritSect lock;
    u32 nextTicket = 0;  // under lock: requests take tickets in queue order
    // Under turnMutex. Requests do their I/O one at a time in ticket order
    // (ioTurn), and the owner hears of them in the same order (turn): a
    // request whose I/O is done waits, outside every lock, for the
    // notifications before it.
    std::mutex turnMutex;
    std::condition_variable turnDone;
    u32 ioTurn = 0;
    u32 turn = 0;
    int fd = -1;
    ExeIoFileNotify notify = nullptr;
    uintptr_t user = 0;
    // Under lock: queued requests whose I/O has not run yet, and the close. The
    // descriptor (and its lock on the file) goes as soon as both allow, not with
    // the last reference: a worker may hold that while it notifies, and a caller
    // that saw its close done must be able to open the file again.
    u32 ioLeft = 0;
    bool closed = false;
    u64 closeSize = kExeIoKeepSize;

    ~ExeIoFile() override {
        if (fd >= 0) close(fd);
    }
    // Under lock, once closed and without I/O left.
    void CloseDescriptor();
    void Run(void* request, ExeCritSect& queueLock, u32 key) override;
    void Complete(void* request, u32 key) override;
    bool Joins(void* last, void* next, u32 count) override;
    void RunBatch(void* const* requests, const u32* keys, u32 count, ExeCritSect& queueLock) override;

private:
    // Takes the next ticket and waits for the I/O turn; -> the ticket and the
    // descriptor.
    u32 TakeTurn(ExeCritSect& queueLock, int* descriptor);
    // After the I/O of `count` requests: the descriptor may go, the next
    // ticket's I/O may start, and the owner hears of them in ticket order.
    void EndTurn(u32 ticket, void* const* requests, const u32* keys, u32 count);
};

namespace IW9xFile {

struct Request {
    u32 op;
    u32 notify;
    ExeIoFileNote note;
};

struct Fault {
    std::atomic<int> error{0};
    std::atomic<u32> op{0};
    std::atomic<s32> skip{0};
};
Fault s_fault;
std::atomic<void (*)(ExeIoFile*, u32)> s_ioHook{nullptr};

// The injected error for this request, or 0.
int TakeFault(u32 op) {
    int error = s_fault.error.load();
    if (!error || s_fault.op.load() != op) return 0;
    return s_fault.skip.fetch_sub(1) > 0 ? 0 : error;
}

struct DiskFullExit {
    std::mutex lock;
    int status = 1;
    std::string message;  // empty: the default line
};
DiskFullExit& Exit() {
    static DiskFullExit* e = new DiskFullExit;  // workers may write while the program ends
    return *e;
}

[[noreturn]] void DiskFull() {
    int status;
    std::string message;
    {
        std::lock_guard<std::mutex> g(Exit().lock);
        status = Exit().status;
        message = Exit().message;
    }
    if (message.empty()) {
        // The box the player sees (its text on standard error when no display runs).
        LogPrintA(0, "Disk full!");
        host::MessageShow("Disk full!", "Error", {"OK"}, 0);
    } else {
        LogPrintA(0, "%s", message.c_str());
        std::fprintf(stderr, "%s\n", message.c_str());
    }
    MemSetFatalExit();
    _exit(status);
}

u32 PortableError(int error) {
    return ExeIoMapError(OsErrorFromErrno(error));
}

// Reads up to length bytes; the rest of the buffer is zero-filled. Errors are
// logged, not returned.
void DoRead(int fd, u8* buffer, u64 offset, u32 length) {
    u32 done = 0;
    int error = TakeFault(kExeIoOpRead);
    while (!error && done < length) {
        ssize_t n = pread(fd, buffer + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        done += u32(n);
    }
    if (error) LogPrintA(2, "File read of %u bytes at %llu failed: error %d", length, (unsigned long long)offset, error);
    MemZero(buffer + done, length - done);
}

// Writes the whole buffer. A full disk ends the program; other errors are logged.
void DoWrite(int fd, const u8* buffer, u64 offset, u32 length) {
    u32 done = 0;
    int error = TakeFault(kExeIoOpWrite);
    while (!error && done < length) {
        ssize_t n = pwrite(fd, buffer + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        done += u32(n);
    }
    if (!error && done < length) error = ENOSPC;  // the file system took nothing more
    // A file-size limit is a full disk to the program (the I/O layer ignores its signal).
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) DiskFull();
    if (error) LogPrintA(2, "File write of %u bytes at %llu failed: error %d", length, (unsigned long long)offset, error);
}

int Truncate(int fd, u64 size) {
    int error = TakeFault(kExeIoOpFlush);
    if (!error && ftruncate(fd, off_t(size)) != 0) error = errno;
    return error;
}

u32 DoFlush(int fd, u64 newSize) {
    int error = 0;
    if (newSize != kExeIoKeepSize) error = Truncate(fd, newSize);
    if (!error && fsync(fd) != 0) error = errno;
    return error ? PortableError(error) : 0;
}

// Reads that may join: each at most kJoinLength bytes, at most kJoinGap bytes
// after the one before, kJoinCount at once (two parts each within IOV_MAX).
constexpr u32 kJoinLength = 4096;
constexpr u32 kJoinGap = 4096;
constexpr u32 kJoinCount = 256;

u32 Queue(ExeIoFile* file, u32 op, u32 notify, uintptr_t target, u64 offset, void* buffer, u32 length,
          u64 newSize) {
    {
        std::lock_guard<ExeCritSect> hold(file->lock);
        KV_ASSERTM(!file->closed, "W9xFile: request on a closed file");
        ++file->ioLeft;
    }
    Request r{};
    r.op = op;
    r.notify = notify & kExeIoNotify;
    r.note.target = target;
    r.note.offset = offset;
    r.note.buffer = buffer;
    r.note.length = length;
    r.note.newSize = newSize;
    static_assert(sizeof r <= kW9xRequestRoom && alignof(Request) <= 16);
    return W9xFileQueueCopy(file, &r, sizeof r);
}

int OpenFd(const char16_t* path, bool readWrite, u32 disposition) {
    u32 access = readWrite ? kOsAccessRead | kOsAccessWrite : kOsAccessRead;
    u32 share = readWrite ? 0 : kOsShareRead;
    return OsCreateFile(path, access, share, nullptr, disposition, kOsAttrNormal, -1);
}

}  // namespace IW9xFile

using namespace IW9xFile;

u32 ExeIoFile::TakeTurn(ExeCritSect& queueLock, int* descriptor) {
    lock.lock();
    queueLock.unlock();
    const u32 ticket = nextTicket++;
    // The descriptor stays open while the requests are counted in ioLeft.
    *descriptor = fd;
    lock.unlock();
    std::unique_lock<std::mutex> wait(turnMutex);
    turnDone.wait(wait, [&] { return ioTurn == ticket; });
    return ticket;
}

void ExeIoFile::EndTurn(u32 ticket, void* const* requests, const u32* keys, u32 count) {
    {
        std::lock_guard<ExeCritSect> hold(lock);
        ioLeft -= count;
        if (ioLeft == 0 && closed) CloseDescriptor();
    }
    {
        std::unique_lock<std::mutex> wait(turnMutex);
        ++ioTurn;
        turnDone.notify_all();
        turnDone.wait(wait, [&] { return turn == ticket; });
    }
    ExeIoFileNote bracket{};
    if (count > 1) notify(this, kExeIoOpJoinedBegin, &bracket, &user);
    for (u32 i = 0; i < count; ++i) {
        Request* r = static_cast<Request*>(requests[i]);
        if (r->notify) {
            r->note.key = keys[i];
            notify(this, r->op, &r->note, &user);
        }
    }
    if (count > 1) notify(this, kExeIoOpJoinedEnd, &bracket, &user);
    {
        std::lock_guard<std::mutex> next(turnMutex);
        ++turn;
    }
    turnDone.notify_all();
}

void ExeIoFile::Run(void* request, ExeCritSect& queueLock, u32 key) {
    Request* r = static_cast<Request*>(request);
    int d;
    const u32 ticket = TakeTurn(queueLock, &d);
    if (r->op != kExeIoOpBarrier) {
        if (void (*hook)(ExeIoFile*, u32) = s_ioHook.load()) hook(this, r->op);
    }
    switch (r->op) {
    case kExeIoOpRead:
        DoRead(d, static_cast<u8*>(r->note.buffer), r->note.offset, r->note.length);
        break;
    case kExeIoOpWrite:
        DoWrite(d, static_cast<const u8*>(r->note.buffer), r->note.offset, r->note.length);
        break;
    case kExeIoOpFlush:
        r->note.result = DoFlush(d, r->note.newSize);
        break;
    default:
        break;  // a barrier only reports
    }
    void* const requests[] = {request};
    EndTurn(ticket, requests, &key, 1);
}

// Small reads at rising offsets close to one another (as the streams of a
// bulk reader are) join into one system call; the bytes between them are read
// into a scrap buffer. An injected fault counts requests, so none join then.
bool ExeIoFile::Joins(void* last, void* next, u32 count) {
    const Request* a = static_cast<const Request*>(last);
    const Request* b = static_cast<const Request*>(next);
    if (a->op != kExeIoOpRead || b->op != kExeIoOpRead || s_fault.error.load()) return false;
    if (a->note.length > kJoinLength || b->note.length > kJoinLength || count >= kJoinCount) return false;
    const u64 end = a->note.offset + a->note.length;
    return b->note.offset >= end && b->note.offset - end <= kJoinGap;
}

void ExeIoFile::RunBatch(void* const* requests, const u32* keys, u32 count, ExeCritSect& queueLock) {
    int d;
    const u32 ticket = TakeTurn(queueLock, &d);
    thread_local u8 scrap[kJoinGap];  // written, never read
    iovec parts[2 * kJoinCount];
    u32 used = 0;
    u64 end = static_cast<Request*>(requests[0])->note.offset;
    const u64 start = end;
    if (void (*hook)(ExeIoFile*, u32) = s_ioHook.load()) hook(this, kExeIoOpRead);
    for (u32 i = 0; i < count; ++i) {
        Request* r = static_cast<Request*>(requests[i]);
        if (r->note.offset > end) parts[used++] = {scrap, size_t(r->note.offset - end)};
        parts[used++] = {r->note.buffer, r->note.length};
        end = r->note.offset + r->note.length;
    }
    ssize_t n;
    do {
        n = preadv(d, parts, int(used), off_t(start));
    } while (n < 0 && errno == EINTR);
    if (n < 0 || u64(n) != end - start) {
        // Short or failed: each on its own, which zero-fills and logs as one read does.
        for (u32 i = 0; i < count; ++i) {
            Request* r = static_cast<Request*>(requests[i]);
            DoRead(d, static_cast<u8*>(r->note.buffer), r->note.offset, r->note.length);
        }
    }
    EndTurn(ticket, requests, keys, count);
}

void ExeIoFile::CloseDescriptor() {
    if (fd < 0) return;
    if (closeSize != kExeIoKeepSize) {
        if (int error = Truncate(fd, closeSize))
            LogPrintA(2, "File truncation to %llu failed: error %d", (unsigned long long)closeSize, error);
    }
    close(fd);
    fd = -1;
}

void ExeIoFile::Complete(void*, u32) {
    // The request lives in the queue's record: nothing to free.
}

ExeIoFile* W9xFileOpen(const char16_t* fullPath, ExeIoFileNotify notify, ExeIoFileOpenArgs* args) {
    KV_ASSERT(fullPath && args && args->outError);
    const bool write = args->flags & kExeIoOpenWrite;
    const bool readOnly = args->flags & kExeIoOpenReadOnly;
    KV_ASSERTM(!(write && readOnly), "W9xFile: write access on a read-only open");
    u32& error = *args->outError;
    int fd = -1;
    if (!readOnly) {
        bool existing = (args->flags & kExeIoOpenExisting) || !write;
        fd = OpenFd(fullPath, true, existing ? kOsOpenExisting : kOsOpenAlways);
        error = fd >= 0 ? 0 : ExeIoGetLastError();
    } else {
        error = 5;
    }
    if (fd < 0) {
        if (write) return nullptr;
        // Opened for reading only; the error code keeps why.
        fd = OpenFd(fullPath, false, kOsOpenExisting);
        if (fd < 0) {
            error = ExeIoGetLastError();
            return nullptr;
        }
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = 2;
        return nullptr;
    }
    if (args->outSize) *args->outSize = u64(st.st_size);
    if (args->outTime)
        *args->outTime = (u64(s64(st.st_mtim.tv_sec) + 11644473600LL) * 10000000u) + u64(st.st_mtim.tv_nsec / 100);
    ExeIoFile* file = new ExeIoFile;
    file->fd = fd;
    file->notify = notify;
    file->user = args->user;
    return file;
}

void W9xFileClose(ExeIoFile* file, u64 newSize) {
    KV_ASSERT(file);
    {
        // Requests still queued run first, then the cut and the close.
        std::lock_guard<ExeCritSect> hold(file->lock);
        KV_ASSERTM(!file->closed, "W9xFile: file closed twice");
        file->closed = true;
        file->closeSize = newSize;
        if (file->ioLeft == 0) file->CloseDescriptor();
    }
    file->Release();
}

u32 W9xFileRead(ExeIoFile* file, void* buffer, u64 offset, u32 length, u32 flags, uintptr_t target) {
    KV_ASSERT(file && buffer);
    if (flags & kExeIoSync) {
        DoRead(file->fd, static_cast<u8*>(buffer), offset, length);
        return 0;
    }
    return Queue(file, kExeIoOpRead, flags, target, offset, buffer, length, 0);
}

u32 W9xFileWrite(ExeIoFile* file, const void* buffer, u64 offset, u32 length, u32 flags, uintptr_t target) {
    KV_ASSERT(file && buffer);
    if (flags & kExeIoSync) {
        DoWrite(file->fd, static_cast<const u8*>(buffer), offset, length);
        return 0;
    }
    return Queue(file, kExeIoOpWrite, flags, target, offset, const_cast<void*>(buffer), length, 0);
}

u32 W9xFileFlush(ExeIoFile* file, u32 notify, u64 newSize, uintptr_t target) {
    KV_ASSERT(file);
    return Queue(file, kExeIoOpFlush, notify, target, 0, nullptr, 0, newSize);
}

u32 W9xFileBarrier(ExeIoFile* file, u32 notify, uintptr_t target) {
    KV_ASSERT(file);
    return Queue(file, kExeIoOpBarrier, notify, target, 0, nullptr, 0, kExeIoKeepSize);
}

u32 W9xFileWaitFile(ExeIoFile* file, u32 key, u32 ms) {
    return W9xFileWait(file, key, ms);
}

bool W9xFileSetLastWriteTime(ExeIoFile* file, u64 fileTime) {
    KV_ASSERT(file);
    s64 units = s64(fileTime) - 11644473600LL * 10000000;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(units / 10000000);
    times[1].tv_nsec = long(units % 10000000) * 100;
    if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1000000000;
        --times[1].tv_sec;
    }
    return futimens(file->fd, times) == 0;
}

void W9xFileInstall(ExeIoBackend& table) {
    table.fileOpen = W9xFileOpen;
    table.fileClose = W9xFileClose;
    table.fileRead = W9xFileRead;
    table.fileWrite = W9xFileWrite;
    table.fileFlush = W9xFileFlush;
    table.fileWait = W9xFileWaitFile;
    table.fileBarrier = W9xFileBarrier;
}

void W9xFileSetDiskFullExit(int status, const char* message) {
    std::lock_guard<std::mutex> g(Exit().lock);
    Exit().status = status;
    Exit().message = message ? message : "";
}

void W9xFileSetFault(u32 op, int error, u32 skip) {
    s_fault.error.store(0);
    s_fault.op.store(op);
    s_fault.skip.store(s32(skip));
    s_fault.error.store(error);
}

void W9xFileSetIoHooksForTest(void (*hook)(ExeIoFile* file, u32 op)) {
    s_ioHook.store(hook);
}
