// The network host: readiness messages of loopback sockets, error numbers and
// host-name lookups.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "host/net/HostNet.h"
#include "host/net/LoopPeer.h"
#include "host/win/HostWin.h"

using namespace host;
using namespace looppeer;

namespace {

// Select and lookup messages arrive in the same window's queue, so their numbers must differ for
// WaitEvent and Answer to tell them apart.
constexpr u32 kSelectMsg = 0x8123;
constexpr u32 kLookupMsg = 0x8001;
constexpr u32 kAllEvents = NetEventRead | NetEventWrite | NetEventConnect | NetEventClose;

// A select message packs two values in lp: the event in the low 16 bits and the error in the high
// 16. An lp of 0x00050010 gives event 0x10 and error 5. Lookup messages keep their error in the
// same high half, so ErrorOf serves both kinds.
u32 EventOf(const Msg& m) { return u32(m.lp) & 0xFFFF; }
u32 ErrorOf(const Msg& m) { return (u32(m.lp) >> 16) & 0xFFFF; }

// Gives each test a window to receive messages and a list of the sockets it made. The helpers take
// messages off the thread's queue as they look, so a test has to wait for events in the order in
// which it expects them.
class HostNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        WinRegisterClass("NetTestWnd", WinDefaultProc);
        m_win = WinCreate("NetTestWnd", u"", 0, Rect{});
        ASSERT_NE(m_win, 0u);
    }
    // The faults are cleared here because a test may end early with one still set, and the next
    // test would then inherit it. Sockets are closed before the window their messages go to. A
    // socket the test closed itself is closed a second time here, which cannot hit another one
    // because numbers are not reused.
    void TearDown() override {
        NetFaultSet(NetFault::SocketCreate, false);
        NetFaultSet(NetFault::LookupStart, false);
        NetFaultSet(NetFault::LookupHold, false);
        for (NetSock s : m_socks) NetClose(s);
        WinDestroy(m_win);
    }

    NetSock NewSocket() {
        // Starts as 1 so that the check for 0 below shows that the create call wrote it.
        u32 error = 1;
        NetSock s = NetSocketCreate(&error);
        EXPECT_NE(s, 0u);
        EXPECT_EQ(error, 0u);
        m_socks.push_back(s);
        return s;
    }

    // The next message of this thread within ms; false when none came.
    bool Next(Msg& m, u32 ms = 2000) {
        // False means that no message was taken, either because the time ran out or because the
        // wait ended with nothing to take.
        if (!MsgWait(ms)) return false;
        return MsgPeek(m, true);
    }
    // Skips messages until the given select event of socket s arrives.
    bool WaitEvent(NetSock s, u32 event, Msg* out = nullptr) {
        // Messages that do not match are dropped, so a later wait cannot find an event that this
        // one skipped. Each message taken starts a new 2 s wait, so the limit is on the gap
        // between messages and not on the total.
        Msg m;
        while (Next(m)) {
            if (m.msg == kSelectMsg && m.wp == s && EventOf(m) == event) {
                if (out) *out = m;
                return true;
            }
        }
        return false;
    }
    // No message at all for a short while.
    bool Quiet(u32 ms = 40) {
        // A message that breaks the quiet is taken off the queue and lost.
        Msg m;
        return !Next(m, ms);
    }

    // A connected socket and the server's end of it.
    NetSock Connected(Listener& server, int& peer) {
        // The select comes before the connect so that the connect event has a window to go to.
        // Both the connect and the first write event are used up here, which lets callers test
        // with Quiet right afterwards. The caller closes peer; TearDown closes the socket.
        NetSock s = NewSocket();
        EXPECT_EQ(NetSelect(s, m_win, kSelectMsg, kAllEvents), 0u);
        // A loopback connect may finish within the call or still be under way when it returns. The
        // events are the same in both cases.
        u32 r = NetConnect(s, LoopbackNet(), server.PortNet());
        EXPECT_TRUE(r == 0 || r == NetErrWouldBlock) << r;
        Msg m;
        EXPECT_TRUE(WaitEvent(s, NetEventConnect, &m));
        EXPECT_EQ(ErrorOf(m), 0u);
        EXPECT_TRUE(WaitEvent(s, NetEventWrite));
        // Accepting this late works because the kernel completes connections up to the listener's
        // backlog without an accept.
        peer = server.Accept();
        EXPECT_GE(peer, 0);
        return s;
    }

    WinId m_win = 0;
    std::vector<NetSock> m_socks;
};

