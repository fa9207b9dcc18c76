// Socket back end: the "W9xSock" thread, its select window and the paths that
// turn select messages into notifications.

#include "platform/io/W9xSocket.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/List.h"
#include "base/rtl/Mem.h"
#include "host/net/HostNet.h"
#include "host/win/HostWin.h"
#include "platform/io/ExeAddr.h"
#include "platform/io/ExeSync.h"
#include "platform/io/ExeThread.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

namespace IW9xSocket {

constexpr u32 kMsgAbort = host::MsgUser;
constexpr u32 kMsgSelectFirst = 0x8000;
constexpr u32 kMsgSelectLast = 0xBFFF;
constexpr u32 kMessageCount = 16384;
constexpr u32 kReadAhead = 65536;
constexpr u32 kFlagConnected = 1;
constexpr u32 kFlagClosed = 2;
constexpr u32 kNoteConnect = 0;
constexpr u32 kSelectEvents =
    host::NetEventRead | host::NetEventWrite | host::NetEventConnect | host::NetEventClose;

struct SockNote {
    TLink link;
    u32 kind;
    u32 key;
    uintptr_t value;  // connect note: the first byte of the initial data
};

}  // namespace IW9xSocket

using namespace IW9xSocket;

struct ExeIoSocket {
    ExeCritSect lock;  // the send queue, the notes and the flags
    TList<SockNote> notes{ListLinkOffset(&SockNote::link)};
    TArray<u8> sendQueue{256};
    u32 sendHead = 0;  // bytes at the queue's front already sent
    u32 message = 0;
    ExeIoSocketNotify notify = nullptr;
    u32 id = 0;
    host::NetSock os = 0;
    std::atomic<u32> flags{0};
    u32 receiveCount = 0;
    uintptr_t user = 0;
    u8 receive[kExeIoSocketReceiveBytes];
    // Bytes read from the system ahead of the receive buffer: a fast stream
    // costs one system call per read-ahead block instead of one per buffer.
    std::unique_ptr<u8[]> ahead;
    u32 aheadHead = 0, aheadEnd = 0;
    // While the socket thread hands received bytes to the procedure, what it
    // sends waits in the queue and goes out in one system call before the
    // next system read: replies to several messages of one read cost one send.
    bool holdSends = false;
};

