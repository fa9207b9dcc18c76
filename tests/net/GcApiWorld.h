#pragma once
// The server-connection API started on a game context stepped by the test,
// talking to the loopback server on 127.0.0.1 through the authsrv address and
// the client port; an archive of its own; every event posted to the UI
// context recorded.

#include "GcTestWorld.h"
#include "loopsrv/LsServer.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcGameCmd.h"
#include "net/gc/GcReq.h"
#include "net/LogCapture.h"
#include "platform/io/W9xSocket.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"

#include <cstring>
#include <string>

namespace kvtest {

struct UiPost {
    u32 code;
    std::vector<u8> data;
    u32 Word(u32 offset) const {
        u32 w = 0;
        if (data.size() >= offset + 4) std::memcpy(&w, data.data() + offset, 4);
        return w;
    }
    std::u16string Text(u32 offset, u32 units) const {
        std::u16string t;
        for (u32 i = 0; i < units && offset + 2 * i + 1 < data.size(); ++i) {
            const char16_t c = char16_t(data[offset + 2 * i] | data[offset + 2 * i + 1] << 8);
            if (!c) break;
            t += c;
        }
        return t;
    }
};

inline std::vector<UiPost>& UiPosts() {
    static std::vector<UiPost> posts;
    return posts;
}

inline void RecordUiPost(const EvtInfo*, const void* payload) {
    EvtPostHeader h;
    std::memcpy(&h, payload, sizeof h);
    if (h.code >= kGcPostFailed && h.code <= kGcPostLookup) return;
    const u8* d = static_cast<const u8*>(payload) + sizeof h;
    UiPosts().push_back({h.code, std::vector<u8>(d, d + h.length)});
}

// An account with two characters and every reply value set.
inline loopsrv::LoginScenario DemoAccount() {
    loopsrv::LoginScenario l;
    l.account = u"Alice";
    l.password = u"correct horse";
    loopsrv::LoginCharacter a, b;
    a.name = u"Aria";
    a.value = 7;
    a.key.assign(16, 0xA1);
    a.appearance = {1, 2, 3};
    b.name = u"Bram";
    b.value = 9;
    l.characters = {a, b};
    l.accountState = 4;
    l.serverData = {9, 8, 7};
    l.territory = 2;
    l.valueB = 11;
    l.code = 12;
    l.valueI = 13;
    l.used = 14;
    l.access1 = {1, 0, 0, 0, 0, 0, 0, 0x80};
    l.accountKey.assign(16, 0x5A);
    l.playKey.assign(16, 0x6B);
    l.idCounts = {30, 0, 3, 0, 10, 0, 1, 0, 20, 0, 2, 0};  // {30: 3}, {10: 1}, {20: 2}
    l.badProofCode = 5;
    return l;
}

class GcApiTest : public GameContextTest {
protected:
    void SetUp() override {
        Prepare();
        if (HasFatalFailure()) return;
        GcApiStart(port);
        // The start connects at once; the tests begin with the link up.
        ASSERT_TRUE(WaitFor([] {
            u32 key;
            return GcAuthGetConnection(&key) == 0;
        }));
    }

    // Everything but the start: the server, the settings, the archive and the
    // stepped context.
    void Prepare() {
        // A host reset by an earlier test of this process takes the socket
        // thread's window, and with it every socket notification: the thread
        // starts afresh.
        W9xSocketStopThread();
        GameContextTest::SetUp();
        UiPosts().clear();
        std::string error;
        ASSERT_TRUE(loopsrv::KeysLoad(std::string(KV_TEST_DATA) + "/loopsrv", &config.keys, &error)) << error;
        if (config.login.account.empty()) config.login = DemoAccount();
        server = loopsrv::ServerStart(config, &error);
        ASSERT_NE(server, nullptr) << error;
        port = loopsrv::ServerPort(server);
        NetSettingsSetKeyParams(config.keys.keyBlock.data(), u32(config.keys.keyBlock.size()));
        NetSettingsSetDomain("example");
        GcConnSetLookup(FakeLookup, FakeCancel);
        const std::string text = "127.0.0.1:" + std::to_string(port);
        ASSERT_EQ(GcConnSetAuthServer(std::u16string(text.begin(), text.end()).c_str()), 1u);
        u32 archiveError = 0;
        archive = ArchiveOpen(dir.Path("data.dat").c_str(), 3, &archiveError, nullptr);
        ASSERT_NE(archive, nullptr) << archiveError;
        ArchiveSetDefault(archive);
        GcAuthForgetAddress();
        GcAuthResetForTests();
        Start();
        Enter();
        EvtRegisterHandler(EVT_POSTED, RecordUiPost, 1);
    }

