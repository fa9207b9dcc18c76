#include "platform/io/ExeIo.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Hash.h"
#include "base/rtl/Heap.h"
#include "base/rtl/List.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "base/rtl/Time.h"
#include "platform/io/ExeThread.h"
#include "platform/io/ExeAddr.h"
#include "platform/io/ExeTimer.h"
#include "platform/io/W9xSocket.h"
#include "platform/io/W9xFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <mutex>
#include <new>

namespace IExeIo {

std::atomic<u32> s_stats[kExeIoStatCount];

// ---- The workers' back end ----

struct W9xWaiter {
    ExeEvent event{false};
    TLink link;
};

struct W9xWork {
    CW9xWorkObject* work;
    void* request;
    u32 key;
    TList<W9xWaiter> waiters{ListLinkOffset(&W9xWaiter::link)};
    TLink link;
    THashNode byKey;
    alignas(16) u8 room[kW9xRequestRoom];  // a request copied in
};

constexpr u32 kWorkers = 2;
// Requests a worker takes at once at most.
constexpr u32 kBatchLimit = 256;
// A worker that found the poll token taken looks again this soon: the holder
// may give it up while this one sleeps, and the poll callbacks (the game
// loop) must not wait for a work item to wake a worker.
constexpr u32 kTokenRetryMs = 16;

struct W9xThreadState {
    ExeCritSect lock;
    HThread workers[kWorkers] = {};
    u32 closing = 0;
    // A worker holds the token while its increment made it 0.
    std::atomic<u32> pollToken{0xFFFFFFFF};
    ExeEvent* closingEvent = nullptr;  // manual reset
    ExeEvent* stopEvent = nullptr;     // manual reset
    ExeEvent* workEvent = nullptr;     // automatic reset
    TList<W9xWork> pending{ListLinkOffset(&W9xWork::link)};
    TList<W9xWork> running{ListLinkOffset(&W9xWork::link)};
    // Every pending and running item by key, so a wait finds its request at once.
    THash<W9xWork> keys{HashNodeOffset(&W9xWork::byKey), 64};
    u32 lastKey = 0;
    // Finished items kept for the next requests (linked through their link),
    // so that a stream of small requests does not cost an allocation each.
    W9xWork* spare = nullptr;
    u32 spareCount = 0;
    // Items in pending, for a look without the lock.
    std::atomic<u32> pendingCount{0};
    W9xThreadState() { keys.bucketLimit = HASH_BUCKET_GROW_ALWAYS; }
};

// Never destroyed: workers may still reach it while the process ends.
W9xThreadState& W9x() {
    static W9xThreadState* s_state = new W9xThreadState;
    return *s_state;
}

W9xWork* FindKey(W9xThreadState& s, u32 key) {
    return HashFind(s.keys, key, [key](const W9xWork* item) { return item->key == key; });
}

constexpr u32 kSpareLimit = 1024;

// The completion of a batch: the owner's Complete of each item, then, under
// one hold of the queue lock, the waiters are released and the items'
// references to their object dropped.
void W9xWorkRun(W9xWork* const* items, u32 count) {
    W9xThreadState& s = W9x();
    for (u32 i = 0; i < count; ++i) items[i]->work->Complete(items[i]->request, items[i]->key);
    W9xWork* unkept[kBatchLimit];
    u32 unkeptCount = 0;
    {
        std::lock_guard<ExeCritSect> lock(s.lock);
        for (u32 i = 0; i < count; ++i) {
            W9xWork* item = items[i];
            ListUnlink(s.running, item);
            HashRemove(s.keys, item);
            while (W9xWaiter* waiter = ListFirst(item->waiters)) {
                ListUnlink(item->waiters, waiter);
                waiter->event.Set();
            }
            item->work->Release();
            item->~W9xWork();
            if (s.spareCount < kSpareLimit) {
                *reinterpret_cast<W9xWork**>(item) = s.spare;
                s.spare = item;
                ++s.spareCount;
            } else {
                unkept[unkeptCount++] = item;
            }
        }
    }
    for (u32 i = 0; i < unkeptCount; ++i) MemFree(unkept[i]);
}

// Takes the first pending item and the requests of the same object queued
// right behind it that may run with it, runs them (leaving the queue lock,
// which the caller holds) and completes them.
void RunFrom(W9xThreadState& s, W9xWork* item) {
    W9xWork* batch[kBatchLimit];
    void* requests[kBatchLimit];
    u32 keys[kBatchLimit];
    u32 count = 0;
    for (W9xWork* next = item; next && count < kBatchLimit; next = ListNext(s.pending, next)) {
        if (count && (next->work != item->work || !item->work->Joins(requests[count - 1], next->request, count)))
            break;
        batch[count] = next;
        requests[count] = next->request;
        keys[count++] = next->key;
    }
    for (u32 i = 0; i < count; ++i)
        ListInsert(s.running, batch[i], LIST_INSERT_BEFORE, static_cast<W9xWork*>(nullptr));
    s.pendingCount.fetch_sub(count, std::memory_order_relaxed);
    // A queue only wakes a worker when it was empty: what is left wakes another.
    if (!ListIsEmpty(s.pending)) s.workEvent->Set();
    if (count == 1)
        item->work->Run(item->request, s.lock, item->key);  // leaves the lock
    else
        item->work->RunBatch(requests, keys, count, s.lock);
    W9xWorkRun(batch, count);
}

u32 W9xWorkerProc(ThreadRec* rec) {
    W9xThreadState& s = W9x();
    const u32 worker = u32(rec->arg) + 1;
    ExeTime watch;
    ExeTimeStart(&watch);
    bool holdsToken = false;
    for (;;) {
        u32 wait = kExeInfinite;
        bool pollAgain = false;
        if (!holdsToken) {
            if (s.pollToken.fetch_add(1) + 1 == 0) {
                holdsToken = true;
            } else {
                s.pollToken.fetch_sub(1);
                wait = kTokenRetryMs;
            }
        }
        if (holdsToken) {
            u32 delay = ExeTimerRunPolls(ExeTimeGetMs(&watch), worker);
            if (delay != 0) {
                s.pollToken.fetch_sub(1);
                holdsToken = false;
                wait = delay;
            } else {
                pollAgain = true;  // keeps the token and polls again without taking work
                wait = 0;
                // The wake of queued work may have come to this worker.
                if (s.pendingCount.load(std::memory_order_relaxed)) s.workEvent->Set();
            }
        }
        if (!pollAgain) {
            s.lock.lock();
            W9xWork* item = ListFirst(s.pending);
            if (!item) {
                s.lock.unlock();
            } else {
                RunFrom(s, item);
                wait = 0;
            }
        }
        bool closing;
        if (wait == 0) {
            closing = s.closingEvent->Wait(0);
        } else {
            ExeEvent* events[] = {s.closingEvent, s.workEvent};
            closing = ExeEventWaitAny(events, 2, wait) == 0;
        }
        if (closing) {
            // The workers of a later start must find the token free.
            if (holdsToken) s.pollToken.fetch_sub(1);
            return 0;
        }
    }
}

// The stop event may be wanted before the first start; called under the lock.
ExeEvent* StopEvent(W9xThreadState& s) {
    if (!s.stopEvent) s.stopEvent = new ExeEvent(true);
    return s.stopEvent;
}

void W9xStop() {
    W9xThreadState& s = W9x();
    std::lock_guard<ExeCritSect> lock(s.lock);
    StopEvent(s)->Set();
}

void W9xRun() {
    W9xThreadState& s = W9x();
    ExeEvent* stop;
    {
        std::lock_guard<ExeCritSect> lock(s.lock);
        stop = StopEvent(s);
        if (s.workEvent) s.workEvent->Set();
    }
    stop->Wait(kExeInfinite);
}

void W9xStart() {
    W9xThreadState& s = W9x();
    std::lock_guard<ExeCritSect> lock(s.lock);
    s.closing = 0;
    if (s.closingEvent)
        s.closingEvent->Reset();
    else
        s.closingEvent = new ExeEvent(true);
    if (!s.workEvent) s.workEvent = new ExeEvent(false);
    // A stop that came before ExeIoRun is kept: only a shutdown ends a run.
    StopEvent(s);
    for (u32 i = 0; i < kWorkers; ++i)
        if (!s.workers[i]) s.workers[i] = ThreadCreate(W9xWorkerProc, i, u"W9xWorker");
}

void W9xShutdown(u32 ms) {
    W9xThreadState& s = W9x();
    for (;;) {
        s.lock.lock();
        if (ListIsEmpty(s.pending) && ListIsEmpty(s.running)) break;
        s.lock.unlock();
        ExeIoSleep(10);
    }
    s.closing = 1;
    s.lock.unlock();
    if (!s.closingEvent) return;  // never started
    s.closingEvent->Set();
    bool allEnded = true;
    for (u32 i = kWorkers; i-- > 0;) {
        if (!s.workers[i]) continue;
        allEnded = ThreadWait(s.workers[i], ms) && allEnded;
        ThreadClose(s.workers[i]);
        s.workers[i] = nullptr;
    }
    W9xSocketStopThread();
    std::lock_guard<ExeCritSect> lock(s.lock);
    s.stopEvent->Reset();  // the run is over: the next one waits for a stop of its own
    while (W9xWork* item = s.spare) {
        s.spare = *reinterpret_cast<W9xWork**>(item);
        MemFree(item);
    }
    s.spareCount = 0;
    if (!allEnded) return;  // a stuck worker still waits on the events
    delete s.closingEvent;
    delete s.stopEvent;
    delete s.workEvent;
    s.closingEvent = s.stopEvent = s.workEvent = nullptr;
}

void W9xSleep(u32 ms) {
    timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0) {
    }
}

