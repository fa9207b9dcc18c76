// Chat against the loopback server, after the login and the map entry: a
// typed line reaches the game server, which asks for it to be passed on to
// the account server; the account server's private message and chat result
// become chat lines through the posted events.

#include "client/CliNotify.h"
#include "client/CliRegister.h"
#include "client/CommCli.h"
#include "client/CtChatEdit.h"
#include "client/CtChatLog.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "const/ConstMission.h"
#include "engine/agent/AgApi.h"
#include "engine/map/MapEnv.h"
#include "net/GcApiWorld.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"
#include "text/TextApi.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace kvtest;
using loopsrv::EventKind;
using loopsrv::Num;
using loopsrv::Role;
using loopsrv::Text;

struct Heard {
    std::vector<std::pair<u32, std::vector<u16>>> lines;
    u32 sounds = 0;
};

Heard& H() {
    static Heard h;
    return h;
}

void Listen(u32 code, uintptr_t first, uintptr_t) {
    if (code == UI_MSG_CHAT_LINE) {
        const auto* l = reinterpret_cast<const CommCliChatLine*>(first);
        H().lines.push_back({l->kind, std::vector<u16>(l->text, TextEnd(l->text))});
    }
    if (code == 0x10000095) {  // the map load: the world view's part
        const float rect[4] = {-5000, -5000, 5000, 5000};
        MapSetRect(rect);
        AgApiSetMapBounds(rect);
    }
}

class ChatLoopTest : public GcApiTest {
protected:
    static constexpr u32 kMap = 12;
    void SetUp() override {
        MsgChannelUnregister(0, 0);
        CliRegisterAll();
        GcGameSetConnHook(AgApiSetConnection);
        GcApiTest::SetUp();
        if (HasFatalFailure()) return;
        GcGameSetFrameCounter([] { return 0u; });
        Enter();
        u32 row[kConstMissionWords] = {};
        row[3] = 2;
        row[15] = kConstMissionCount;
        ConstMissionSetForTest(kMap, row);
        services = MsCliGetServices();
        services.PrefNumber = [](u32) { return 0u; };
        MsCliSetServicesForTest(&services);
        MsCliInit();
        H() = Heard{};
        CliSetBroadcastListener(Listen);
        CtChatLogSetSoundForTest([](const char16_t*, u32) { ++H().sounds; });
        CtChatLogCreate();
        CtChatEditInit();
        std::vector<u8> address(24, 0);
        address[0] = 2;
        address[2] = u8(port >> 8);
        address[3] = u8(port);
        address[4] = 127;
        address[7] = 1;
        loopsrv::AuthScenario a;
        a.replies[0x29] = {{0x09, {Num(loopsrv::kReplySerial), Num(0x7777), Num(kMap), loopsrv::Bytes(address), Num(9)}}};
        SetAuth(a);
    }
    void TearDown() override {
        Enter();
        CtChatEditShutdown();
        CtChatLogDestroy();
        CtChatLogSetSoundForTest(nullptr);
        MsCliShutdown();
        CliSetBroadcastListener(nullptr);
        MsCliSetServicesForTest(nullptr);
        ConstMissionSetForTest(kMap, nullptr);
        MapSetRect(nullptr);
        GcGameSetFrameCounter(nullptr);
        GcGameSetConnHook(nullptr);
        GcApiTest::TearDown();
    }
    bool Got(Role role, int code, loopsrv::Event* out = nullptr) {
        return WaitFor([&] {
            for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
                if (e.kind == EventKind::Recv && e.role == role && int(e.msg.code) == code) {
                    if (out) *out = e;
                    return true;
                }
            return false;
        });
    }
    // The login and the map entry; -> the game and authentication connections.
    void EnterGame() {
        LogIn();
        MsCliPlay(0);
        loopsrv::Event hello;
        ASSERT_TRUE(WaitFor([&] { return loopsrv::ServerWait(server, {EventKind::Hello, Role::Game, -1, 0, 0}, 0, &hello); }));
        game = hello.conn;
        ASSERT_TRUE(WaitFor([] { return MsCliIsInGame() == 1; }));
        loopsrv::ServerSend(server, game, {412, {Num(5), Num(kMap), Num(0), Num(3), Num(2), Num(0)}});
        ASSERT_TRUE(Got(Role::Game, 152));
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            if (e.role == Role::Auth && e.conn) auth = e.conn;
        ASSERT_NE(auth, 0u);
    }
    std::vector<u16> Coded(u32 id, TextParams params) {
        const u16* c = TextFormat(id, params);
        return std::vector<u16>(c, TextEnd(c));
    }
    bool HeardLines(size_t n) {
        return WaitFor([&] { return H().lines.size() >= n; });
    }

    MsCliServices services{};
    u32 game = 0, auth = 0;
};

TEST_F(ChatLoopTest, ALineGoesOutAndPrivateMessagesComeIn) {
    EnterGame();
    if (HasFatalFailure()) return;

    CommCliSendText(u"hello, world", 0);
    loopsrv::Event line;
    ASSERT_TRUE(Got(Role::Game, 106, &line));
    EXPECT_EQ(line.msg.fields[0].text, u"hello, world");
    loopsrv::ServerSend(server, game, {266, {Num(0)}});
    loopsrv::Event forwarded;
    ASSERT_TRUE(Got(Role::Auth, 0x11, &forwarded));
    EXPECT_EQ(forwarded.msg.fields[0].text, u"hello, world");

    loopsrv::ServerSend(server, auth, {0x0C, {Num(1), Text(u"Mira Tal"), Text(u"psst")}});
    ASSERT_TRUE(HeardLines(1));
    EXPECT_EQ(H().lines[0].first, 14u);
    EXPECT_EQ(H().lines[0].second, Coded(1645, {TextStr(7, u"Mira Tal"), TextStr(8, u"psst")}));
    EXPECT_EQ(H().sounds, 1u);
    EXPECT_EQ(std::u16string(CtChatEditGetRecentName()), u"Mira Tal");

    loopsrv::ServerSend(server, auth, {0x0D, {Num(23), Num(4), Text(u"Bo"), Text(u"x")}});
    ASSERT_TRUE(HeardLines(2));
    EXPECT_EQ(H().lines[1].first, 10u);
    EXPECT_EQ(H().lines[1].second, Coded(501, {TextNum(1, 4), TextStr(7, u"Bo"), TextStr(8, u"x")}));
}

}  // namespace