namespace IW9xSocket {

struct SockEntry {
    u32 id;
    host::NetSock os;
    u32 message;
    ExeIoSocket* socket;
    ExeIoSocketNotify notify;
};

struct SockState {
    ExeCritSect lock;  // the table, the counters and the window state
    TArray<SockEntry> table{12};
    host::WinId window = 0;
    u32 queue = 0;  // the select thread's message queue
    HThread thread = nullptr;
    u32 lastId = 0;
    u32 socketCount = 0;
};

// Never destroyed: the socket thread may outlive static destruction.
SockState& S() {
    static SockState* s = new SockState;
    return *s;
}

struct StartRec {
    ExeEvent ready{true};
    host::WinId window = 0;
    u32 queue = 0;
};

// Socket lock held.
s32 FindByIdLocked(u32 id) {
    SockState& st = S();
    for (u32 i = 0; i < st.table.Count(); ++i)
        if (st.table[i].id == id) return s32(i);
    return -1;
}

// Socket lock held.
void RemoveLocked(ExeIoSocket* socket) {
    SockState& st = S();
    for (u32 i = 0; i < st.table.Count(); ++i) {
        if (st.table[i].socket == socket) {
            st.table.MoveRange(i, i + 1, st.table.Count() - i - 1);
            st.table.Truncate(st.table.Count() - 1);
            return;
        }
    }
}

// Socket lock held.
void DestroyLocked(ExeIoSocket* socket) {
    RemoveLocked(socket);
    host::NetClose(socket->os);
    while (SockNote* note = ListFirst(socket->notes)) {
        ListUnlink(socket->notes, note);
        note->~SockNote();
        MemFree(note);
    }
    socket->~ExeIoSocket();
    MemFree(socket);
}

void ClosePath(ExeIoSocket* socket);

// The connect event, or an abort: reports the outcome of a pending connect.
void ConnectPath(ExeIoSocket* socket) {
    if (socket->flags.load() & kFlagConnected) return;
    SockNote* note;
    {
        std::lock_guard<ExeCritSect> g(socket->lock);
        note = ListFirst(socket->notes);
        if (!note || note->kind != kNoteConnect) return;
        ListUnlink(socket->notes, note);
    }
    u32 error = host::NetGetPendingError(socket->os);
    u32 peer = 0;
    u16 peerPort = 0;
    u32 peerError = host::NetGetPeer(socket->os, &peer, &peerPort);
    // Still connecting (an abort) reads as not connected.
    if (peerError == host::NetErrNotConn || (!error && peerError)) error = peerError;

    ExeIoSocketNote rec{};
    rec.key = note->key;
    rec.firstByte = u32(note->value);
    if (!error) ExeAddrMake(rec.peer, ntohl(peer), ntohs(peerPort));
    u32 result = socket->notify(error ? nullptr : socket,
                                error ? kExeIoSocketFailed : kExeIoSocketConnected, &rec, &socket->user);
    note->~SockNote();
    MemFree(note);
    if (error) {
        std::lock_guard<ExeCritSect> g(S().lock);
        DestroyLocked(socket);
        return;
    }
    {
        std::lock_guard<ExeCritSect> g(socket->lock);
        socket->flags.fetch_or(kFlagConnected);
    }
    if (result == 0) {
        W9xSocketShutdown(socket, 1);
        ClosePath(socket);
    }
}

void ClosePath(ExeIoSocket* socket) {
    u32 flags = socket->flags.load();
    if (!(flags & kFlagConnected)) {
        ConnectPath(socket);  // reports the failure
        return;
    }
    if (flags & kFlagClosed) return;
    {
        // Send notes are not made here; only the connect note could be left.
        std::lock_guard<ExeCritSect> g(socket->lock);
        KV_ASSERT(ListIsEmpty(socket->notes));
    }
    {
        std::lock_guard<ExeCritSect> g(S().lock);
        RemoveLocked(socket);
    }
    {
        std::lock_guard<ExeCritSect> g(socket->lock);
        socket->flags.fetch_or(kFlagClosed);
    }
    socket->notify(socket, kExeIoSocketClosed, nullptr, &socket->user);
}

// Sends from the queue's head what the system takes now; the sent bytes leave
// the queue. Lock held. -> as NetSend.
s32 SendQueuedLocked(ExeIoSocket* socket, u32* error) {
    TArray<u8>& queue = socket->sendQueue;
    const u32 count = queue.Count() - socket->sendHead;
    const s32 sent = host::NetSend(socket->os, queue.Ptr() + socket->sendHead, count, error);
    const u32 took = sent > 0 ? u32(sent) : 0;
    if (took == count) {
        queue.Destroy();
        socket->sendHead = 0;
        return sent;
    }
    // The rest moves to the front once the sent part outweighs it, so a long
    // queue is not copied for every small send.
    socket->sendHead += took;
    const u32 rest = count - took;
    if (socket->sendHead < rest) return sent;
    queue.MoveRange(0, socket->sendHead, rest);
    queue.Truncate(rest);
    socket->sendHead = 0;
    const u32 step = queue.Granularity();
    queue.SetCapacity((rest + step - 1) / step * step);
    return sent;
}

// Sends what was held back during the hand-over of received bytes. A failed
// send leaves the bytes queued, as a direct send would; the failure shows on
// the receive side or as the close.
void SendHeld(ExeIoSocket* socket) {
    std::lock_guard<ExeCritSect> g(socket->lock);
    const u32 count = socket->sendQueue.Count() - socket->sendHead;
    if (count == 0 || !(socket->flags.load() & kFlagConnected) || (socket->flags.load() & kFlagClosed)) return;
    u32 error = 0;
    SendQueuedLocked(socket, &error);
}

void HoldSends(ExeIoSocket* socket, bool on) {
    std::lock_guard<ExeCritSect> g(socket->lock);
    socket->holdSends = on;
}

// Fills the free end of the receive buffer from the bytes read ahead, reading
// a new block from the system when none are left. -> bytes added, 0 at the
// peer's end, -1 on an error. A full buffer gets 0, as a read of 0 bytes would.
s32 Fill(ExeIoSocket* socket, u32* error) {
    const u32 room = kExeIoSocketReceiveBytes - socket->receiveCount;
    *error = 0;
    if (room == 0) return 0;
    if (socket->aheadHead == socket->aheadEnd) {
        if (!socket->ahead) socket->ahead.reset(new u8[kReadAhead]);
        SendHeld(socket);
        const s32 got = host::NetRecv(socket->os, socket->ahead.get(), kReadAhead, error);
        if (got <= 0) return got;
        socket->aheadHead = 0;
        socket->aheadEnd = u32(got);
    }
    const u32 n = std::min(room, socket->aheadEnd - socket->aheadHead);
    MemCopy(socket->receive + socket->receiveCount, socket->ahead.get() + socket->aheadHead, n);
    socket->aheadHead += n;
    return s32(n);
}

// Ends the hold on sends; the procedure's replies go out before anything
// that may close the socket.
void EndHold(ExeIoSocket* socket) {
    HoldSends(socket, false);
    SendHeld(socket);
}

void ReceivePath(ExeIoSocket* socket) {
    HoldSends(socket, true);
    u32 error = 0;
    for (;;) {
        s32 got = Fill(socket, &error);
        if (got < 0) break;
        if (got == 0) {
            EndHold(socket);
            W9xSocketShutdown(socket, 1);
            ClosePath(socket);
            return;
        }
        socket->receiveCount += u32(got);
        ExeIoSocketNote rec{};
        rec.data = socket->receive;
        rec.length = socket->receiveCount;
        u32 result = socket->notify(socket, kExeIoSocketData, &rec, &socket->user);
        u32 consumed = rec.consumed < socket->receiveCount ? rec.consumed : socket->receiveCount;
        if (consumed == socket->receiveCount) {
            socket->receiveCount = 0;
        } else if (consumed) {
            socket->receiveCount -= consumed;
            MemMove(socket->receive, socket->receive + consumed, socket->receiveCount);
        }
        if (result == 0) {
            EndHold(socket);
            W9xSocketShutdown(socket, 0);
            return;
        }
    }
    EndHold(socket);
    if (error != host::NetErrWouldBlock) {
        W9xSocketShutdown(socket, 1);
        ClosePath(socket);
    }
}

void SendQueuePath(ExeIoSocket* socket) {
    u32 flags = socket->flags.load();
    if (!(flags & kFlagConnected) || (flags & kFlagClosed)) return;
    std::unique_lock<ExeCritSect> g(socket->lock);
    if (socket->sendQueue.Count() == socket->sendHead) return;
    u32 error = 0;
    if (SendQueuedLocked(socket, &error) < 0 && error != host::NetErrWouldBlock) {
        g.unlock();
        W9xSocketShutdown(socket, 1);
        ClosePath(socket);
    }
}

void SelectNotify(u32 message, host::NetSock os, u32 event) {
    ExeIoSocket* socket = nullptr;
    {
        SockState& st = S();
        std::lock_guard<ExeCritSect> g(st.lock);
        for (const SockEntry& e : st.table) {
            if (e.message == message && e.os == os) {
                socket = e.socket;
                break;
            }
        }
        if (!socket) return;  // closed or freed meanwhile
        KV_ASSERT(!(socket->flags.load() & kFlagClosed));
    }
    switch (event) {
        case host::NetEventRead: ReceivePath(socket); break;
        case host::NetEventWrite: SendQueuePath(socket); break;
        case host::NetEventConnect: ConnectPath(socket); break;
        case host::NetEventClose: ClosePath(socket); break;
        default: break;
    }
}

void Abort(u32 id) {
    ExeIoSocket* socket = nullptr;
    {
        std::lock_guard<ExeCritSect> g(S().lock);
        s32 i = FindByIdLocked(id);
        if (i >= 0) socket = S().table[u32(i)].socket;
    }
    if (socket) ConnectPath(socket);
}

intptr_t SelectWndProc(host::WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    if (msg == kMsgAbort) {
        Abort(u32(lp));
        return 0;
    }
    if (msg >= kMsgSelectFirst && msg <= kMsgSelectLast) {
        SelectNotify(msg, host::NetSock(wp), u32(lp) & 0xFFFF);
        return 0;
    }
    return host::WinDefaultProc(win, msg, wp, lp);
}

u32 SockThreadProc(ThreadRec* thread) {
    StartRec* start = reinterpret_cast<StartRec*>(thread->arg);
    // Data arriving wakes this thread itself (else the poll thread posts it).
    host::NetWatchFromThisThread(true);
    host::WinRegisterClass("IoSelectWindow", SelectWndProc);
    host::WinId win = host::WinCreate("IoSelectWindow", u"", 0, host::Rect{});
    KV_ASSERTM(win != 0, "CreateWindow");
    start->window = win;
    start->queue = host::MsgThreadId();
    start->ready.Set();  // start is gone after this

    host::Msg m;
    while (host::MsgGet(m) && m.msg != host::MsgClose) host::MsgDispatch(m);
    host::WinDestroy(win);
    return 0;
}

// The select window, starting its thread on first use.
host::WinId GetWindow() {
    SockState& st = S();
    std::lock_guard<ExeCritSect> g(st.lock);
    if (!st.window) {
        StartRec start;
        st.thread = ThreadCreate(SockThreadProc, reinterpret_cast<uintptr_t>(&start), u"W9xSock");
        start.ready.Wait(kExeInfinite);
        st.window = start.window;
        st.queue = start.queue;
    }
    return st.window;
}

}  // namespace IW9xSocket

