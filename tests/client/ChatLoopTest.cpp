// Chat against the loopback server, after the login and the map entry: a
// typed line reaches the game server, which asks for it to be passed on to
// the account server; the account server's private message and chat result
// become chat lines through the posted events.

#include "client/MapEntryKit.h"

#include "client/CommCli.h"
#include "client/CtChatEdit.h"
#include "client/CtChatLog.h"
#include "text/TextApi.h"

namespace {

using namespace kvtest;
using namespace mapentry;

struct Heard {
    std::vector<std::pair<u32, std::vector<u16>>> lines;
    u32 sounds = 0;
};

Heard& H() {
    static Heard h;
    return h;
}

void Listen(u32 code, uintptr_t first, uintptr_t) {
    Note(code, first);
    if (code == UI_MSG_CHAT_LINE) {
        const auto* l = reinterpret_cast<const CommCliChatLine*>(first);
        H().lines.push_back({l->kind, std::vector<u16>(l->text, TextEnd(l->text))});
    }
    if (code == UI_MSG_MAP_LOAD) SetMapRect();
}

class ChatLoopTest : public MapEntryFixture {
protected:
    ChatLoopTest() : MapEntryFixture(Listen) {}
    void SetUp() override {
        H() = {};
        MapEntryFixture::SetUp();
        if (HasFatalFailure()) return;
        CtChatLogSetSoundForTest([](const char16_t*, u32) { ++H().sounds; });
        CtChatLogCreate();
        CtChatEditInit();
    }
    void TearDown() override {
        Enter();
        CtChatEditShutdown();
        CtChatLogDestroy();
        CtChatLogSetSoundForTest(nullptr);
        MapEntryFixture::TearDown();
    }
    // The login and the map entry; -> the game and authentication connections.
    void EnterGame() {
        MapEntryFixture::EnterGame();
        if (HasFatalFailure()) return;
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

    u32 auth = 0;
};

TEST_F(ChatLoopTest, ALineGoesOutAndPrivateMessagesComeIn) {
    EnterGame();
    if (HasFatalFailure()) return;

    CommCliSendText(u"hello, world", 0);
    loopsrv::Event line;
    ASSERT_TRUE(Got(106, &line));
    EXPECT_EQ(line.msg.fields[0].text, u"hello, world");
    Send({266, {Num(0)}});
    loopsrv::Event forwarded;
    ASSERT_TRUE(GotFrom(Role::Auth, 0x11, &forwarded));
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