// ---- Start and exit ----

ExeIoBackend s_backend{};
std::atomic<u32> s_onceFlag{1};

ExeCritSect& IoLock() {
    static ExeCritSect* s_lock = new ExeCritSect;
    return *s_lock;
}

void ExitRoutine() {
    ExeIoShutdown(kExeInfinite);
}

void Init() {
    KV_ASSERT(s_backend.start == nullptr);
    // A peer that closes must not end the process; send reports the error instead.
    std::signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit must fail (and take the full-disk path), not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    ExeIoInstallW9x(s_backend);
}

}  // namespace IExeIo

using namespace IExeIo;

// ---- Work objects ----

CW9xWorkObject::~CW9xWorkObject() {
    KV_ASSERT(m_refs.load() == 0);
}

void CW9xWorkObject::AddRef() {
    m_refs.fetch_add(1);
}

void CW9xWorkObject::Release() {
    s32 left = m_refs.fetch_sub(1) - 1;
    KV_ASSERT(left >= 0);
    if (left == 0) delete this;
}

bool CW9xWorkObject::Joins(void*, void*, u32) {
    return false;
}

void CW9xWorkObject::RunBatch(void* const* requests, const u32* keys, u32 count, ExeCritSect& queueLock) {
    KV_ASSERTM(count == 1, "ExeIo: a batch for an object that joins none");
    Run(requests[0], queueLock, keys[0]);
}