TEST_F(HostNetTest, ConnectIsReportedThenWriteAndThePeerIsKnown) {
    Listener server;
    NetSock s = NewSocket();
    ASSERT_EQ(NetSelect(s, m_win, kSelectMsg, kAllEvents), 0u);
    u32 r = NetConnect(s, LoopbackNet(), server.PortNet());
    EXPECT_TRUE(r == 0 || r == NetErrWouldBlock) << r;
    Msg m;
    // Uses Next and not WaitEvent, which would skip strangers: here the very first message must be
    // the connect event and the second the write event.
    ASSERT_TRUE(Next(m));
    EXPECT_EQ(m.msg, kSelectMsg);
    EXPECT_EQ(m.wp, s);
    EXPECT_EQ(EventOf(m), NetEventConnect);
    EXPECT_EQ(ErrorOf(m), 0u);
    ASSERT_TRUE(Next(m));
    EXPECT_EQ(EventOf(m), NetEventWrite);
    EXPECT_TRUE(Quiet());

    EXPECT_EQ(NetGetPendingError(s), 0u);
    u32 address;
    u16 port;
    ASSERT_EQ(NetGetPeer(s, &address, &port), 0u);
    // Address and port are both compared in network byte order.
    EXPECT_EQ(address, LoopbackNet());
    EXPECT_EQ(port, server.PortNet());
    int peer = server.Accept();
    EXPECT_GE(peer, 0);
    close(peer);
}

TEST_F(HostNetTest, RefusedConnectCarriesTheErrorAndNothingFollows) {
    // The port is bound but not listening. Holding it bound for the whole test keeps another
    // program from taking it and accepting the connect.
    Listener closedPort(true);
    NetSock s = NewSocket();
    ASSERT_EQ(NetSelect(s, m_win, kSelectMsg, kAllEvents), 0u);
    u32 r = NetConnect(s, LoopbackNet(), closedPort.PortNet());
    // The refusal may already be known when the call returns. The connect event must carry it
    // either way.
    EXPECT_TRUE(r == NetErrWouldBlock || r == NetErrConnRefused) << r;
    Msg m;
    ASSERT_TRUE(Next(m));
    EXPECT_EQ(EventOf(m), NetEventConnect);
    EXPECT_EQ(ErrorOf(m), NetErrConnRefused);
    // In particular no write event, which would tell the owner that the socket is usable.
    EXPECT_TRUE(Quiet());
    // The error can still be asked for after the message has delivered it.
    EXPECT_EQ(NetGetPendingError(s), NetErrConnRefused);
    u32 address;
    u16 port;
    EXPECT_EQ(NetGetPeer(s, &address, &port), NetErrNotConn);
}

