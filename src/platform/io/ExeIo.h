#pragma once
// The I/O layer: the table of back-end operations, the two worker threads
// that share the poll token and run queued file requests, and the thin public
// operations that call through the table.

#include "base/rtl/Types.h"
#include "platform/io/ExeSync.h"

#include <atomic>

// ---- Statistics counters (ExeIoGetStat) ----
constexpr u32 kExeIoStatCount = 17;
constexpr u32 kExeIoStatThreadsLive = 1;
constexpr u32 kExeIoStatThreadsStarted = 2;
constexpr u32 kExeIoStatLookupsActive = 14;
constexpr u32 kExeIoStatLookupsStarted = 15;

u32 ExeIoGetStat(u32 index);
// For the platform modules that keep a counter (interlocked).
void ExeIoStatAdd(u32 index, s32 delta);

// ---- Work objects and queued requests ----

// A reference-counted object whose requests the workers run. Run is called on
// a worker with the queue lock held and must leave it (after taking its own
// lock, so that one object's requests run one at a time in queue order).
class CW9xWorkObject {
public:
    CW9xWorkObject() = default;
    virtual ~CW9xWorkObject();
    CW9xWorkObject(const CW9xWorkObject&) = delete;
    CW9xWorkObject& operator=(const CW9xWorkObject&) = delete;

    virtual void Run(void* request, ExeCritSect& queueLock, u32 key) = 0;
    virtual void Complete(void* request, u32 key) = 0;
    // Requests queued right behind one another may run as one: Joins (queue
    // lock held) says whether `next` can follow `last` in a batch of `count`;
    // RunBatch then runs them in order like Run, leaving the queue lock. By
    // default nothing joins.
    virtual bool Joins(void* last, void* next, u32 count);
    virtual void RunBatch(void* const* requests, const u32* keys, u32 count, ExeCritSect& queueLock);

    void AddRef();
    // Drops a reference and deletes the object when none is left.
    void Release();
    s32 RefCount() const { return m_refs.load(); }

private:
    std::atomic<s32> m_refs{1};  // the creator's, plus one per queued request
};

// Queues a request on the workers and returns its key (never 0).
u32 W9xFileQueue(CW9xWorkObject* work, void* request);
// The same for a copy of the size bytes at request (kW9xRequestRoom at most),
// which the queue keeps with its own record of the request until Complete returns.
constexpr size_t kW9xRequestRoom = 64;
u32 W9xFileQueueCopy(CW9xWorkObject* work, const void* request, size_t size);
// 1 when the request with key is finished (or unknown), 0 when it is still
// queued or running after ms. The work object is not used: keys are global.
u32 W9xFileWait(CW9xWorkObject* work, u32 key, u32 ms);
// Test setting: the key last handed out (keys wrap from 0xFFFFFFFF to 1).
void ExeIoSetTestKey(u32 lastKey);

// ---- Files (the disk back end supplies these operations) ----
struct ExeIoFile;      // a disk back end's open file (itself a CW9xWorkObject)
struct ExeIoFileNote;  // what a finished request reports: target, key, results
// Called on a worker when a request with the notify flag finished.
using ExeIoFileNotify = void (*)(ExeIoFile* file, u32 op, ExeIoFileNote* note, uintptr_t* user);

// Open flags.
constexpr u32 kExeIoOpenWrite = 1;     // write access is needed
constexpr u32 kExeIoOpenExisting = 4;  // only an existing file
constexpr u32 kExeIoOpenReadOnly = 8;  // read-only

struct ExeIoFileOpenArgs {
    u32* outError;  // portable error code
    u32 flags;
    uintptr_t user;  // the owner's value, handed to the notification
    u64* outSize;    // or null
    u64* outTime;    // last write as FILETIME, or null
};

// Read and write flags.
constexpr u32 kExeIoNotify = 1;  // call the notification when done
constexpr u32 kExeIoSync = 2;    // perform at once on the caller's thread (key 0)
constexpr u64 kExeIoKeepSize = ~u64(0);

ExeIoFile* ExeIoFileOpen(const char16_t* fullPath, ExeIoFileNotify notify, ExeIoFileOpenArgs* args);
void ExeIoFileClose(ExeIoFile* file, u64 newSize);
u32 ExeIoFileRead(ExeIoFile* file, void* buffer, u64 offset, u32 length, u32 flags, uintptr_t target);
u32 ExeIoFileWrite(ExeIoFile* file, const void* buffer, u64 offset, u32 length, u32 flags,
                   uintptr_t target);
u32 ExeIoFileFlush(ExeIoFile* file, u32 notify, u64 newSize, uintptr_t target);
u32 ExeIoFileWait(ExeIoFile* file, u32 key, u32 ms);
u32 ExeIoFileBarrier(ExeIoFile* file, u32 notify, uintptr_t target);
// Deletes a file by full path; true on success.
bool ExeIoFileDelete(const char16_t* fullPath);

// ---- Sockets (the socket back end supplies these operations) ----
struct ExeIoSocket;      // a connection record of the socket back end
struct ExeIoSocketNote;  // the record of one notification (below)
using ExeIoSocketNotify = u32 (*)(ExeIoSocket* socket, u32 kind, ExeIoSocketNote* note, uintptr_t* user);
// Socket address: family 2, port and IPv4 address in network order, zeros.
constexpr u32 kExeIoAddrBytes = 24;