namespace IExeIo {

u32 Enqueue(CW9xWorkObject* work, void* request, const void* copy, size_t size) {
    KV_ASSERT(work);
    W9xThreadState& s = W9x();
    u32 key;
    bool wake;
    {
        std::lock_guard<ExeCritSect> lock(s.lock);
        KV_ASSERT(s.closing == 0 && s.workEvent);
        void* memory = s.spare;
        if (memory) {
            s.spare = *static_cast<W9xWork**>(memory);
            --s.spareCount;
        } else {
            memory = MemAlloc(sizeof(W9xWork), 0, __FILE__, __LINE__);
        }
        W9xWork* item = new (memory) W9xWork;
        item->work = work;
        item->request = copy ? std::memcpy(item->room, copy, size) : request;
        work->AddRef();
        if (++s.lastKey == 0) s.lastKey = 1;
        key = item->key = s.lastKey;
        // A worker takes every pending item before it waits again, so only
        // the first of a run needs to wake one.
        wake = ListIsEmpty(s.pending);
        ListInsert(s.pending, item, LIST_INSERT_BEFORE, static_cast<W9xWork*>(nullptr));
        s.pendingCount.fetch_add(1, std::memory_order_relaxed);
        HashInsert(s.keys, item, key);
    }
    if (wake) s.workEvent->Set();
    return key;
}

}  // namespace IExeIo

