/*
 * Puts recording hooks between the connection manager and the real sockets, all writing to the one
 * record that Gc() returns. GcTest empties the record and installs the hooks before it starts the
 * context, and TearDown removes them only once the connections are closed and idle. The hooks
 * store what they saw under the record's lock and let go of it before calling on. Tests move
 * things forward with WaitFor and read the record through CallCount and Connects.
 */
#pragma once
// A game context stepped on the test thread with the connection manager
// started in it, recording protocol procedures, a recording connect and a
// fake lookup. The sockets are real, on 127.0.0.1.

#include "events/EvtTestUtil.h"
#include "net/gc/GcConn.h"
#include "net/gc/GcSrv.h"
#include "net/gc/NetSettings.h"
#include "platform/io/ExeAddr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kvtest {

using Address = std::vector<u8>;

inline Address Loopback(u32 port) {
    Address a(kExeIoAddrBytes);
    ExeAddrMake(a.data(), 0x7F000001, port);
    return a;
}

// A port on 127.0.0.1 that nobody listens on: connects to it are refused.
inline u32 RefusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0, so the system picks a free port, which getsockname reads back. There is
    // no listen call, and that is why connects are refused.
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t length = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
    close(fd);
    return ntohs(sa.sin_port);
}

struct ProtocolCall {
    u32 kind;
    u32 notification;
    // A copy made during the call, so it stays valid after the caller's buffer is gone.
    std::vector<u8> data;
};

// The lock guards the recorded lists and the lookup fields. Protocol() reads the handler without
// it, so a test should set the handler before any connection is under way.
struct GcWorld {
    std::mutex lock;
    std::vector<ProtocolCall> calls;
    std::vector<Address> connects;
    std::vector<Address> lookupResult;
    bool lookupAnswers = true;  // false: the lookup stays pending
    // Kept with the tag below while a lookup is pending, so that a test can give the answer later.
    ExeAddrLookupProc pendingCallback = nullptr;
    uintptr_t pendingTag = 0;
    u32 lookups = 0;
    // Protocol behaviour for tests that talk to a server.
    std::function<int(u32 kind, u32 notification, ExeIoSocket*, u32, const void*, uintptr_t*)> protocol;
    u32 (*savedConnect)(u32*, const u8*, ExeIoSocketNotify, u32, const void*, u32, u32, u32) = nullptr;
};

inline GcWorld& Gc() {
    // One object for the whole program, which outlives each test; that is why SetUp has to empty
    // it.
    static GcWorld w;
    return w;
}

// Records the notification, then passes it to the test's handler, or answers 1 when there is none.
// The lock ends with the inner block because std::mutex is not recursive: a handler that used
// CallCount would otherwise deadlock. Null data is stored as empty whatever the length says.
inline int Protocol(u32 kind, u32 notification, ExeIoSocket* socket, u32 length, const void* data,
                    uintptr_t* state) {
    {
        std::lock_guard<std::mutex> g(Gc().lock);
        const u8* p = static_cast<const u8*>(data);
        Gc().calls.push_back({kind, notification, std::vector<u8>(p, p + (data ? length : 0))});
    }
    if (Gc().protocol) return Gc().protocol(kind, notification, socket, length, data, state);
    return 1;
}

// The procedures receive no kind, so each kind has its own function that adds it.
inline int AuthProtocol(u32 n, ExeIoSocket* s, u32 l, const void* d, uintptr_t* st) {
    return Protocol(kGcKindAuth, n, s, l, d, st);
}
inline int GameProtocol(u32 n, ExeIoSocket* s, u32 l, const void* d, uintptr_t* st) {
    return Protocol(kGcKindGame, n, s, l, d, st);
}

// Notes the address before the real connect runs, so attempts that fail are listed too.
inline u32 RecordingConnect(u32* outId, const u8* address, ExeIoSocketNotify notify, u32 key, const void* data,
                            u32 length, u32 sendBuffer, u32 receiveBuffer) {
    {
        std::lock_guard<std::mutex> g(Gc().lock);
        Gc().connects.emplace_back(address, address + kExeIoAddrBytes);
    }
    return Gc().savedConnect(outId, address, notify, key, data, length, sendBuffer, receiveBuffer);
}

// Answers from inside the call, after the key is set and the lock released. The addresses go out
// as one flat array: two of them make 2 * kExeIoAddrBytes bytes and a count of 2, an empty list a
// count of 0.
inline void FakeLookup(u32* outKey, ExeAddrLookupProc callback, const char16_t* host, u32, uintptr_t user) {
    *outKey = 1;
    std::vector<u8> flat;
    {
        std::lock_guard<std::mutex> g(Gc().lock);
        ++Gc().lookups;
        if (!Gc().lookupAnswers) {
            Gc().pendingCallback = callback;
            Gc().pendingTag = user;
            return;
        }
        for (const Address& a : Gc().lookupResult) flat.insert(flat.end(), a.begin(), a.end());
    }
    callback(user, host, u32(flat.size() / kExeIoAddrBytes), flat.data());
}

inline void FakeCancel(ExeAddrLookupProc, u32) {}

class GcTest : public GameContextTest {
protected:
    void SetUp() override {
        GameContextTest::SetUp();
        {
            std::lock_guard<std::mutex> g(Gc().lock);
            Gc().calls.clear();
            Gc().connects.clear();
            Gc().lookupResult.clear();
            Gc().lookupAnswers = true;
            Gc().pendingCallback = nullptr;
            Gc().lookups = 0;
            Gc().protocol = nullptr;
        }
        // Saved before it is replaced; the other way round RecordingConnect would call itself
        // without end.
        Gc().savedConnect = ExeIoGetBackend().socketConnect;
        ExeIoGetBackend().socketConnect = RecordingConnect;
        NetSettingsSetDomain("example");
        GcConnSetLookup(FakeLookup, FakeCancel);
        // A fixed seed makes the manager's random choices the same in every run.
        GcConnSetRandomSeed(12345);
        GcConnSetAuthServer(u"");  // no fixed address left from another test
        GcSrvSetProcs({AuthProtocol, GameProtocol, nullptr});
        Start();
        Enter();
        GcConnSetEventTarget(port);
        GcSrvStart();
    }

    void TearDown() override {
        Enter();
        GcSrvCloseAll();
        GcConnShutdown();
        GcSrvDestroyAll();
        // The wait comes before the hooks are taken out, so that a late notification does not find
        // its procedure gone.
        EXPECT_TRUE(GcConnWaitIdle(kGcIdleWaitMs));
        ExeIoGetBackend().socketConnect = Gc().savedConnect;
        GcConnSetLookup(nullptr, nullptr);
        GcSrvSetProcs({});
        GameContextTest::TearDown();
    }

    // Steps the context until done() holds; bounded in time (a busy machine
    // may be slow, so the bound is generous and only a failure waits it out).
    bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            StepAfter(1);
            Enter();
            // Called inside the context and without the record's lock, so done() may use CallCount
            // and Connects.
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    u32 CallCount(u32 kind, u32 notification) {
        std::lock_guard<std::mutex> g(Gc().lock);
        u32 n = 0;
        for (const ProtocolCall& c : Gc().calls) n += c.kind == kind && c.notification == notification;
        return n;
    }

    std::vector<Address> Connects() {
        std::lock_guard<std::mutex> g(Gc().lock);
        // Returns a copy, which a connect made meanwhile cannot change.
        return Gc().connects;
    }

    u32 port = kGcDefaultPort;
};

}  // namespace kvtest
