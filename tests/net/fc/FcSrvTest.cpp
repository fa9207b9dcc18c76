// The file-server client: against scripted sockets (selection, reassembly,
// protocol errors) and against the loopback server's file role (transfers,
// fault switches, reconnects). Time is the test's own clock.
#include "net/fc/FcSrv.h"

#include "base/compress/CmpApi.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "base/rtl/Profile.h"
#include "loopsrv/LsServer.h"
#include "net/gc/NetSettings.h"
#include "host/registry/Registry.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Milliseconds. Atomic because the client may read the clock from other threads while a test moves
// it.
std::atomic<u32> g_now{100000};
u32 TestNow() {
    return g_now.load();
}

struct Arrival {
    u32 baseId, crc, size, transferSize;
    std::vector<u8> data;
};

// The file cache's side, recorded.
struct FakeCache {
    // Guards the fields below. Callbacks may come from the client's own threads in the loopback
    // tests.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<u32>> servers;  // {root, table, info} per call
    std::vector<Arrival> files;
    std::vector<u32> cancelReplies;
    // Nonzero makes the file callback return 0. The arrival is recorded and its data freed all the
    // same.
    u32 refuse = 0;
    bool idleOnArrival = false;  // the file was the last one pending

    // `done` runs with the lock held, so it must read the fields directly; locking the cache again
    // inside it would deadlock. Returns false if the condition is still unmet after `ms`.
    bool Wait(const std::function<bool()>& done, u32 ms = 10000) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(ms), done);
    }
};

FakeCache& Cache() {
    static FakeCache c;
    return c;
}

// The callbacks, in order: the current server changed, a file arrived, a cancel was answered. They
// capture nothing, so they reach their state through Cache(). All zeros in the first one mean that
// the server was lost.
const FcSrvCache kCache = {
    [](u32 root, u32 table, u32 info) {
        {
            std::lock_guard<std::mutex> g(Cache().lock);
            Cache().servers.push_back({root, table, info});
        }
        Cache().changed.notify_all();
    },
    [](u32 baseId, u32 crc, u32 size, u32 transferSize, u8* data) -> u32 {
        u32 accepted = 1;
        bool idle = false;
        {
            std::lock_guard<std::mutex> g(Cache().lock);
            // Copies transferSize bytes, the length as sent, which for compressed files is less
            // than size.
            Cache().files.push_back({baseId, crc, size, transferSize, std::vector<u8>(data, data + transferSize)});
            accepted = !Cache().refuse;
            idle = Cache().idleOnArrival;
        }
        // Runs outside the lock, so a callback made from here could still take it, and before the
        // return, so the client already counts as idle when it decides whether to acknowledge this
        // file.
        if (idle) FcSrvSetTransferActive(0);
        // The buffer belongs to this callback, whether or not the file is accepted.
        delete[] data;
        Cache().changed.notify_all();
        return accepted;
    },
    [](u32 baseId) {
        {
            std::lock_guard<std::mutex> g(Cache().lock);
            Cache().cancelReplies.push_back(baseId);
        }
        Cache().changed.notify_all();
    },
};

// ---- Scripted sockets ----

struct FakeNet {
    // Guards the records below. The fakes hold it only while recording, and call back into the
    // client without it.
    std::mutex lock;
    std::vector<std::pair<u32, u32>> connects;  // key, port
    std::vector<std::vector<u8>> sent[8];       // per fake socket 1..7
    std::vector<u32> shutdowns;
    std::vector<std::pair<uintptr_t, const char16_t*>> lookups;  // host index
    std::vector<std::u16string> names;                          // every lookup's host name
    std::vector<u32> lookupPorts;                                // and its default port
    std::vector<std::pair<u32, u32>> nagle;                      // socket, enabled
};

FakeNet& Net() {
    static FakeNet n;
    return n;
}

// A made-up handle: socket 3 is the pointer value 48, and SockIndex divides it back. There is no
// object behind it, so it may be passed around but not dereferenced. Indexes start at 1 to keep
// handles from being null.
ExeIoSocket* Sock(u32 i) {
    return reinterpret_cast<ExeIoSocket*>(uintptr_t(i) * 16);
}
u32 SockIndex(ExeIoSocket* s) {
    return u32(reinterpret_cast<uintptr_t>(s) / 16);
}

ExeIoBackend g_saved;

// Records the attempt and leaves it pending. The connection comes up only when a test hands the
// recorded key to Connected.
u32 FakeConnect(u32* outId, const u8* address, ExeIoSocketNotify, u32 key, const void*, u32, u32, u32) {
    std::lock_guard<std::mutex> g(Net().lock);
    Net().connects.push_back({key, ExeAddrGetPort(address)});
    *outId = u32(Net().connects.size());
    return 10035;
}
u32 FakeSend(ExeIoSocket* s, const void* data, u32 length) {
    std::lock_guard<std::mutex> g(Net().lock);
    const u8* p = static_cast<const u8*>(data);
    // One entry per call, so a test can tell two messages joined in one send from two separate
    // sends.
    Net().sent[SockIndex(s) % 8].emplace_back(p, p + length);
    return 0;
}
// Only notes the request. The close that would follow on a real socket is reported by Closed.
void FakeShutdown(ExeIoSocket* s, u32) {
    std::lock_guard<std::mutex> g(Net().lock);
    Net().shutdowns.push_back(SockIndex(s));
}
void FakeClose(ExeIoSocketNotify, u32) {}
void FakeNagle(ExeIoSocket* s, u32 enabled) {
    std::lock_guard<std::mutex> g(Net().lock);
    Net().nagle.push_back({SockIndex(s), enabled});
}
void FakeFree(ExeIoSocket*) {}

// Gives no answer itself: the lookup stays open until Resolve answers it or FakeCancel fails it.
// `user` is the host's index counted from 0.
void FakeLookup(u32* outKey, ExeAddrLookupProc, const char16_t* host, u32 port, uintptr_t user) {
    *outKey = 1;
    std::lock_guard<std::mutex> g(Net().lock);
    // The name pointer doubles as the "still open" mark, which Answered sets to null. The text
    // itself is copied into `names`.
    Net().lookups.push_back({user, host});
    Net().names.push_back(host);
    Net().lookupPorts.push_back(port);
}
// Outstanding lookups complete as failed, as the lookup thread does on cancel.
void FakeCancel(ExeAddrLookupProc callback, u32) {
    // Gathered under the lock but called after it is released, since the client's lookup callback
    // may start a connection, and FakeConnect takes the same lock.
    std::vector<uintptr_t> pending;
    {
        std::lock_guard<std::mutex> g(Net().lock);
        for (auto& l : Net().lookups)
            if (l.second) pending.push_back(l.first);
        Net().lookups.clear();
    }
    // An address count of 0 is what tells the client that the lookup failed.
    for (uintptr_t user : pending) callback(user, u"file-server", 0, nullptr);
}