u32 W9xFileQueue(CW9xWorkObject* work, void* request) {
    return Enqueue(work, request, nullptr, 0);
}

u32 W9xFileQueueCopy(CW9xWorkObject* work, const void* request, size_t size) {
    KV_ASSERT(request && size <= kW9xRequestRoom);
    return Enqueue(work, nullptr, request, size);
}

u32 W9xFileWait(CW9xWorkObject*, u32 key, u32 ms) {
    W9xThreadState& s = W9x();
    W9xWaiter waiter;
    {
        std::lock_guard<ExeCritSect> lock(s.lock);
        W9xWork* item = FindKey(s, key);
        if (!item) return 1;
        if (ms == 0) return 0;
        ListInsert(item->waiters, &waiter, LIST_INSERT_BEFORE, static_cast<W9xWaiter*>(nullptr));
    }
    if (waiter.event.Wait(ms)) return 1;
    std::lock_guard<ExeCritSect> lock(s.lock);
    // The completion may have come between the time-out and the lock.
    if (!waiter.link.IsLinked()) return 1;
    LinkUnlink(&waiter.link);
    return 0;
}

void ExeIoSetTestKey(u32 lastKey) {
    std::lock_guard<ExeCritSect> lock(W9x().lock);
    W9x().lastKey = lastKey;
}

// ---- The table ----

void ExeIoInstallW9x(ExeIoBackend& table) {
    KV_ASSERT(table.start == nullptr);
    table.stop = W9xStop;
    table.run = W9xRun;
    table.start = W9xStart;
    table.shutdown = W9xShutdown;
    table.sleep = W9xSleep;
    W9xFileInstall(table);
    table.socketConnect = W9xSocketConnect;
    table.socketClose = W9xSocketClose;
    table.socketSend = W9xSocketSend;
    table.socketShutdown = W9xSocketShutdown;
    table.socketFree = W9xSocketFree;
    table.socketSetNagle = W9xSocketSetNagle;
}

ExeIoBackend& ExeIoGetBackend() {
    static std::once_flag s_once;
    std::call_once(s_once, Init);
    return s_backend;
}

// ---- Life cycle ----

void ExeIoEnsureStarted() {
    ExeIoBackend& backend = ExeIoGetBackend();
    if (s_onceFlag.exchange(0) == 1) std::atexit(ExitRoutine);
    std::lock_guard<ExeCritSect> lock(IoLock());
    backend.start();
}

void ExeIoRun() {
    ExeIoGetBackend().run();
}

void ExeIoStop() {
    ExeIoGetBackend().stop();
}

void ExeIoSleep(u32 ms) {
    ExeIoGetBackend().sleep(ms);
}

namespace {
std::atomic<bool> s_quitRequested{false};
}

void ExeIoSetQuitRequested(bool requested) {
    s_quitRequested.store(requested);
}

bool ExeIoQuitRequested() {
    return s_quitRequested.load();
}

void ExeIoShutdown(u32 ms) {
    ExeIoGetBackend().shutdown(ms);
    ExeTimerShutdown(ms);
    ExeAddrShutdown(ms);
    ThreadRegistryWait(ms);
}

// ---- Errors and counters ----