// 0 or the socket error of the connect call (10035: the connection is in progress).
u32 ExeIoSocketConnect(u32* outId, const u8* address, ExeIoSocketNotify notify, u32 key,
                       const void* data, u32 length, u32 sendBuffer, u32 receiveBuffer);
void ExeIoSocketClose(ExeIoSocketNotify notify, u32 socketId);
u32 ExeIoSocketSend(ExeIoSocket* socket, const void* data, u32 length);
void ExeIoSocketShutdown(ExeIoSocket* socket, u32 post);
void ExeIoSocketFree(ExeIoSocket* socket);
// TCP no-delay set to the opposite of enabled.
void ExeIoSocketSetNagle(ExeIoSocket* socket, u32 enabled);

// Notification kinds. Every notification runs on the socket thread.
constexpr u32 kExeIoSocketFailed = 0;     // connect failed; the socket is null and freed after
constexpr u32 kExeIoSocketConnected = 1;  // result 0: shut down and close
constexpr u32 kExeIoSocketClosed = 2;     // reported once; no record
constexpr u32 kExeIoSocketData = 4;       // result 0: shut down without the close message

// Bytes of the receive buffer (two Ethernet-sized TCP segments).
constexpr u32 kExeIoSocketReceiveBytes = 2920;

// The record handed to a notification procedure.
struct ExeIoSocketNote {
    u32 key;        // kinds 0 and 1: the connect key
    u32 reserved;   // 0
    u8* data;       // kind 4: the receive buffer, bytes in place
    u32 length;     // kind 4: bytes in the buffer
    u32 consumed;   // kind 4: bytes the procedure consumed (0 on entry); the rest stays
    u8 local[kExeIoAddrBytes];  // kinds 0 and 1: zero
    u8 peer[kExeIoAddrBytes];   // kind 1: the peer's socket address; kind 0: zero
    u32 firstByte;  // kinds 0 and 1: the first byte of the initial data, or 0
};

// ---- The back-end operation table ----
struct ExeIoBackend {
    void (*stop)();
    void (*run)();
    void (*start)();
    void (*shutdown)(u32 ms);
    void (*sleep)(u32 ms);
    ExeIoFile* (*fileOpen)(const char16_t* fullPath, ExeIoFileNotify notify, ExeIoFileOpenArgs* args);
    void (*fileClose)(ExeIoFile* file, u64 newSize);
    u32 (*fileRead)(ExeIoFile* file, void* buffer, u64 offset, u32 length, u32 flags, uintptr_t target);
    u32 (*fileWrite)(ExeIoFile* file, const void* buffer, u64 offset, u32 length, u32 flags,
                     uintptr_t target);
    u32 (*fileFlush)(ExeIoFile* file, u32 notify, u64 newSize, uintptr_t target);
    u32 (*fileWait)(ExeIoFile* file, u32 key, u32 ms);
    u32 (*fileBarrier)(ExeIoFile* file, u32 notify, uintptr_t target);
    u32 (*socketConnect)(u32* outId, const u8* address, ExeIoSocketNotify notify, u32 key,
                         const void* data, u32 length, u32 sendBuffer, u32 receiveBuffer);
    void (*socketClose)(ExeIoSocketNotify notify, u32 socketId);
    u32 (*socketSend)(ExeIoSocket* socket, const void* data, u32 length);
    void (*socketShutdown)(ExeIoSocket* socket, u32 post);
    void (*socketFree)(ExeIoSocket* socket);
    void (*socketSetNagle)(ExeIoSocket* socket, u32 enabled);
};

// The table, filled with the POSIX back end on first use.
ExeIoBackend& ExeIoGetBackend();
// Fills the table with the workers' back end and the slots whose back ends
// are not here yet; asserts that it was empty.
void ExeIoInstallW9x(ExeIoBackend& table);

// ---- Life cycle ----
// Registers the exit routine on the first call, then (re)starts the workers.
void ExeIoEnsureStarted();
// The main thread's wait: wakes a worker to take the poll token, then blocks
// until ExeIoStop.
void ExeIoRun();
void ExeIoStop();
void ExeIoSleep(u32 ms);
// A quit asked for from outside (Ctrl+C, SIGTERM): every wait of the start-up
// looks at it and ends, so that the program shuts down in order. Cleared by
// ExeIoSetQuitRequested(false) (a new run, tests).
void ExeIoSetQuitRequested(bool requested);
bool ExeIoQuitRequested();
// Drains the work lists, ends the workers, the timer thread and the other
// I/O threads, then waits for the registered threads (up to ms each).
void ExeIoShutdown(u32 ms);

// Portable code of the calling thread's last error (OsGetLastError, which the
// OS wrappers set from errno): 0 success, 2 not found, 3 bad path or
// unreachable, 4 denied or exists, 5 sharing conflict. Any other error is
// logged and reads as 3.
u32 ExeIoGetLastError();
u32 ExeIoMapError(u32 osError);