// Keeps the entry but marks it done, so a later cancel doesn't complete the same lookup a second
// time.
void Answered(uintptr_t user) {
    std::lock_guard<std::mutex> g(Net().lock);
    for (auto& l : Net().lookups)
        if (l.first == user) l.second = nullptr;
}

// Builds one protocol message: sequence, type, then a 16-bit little-endian length, then the body.
std::vector<u8> Message(u8 seq, u8 type, std::vector<u8> body) {
    std::vector<u8> m(4);
    m[0] = seq;
    m[1] = type;
    // The length counts the 4 header bytes too: a body of four words gives 20.
    LePut16(m.data() + 2, u16(4 + body.size()));
    for (u8 b : body) m.push_back(b);
    return m;
}

std::vector<u8> Words(std::initializer_list<u32> words) {
    std::vector<u8> out(words.size() * 4);
    u32 i = 0;
    for (u32 w : words) LePut32(out.data() + 4 * i++, w);
    return out;
}

// Server information, type 2. The words go out as info, table, root, while the cache callback gets
// them as root, table, info. Sequence 241 is the one a new connection has to echo.
std::vector<u8> Info(u32 root) {
    std::vector<u8> b = Words({7, 0x5000, root, 0, 0, 0, 0});
    return Message(241, 2, b);
}

// Plays the network's part by hand. Resolve answers a host's lookup and yields a connect key,
// Connected ties that key to a fake socket, Data feeds it bytes, and Closed ends it. Nothing is
// received and no time passes unless a test says so.
class FcSrvScripted : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 100000;
        {
            std::lock_guard<std::mutex> g(Cache().lock);
            Cache().servers.clear();
            Cache().files.clear();
            Cache().cancelReplies.clear();
            Cache().refuse = 0;
            Cache().idleOnArrival = false;
        }
        {
            std::lock_guard<std::mutex> g(Net().lock);
            Net().connects.clear();
            for (auto& s : Net().sent) s.clear();
            Net().shutdowns.clear();
            Net().lookups.clear();
            Net().names.clear();
            Net().lookupPorts.clear();
            Net().nagle.clear();
        }
        // A copy taken before the live table is changed through the reference below; TearDown puts
        // the socket entries back from it.
        g_saved = ExeIoGetBackend();
        ExeIoBackend& b = ExeIoGetBackend();
        b.socketConnect = FakeConnect;
        b.socketSend = FakeSend;
        b.socketShutdown = FakeShutdown;
        b.socketClose = FakeClose;
        b.socketFree = FakeFree;
        b.socketSetNagle = FakeNagle;
        ExeIoEnsureStarted();
        NetSettingsSetDomain("");
        FcSrvSetClock(TestNow);
        FcSrvSetLookup(FakeLookup, FakeCancel);
        FcSrvSetCache(&kCache);
        FcSrvSetPort(kFcSrvDefaultPort);
        // Names rather than addresses, so that each host goes through FakeLookup and waits for
        // Resolve.
        for (u32 h = 1; h <= kFcSrvHosts; ++h) NetSettingsSetFileServer(h, u"file-server");
        // The test runs every maintenance step: a timer's step on a slow run
        // would count toward the scripted ticks.
        FcSrvSetManualForTest(1);
        // Comes last, because the clock, lookup, cache, port and host names above have to be in
        // place when the client starts.
        FcSrvStart(0);
    }
    void TearDown() override {
        // Every scripted socket reports its close, as the socket layer would.
        for (u32 i = 1; i < 8; ++i) Closed(i);
        // Stops the client while the fakes are still installed. After the entries are restored, a
        // handle from Sock would reach the real socket functions.
        FcSrvStop();
        FcSrvSetManualForTest(0);
        for (u32 h = 1; h <= kFcSrvHosts; ++h) NetSettingsSetFileServer(h, nullptr);
        FcSrvSetLookup(nullptr, nullptr);
        FcSrvSetClock(nullptr);
        FcSrvSetCache(nullptr);
        // Only the socket slots: the archive's I/O workers read the others meanwhile.
        ExeIoBackend& b = ExeIoGetBackend();
        b.socketConnect = g_saved.socketConnect;
        b.socketSend = g_saved.socketSend;
        b.socketShutdown = g_saved.socketShutdown;
        b.socketClose = g_saved.socketClose;
        b.socketFree = g_saved.socketFree;
        b.socketSetNagle = g_saved.socketSetNagle;
        NetSettingsReload();
    }

    // Answers the lookup of host h (1..12) with one address; -> the connect key made, or 0.
    u32 Resolve(u32 h, u32 address, u32 port = kFcSrvDefaultPort) {
        u8 a[kExeIoAddrBytes];
        ExeAddrMake(a, address, port);
        size_t before;
        {
            std::lock_guard<std::mutex> g(Net().lock);
            // FakeConnect only appends, so a longer list after the callback means that the answer
            // led to a connection.
            before = Net().connects.size();
        }
        // Marked before the callback runs, as the lookup is finished from here on. Hosts count
        // from 1 and lookups from 0, so host 4 is user value 3.
        Answered(h - 1);
        FcSrvOnLookup(h - 1, u"file-server", 1, a);
        std::lock_guard<std::mutex> g(Net().lock);
        return Net().connects.size() > before ? Net().connects.back().first : 0;
    }
    u32 Connected(u32 key, u32 socket) {
        ExeIoSocketNote note{};
        note.key = key;
        // The client keeps its own value for the socket in this slot and gets it back with each
        // later notification.
        users[socket] = 0;
        return FcSrvOnSocket(Sock(socket), kExeIoSocketConnected, &note, &users[socket]);
    }
    // Delivers bytes; -> the notification's result and what it consumed.
    u32 Data(u32 socket, const std::vector<u8>& bytes, u32* consumed = nullptr) {
        // The note takes a writable pointer, so the client gets a copy. A result of 0 means that
        // it gave up the connection. Bytes it did not consume have to be delivered again, in front
        // of the next ones.
        std::vector<u8> buffer = bytes;
        ExeIoSocketNote note{};
        note.data = buffer.data();
        note.length = u32(buffer.size());
        const u32 r = FcSrvOnSocket(Sock(socket), kExeIoSocketData, &note, &users[socket]);
        if (consumed) *consumed = note.consumed;
        return r;
    }
    void Closed(u32 socket) {
        // A zero slot means that the client holds nothing for this socket, which lets TearDown go
        // through all seven without knowing which were used.
        if (!users[socket]) return;
        ExeIoSocketNote note{};
        FcSrvOnSocket(Sock(socket), kExeIoSocketClosed, &note, &users[socket]);
    }
    // One server made current on socket 1.
    void OneCurrent(u32 port = kFcSrvDefaultPort) {
        const u32 key = Resolve(1, 0x7F000002, port);
        ASSERT_NE(key, 0u);
        ASSERT_EQ(Connected(key, 1), 1u);
        // The time between connecting and the server information is the measured latency. At 20 ms
        // the server is taken at once, without waiting for others. A failed ASSERT here leaves
        // only this helper, not the calling test.
        g_now += 20;
        ASSERT_EQ(Data(1, Info(379372)), 1u);
        ASSERT_EQ(FcSrvGetStatus(), 2u);
    }
    uintptr_t users[8] = {};
};

