// The socket back end against servers of the test itself on 127.0.0.1.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/net/HostNet.h"
#include "host/win/HostWin.h"
#include "host/net/LoopPeer.h"
#include "platform/io/ExeAddr.h"
#include "platform/io/ExeIo.h"
#include "platform/io/W9xSocket.h"

using namespace looppeer;

namespace {

struct Event {
    u32 kind;
    ExeIoSocket* socket;
    u32 key = 0;
    u32 firstByte = 0;
    std::vector<u8> peer, local;
    std::string data;         // kind 4: the buffer as offered
    bool sameBuffer = true;   // kind 4: offered in the socket's one buffer
    uintptr_t user = 0;       // the user word on entry
};

// Everything the notification procedures saw, for the test thread to wait on.
struct Recorder {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Event> events;
    std::string consumed;  // kind 4: the bytes reported consumed, in order
    const u8* buffer = nullptr;

    // Decisions of the procedure (set before connecting).
    u32 connectResult = 1;
    u32 dataResult = 1;
    std::function<u32(u32 length)> consume = [](u32 length) { return length; };
    // Replies to what was consumed, from inside the procedure; its answer
    // replaces dataResult.
    std::function<u32(ExeIoSocket* socket, const std::string& taken)> reply;

    void Add(Event e) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(std::move(e));
        cv.notify_all();
    }
    // Waits until pred holds over the events (lock held while testing it).
    bool WaitUntil(const std::function<bool()>& pred, int ms = 3000) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, std::chrono::milliseconds(ms), pred);
    }
    size_t CountLocked(u32 kind, ExeIoSocket* socket = nullptr) {
        size_t n = 0;
        for (const Event& e : events) n += e.kind == kind && (!socket || e.socket == socket);
        return n;
    }
    size_t Count(u32 kind, ExeIoSocket* socket = nullptr) {
        std::lock_guard<std::mutex> g(lock);
        return CountLocked(kind, socket);
    }
    bool WaitCount(u32 kind, size_t n, ExeIoSocket* socket = nullptr, int ms = 3000) {
        return WaitUntil([&] { return CountLocked(kind, socket) >= n; }, ms);
    }
    // The first event of kind with key.
    Event Find(u32 kind, u32 key) {
        std::lock_guard<std::mutex> g(lock);
        for (const Event& e : events)
            if (e.kind == kind && e.key == key) return e;
        return Event{99, nullptr, 0, 0, {}, {}, {}};
    }
    void Clear() {
        std::lock_guard<std::mutex> g(lock);
        events.clear();
    }
    std::string Consumed() {
        std::lock_guard<std::mutex> g(lock);
        return consumed;
    }
};

Recorder* g_rec = nullptr;

u32 Notify(Recorder& rec, ExeIoSocket* socket, u32 kind, ExeIoSocketNote* note, uintptr_t* user) {
    Event e{kind, socket, 0, 0, {}, {}, {}};
    e.user = *user;
    u32 result = 1;
    if (kind == kExeIoSocketFailed || kind == kExeIoSocketConnected) {
        e.key = note->key;
        e.firstByte = note->firstByte;
        e.peer.assign(note->peer, note->peer + kExeIoAddrBytes);
        e.local.assign(note->local, note->local + kExeIoAddrBytes);
        if (kind == kExeIoSocketConnected) {
            *user = 0xC0FFEE;  // the procedure's own word, kept for the socket
            result = rec.connectResult;
        }
    } else if (kind == kExeIoSocketData) {
        e.data.assign(reinterpret_cast<const char*>(note->data), note->length);
        EXPECT_EQ(note->consumed, 0u);
        EXPECT_LE(note->length, kExeIoSocketReceiveBytes);
        {
            std::lock_guard<std::mutex> g(rec.lock);
            if (!rec.buffer) rec.buffer = note->data;
            e.sameBuffer = rec.buffer == note->data;
            note->consumed = rec.consume(note->length);
            rec.consumed.append(reinterpret_cast<const char*>(note->data), note->consumed);
        }
        result = rec.dataResult;
        if (rec.reply)
            result = rec.reply(socket, std::string(reinterpret_cast<const char*>(note->data), note->consumed));
    } else {
        EXPECT_EQ(note, nullptr);
    }
    rec.Add(std::move(e));
    return result;
}

u32 NotifyA(ExeIoSocket* socket, u32 kind, ExeIoSocketNote* note, uintptr_t* user) {
    return Notify(*g_rec, socket, kind, note, user);
}
u32 NotifyB(ExeIoSocket* socket, u32 kind, ExeIoSocketNote* note, uintptr_t* user) {
    return Notify(*g_rec, socket, kind, note, user);
}