TEST_F(HostNetTest, ReadIsReportedOnceUntilAReceiveWouldBlock) {
    Listener server;
    int peer;
    NetSock s = Connected(server, peer);
    ASSERT_TRUE(WriteAll(peer, "abc", 3));
    ASSERT_TRUE(WaitEvent(s, NetEventRead));
    // More data before the owner read: no second report yet.
    ASSERT_TRUE(WriteAll(peer, "def", 3));
    EXPECT_TRUE(Quiet());

    std::string got;
    char buf[16];
    u32 error = 0;
    // Reading has to go on until a receive fails with would-block, since that failure arms the
    // next read report. A likely run is one receive of 6 bytes, then -1.
    for (;;) {
        s32 n = NetRecv(s, buf, sizeof(buf), &error);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    EXPECT_EQ(got, "abcdef");
    EXPECT_EQ(error, NetErrWouldBlock);
    ASSERT_TRUE(WriteAll(peer, "g", 1));
    ASSERT_TRUE(WaitEvent(s, NetEventRead));
    EXPECT_EQ(NetRecv(s, buf, sizeof(buf), &error), 1);
    // This failing receive arms the report that the peer's close needs below.
    EXPECT_EQ(NetRecv(s, buf, sizeof(buf), &error), -1);

    // The peer's end reads as 0 bytes; a receive of 0 bytes does too.
    close(peer);
    // An orderly end is awaited as a read event, and the receive of 0 bytes then tells it from
    // data. A reset comes as a close event instead.
    ASSERT_TRUE(WaitEvent(s, NetEventRead));
    EXPECT_EQ(NetRecv(s, buf, sizeof(buf), &error), 0);
    EXPECT_EQ(NetRecv(s, buf, 0, &error), 0);
}

TEST_F(HostNetTest, WriteIsReportedWhenRoomFollowsAShortSend) {
    Listener server;
    int peer;
    NetSock s = Connected(server, peer);
    EXPECT_TRUE(Quiet());
    // With a small buffer and a peer that is not reading, a send falls short sooner.
    NetSetBufferSizes(s, 4096, 0);
    std::vector<u8> chunk = Pattern(65536);
    size_t sent = 0;
    u32 error = 0;
    bool shortSend = false;
    // The cap of 64 MiB, or 1024 full chunks, ends the loop should no send fall short. Short means
    // either a failure with would-block, which adds nothing to sent, or a count below 65536.
    while (!shortSend && sent < (64u << 20)) {
        s32 n = NetSend(s, chunk.data(), u32(chunk.size()), &error);
        if (n < 0) {
            ASSERT_EQ(error, NetErrWouldBlock);
            shortSend = true;
        } else {
            sent += size_t(n);
            shortSend = size_t(n) < chunk.size();
        }
    }
    ASSERT_TRUE(shortSend);
    // Taking exactly the bytes that were sent drains the connection, and the room this makes is
    // what the write event reports.
    EXPECT_EQ(ReadSome(peer, sent).size(), sent);
    ASSERT_TRUE(WaitEvent(s, NetEventWrite));
    EXPECT_TRUE(Quiet());
    close(peer);
}

TEST_F(HostNetTest, ResetAndShutdownAreReportedAsCloseOnce) {
    Listener server;
    int peer;
    NetSock reset = Connected(server, peer);
    // Reset also closes the descriptor, so peer is free to be overwritten by the next connection.
    Reset(peer);
    Msg m;
    ASSERT_TRUE(WaitEvent(reset, NetEventClose, &m));
    EXPECT_EQ(ErrorOf(m), NetErrConnReset);

    NetSock own = Connected(server, peer);
    EXPECT_EQ(NetShutdown(own), 0u);
    ASSERT_TRUE(WaitEvent(own, NetEventClose, &m));
    // The owner's own shutdown is reported with error 0, which sets it apart from the reset above.
    EXPECT_EQ(ErrorOf(m), 0u);
    while (Next(m, 40)) EXPECT_FALSE(m.wp == own && EventOf(m) == NetEventClose);
    EXPECT_TRUE(SeesClose(peer));
    close(peer);
}

TEST_F(HostNetTest, SocketNumbersAreNeverReusedAndUnknownOnesFail) {
    NetSock a = NewSocket();
    NetClose(a);
    NetSock b = NewSocket();
    // If b had received a's number, a caller still holding a would reach b's connection. The calls
    // on a below must fail although b is open.
    EXPECT_NE(a, b);
    u32 error = 0;
    char c = 0;
    EXPECT_EQ(NetSend(a, &c, 1, &error), -1);
    EXPECT_EQ(error, NetErrNotSocket);
    EXPECT_EQ(NetShutdown(a), NetErrNotSocket);

    NetFaultSet(NetFault::SocketCreate, true);
    // Calls the create function directly because NewSocket expects success.
    EXPECT_EQ(NetSocketCreate(&error), 0u);
    EXPECT_EQ(error, NetErrTooManyFiles);
}

// ---- A thread watching its own sockets ----

class HostNetOwnWatchTest : public HostNetTest {
protected:
    // Watching starts before a test makes its first socket, so the reports of these sockets come
    // from the test's own waits.
    void SetUp() override {
        HostNetTest::SetUp();
        ASSERT_EQ(NetWatchFromThisThread(true), 0u);
    }
    void TearDown() override {
        // The base closes the sockets first, so none is left to hand over when the watching ends.
        // The last call keeps the setting from reaching later tests on this thread.
        HostNetTest::TearDown();
        NetWatchFromThisThread(false);
    }
};

// The reports keep their rules when the owner waits for them itself.
TEST_F(HostNetOwnWatchTest, EachReadinessIsReportedOnceUntilTheOwnerActed) {
    Listener server;
    int peer;
    NetSock s = Connected(server, peer);  // connect, then write
    EXPECT_TRUE(Quiet());
    ASSERT_TRUE(WriteAll(peer, "abc", 3));
    ASSERT_TRUE(WaitEvent(s, NetEventRead));
    ASSERT_TRUE(WriteAll(peer, "def", 3));
    // Quiet waits on the sockets too in this mode, so it also shows that unread data is not
    // reported again on each wait.
    EXPECT_TRUE(Quiet());
    char buf[16];
    u32 error = 0;
    std::string got;
    for (s32 n; (n = NetRecv(s, buf, sizeof(buf), &error)) > 0;) got.append(buf, size_t(n));
    EXPECT_EQ(got, "abcdef");
    EXPECT_EQ(error, NetErrWouldBlock);
    ASSERT_TRUE(WriteAll(peer, "g", 1));
    ASSERT_TRUE(WaitEvent(s, NetEventRead));

    // Write: after a short send, once the peer made room.
    NetSetBufferSizes(s, 4096, 0);
    std::vector<u8> chunk = Pattern(65536);
    size_t sent = 0;
    // Ends on a short count, which is added to sent first, or on a failure, which adds nothing.
    for (s32 n; (n = NetSend(s, chunk.data(), u32(chunk.size()), &error)) > 0;) {
        sent += size_t(n);
        if (size_t(n) < chunk.size()) break;
    }
    EXPECT_EQ(ReadSome(peer, sent).size(), sent);
    ASSERT_TRUE(WaitEvent(s, NetEventWrite));
    EXPECT_TRUE(Quiet());

    Reset(peer);
    Msg m;
    ASSERT_TRUE(WaitEvent(s, NetEventClose, &m));
    EXPECT_EQ(ErrorOf(m), NetErrConnReset);
    while (Next(m, 40)) EXPECT_FALSE(m.wp == s && EventOf(m) == NetEventClose);
}

// While the thread waits among its sockets, whatever else concerns its queue
// still reaches it: messages posted or sent from another thread, a due timer.
TEST_F(HostNetOwnWatchTest, OtherMessagesAndTimersWakeTheWaitingThread) {
    Listener server;
    int peer;
    Connected(server, peer);  // the thread has a socket to wait on
    // The numbers are consecutive so that one range check in the loop below picks them out. kSent
    // lies inside the range on purpose: it would show up in seen if it were ever handed out as a
    // message.
    constexpr u32 kPosted = MsgUser + 1, kSent = MsgUser + 2, kThread = MsgUser + 3, kLast = MsgUser + 4;
    const u32 thread = MsgThreadId();
    std::atomic<bool> sentDone{false};
    // The pauses let the owner fall back into its wait before each step, so that every kind of
    // message has to wake it by itself.
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WinPost(m_win, kPosted, 1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        MsgPostThread(thread, kThread, 3, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WinSend(m_win, kSent, 2, 0);  // returns once the owner ran it
        sentDone = true;
        // Posted after the send has returned, so the arrival of kLast shows that the sent message
        // was run while the owner waited.
        WinPost(m_win, kLast, 4, 0);
    });
    const auto start = std::chrono::steady_clock::now();
    std::vector<u32> seen;
    Msg m;
    while (seen.size() < 3 && MsgWait(20000) && MsgPeek(m, true))
        if (m.msg >= kPosted && m.msg <= kLast) seen.push_back(m.msg);
    // Joined before any check, because destroying a thread that is still joinable ends the
    // process.
    other.join();
    // Three entries for four messages: the sent one goes straight to the window procedure and is
    // not queued.
    EXPECT_EQ(seen, (std::vector<u32>{kPosted, kThread, kLast}));
    EXPECT_TRUE(sentDone);

    ASSERT_TRUE(TimerSet(m_win, 7, 10));
    bool timer = false;
    while (!timer && MsgWait(20000) && MsgPeek(m, true)) timer = m.msg == MsgTimer && m.wp == 7;
    EXPECT_TRUE(timer);
    TimerKill(m_win, 7);
    // Each wait ended by its wake, not by its 20 s limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    close(peer);
}

// A socket the thread watched goes back to the poll thread when the watching
// ends, with its readiness still armed.
TEST_F(HostNetOwnWatchTest, WhenTheWatchingEndsThePollThreadReports) {
    Listener server;
    int peer;
    NetSock s = Connected(server, peer);
    // The socket stays open across the switch, and the data comes only afterwards, so the report
    // cannot stem from this thread's watching.
    EXPECT_EQ(NetWatchFromThisThread(false), 0u);
    ASSERT_TRUE(WriteAll(peer, "abc", 3));
    ASSERT_TRUE(WaitEvent(s, NetEventRead));
    EXPECT_TRUE(Quiet());
    close(peer);
}

TEST(HostNetErrors, ErrnoMapsToTheProgramsNumbers) {
    // EINPROGRESS shares a number with EAGAIN, which is why a connect under way returns
    // would-block in the tests above.
    const std::pair<int, u32> table[] = {
        {0, 0},
        {EAGAIN, NetErrWouldBlock},
        {EINPROGRESS, NetErrWouldBlock},
        {ENOTCONN, NetErrNotConn},
        {ECONNREFUSED, NetErrConnRefused},
        {ECONNRESET, NetErrConnReset},
        {EPIPE, NetErrShutdown},
        {ETIMEDOUT, NetErrTimedOut},
        {EHOSTUNREACH, NetErrHostUnreach},
        {ENETUNREACH, NetErrNetUnreach},
        {EMFILE, NetErrTooManyFiles},
        {EADDRINUSE, NetErrAddrInUse},
        {ENOTSOCK, NetErrNotSocket},
    };
    for (auto [err, code] : table) EXPECT_EQ(NetErrorFromErrno(err), code) << err;
}

// ---- Lookups ----

class HostNetLookupTest : public HostNetTest {
protected:
    // The lookup's message within ms; false when none came.
    bool Answer(u32 request, Msg& m, u32 ms = 2000) {
        // An answer to another request is dropped on the way, so answers must be awaited in the
        // order in which they come.
        while (Next(m, ms))
            if (m.msg == kLookupMsg && m.wp == request) return true;
        return false;
    }
};

TEST_F(HostNetLookupTest, NamesAndDottedTextResolveToLoopback) {
    for (const char* name : {"localhost", "127.0.0.1"}) {
        // The lookup fills this in later, so it has to live until the answer arrives or the
        // request is cancelled.
        NetHostAnswer answer;
        u32 request = NetLookupStart(name, m_win, kLookupMsg, &answer);
        ASSERT_NE(request, 0u) << name;
        Msg m;
        ASSERT_TRUE(Answer(request, m)) << name;
        EXPECT_EQ(ErrorOf(m), 0u) << name;
        // The low half that holds the event in a select message holds the size of the answer here.
        EXPECT_EQ(u32(m.lp) & 0xFFFF, sizeof(answer));
        EXPECT_EQ(answer.family, 2);
        EXPECT_EQ(answer.addressLength, 4);
        ASSERT_GE(answer.count, 1u);
        EXPECT_EQ(answer.addresses[0], LoopbackNet()) << name;
        EXPECT_FALSE(NetLookupCancel(request)) << "already answered";
    }
}

TEST_F(HostNetLookupTest, ReservedInvalidNamesFailWithoutAnAddress) {
    // The spellings show that the last label decides, whatever its case and with or without a
    // closing dot.
    for (const char* name : {"no-such-host.invalid", "INVALID.", "a.b.Invalid"}) {
        NetHostAnswer answer;
        u32 request = NetLookupStart(name, m_win, kLookupMsg, &answer);
        Msg m;
        ASSERT_TRUE(Answer(request, m)) << name;
        EXPECT_EQ(ErrorOf(m), NetErrHostNotFound) << name;
        EXPECT_EQ(answer.count, 0u);
    }
}

TEST_F(HostNetLookupTest, ACancelledLookupNeitherWritesNorPosts) {
    // Without the hold the lookup might finish before the cancel, and the first cancel would then
    // return false.
    NetFaultSet(NetFault::LookupHold, true);
    NetHostAnswer answer;
    // A marker: any write by the cancelled lookup would replace the 77.
    answer.count = 77;
    u32 request = NetLookupStart("localhost", m_win, kLookupMsg, &answer);
    ASSERT_NE(request, 0u);
    EXPECT_TRUE(NetLookupCancel(request));
    EXPECT_FALSE(NetLookupCancel(request));
    // Releasing the hold gives the lookup its chance to write or post; the 60 ms wait below would
    // catch either.
    NetFaultSet(NetFault::LookupHold, false);
    Msg m;
    EXPECT_FALSE(Answer(request, m, 60));
    EXPECT_EQ(answer.count, 77u);

    NetFaultSet(NetFault::LookupStart, true);
    EXPECT_EQ(NetLookupStart("localhost", m_win, kLookupMsg, &answer), 0u);
}

// A lookup without a window posts nothing; its caller polls for the answer.
TEST_F(HostNetLookupTest, WindowlessLookupsAreAnsweredByPolling) {
    struct Case {
        const char* name;
        u32 error;
    } cases[] = {{"localhost", 0}, {"nothing.invalid", NetErrHostNotFound}};
    for (const Case& c : cases) {
        NetHostAnswer answer;
        const u32 request = NetLookupStart(c.name, 0, 0, &answer);
        ASSERT_NE(request, 0u);
        // Starts as 99 so that a success has to write its 0.
        u32 error = 99;
        bool done = false;
        // done is set inside the condition, so it keeps the last poll's result when the loop ends.
        // 5000 rounds of 1 ms allow at least 5 s.
        for (int i = 0; i < 5000 && !(done = NetLookupPoll(request, &error)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(done) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(answer.count > 0, c.error == 0) << c.name;
        EXPECT_FALSE(NetLookupCancel(request)) << "done once polled";
    }
    // Held, it stays unanswered until cancelled.
    NetFaultSet(NetFault::LookupHold, true);
    NetHostAnswer answer;
    const u32 request = NetLookupStart("localhost", 0, 0, &answer);
    u32 error = 0;
    EXPECT_FALSE(NetLookupPoll(request, &error));
    // Cancelled before the hold is released, so that nothing writes to answer once the test has
    // returned.
    EXPECT_TRUE(NetLookupCancel(request));
    NetFaultSet(NetFault::LookupHold, false);
}

}  // namespace