u32 W9xSocketConnect(u32* outId, const u8* address, ExeIoSocketNotify notify, u32 key,
                     const void* data, u32 length, u32 sendBuffer, u32 receiveBuffer) {
    KV_ASSERT(outId != nullptr);
    KV_ASSERT(address != nullptr);
    KV_ASSERT(notify != nullptr);
    host::WinId win = GetWindow();
    u32 error = 0;
    host::NetSock os = host::NetSocketCreate(&error);
    if (os) host::NetSetBufferSizes(os, sendBuffer, receiveBuffer);

    ExeIoSocket* socket = new (MemAlloc(sizeof(ExeIoSocket), 0, __FILE__, __LINE__)) ExeIoSocket;
    socket->notify = notify;
    socket->os = os;
    {
        SockState& st = S();
        std::lock_guard<ExeCritSect> g(st.lock);
        if (++st.lastId == 0) st.lastId = 1;
        socket->id = st.lastId;
        socket->message = kMsgSelectFirst + ++st.socketCount % kMessageCount;
        *st.table.New() = SockEntry{socket->id, os, socket->message, socket, notify};
    }
    *outId = socket->id;

    SockNote* note = new (MemAlloc(sizeof(SockNote), 0, __FILE__, __LINE__)) SockNote;
    note->kind = kNoteConnect;
    note->key = key;
    note->value = data && length ? static_cast<const u8*>(data)[0] : 0;
    {
        std::lock_guard<ExeCritSect> g(socket->lock);
        ListInsert(socket->notes, note, LIST_INSERT_BEFORE, nullptr);
    }
    if (data && length) W9xSocketSend(socket, data, length);  // queued until connected

    if (os && (address[0] | address[1] << 8) != kExeAddrFamilyIpv4) error = 10047;  // family not supported
    if (error) {
        // Reported as a failed connect on the socket thread, as any other.
        host::WinPost(win, kMsgAbort, 0, intptr_t(socket->id));
        return error;
    }
    host::NetSelect(os, win, socket->message, kSelectEvents);
    u32 ipv4 = 0;
    u16 port = 0;
    MemCopy(&ipv4, address + 4, 4);
    MemCopy(&port, address + 2, 2);
    return host::NetConnect(os, ipv4, port);
}