TEST_F(FcSrvScripted, TheFirstGoodServerIsKeptUntilOneIsClearlyFaster) {
    // Three classes: hosts 1, 2, 3 first; hosts 4 (class 0) and 10 (class 1) 5 s later.
    const u32 a = Resolve(1, 0x7F000002), b = Resolve(2, 0x7F000003), c = Resolve(3, 0x7F000004);
    g_now += 5001;
    const u32 d = Resolve(4, 0x7F000005), e = Resolve(10, 0x7F000006);
    ASSERT_TRUE(a && b && c && d && e);
    // A round start time makes the latencies easy to read off: socket 4 connects at 200070 and
    // answers at 200150, which is 80 ms.
    g_now = 200000;
    Connected(a, 1);
    Connected(b, 2);
    Connected(c, 3);
    g_now = 200070;
    Connected(d, 4);
    g_now = 200240;
    Connected(e, 5);
    struct Step {
        u32 time, socket, latencyAfter;
    };
    const Step steps[] = {
        {200120, 1, 120},  // 120 ms: good enough at once
        {200150, 2, 120},  // 150 ms
        {200150, 4, 120},  // 80 ms: not 50 ms better
        {200300, 3, 120},  // 300 ms
        {200300, 5, 60},   // 60 ms: replaces it
    };
    for (const Step& s : steps) {
        g_now = s.time;
        EXPECT_EQ(Data(s.socket, Info(379372)), 1u);
        // Against the current 120 ms, 80 is only 40 better and changes nothing, while 60 is 60
        // better and takes over.
        EXPECT_EQ(FcSrvGetCurrentLatency(), s.latencyAfter) << "after socket " << s.socket;
    }
    std::lock_guard<std::mutex> g(Cache().lock);
    // A change of server is reported as a loss followed by the new server, so the cache never goes
    // straight from one to the other.
    const std::vector<std::vector<u32>> want = {{379372, 0x5000, 7}, {0, 0, 0}, {379372, 0x5000, 7}};
    EXPECT_EQ(Cache().servers, want);
}

TEST_F(FcSrvScripted, ASlowBestWaitsUntilEveryClassIsSettled) {
    const u32 a = Resolve(1, 0x7F000002), b = Resolve(2, 0x7F000003);
    Connected(a, 1);
    Connected(b, 2);
    // 250 ms is too slow to be taken at once, unlike the 120 ms of the test before.
    g_now += 250;
    Data(1, Info(379372));
    EXPECT_EQ(FcSrvGetStatus(), 1u);  // class 1 has a record connected but not answered
    g_now += 3001;
    FcSrvMaintain();  // class 1's attempt is over 3 s old: settled (its only record)
    EXPECT_EQ(FcSrvGetStatus(), 2u);
    // Still the latency measured when the answer came, not the 3251 ms that had passed by the time
    // the server was chosen.
    EXPECT_EQ(FcSrvGetCurrentLatency(), 250u);
}

TEST_F(FcSrvScripted, LongMessagesAreReassembledAndShortOnesWaitForTheirRest) {
    OneCurrent();
    std::vector<u8> content(2000);
    // A varying pattern (0, 7, 14 and so on, wrapping at 256), so that a lost or misplaced piece
    // shows in the comparison.
    for (u32 i = 0; i < content.size(); ++i) content[i] = u8(i * 7);
    u32 consumed = 0;
    // A 20-byte header in two reads: the first waits unconsumed.
    const std::vector<u8> header = Message(241, 5, Words({0x2001, 2000, 2000, 0xC0FFEE}));
    ASSERT_EQ(Data(1, std::vector<u8>(header.begin(), header.begin() + 12), &consumed), 1u);
    // Nothing is taken from a short message's first part, which is why the next call delivers the
    // header again from its start.
    EXPECT_EQ(consumed, 0u);
    ASSERT_EQ(Data(1, header, &consumed), 1u);
    EXPECT_EQ(consumed, 20u);
    // 2004 bytes with the message header, so the loop delivers 700, 700 and 604. A long message is
    // collected by the client, and each piece counts as consumed in full.
    const std::vector<u8> data = Message(241, 6, content);
    for (size_t at = 0; at < data.size(); at += 700) {
        const std::vector<u8> piece(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + 700)));
        ASSERT_EQ(Data(1, piece, &consumed), 1u);
        EXPECT_EQ(consumed, piece.size());
    }
    std::lock_guard<std::mutex> g(Cache().lock);
    ASSERT_EQ(Cache().files.size(), 1u);
    EXPECT_EQ(Cache().files[0].baseId, 0x2001u);
    EXPECT_EQ(Cache().files[0].crc, 0xC0FFEEu);
    EXPECT_EQ(Cache().files[0].data, content);
}

