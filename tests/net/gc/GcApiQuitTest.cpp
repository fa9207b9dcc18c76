// Quitting while the first authentication connect is still under way: the
// shutdown returns with no connection record left, whatever the socket
// layer had reported by then, and a notification still queued for the game
// thread reaches nothing afterwards.

#include "net/GcApiWorld.h"

#include <poll.h>

#include <atomic>

namespace {

using namespace kvtest;

// A listener on 127.0.0.1 that never accepts.
struct SilentListener {
    int fd = -1;
    int filler = -1;
    u32 port = 0;

    explicit SilentListener(int backlog) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(fd, backlog);
        socklen_t length = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
        port = ntohs(sa.sin_port);
    }
    ~SilentListener() {
        if (filler >= 0) close(filler);
        close(fd);
    }
    // True once a connection waits in the accept queue.
    bool HasQueued(int ms) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    }
    // Fills a backlog of 0 with one connection of our own: the kernel then
    // drops further handshakes, so a client connect stays pending.
    bool Fill() {
        filler = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(u16(port));
        return connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && HasQueued(20000);
    }
};

// Notes each connect outcome the socket layer reports to the manager.
std::atomic<u32> s_connected{0};
u32 (*s_realConnect)(u32*, const u8*, ExeIoSocketNotify, u32, const void*, u32, u32, u32) = nullptr;
u32 NotingNotify(ExeIoSocket* socket, u32 kind, ExeIoSocketNote* note, uintptr_t* user) {
    const u32 result = GcConnOnSocket(socket, kind, note, user);
    if (kind == kExeIoSocketConnected) s_connected.fetch_add(1);
    return result;
}
u32 NotingConnect(u32* outId, const u8* address, ExeIoSocketNotify, u32 key, const void* data, u32 length,
                  u32 sendBuffer, u32 receiveBuffer) {
    return s_realConnect(outId, address, NotingNotify, key, data, length, sendBuffer, receiveBuffer);
}

class GcApiQuitTest : public GcApiTest {
protected:
    void SetUp() override { Prepare(); }

    // The API started against the listener, a login waiting on the connect.
    void StartAgainst(const SilentListener& listener) {
        const std::string text = "127.0.0.1:" + std::to_string(listener.port);
        ASSERT_EQ(GcConnSetAuthServer(std::u16string(text.begin(), text.end()).c_str()), 1u);
        GcApiStart(listener.port);
        GcLogin(u"alice", u"correct horse", u"Aria", nullptr, 0);
        u32 key = 0;
        EXPECT_EQ(GcAuthGetConnection(&key), -1) << "the connect is under way";
        EXPECT_EQ(GcRequestCount(), 1u);
    }

    // Shuts down without stepping the context, then delivers what was queued.
    void QuitAndDrain() {
        GcApiShutdown();  // returns only once no record is left
        EXPECT_EQ(GcConnGetLiveCount(), 0);
        EXPECT_EQ(GcSrvGetCount(), 0u);
        for (int i = 0; i < 3; ++i) {
            StepAfter(1);
            Enter();
        }
        EXPECT_EQ(GcSrvGetCount(), 0u) << "a late notification made a connection after the quit";
        EXPECT_EQ(GcRequestCount(), 0u);
        for (const UiPost& p : UiPosts()) EXPECT_NE(p.code, kGcEventLogin) << "no login result after the quit";
    }
};

TEST_F(GcApiQuitTest, QuitWhileTheConnectIsPending) {
    SilentListener listener(0);
    ASSERT_TRUE(listener.Fill());
    StartAgainst(listener);
    QuitAndDrain();
}

TEST_F(GcApiQuitTest, QuitAfterTheConnectCompletedButBeforeTheGameThreadSawIt) {
    SilentListener listener(4);
    s_connected = 0;
    s_realConnect = ExeIoGetBackend().socketConnect;
    ExeIoGetBackend().socketConnect = NotingConnect;
    StartAgainst(listener);
    // The manager has posted the connection; the context is not stepped, so
    // the post waits in its queue.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s_connected.load() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ExeIoGetBackend().socketConnect = s_realConnect;
    ASSERT_EQ(s_connected.load(), 1u);
    QuitAndDrain();
}

TEST_F(GcApiQuitTest, QuitWhileTheConnectedSocketMayNotHaveBeenReportedYet) {
    SilentListener listener(4);
    StartAgainst(listener);
    // The connection sits in the listener's queue: the client's socket is up,
    // and its notification may or may not have reached the manager yet.
    ASSERT_TRUE(listener.HasQueued(20000));
    QuitAndDrain();
}

TEST_F(GcApiQuitTest, TheApiStartsAgainAfterAQuitDuringTheConnect) {
    {
        SilentListener listener(4);
        StartAgainst(listener);
        ASSERT_TRUE(listener.HasQueued(20000));
        QuitAndDrain();
    }
    const std::string text = "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(GcConnSetAuthServer(std::u16string(text.begin(), text.end()).c_str()), 1u);
    GcApiStart(port);
    GcLogin(u"alice", u"correct horse", u"Aria", nullptr, 0);
    ASSERT_TRUE(WaitPosted(kGcEventLogin));
    EXPECT_EQ(Posted(kGcEventLogin)->Word(kGcLoginResult), 0u);
}

}  // namespace

// A second start in the same process, after a whole login and shutdown,
// reaches a new server and shuts down again.
TEST_F(GcApiQuitTest, TheApiStartsTwiceInOneProcessAgainstTwoServers) {
    std::string error;
    loopsrv::Server* second = loopsrv::ServerStart(config, &error);
    ASSERT_NE(second, nullptr) << error;
    for (loopsrv::Server* s : {server, second}) {
        const u32 p = loopsrv::ServerPort(s);
        const std::string text = "127.0.0.1:" + std::to_string(p);
        ASSERT_EQ(GcConnSetAuthServer(std::u16string(text.begin(), text.end()).c_str()), 1u);
        GcAuthForgetAddress();
        UiPosts().clear();
        GcApiStart(p);
        GcLogin(u"alice", u"correct horse", u"Aria", nullptr, 0);
        ASSERT_TRUE(WaitPosted(kGcEventLogin)) << "server " << (s == server ? 1 : 2);
        EXPECT_EQ(Posted(kGcEventLogin)->Word(kGcLoginResult), 0u);
        bool reached = false;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(s)) reached |= e.kind == loopsrv::EventKind::Recv;
        EXPECT_TRUE(reached) << "server " << (s == server ? 1 : 2);
        GcApiShutdown();
        EXPECT_EQ(GcConnGetLiveCount(), 0);
    }
    // The fixture's tear-down shuts down once more: a start for it to end.
    GcApiStart(port);
    loopsrv::ServerStop(second);
}