void W9xSocketClose(ExeIoSocketNotify notify, u32 socketId) {
    SockState& st = S();
    std::lock_guard<ExeCritSect> g(st.lock);
    if (!st.window) return;
    if (socketId) {
        host::WinPost(st.window, kMsgAbort, 0, intptr_t(socketId));
        return;
    }
    for (const SockEntry& e : st.table)
        if (e.notify == notify) host::WinPost(st.window, kMsgAbort, 0, intptr_t(e.id));
}

u32 W9xSocketSend(ExeIoSocket* socket, const void* data, u32 length) {
    KV_ASSERT(socket != nullptr);
    std::lock_guard<ExeCritSect> g(socket->lock);
    u32 flags = socket->flags.load();
    if (flags & kFlagClosed) return 0;
    TArray<u8>& queue = socket->sendQueue;
    u32 sent = 0;
    if ((flags & kFlagConnected) && queue.Count() == 0 && !socket->holdSends) {
        u32 error = 0;
        s32 n = host::NetSend(socket->os, data, length, &error);
        if (n > 0) sent = u32(n);
    }
    if (sent < length) {
        u32 at = queue.Count();
        u32 wanted = at + (length - sent);
        // Large appends would each be rounded to the next step only: double instead.
        if (wanted > queue.Capacity()) queue.SetCapacity(wanted > 2 * at ? wanted : 2 * at);
        queue.SetCount(wanted);
        MemCopy(queue.Ptr() + at, static_cast<const u8*>(data) + sent, length - sent);
    }
    return 1;
}