TEST_F(FcSrvScripted, ProtocolErrorsDropTheServer) {
    struct Case {
        const char* what;
        std::vector<std::vector<u8>> messages;
    };
    // Announces a file of 100 bytes, all to be transferred; the words are base id, size, transfer
    // size and CRC. The data cases below break the rules relative to these 100 bytes.
    const std::vector<u8> header = Message(241, 5, Words({0x2001, 100, 100, 1}));
    // The two raw messages sit just outside the length limits: 3 is below the bare header, and the
    // bytes 05 80 read as 0x8005, which is 32773.
    const Case cases[] = {
        {"data with only its header", {header, Message(241, 6, {})}},
        {"data without a header", {Message(241, 6, {1, 2, 3})}},
        {"a second header mid-file", {header, Message(241, 6, std::vector<u8>(10)), header}},
        {"data beyond the transfer size", {header, Message(241, 6, std::vector<u8>(101))}},
        {"transfer size above size", {Message(241, 5, Words({0x2001, 100, 101, 1}))}},
        {"size 0", {Message(241, 5, Words({0x2001, 0, 0, 1}))}},
        {"size above the limit", {Message(241, 5, Words({0x2001, 0x3F00001, 0x3F00001, 1}))}},
        {"sequence out of step", {Message(7, 1, Words({0}))}},
        {"length below 4", {{241, 1, 3, 0}}},
        {"length above 32772", {{241, 6, 0x05, 0x80}}},
        {"unknown type", {Message(241, 4, Words({0}))}},
        {"server information too short", {Message(241, 2, Words({0, 0}))}},
        {"cancel reply too short", {Message(241, 15, {})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a newly started client. The framework's own SetUp ran before the loop and
        // its TearDown runs after it, so the calls still pair up.
        TearDown();
        SetUp();
        OneCurrent();
        u32 result = 1;
        // Only the last message's result counts; the ones before it are well formed and set up the
        // state that makes the last one wrong.
        for (const auto& m : c.messages) result = Data(1, m);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(FcSrvGetStatus(), 1u);
        std::lock_guard<std::mutex> g(Cache().lock);
        // The first entry is the server becoming current in OneCurrent, the second its loss.
        ASSERT_EQ(Cache().servers.size(), 2u);
        EXPECT_EQ(Cache().servers[1], (std::vector<u32>{0, 0, 0}));
        EXPECT_TRUE(Cache().files.empty());
    }
}

TEST_F(FcSrvScripted, SequencesAdvanceOnlyWhenEchoedAndWrap) {
    OneCurrent();
    const FcPair pair{0x2001, 0};
    // Each comment gives the sequence in use. It moves on only if the server has echoed the
    // previous one, so two requests in a row share a number.
    FcSrvSendRequests(1, &pair);  // 241 was echoed: 242
    FcSrvSendRequests(1, &pair);  // 242 not echoed yet: stays
    EXPECT_EQ(Data(1, Message(242, 1, Words({0}))), 1u);  // echo
    FcSrvSendRequests(1, &pair);  // 243
    std::lock_guard<std::mutex> g(Net().lock);
    const auto& sent = Net().sent[1];
    ASSERT_EQ(sent.size(), 3u);
    // The whole message is compared once: type 3, with the pair's two ids as the body.
    EXPECT_EQ(sent[0], Message(242, 3, Words({0x2001, 0})));
    EXPECT_EQ(sent[1][0], 242);
    EXPECT_EQ(sent[2][0], 243);
}

TEST_F(FcSrvScripted, AfterSequence255ComesZero) {
    OneCurrent();
    const FcPair pair{0x2001, 0};
    u8 seq = 241;
    // From 241, fourteen steps reach 255 and the fifteenth wraps the byte to 0. Each round has to
    // echo the new number, or the next request would reuse it.
    for (int i = 0; i < 15; ++i) {  // 242 .. 0
        FcSrvSendRequests(1, &pair);
        ++seq;
        ASSERT_EQ(Data(1, Message(seq, 1, Words({0}))), 1u);
    }
    std::lock_guard<std::mutex> g(Net().lock);
    EXPECT_EQ(Net().sent[1].back()[0], 0);
}

TEST_F(FcSrvScripted, SilenceDropsTheServer) {
    OneCurrent();
    FcSrvSetTransferActive(1);
    // The limit is 30000 ms since the server was last heard: one less keeps it, and the next
    // millisecond drops it.
    g_now += 29999;
    FcSrvMaintain();
    EXPECT_EQ(FcSrvGetStatus(), 2u);
    g_now += 1;
    FcSrvMaintain();
    EXPECT_NE(FcSrvGetStatus(), 2u);
    std::lock_guard<std::mutex> g(Net().lock);
    // The client shuts the socket down itself instead of merely forgetting the server.
    EXPECT_EQ(Net().shutdowns, (std::vector<u32>{1}));
}

TEST_F(FcSrvScripted, RequestsGoOutWithoutWaitingForTheServersAck) {
    OneCurrent();
    std::lock_guard<std::mutex> g(Net().lock);
    // Socket 1 with the option off. Nagle's algorithm can hold back a small write until earlier
    // data is acknowledged, which would delay short requests.
    EXPECT_EQ(Net().nagle, (std::vector<std::pair<u32, u32>>{{1, 0}}));
}

TEST_F(FcSrvScripted, AcknowledgementsFollowTheWindowAndAFinishedFileWhenIdle) {
    struct Case {
        const char* what;
        u32 active;
        bool last;  // the cache had nothing else pending
        u32 size;
        std::vector<u32> acks;  // counts acknowledged, in order
    };
    // The window is 17000 bytes of file content, message headers not counted. With 20000 bytes in
    // pieces of 1000, the seventeenth piece triggers an acknowledgement; the remaining 3000 are
    // acknowledged at the end only if the client is idle.
    const Case cases[] = {
        {"idle, a finished file at once", 0, false, 100, {100}},
        {"active, below the window: later", 1, false, 100, {}},
        {"active, the last pending file: at once", 1, true, 100, {100}},
        {"active, a full window", 1, false, 20000, {17000}},
        {"idle, a window and the finished rest", 0, false, 20000, {17000, 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        OneCurrent();
        FcSrvSetTransferActive(c.active);
        {
            std::lock_guard<std::mutex> g(Cache().lock);
            Cache().idleOnArrival = c.last;
        }
        ASSERT_EQ(Data(1, Message(241, 5, Words({0x2001, c.size, c.size, 1}))), 1u);
        // The last piece takes what is left, so a 100-byte file arrives in one message of 100.
        for (u32 at = 0; at < c.size; at += 1000)
            ASSERT_EQ(Data(1, Message(241, 6, std::vector<u8>(std::min(1000u, c.size - at), 7))), 1u);
        std::vector<u32> acks;
        {
            std::lock_guard<std::mutex> g(Net().lock);
            // An acknowledgement sent by itself is 8 bytes: the header and one word, the count.
            for (const auto& m : Net().sent[1])
                if (m.size() == 8 && m[1] == kFcMsgAck) acks.push_back(LeGet32(m.data() + 4));
        }
        EXPECT_EQ(acks, c.acks);
        std::lock_guard<std::mutex> g(Cache().lock);
        EXPECT_EQ(Cache().files.size(), 1u);
    }
    // What is left unacknowledged goes in front of the next request.
    TearDown();
    SetUp();
    OneCurrent();
    // Active and far below the window, so the 100 bytes received next stay unacknowledged until
    // something else is sent.
    FcSrvSetTransferActive(1);
    Data(1, Message(241, 5, Words({0x2001, 100, 100, 1})));
    Data(1, Message(241, 6, std::vector<u8>(100, 7)));
    const FcPair pair{0x2002, 0};
    FcSrvSendRequests(1, &pair);
    std::lock_guard<std::mutex> g(Net().lock);
    ASSERT_EQ(Net().sent[1].size(), 1u);
    // Both messages go out in a single send. The acknowledgement uses the current sequence 241,
    // and the request after it moves on to 242.
    std::vector<u8> want = Message(241, kFcMsgAck, Words({100}));
    const std::vector<u8> request = Message(242, kFcMsgRequest, Words({0x2002, 0}));
    want.insert(want.end(), request.begin(), request.end());
    EXPECT_EQ(Net().sent[1][0], want);
}

TEST_F(FcSrvScripted, ALongMessageOtherThanDataIsReassembledToo) {
    OneCurrent();
    // 2000 bytes with the header, delivered as 700, 700 and 600.
    std::vector<u8> m = Message(241, 1, std::vector<u8>(1996, 3));
    u32 consumed = 0;
    for (size_t at = 0; at < m.size(); at += 700) {
        const std::vector<u8> piece(m.begin() + long(at), m.begin() + long(std::min(m.size(), at + 700)));
        ASSERT_EQ(Data(1, piece, &consumed), 1u);
        EXPECT_EQ(consumed, piece.size());
    }
    // A long server information, which counts only once it is whole.
    std::vector<u8> info = Message(241, 2, Words({7, 0x6000, 5, 0, 0, 0, 0}));
    // Padded with zeros after its seven words, with the length field rewritten to match; otherwise
    // the message would end after 32 bytes.
    info.resize(2000);
    LePut16(info.data() + 2, 2000);
    // These 1000 bytes already hold all the meaningful words, yet the message is incomplete until
    // the second half arrives.
    ASSERT_EQ(Data(1, std::vector<u8>(info.begin(), info.begin() + 1000)), 1u);
    ASSERT_EQ(Data(1, std::vector<u8>(info.begin() + 1000, info.end())), 1u);
    EXPECT_EQ(FcSrvGetStatus(), 2u);
}

TEST_F(FcSrvScripted, DataForAFileDroppedWhileItsMessageArrivesIsRefused) {
    OneCurrent();
    ASSERT_EQ(Data(1, Message(241, 5, Words({0x2001, 3000, 3000, 1}))), 1u);
    const std::vector<u8> data = Message(241, 6, std::vector<u8>(3000, 9));
    // 1000 of 3004 bytes, so the message is still being collected when the server is dropped.
    ASSERT_EQ(Data(1, std::vector<u8>(data.begin(), data.begin() + 1000)), 1u);
    FcSrvDropCurrent();  // the arriving file goes with it
    // The rest completes the message, but there is no file left for its content, so the result is
    // 0 and the cache gets nothing.
    EXPECT_EQ(Data(1, std::vector<u8>(data.begin() + 1000, data.end())), 0u);
    std::lock_guard<std::mutex> g(Cache().lock);
    EXPECT_TRUE(Cache().files.empty());
}

TEST_F(FcSrvScripted, HostNamesAreFullyQualifiedWhenTheHostParameterSaysSo) {
    for (u32 parameter : {0u, 1u}) {
        TearDown();
        SetUp();
        // SetUp has already started the client with fixed host names. It is stopped and those
        // names are removed, so that the next start has to build its own from the domain.
        FcSrvStop();
        for (u32 h = 1; h <= kFcSrvHosts; ++h) NetSettingsSetFileServer(h, nullptr);
        NetSettingsSetDomain("example");
        {
            std::lock_guard<std::mutex> g(Net().lock);
            // Forgets the lookups made by the first start, so the count below covers the second
            // alone.
            Net().names.clear();
        }
        FcSrvStart(parameter);
        std::lock_guard<std::mutex> g(Net().lock);
        ASSERT_EQ(Net().names.size(), kFcSrvHosts);
        for (const std::u16string& name : Net().names) {
            EXPECT_EQ(name.substr(0, 4), u"File");
            // In DNS a trailing dot marks a name as complete, so the resolver adds no search
            // domain. Parameter 1 asks for it, 0 leaves it off.
            EXPECT_EQ(name.back() == u'.', parameter == 1) << std::string(name.begin(), name.end());
        }
    }
}

// ---- The port kept in the profile (archive file 1) ----

class FcSrvProfile : public FcSrvScripted {
protected:
    // Opens the archive but does not start the client as the base class would, so that a test can
    // store a profile first and then call Start.
    void SetUp() override {
        u32 error = 0;
        archive = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
    }
    void TearDown() override {
        // The client has to be stopped before the archive it uses is taken away and released.
        Stop();
        FcSrvSetArchive(nullptr);
        ExeFileReleaseArchive(archive);
        // Waits for the file to be really closed, as the temporary folder is removed when the
        // fixture is destroyed, right after this.
        ASSERT_TRUE(filetest::WaitClosed(path));
    }
    // Starts the client over the archive as it stands.
    void Start() {
        // Set before the client starts, since the port is taken from the profile at that point.
        FcSrvSetArchive(archive);
        FcSrvScripted::SetUp();
        started = true;
    }
    void Stop() {
        // The flag lets Stop be called twice: by a test at the end of a case and again by
        // TearDown.
        if (started) FcSrvScripted::TearDown();
        started = false;
        // Keeps a port read in one case from carrying over into the next.
        FcSrvSetPort(kFcSrvDefaultPort);
    }
    bool started = false;
    void WriteProfile(const std::vector<u8>& bytes) {
        u32 opened = 0;
        ExeFileWriteStream(archive, kFcSrvProfileFileId, 0, bytes.data(), u32(bytes.size()), 0, &opened);
        ExeFileCloseStream(archive, kFcSrvProfileFileId, 0, &opened);
    }
    // Text as stored: a byte order mark, then two bytes a character, lowest first. "A" becomes FF
    // FE 41 00.
    static std::vector<u8> Utf16(const std::u16string& text) {
        std::vector<u8> out;
        for (char16_t c : u"\xFEFF" + text) {
            out.push_back(u8(c));
            out.push_back(u8(c >> 8));
        }
        return out;
    }
    // Reads what is stored now into a new profile, which is empty if there is no such file. The
    // caller closes the handle.
    HProfile ReadProfile() {
        HProfile p = ProfileCreate();
        u32 opened = 0;
        if (ExeFileOpenStream(archive, kFcSrvProfileFileId, 0, kExeFileRead, &opened)) {
            u32 size = 0;
            const u8* data = ExeFileReadStream(archive, kFcSrvProfileFileId, 0, &size);
            std::u16string text;
            // Takes whole pairs of bytes, leaving out an odd last one.
            for (u32 i = 0; i + 1 < size; i += 2) text.push_back(char16_t(LeGet16(data + i)));
            ProfileMergeText(p, text.data(), u32(text.size()));
            ExeFileFreeData(data);
            ExeFileCloseStream(archive, kFcSrvProfileFileId, 0, &opened);
        }
        return p;
    }
    filetest::TempFolder folder;
    // Has to stay below `folder`, since members are initialised in order of declaration.
    std::u16string path = folder.Path("Korvane.dat");
    ExeArchiveFile* archive = nullptr;
};

TEST_F(FcSrvProfile, ThePortComesFromTheProfile) {
    struct Case {
        const char* what;
        std::vector<u8> profile;  // empty: none stored
        u32 port;
    };
    const std::string eightBit = "[File]\r\nClientPort=81\r\n";
    // Values that can't be a port (0, 70000, text) and unreadable content leave the default of
    // 6112 in place.
    const Case cases[] = {
        {"no profile", {}, 6112},
        {"a port", Utf16(u"[Other]\r\nA=1\r\n[File]\r\nClientPort=7000\r\n"), 7000},
        {"8-bit text", std::vector<u8>(eightBit.begin(), eightBit.end()), 81},
        {"port 0", Utf16(u"[File]\r\nClientPort=0\r\n"), 6112},
        {"above 65535", Utf16(u"[File]\r\nClientPort=70000\r\n"), 6112},
        {"not a number", Utf16(u"[File]\r\nClientPort=port\r\n"), 6112},
        {"not text", {0x00, 0xFF, 0x13, 0x37, 0x00}, 6112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's profile, so that an empty entry really means none stored.
        ExeFileDeleteId(archive, kFcSrvProfileFileId);
        if (!c.profile.empty()) WriteProfile(c.profile);
        Start();
        EXPECT_EQ(FcSrvGetPort(), c.port);
        {
            std::lock_guard<std::mutex> g(Net().lock);
            ASSERT_FALSE(Net().lookupPorts.empty());
            // The port also has to reach the lookups, which pass it on as the default for the
            // addresses found.
            EXPECT_EQ(Net().lookupPorts[0], c.port);
        }
        Stop();
    }
}

TEST_F(FcSrvProfile, ANewPortIsWrittenSeventeenTicksAfterTheChangeKeepingTheRest) {
    WriteProfile(Utf16(u"[Other]\r\nA=1\r\n[File]\r\nClientPort=6112\r\n"));
    Start();
    // Connecting to an address with another port makes the client adopt that port and schedule the
    // write.
    OneCurrent(kFcSrvFallbackPort);  // reached on port 80
    EXPECT_EQ(FcSrvGetPort(), kFcSrvFallbackPort);
    for (u32 tick = 1; tick <= 17; ++tick) {
        FcSrvMaintain();
        // Read again from the archive on each tick, so the check sees what is stored and not what
        // the client remembers: 6112 through tick 16, then 80 on tick 17.
        HProfile p = ReadProfile();
        EXPECT_EQ(ProfileGetUInt(p, u"File", u"ClientPort", 0, 0), tick < 17 ? 6112u : 80u) << tick;
        EXPECT_EQ(ProfileGetUInt(p, u"Other", u"A", 0, 0), 1u);
        HandleClose(p);
    }
}

// ---- Against the loopback server's file role ----

std::vector<u8> Pattern(u32 size, u32 seed, bool compressible) {
    std::vector<u8> v(size);
    u32 x = seed * 2654435761u + 1;
    for (u32 i = 0; i < size; ++i) {
        // A simple generator with 32-bit wraparound: the same seed gives the same bytes on each
        // run.
        x = x * 1103515245u + 12345u;
        // The compressible form repeats a 16-character text and adds 1 wherever the top four bits
        // are zero, about one byte in sixteen. The other form takes the generator's top byte and
        // leaves little to compress.
        v[i] = compressible ? u8("korvane content "[i % 16] + ((x >> 28) == 0)) : u8(x >> 24);
    }
    return v;
}

// The sum runs over the content and then the base id as four little-endian bytes, so the same
// content under another id has another CRC.
u32 FileCrc(u32 baseId, const std::vector<u8>& data) {
    u8 id[4];
    LePut32(id, baseId);
    return CrcCompute(CrcCompute(0, data.data(), data.size()), id, 4);
}

// Runs the client over real sockets against a server in this process. Replies arrive on other
// threads, so tests wait on the cache or on the server's events. Timeouts still follow g_now and
// pass only when a test moves it.
class FcSrvLoop : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> g(Cache().lock);
            Cache().servers.clear();
            Cache().files.clear();
            Cache().cancelReplies.clear();
            Cache().refuse = 0;
        }
        ExeIoEnsureStarted();
        NetSettingsSetDomain("");
        g_now = 100000;
        FcSrvSetClock(TestNow);
        FcSrvSetCache(&kCache);
        FcSrvSetPort(kFcSrvDefaultPort);
        loopsrv::Config config;
        std::string error;
        server = loopsrv::ServerStart(config, &error);
        ASSERT_TRUE(server) << error;
        scenario.depTableId = 0x5000;
        scenario.info = 9;
        scenario.files[0x2001] = {Pattern(3000, 1, false), loopsrv::FileMode::Stored};
        scenario.files[0x2002] = {Pattern(100000, 2, true), loopsrv::FileMode::Compressed};
        std::vector<u8> next = scenario.files[0x2002].data;
        // Changes 101 of the 100000 bytes, so that the delta against 0x2002 comes out small.
        for (u32 i = 0; i < next.size(); i += 997) next[i] ^= 0x55;
        scenario.files[0x2003] = {next, loopsrv::FileMode::Delta};
        loopsrv::ServerSetFileScenario(server, scenario);
        // The port is known only once the server is running, so the address text is built after
        // ServerStart.
        const std::string text = "127.0.0.1:" + std::to_string(loopsrv::ServerPort(server));
        NetSettingsSetFileServer(1, std::u16string(text.begin(), text.end()).c_str());
    }
    void TearDown() override {
        // The client goes first, so that it doesn't see the server's end as a lost connection.
        FcSrvStop();
        NetSettingsSetFileServer(1, nullptr);
        FcSrvSetClock(nullptr);
        FcSrvSetCache(nullptr);
        loopsrv::ServerStop(server);
        NetSettingsReload();
    }
    // Counts reports since SetUp, losses included, and accepts more than n.
    bool WaitServers(size_t n) {
        return Cache().Wait([n] { return Cache().servers.size() >= n; });
    }
    bool WaitFiles(size_t n) {
        return Cache().Wait([n] { return Cache().files.size() >= n; });
    }
    // Moves the clock past the retry pause and lets the client try again.
    void Retry() {
        g_now += 10001;
        FcSrvMaintain();
    }
    loopsrv::Server* server = nullptr;
    loopsrv::FileScenario scenario;
};

TEST_F(FcSrvLoop, StoredCompressedAndDeltaFilesArriveWhole) {
    FcSrvStart(0);
    ASSERT_TRUE(WaitServers(1));
    {
        std::lock_guard<std::mutex> g(Cache().lock);
        EXPECT_EQ(Cache().servers[0], (std::vector<u32>{379372, 0x5000, 9}));
    }
    // A pair's second id is the version the client already has, 0 for none: 0x2003 is asked for as
    // a change to 0x2002.
    const FcPair pairs[] = {{0x2001, 0}, {0x2002, 0}, {0x2003, 0x2002}};
    FcSrvSendRequests(3, pairs);
    ASSERT_TRUE(WaitFiles(3));
    std::lock_guard<std::mutex> g(Cache().lock);
    const std::vector<u8>* reference[] = {nullptr, nullptr, &scenario.files[0x2002].data};
    u32 total = 0;
    for (u32 i = 0; i < 3; ++i) {
        const Arrival& a = Cache().files[i];
        const std::vector<u8>& want = scenario.files[pairs[i].baseId].data;
        EXPECT_EQ(a.baseId, pairs[i].baseId);
        EXPECT_EQ(a.size, want.size());
        EXPECT_EQ(a.crc, FileCrc(a.baseId, want));
        std::vector<u8> out(a.size);
        // All three forms go through the same call. Only the delta needs the older content as a
        // reference, and the stored file has a transfer size equal to its size.
        ASSERT_TRUE(CmpDecompress(out.data(), a.size, a.data.data(), a.transferSize,
                                  reference[i] ? reference[i]->data() : nullptr,
                                  reference[i] ? u32(reference[i]->size()) : 0));
        EXPECT_EQ(out, want) << i;
        total += a.transferSize;
    }
    EXPECT_EQ(Cache().files[0].transferSize, 3000u);                 // stored
    EXPECT_LT(Cache().files[1].transferSize, 100000u / 4);           // compressed
    EXPECT_LT(Cache().files[2].transferSize, Cache().files[1].transferSize / 2);  // against the older version
    u32 received = 0, size = 0, sum = 0;
    FcSrvGetTransfer(&received, &size, &sum);
    // Counts the bytes transferred, not the larger unpacked sizes.
    EXPECT_EQ(sum, total);
    // The server saw the request as sent, and acknowledgements for every byte.
    loopsrv::Event e;
    ASSERT_TRUE(loopsrv::ServerWait(server, {loopsrv::EventKind::Recv, loopsrv::Role::File, 3}, 5000, &e));
    // Three pairs of two ids each, in a single request.
    EXPECT_EQ(e.msg.fields.size(), 6u);
    u32 acked = 0;
    // The server may see several acknowledgements. Each search begins after the event found last,
    // so none is added twice. A timeout ends the loop and leaves the sum short for the check
    // below.
    for (u32 from = 0; acked < total;) {
        if (!loopsrv::ServerWait(server, {loopsrv::EventKind::Recv, loopsrv::Role::File, 7, 0, from}, 5000, &e))
            break;
        acked += e.msg.fields[0].num;
        from = e.index + 1;
    }
    EXPECT_EQ(acked, total);
}

TEST_F(FcSrvLoop, EveryFaultSwitchDropsTheConnectionAndTheNextOneServes) {
    struct Case {
        const char* what;
        loopsrv::Faults faults;
    };
    std::vector<Case> cases(7);
    cases[0] = {"bad sequence", {}};
    cases[0].faults.fileBadSequence = true;
    cases[1] = {"data without a header", {}};
    cases[1].faults.fileDataFirst = true;
    cases[2] = {"a second header", {}};
    cases[2].faults.fileSecondHeader = true;
    cases[3] = {"transfer size above size", {}};
    cases[3].faults.fileTransferAboveSize = true;
    cases[4] = {"dropped mid-file", {}};
    cases[4].faults.fileDropMidFile = true;
    cases[5] = {"silent", {}};
    cases[5].faults.fileSilent = true;
    cases[6] = {"dropped at once", {}};
    cases[6].faults.dropAtOnce = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        loopsrv::ServerSetFaults(server, loopsrv::Role::File, 1, c.faults);
        FcSrvStart(0);
        // The first connection fails one way or another.
        if (c.faults.fileBadSequence || c.faults.dropAtOnce) {
            // With these two faults the server never becomes current, so the cache hears nothing,
            // and the server's own close event is what to wait for.
            ASSERT_TRUE(loopsrv::ServerWait(server, {loopsrv::EventKind::Close, loopsrv::Role::File}, 5000));
        } else {
            ASSERT_TRUE(WaitServers(1));
            const FcPair pair{0x2002, 0};
            FcSrvSetTransferActive(1);
            FcSrvSendRequests(1, &pair);
            if (c.faults.fileSilent) {
                // The clock may move only after the request has reached the server; otherwise the
                // silence would not be that of a server that was asked for something.
                ASSERT_TRUE(loopsrv::ServerWait(server, {loopsrv::EventKind::Recv, loopsrv::Role::File, 3}, 5000));
                g_now += 30000;
                FcSrvMaintain();
            }
            // The second report is the loss of the server announced by the first.
            ASSERT_TRUE(WaitServers(2));
            std::lock_guard<std::mutex> g(Cache().lock);
            EXPECT_EQ(Cache().servers[1], (std::vector<u32>{0, 0, 0}));
            EXPECT_TRUE(Cache().files.empty());
        }
        // Later the client connects again; the second connection serves.
        const size_t before = [] {
            // Remembered so that the wait below looks for a new report and is not satisfied by one
            // from the first connection.
            std::lock_guard<std::mutex> g(Cache().lock);
            return Cache().servers.size();
        }();
        ASSERT_TRUE(loopsrv::ServerWait(server, {loopsrv::EventKind::Close, loopsrv::Role::File}, 5000));
        EXPECT_NE(FcSrvGetStatus(), 2u);
        // The record is tried again once its socket's close was reported:
        // until then each retry finds it still open.
        bool up = false;
        // Up to 200 attempts of 50 ms each, about ten seconds of real time, while the test clock
        // moves past the retry pause each time.
        for (int i = 0; i < 200 && !up; ++i) {
            Retry();
            // A nonzero root in the latest report means a server; a loss has 0 there.
            up = Cache().Wait([before] { return Cache().servers.size() > before && Cache().servers.back()[0]; },
                              50);
        }
        ASSERT_TRUE(up);
        const FcPair pair{0x2002, 0};
        FcSrvSendRequests(1, &pair);
        // No file came over the first connection, so one arrival is enough to show that the second
        // serves.
        ASSERT_TRUE(WaitFiles(1));
        std::lock_guard<std::mutex> g(Cache().lock);
        EXPECT_EQ(Cache().files.back().baseId, 0x2002u);
        // What the failure page says: a malformed reply is the server's
        // fault, a silent or dropped server one of reaching it.
        const bool malformed = c.faults.fileBadSequence || c.faults.fileDataFirst || c.faults.fileSecondHeader ||
                               c.faults.fileTransferAboveSize;
        EXPECT_EQ(FcSrvSentUnreadable(), malformed);
    }
}

TEST_F(FcSrvLoop, ABadCrcIsNotTheClientsToJudgeAndCancelIsAnswered) {
    loopsrv::Faults f;
    // The server sends a wrong CRC with otherwise correct content.
    f.fileBadCrc = 1;
    loopsrv::ServerSetFaults(server, loopsrv::Role::File, 0, f);
    FcSrvStart(0);
    ASSERT_TRUE(WaitServers(1));
    const FcPair pair{0x2001, 0};
    FcSrvSendRequests(1, &pair);
    ASSERT_TRUE(WaitFiles(1));
    FcSrvSendCancel();
    ASSERT_TRUE(Cache().Wait([] { return !Cache().cancelReplies.empty(); }));
    std::lock_guard<std::mutex> g(Cache().lock);
    // The file is handed on; the store checks the CRC.
    EXPECT_NE(Cache().files[0].crc, FileCrc(0x2001, scenario.files[0x2001].data));
    // One reply, carrying base id 0. Neither the wrong CRC nor the cancel costs the client its
    // server.
    EXPECT_EQ(Cache().cancelReplies, (std::vector<u32>{0}));
    EXPECT_EQ(FcSrvGetStatus(), 2u);
}

}  // namespace