std::vector<u8> Loopback(u16 port) {
    std::vector<u8> a(kExeIoAddrBytes);
    ExeAddrMake(a.data(), 0x7F000001, port);
    return a;
}

class W9xSocketTest : public ::testing::Test {
protected:
    void SetUp() override { g_rec = &m_rec; }
    void TearDown() override {
        host::NetFaultSet(host::NetFault::SocketCreate, false);
        g_rec = nullptr;
    }

    // Connects with procedure A; returns the socket id and the connect result.
    u32 Connect(u16 port, u32 key, const std::string& initial = "", u32* result = nullptr,
                ExeIoSocketNotify notify = NotifyA, u32 sendBuffer = 0) {
        std::vector<u8> address = Loopback(port);
        u32 id = 0;
        u32 r = ExeIoSocketConnect(&id, address.data(), notify, key,
                                   initial.empty() ? nullptr : initial.data(), u32(initial.size()),
                                   sendBuffer, 0);
        if (result) *result = r;
        return id;
    }
    // A connected socket, with the server's end.
    ExeIoSocket* Open(Listener& server, int& peer, u32 key, const std::string& initial = "",
                      u32 sendBuffer = 0) {
        Connect(server.Port(), key, initial, nullptr, NotifyA, sendBuffer);
        peer = server.Accept();
        EXPECT_GE(peer, 0);
        EXPECT_TRUE(m_rec.WaitUntil([&] { return m_rec.CountLocked(kExeIoSocketConnected) > m_opened; }));
        ExeIoSocket* s = m_rec.Find(kExeIoSocketConnected, key).socket;
        EXPECT_NE(s, nullptr);
        ++m_opened;
        return s;
    }
    // Closed by the peer: waits for the report and frees the record.
    void ExpectClosedOnce(ExeIoSocket* s) {
        ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketClosed, 1, s));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(m_rec.Count(kExeIoSocketClosed, s), 1u);
        EXPECT_EQ(ExeIoSocketSend(s, "x", 1), 0u);  // closed: dropped
        ExeIoSocketFree(s);
    }

    Recorder m_rec;
    size_t m_opened = 0;
};

TEST_F(W9xSocketTest, ConnectReportsTheRecordWithThePeerAndQueuedDataFollows) {
    Listener server;
    u32 result = 0;
    u32 id = Connect(server.Port(), 0x1234, "hello", &result);
    EXPECT_TRUE(result == 0 || result == host::NetErrWouldBlock) << result;
    EXPECT_NE(id, 0u);
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    // Sent before the connection was up: it goes out on the first write event.
    EXPECT_EQ(ReadSome(peer, 5), "hello");

    ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketConnected, 1));
    Event e = m_rec.Find(kExeIoSocketConnected, 0x1234);
    ASSERT_NE(e.socket, nullptr);
    EXPECT_EQ(W9xSocketGetId(e.socket), id);
    EXPECT_EQ(e.firstByte, u32('h'));
    EXPECT_EQ(e.peer, Loopback(server.Port()));
    EXPECT_EQ(e.local, std::vector<u8>(kExeIoAddrBytes));
    EXPECT_EQ(e.user, 0u);

    ExeIoSocketSetNagle(e.socket, 0);
    EXPECT_EQ(ExeIoSocketSend(e.socket, "more", 4), 1u);
    EXPECT_EQ(ReadSome(peer, 4), "more");
    ASSERT_TRUE(WriteAll(peer, "back", 4));
    ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketData, 1));
    EXPECT_EQ(m_rec.Consumed(), "back");

    close(peer);
    ExpectClosedOnce(e.socket);
    std::lock_guard<std::mutex> g(m_rec.lock);
    EXPECT_EQ(m_rec.events.back().user, 0xC0FFEEu);  // the procedure's word stayed
}

TEST_F(W9xSocketTest, RefusedAndImpossibleConnectsReportKindZeroWithANullSocket) {
    Listener closedPort(true);
    Connect(closedPort.Port(), 7, "zap");
    ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketFailed, 1));
    Event e = m_rec.Find(kExeIoSocketFailed, 7);
    EXPECT_EQ(e.socket, nullptr);
    EXPECT_EQ(e.firstByte, u32('z'));
    EXPECT_EQ(e.peer, std::vector<u8>(kExeIoAddrBytes));

    // No socket to be had, or an address that is not IPv4: reported the same way.
    host::NetFaultSet(host::NetFault::SocketCreate, true);
    u32 result = 0;
    Connect(closedPort.Port(), 8, "", &result);
    EXPECT_EQ(result, host::NetErrTooManyFiles);
    host::NetFaultSet(host::NetFault::SocketCreate, false);
    std::vector<u8> notIpv4(kExeIoAddrBytes);
    u32 id = 0;
    EXPECT_EQ(ExeIoSocketConnect(&id, notIpv4.data(), NotifyA, 9, nullptr, 0, 0, 0), 10047u);
    ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketFailed, 3));
    EXPECT_EQ(m_rec.Find(kExeIoSocketFailed, 8).socket, nullptr);
    EXPECT_EQ(m_rec.Find(kExeIoSocketFailed, 9).socket, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(m_rec.Count(kExeIoSocketClosed), 0u);
    EXPECT_EQ(m_rec.Count(kExeIoSocketFailed), 3u);
}