void W9xSocketShutdown(ExeIoSocket* socket, u32 post) {
    KV_ASSERT(socket != nullptr);
    if (socket->os) host::NetShutdown(socket->os);
    if (!post) return;
    SockState& st = S();
    std::lock_guard<ExeCritSect> g(st.lock);
    if (st.window)
        host::WinPost(st.window, socket->message, socket->os,
                      host::NetSelectParam(host::NetEventClose, 0));
}

void W9xSocketFree(ExeIoSocket* socket) {
    KV_ASSERT(socket != nullptr);
    std::lock_guard<ExeCritSect> g(S().lock);
    u32 flags = socket->flags.load();
    KV_ASSERTM(!(flags & kFlagConnected) || (flags & kFlagClosed), "SocketFree: still connected");
    DestroyLocked(socket);
}

void W9xSocketSetNagle(ExeIoSocket* socket, u32 enabled) {
    KV_ASSERT(socket != nullptr);
    host::NetSetNoDelay(socket->os, enabled == 0);
}

void W9xSocketStopThread() {
    SockState& st = S();
    HThread thread;
    {
        std::lock_guard<ExeCritSect> g(st.lock);
        thread = st.thread;
        // A host reset (tests) may have taken the window: then the close goes
        // to the thread's queue, which ends the loop just the same.
        if (st.window && !host::WinPost(st.window, host::MsgClose, 0, 0))
            host::MsgPostThread(st.queue, host::MsgClose, 0, 0);
        st.window = 0;
        st.thread = nullptr;
    }
    if (!thread) return;
    ThreadWait(thread, kExeInfinite);
    ThreadClose(thread);
}

void W9xSocketSetLastId(u32 lastId) {
    std::lock_guard<ExeCritSect> g(S().lock);
    S().lastId = lastId;
}

u32 W9xSocketGetId(const ExeIoSocket* socket) {
    return socket->id;
}

u32 W9xSocketGetQueued(ExeIoSocket* socket) {
    std::lock_guard<ExeCritSect> g(socket->lock);
    return socket->sendQueue.Count() - socket->sendHead;
}