namespace {

TEST(NetSettingsFileServer, ReadsAddressTextsAndIgnoresOthers) {
    // mkdtemp replaces the six X characters in place, so the text has to be a writable string of
    // its own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kv_fcsrv_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // Points the registry at the temporary folder, so the keys written below stay out of the
    // user's real settings.
    host::RegistrySetFolders(tmpl, "");
    const std::u16string key = u"Software\\Quenstar\\Korvane\\Network";
    ASSERT_EQ(host::RegistryCreateKey(host::RegRoot::User, key), host::RegStatus::Ok);
    host::RegistrySetText(host::RegRoot::User, key, u"FileServer1", u"127.0.0.1:7000");
    host::RegistrySetText(host::RegRoot::User, key, u"FileServer2", u"files.example");  // not an address
    host::RegistrySetText(host::RegRoot::User, key, u"FileServer12", u"127.0.0.2:80");
    // Reads the values into the settings; without it the entries written above would not be seen.
    NetSettingsReload();
    EXPECT_EQ(std::u16string(NetSettingsGetFileServer(1)), u"127.0.0.1:7000");
    // An entry that is not an address reads the same as one that is absent: an empty text and not
    // null, which the string constructor could not take.
    EXPECT_EQ(std::u16string(NetSettingsGetFileServer(2)), u"");
    EXPECT_EQ(std::u16string(NetSettingsGetFileServer(3)), u"");
    EXPECT_EQ(std::u16string(NetSettingsGetFileServer(12)), u"127.0.0.2:80");
    // The registry is pointed elsewhere and the settings read again before the folder is deleted,
    // so neither goes on using it.
    host::RegistrySetFolders("", "");
    NetSettingsReload();
    std::filesystem::remove_all(tmpl);
}

}  // namespace