// Tests of the window layer reset the host, taking the select window with them;
// stopping the socket thread afterwards must still end it, and the next connect
// starts a fresh one.
TEST_F(W9xSocketTest, TheSocketThreadStopsAfterAHostResetTookItsWindow) {
    Listener closedPort(true);
    Connect(closedPort.Port(), 7);
    ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketFailed, 1));
    host::HostReset();
    W9xSocketStopThread();

    Connect(closedPort.Port(), 8);
    ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketFailed, 2));
    EXPECT_EQ(m_rec.Find(kExeIoSocketFailed, 8).socket, nullptr);
}

TEST_F(W9xSocketTest, LargeSendsTheKernelTakesPartlyAreQueuedAndArriveInOrder) {
    Listener server;
    int peer;
    ExeIoSocket* s = Open(server, peer, 1, "", 65535);
    // The server does not read yet, so once the kernel's buffers are full the
    // rest waits in the queue. How much the kernel takes depends on the
    // machine's buffer tuning, so send until something is queued, then a
    // little more.
    const size_t chunk = 65536, limit = 64u << 20;
    std::vector<u8> data = Pattern(limit, 3);
    size_t total = 0;
    while (total < limit && W9xSocketGetQueued(s) == 0) {
        EXPECT_EQ(ExeIoSocketSend(s, data.data() + total, chunk), 1u);
        total += chunk;
    }
    ASSERT_GT(W9xSocketGetQueued(s), 0u);
    for (int extra = 0; extra < 4 && total < limit; ++extra, total += chunk)
        EXPECT_EQ(ExeIoSocketSend(s, data.data() + total, chunk), 1u);
    std::string got = ReadSome(peer, total);
    ASSERT_EQ(got.size(), total);
    EXPECT_EQ(std::memcmp(got.data(), data.data(), total), 0);
    EXPECT_EQ(W9xSocketGetQueued(s), 0u);
    close(peer);
    ExpectClosedOnce(s);
}

TEST_F(W9xSocketTest, UnconsumedBytesStayForTheNextRead) {
    // Consumes whole 4-byte records only.
    m_rec.consume = [](u32 length) { return length / 4 * 4; };
    Listener server;
    int peer;
    ExeIoSocket* s = Open(server, peer, 1);
    ASSERT_TRUE(WriteAll(peer, "abcde", 5));
    ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketData, 1));
    ASSERT_TRUE(WriteAll(peer, "fgh", 3));
    ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketData, 2));
    {
        std::lock_guard<std::mutex> g(m_rec.lock);
        EXPECT_EQ(m_rec.events[1].data, "abcde");
        EXPECT_EQ(m_rec.events[2].data, "efgh");  // the kept 'e' at the front
        EXPECT_TRUE(m_rec.events[2].sameBuffer);
    }
    // More than the buffer holds arrives in pieces of at most 2920 bytes; a
    // burst of several system reads' worth, of an odd length, keeps its order
    // and its unconsumed tails.
    std::string expected = "abcdefgh";
    for (u32 size : {10000u, 300001u}) {
        std::vector<u8> big = Pattern(size);
        ASSERT_TRUE(WriteAll(peer, big.data(), big.size()));
        expected.append(big.begin(), big.end());
        const size_t whole = expected.size() / 4 * 4;
        ASSERT_TRUE(m_rec.WaitUntil([&] { return m_rec.consumed.size() >= whole; })) << size;
        EXPECT_EQ(m_rec.Consumed(), expected.substr(0, whole)) << size;
    }
    close(peer);
    ExpectClosedOnce(s);
}