    void TearDown() override {
        Enter();
        GcApiShutdown();
        GcConnSetLookup(nullptr, nullptr);
        GcConnSetAuthServer(u"");
        GameContextTest::TearDown();
        if (server) loopsrv::ServerStop(server);
        server = nullptr;
        ArchiveSetDefault(nullptr);
        GcAuthForgetAddress();
        if (archive) HandleClose(archive);
        archive = nullptr;
        EXPECT_TRUE(filetest::WaitClosed(dir.Path("data.dat")));
    }

    bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            StepAfter(1);
            Enter();
            GcFlushSends();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    const UiPost* Posted(u32 code, u32 nth = 0) {
        for (const UiPost& p : UiPosts())
            if (p.code == code && nth-- == 0) return &p;
        return nullptr;
    }
    u32 PostCount(u32 code) {
        u32 n = 0;
        for (const UiPost& p : UiPosts()) n += p.code == code;
        return n;
    }
    bool WaitPosted(u32 code, u32 nth = 0) {
        return WaitFor([&] { return Posted(code, nth) != nullptr; });
    }
    u32 ServerCount(loopsrv::EventKind kind, int code) {
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            n += e.kind == kind && e.role == loopsrv::Role::Auth && (code < 0 || int(e.msg.code) == code);
        return n;
    }
    // Steps the client while waiting: the server may wait for its answer.
    bool ServerGot(int code, loopsrv::Event* out = nullptr, loopsrv::Role role = loopsrv::Role::Auth) {
        return WaitFor([&] {
            for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
                if (e.kind == loopsrv::EventKind::Recv && e.role == role && int(e.msg.code) == code) {
                    if (out) *out = e;
                    return true;
                }
            return false;
        });
    }
    // Enters a map and connects to the game server it names; -> the server's
    // connection id (0 on failure).
    u32 ConnectGame() {
        GcEnterMap(2, 0, 0, -3, nullptr, nullptr, nullptr, 0);
        EXPECT_TRUE(WaitPosted(kGcEventEnterMap));
        const UiPost* map = Posted(kGcEventEnterMap);
        if (!map) return 0;
        u8 address[24];
        std::memcpy(address, map->data.data() + 4 + 52, 24);
        GcConnectGame(1, 2, address, 3, 4, 5);
        EXPECT_TRUE(WaitPosted(kGcEventGameConnect));
        loopsrv::Event hello;
        EXPECT_TRUE(loopsrv::ServerWait(server, {loopsrv::EventKind::Hello, loopsrv::Role::Game, -1}, 5000, &hello));
        return hello.conn;
    }
    // Logs in as the demo account with its first character.
    void LogIn() {
        GcLogin(u"alice", u"correct horse", u"Aria", nullptr, 0);
        ASSERT_TRUE(WaitPosted(kGcEventLogin));
        ASSERT_EQ(Posted(kGcEventLogin)->Word(kGcLoginResult), 0u);
        UiPosts().clear();
    }
    void SetLogin(const loopsrv::LoginScenario& l) { loopsrv::ServerSetLoginScenario(server, l); }
    void SetAuth(const loopsrv::AuthScenario& a) { loopsrv::ServerSetAuthScenario(server, a); }

    filetest::TempFolder dir;
    HArchive archive = nullptr;
    loopsrv::Config config;
    loopsrv::Server* server = nullptr;
    u32 port = 0;
};

}  // namespace kvtest