u32 ExeIoMapError(u32 osError) {
    switch (osError) {
    case kOsErrSuccess:
        return 0;
    case kOsErrFileNotFound:
        return 2;
    case kOsErrPathNotFound:
    case 53:    // bad network path
    case 67:    // bad network name
    case kOsErrInvalidName:
    case 1231:  // network unreachable
    case 1232:  // host unreachable
    case 1355:  // cannot access domain information
    case 0x20000000u | ENETUNREACH:
    case 0x20000000u | EHOSTUNREACH:
        return 3;
    case kOsErrAccessDenied:
    case kOsErrFileExists:
    case kOsErrAlreadyExists:
        return 4;
    case kOsErrSharingViolation:
        return 5;
    default:
        LogPrintA(1, "Unexpected Win32 error [%#x]", osError);
        return 3;
    }
}

u32 ExeIoGetLastError() {
    return ExeIoMapError(OsGetLastError());
}

u32 ExeIoGetStat(u32 index) {
    KV_ASSERT(index < kExeIoStatCount);
    return s_stats[index].load();
}

void ExeIoStatAdd(u32 index, s32 delta) {
    KV_ASSERT(index < kExeIoStatCount);
    s_stats[index].fetch_add(u32(delta));
}

// ---- Files ----

ExeIoFile* ExeIoFileOpen(const char16_t* fullPath, ExeIoFileNotify notify, ExeIoFileOpenArgs* args) {
    KV_ASSERT(fullPath && notify && args && args->outError);
    char16_t full[kOsMaxPath];
    u32 n = OsGetFullPathName(fullPath, kOsMaxPath, full, nullptr);
    KV_ASSERT(n != 0 && n < kOsMaxPath);
    KV_ASSERT(PathIsSame(full, fullPath));
    ExeIoEnsureStarted();
    return ExeIoGetBackend().fileOpen(fullPath, notify, args);
}

void ExeIoFileClose(ExeIoFile* file, u64 newSize) {
    KV_ASSERT(file);
    ExeIoGetBackend().fileClose(file, newSize);
}

u32 ExeIoFileRead(ExeIoFile* file, void* buffer, u64 offset, u32 length, u32 flags, uintptr_t target) {
    KV_ASSERT(file && buffer && length);
    return ExeIoGetBackend().fileRead(file, buffer, offset, length, flags, target);
}

u32 ExeIoFileWrite(ExeIoFile* file, const void* buffer, u64 offset, u32 length, u32 flags,
                   uintptr_t target) {
    KV_ASSERT(file && buffer && length);
    return ExeIoGetBackend().fileWrite(file, buffer, offset, length, flags, target);
}

u32 ExeIoFileFlush(ExeIoFile* file, u32 notify, u64 newSize, uintptr_t target) {
    return ExeIoGetBackend().fileFlush(file, notify, newSize, target);
}

u32 ExeIoFileWait(ExeIoFile* file, u32 key, u32 ms) {
    return ExeIoGetBackend().fileWait(file, key, ms);
}

u32 ExeIoFileBarrier(ExeIoFile* file, u32 notify, uintptr_t target) {
    return ExeIoGetBackend().fileBarrier(file, notify, target);
}

bool ExeIoFileDelete(const char16_t* fullPath) {
    return OsDeleteFile(fullPath);
}

// ---- Sockets ----

u32 ExeIoSocketConnect(u32* outId, const u8* address, ExeIoSocketNotify notify, u32 key,
                       const void* data, u32 length, u32 sendBuffer, u32 receiveBuffer) {
    ExeIoEnsureStarted();
    return ExeIoGetBackend().socketConnect(outId, address, notify, key, data, length, sendBuffer,
                                           receiveBuffer);
}

void ExeIoSocketClose(ExeIoSocketNotify notify, u32 socketId) {
    ExeIoGetBackend().socketClose(notify, socketId);
}

u32 ExeIoSocketSend(ExeIoSocket* socket, const void* data, u32 length) {
    return ExeIoGetBackend().socketSend(socket, data, length);
}

void ExeIoSocketShutdown(ExeIoSocket* socket, u32 post) {
    ExeIoGetBackend().socketShutdown(socket, post);
}

void ExeIoSocketFree(ExeIoSocket* socket) {
    ExeIoGetBackend().socketFree(socket);
}

void ExeIoSocketSetNagle(ExeIoSocket* socket, u32 enabled) {
    ExeIoGetBackend().socketSetNagle(socket, enabled);
}