// Replies sent from inside the procedure go out in order, also when many
// records arrive in one burst, and the last one before the procedure refuses
// the connection still reaches the peer ahead of the end.
TEST_F(W9xSocketTest, RepliesFromTheProcedureGoOutInOrderAndBeforeItsRefusal) {
    m_rec.consume = [](u32 length) { return length / 4 * 4; };
    m_rec.reply = [](ExeIoSocket* s, const std::string& taken) -> u32 {
        for (size_t at = 0; at < taken.size(); at += 4) {
            if (taken.compare(at, 4, "stop") == 0) {
                EXPECT_EQ(ExeIoSocketSend(s, "bye!", 4), 1u);
                return 0;
            }
            EXPECT_EQ(ExeIoSocketSend(s, taken.data() + at, 4), 1u);
        }
        return 1;
    };
    Listener server;
    int peer;
    ExeIoSocket* s = Open(server, peer, 1);
    std::string burst, expected;
    for (int i = 0; i < 30000; ++i) {
        char record[8];
        std::snprintf(record, sizeof record, "%04d", i % 10000);
        burst += record;
    }
    expected = burst + "bye!";
    burst += "stop";
    ASSERT_TRUE(WriteAll(peer, burst.data(), burst.size()));
    EXPECT_EQ(ReadSome(peer, expected.size()), expected);
    EXPECT_TRUE(SeesClose(peer));
    close(peer);
    ExpectClosedOnce(s);
}

TEST_F(W9xSocketTest, AProcedureThatConsumesNothingFromAFullBufferEndsTheConnection) {
    m_rec.consume = [](u32) { return 0u; };
    Listener server;
    int peer;
    ExeIoSocket* s = Open(server, peer, 1);
    std::vector<u8> data = Pattern(4000);
    ASSERT_TRUE(WriteAll(peer, data.data(), data.size()));
    ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketClosed, 1, s));
    {
        std::lock_guard<std::mutex> g(m_rec.lock);
        EXPECT_EQ(m_rec.events[m_rec.events.size() - 2].data.size(), kExeIoSocketReceiveBytes);
    }
    EXPECT_TRUE(SeesClose(peer));
    close(peer);
    ExpectClosedOnce(s);
}

TEST_F(W9xSocketTest, AProcedureRefusingTheConnectionOrDataEndsIt) {
    Listener server;
    m_rec.connectResult = 0;
    int refused;
    ExeIoSocket* a = Open(server, refused, 1);
    EXPECT_TRUE(SeesClose(refused));
    ExpectClosedOnce(a);
    close(refused);
    m_rec.Clear();  // the next record may reuse the freed one's address
    m_opened = 0;

    m_rec.connectResult = 1;
    m_rec.dataResult = 0;
    int peer;
    ExeIoSocket* b = Open(server, peer, 2);
    ASSERT_TRUE(WriteAll(peer, "x", 1));
    EXPECT_TRUE(SeesClose(peer));
    ExpectClosedOnce(b);
    close(peer);
}

TEST_F(W9xSocketTest, AResetIsReportedAsClosedOnce) {
    Listener server;
    int peer;
    ExeIoSocket* s = Open(server, peer, 1);
    Reset(peer);
    ExpectClosedOnce(s);
}

TEST_F(W9xSocketTest, AbortingWithIdZeroEndsOnlyPendingConnectsOfThatProcedure) {
    // A listener whose queue is full: connects to it stay pending.
    Listener busy(false, 0);
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = busy.PortNet();
    sa.sin_addr.s_addr = LoopbackNet();
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);

    Listener open;
    int peer;
    ExeIoSocket* connected = Open(open, peer, 1);
    u32 a1 = Connect(busy.Port(), 11);
    u32 a2 = Connect(busy.Port(), 12);
    u32 b1 = Connect(busy.Port(), 21, "", nullptr, NotifyB);
    EXPECT_NE(a1, a2);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(m_rec.Count(kExeIoSocketFailed), 0u) << "the connects should still be pending";

    ExeIoSocketClose(NotifyA, 0);
    ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketFailed, 2));
    EXPECT_EQ(m_rec.Find(kExeIoSocketFailed, 11).kind, kExeIoSocketFailed);
    EXPECT_EQ(m_rec.Find(kExeIoSocketFailed, 12).kind, kExeIoSocketFailed);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(m_rec.Count(kExeIoSocketFailed), 2u);  // procedure B's connect goes on
    // The connected socket of procedure A is not affected.
    EXPECT_EQ(ExeIoSocketSend(connected, "ok", 2), 1u);
    EXPECT_EQ(ReadSome(peer, 2), "ok");

    ExeIoSocketClose(NotifyB, b1);
    ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketFailed, 3));
    EXPECT_EQ(m_rec.Find(kExeIoSocketFailed, 21).socket, nullptr);

    close(peer);
    ExpectClosedOnce(connected);
    close(filler);
}

TEST_F(W9xSocketTest, SocketIdsWrapFromTheLastToOne) {
    Listener closedPort(true);
    W9xSocketSetLastId(0xFFFFFFFE);
    EXPECT_EQ(Connect(closedPort.Port(), 1), 0xFFFFFFFFu);
    EXPECT_EQ(Connect(closedPort.Port(), 2), 1u);
    EXPECT_EQ(Connect(closedPort.Port(), 3), 2u);
    ASSERT_TRUE(m_rec.WaitCount(kExeIoSocketFailed, 3));
}

}  // namespace
