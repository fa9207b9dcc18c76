// The party and guild channels against the loopback server, after the login
// and the map entry: the game role builds a party, a battle list, a search
// list and a guild with its alliance, invitation and roster, and the gated
// commands reach it only once their gates pass.

#include "client/CliNotify.h"
#include "client/CliRegister.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "client/GuCliApi.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "client/PyCliSearch.h"
#include "const/ConstMission.h"
#include "engine/agent/AgApi.h"
#include "engine/map/MapEnv.h"
#include "net/GcApiWorld.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"

#include <cstring>

namespace {

using namespace kvtest;
using loopsrv::EventKind;
using loopsrv::Num;
using loopsrv::Role;
using loopsrv::Text;

struct Heard {
    u32 commandResult = 0;
    u32 guildResult = 0;
};

Heard& H() {
    static Heard h;
    return h;
}

void Listen(u32 code, uintptr_t first, uintptr_t) {
    if (code == UI_MSG_PARTY_COMMAND_RESULT) H().commandResult = reinterpret_cast<const PyCliCommandResult*>(first)->code;
    if (code == UI_MSG_GUILD_REQUEST_RESULT) H().guildResult = reinterpret_cast<const u32*>(first)[1];
    if (code == 0x10000095) {  // the map load: the world view's part
        const float rect[4] = {-5000, -5000, 5000, 5000};
        MapSetRect(rect);
        AgApiSetMapBounds(rect);
    }
}

loopsrv::Field Key(u8 b) {
    return loopsrv::Bytes(std::vector<u8>(16, b));
}

class PartyGuildLoopTest : public GcApiTest {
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
        MsCliShutdown();
        CliSetBroadcastListener(nullptr);
        MsCliSetServicesForTest(nullptr);
        ConstMissionSetForTest(kMap, nullptr);
        MapSetRect(nullptr);
        GcGameSetFrameCounter(nullptr);
        GcGameSetConnHook(nullptr);
        GcApiTest::TearDown();
    }
    bool Got(int code, loopsrv::Event* out = nullptr, u32 nth = 0) {
        return WaitFor([&] {
            u32 seen = 0;
            for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
                if (e.kind == EventKind::Recv && e.role == Role::Game && int(e.msg.code) == code && seen++ == nth) {
                    if (out) *out = e;
                    return true;
                }
            return false;
        });
    }
    void EnterGame() {
        LogIn();
        MsCliPlay(0);
        loopsrv::Event hello;
        ASSERT_TRUE(WaitFor([&] { return loopsrv::ServerWait(server, {EventKind::Hello, Role::Game, -1, 0, 0}, 0, &hello); }));
        game = hello.conn;
        ASSERT_TRUE(WaitFor([] { return MsCliIsInGame() == 1; }));
        loopsrv::ServerSend(server, game, {412, {Num(5), Num(kMap), Num(0), Num(3), Num(2), Num(0)}});
        ASSERT_TRUE(Got(152));
    }
    void Send(loopsrv::Msg m) { loopsrv::ServerSend(server, game, m); }
    // What the game role received of that id so far (no waiting).
    u32 Count(u32 code) {
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            n += e.kind == EventKind::Recv && e.role == Role::Game && e.msg.code == code;
        return n;
    }

    MsCliServices services{};
    u32 game = 0;
};

TEST_F(PartyGuildLoopTest, PartyAndSearchFollowTheServer) {
    EnterGame();
    if (HasFatalFailure()) return;
    Send({468, {Num(5)}});
    Send({461, {Num(5), Num(5), Num(1)}});
    Send({461, {Num(5), Num(6), Num(1)}});
    Send({449, {Num(5), Num(70), Text(u"Mhenlo"), Num(1), Num(2)}});
    Send({452, {Num(5), Num(5), Num(80), Num(1), Num(0)}});
    Send({469, {Num(5)}});
    ASSERT_TRUE(WaitFor([] { return PyCliGetPartyPlayerEntryCount(5) == 2; }));
    Send({436, {Num(5), Num(1)}});
    ASSERT_TRUE(WaitFor([] { return PyCliIsLeader() == 1; }));
    PyCliChooseBattle(1, u"go");  // refused: no battle selection yet
    EXPECT_EQ(H().commandResult, kPyCliCodeRefused);
    Send({443, {}});
    Send({437, {Num(1), Num(1), Text(u"Arena"), Num(0), Num(0), Num(0)}});
    Send({437, {Num(2), Num(7), Text(u"Cup"), Num(0), Num(0), Num(0)}});
    ASSERT_TRUE(WaitFor([] { return PyCliGetBattleEntry(2) != nullptr; }));
    EXPECT_EQ(PyCliIsLeader(), 1u);
    EXPECT_EQ(PyCliGetPartyHenchmanCount(0), 1u);
    EXPECT_EQ(PyCliFindPartyEntryByAgent(0, 80)->position, 1u);
    u32 cursor = 0;
    EXPECT_EQ(PyCliNextVisibleBattleEntry(&cursor)->index, 1u);
    EXPECT_EQ(PyCliNextVisibleBattleEntry(&cursor), nullptr) << "kind 7 without a tournament";
    PyCliChooseBattle(1, u"go");
    loopsrv::Event choose;
    ASSERT_TRUE(Got(171, &choose));
    EXPECT_EQ(choose.msg.fields[0].num, 1u);
    EXPECT_EQ(choose.msg.fields[1].text, u"go");
    Send({485, {Num(80)}});
    ASSERT_TRUE(WaitFor([] { return H().commandResult == 80; }));
    EXPECT_EQ(PyCliGetFlags() & kPyCliFlagBusy, 0u);

    Send({479, {Num(3), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Text(u"Band"), Text(u"hi"), Num(8), Num(9),
                Num(10), Num(11)}});
    Send({479, {Num(9), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Text(u"Other"), Text(u""), Num(8), Num(9),
                Num(10), Num(11)}});
    Send({480, {Num(3)}});
    Send({477, {Num(9), Num(3)}});
    ASSERT_TRUE(WaitFor([] { return PyCliSearchHasRequestFrom(9) == 1; }));
    EXPECT_EQ(PyCliSearchGetOwnEntryId(), 3u);
    EXPECT_EQ(std::u16string(PyCliGetSearchEntry(9)->name), u"Other");
    PyCliSearchRequestA(9);
    ASSERT_TRUE(Got(179));
    EXPECT_EQ(Count(171), 1u) << "only the choice that passed its gates";
}

TEST_F(PartyGuildLoopTest, GuildFollowsTheServer) {
    EnterGame();
    if (HasFatalFailure()) return;
    const auto record = [](u32 id, u32 index, u8 key) {
        std::vector<loopsrv::Field> f = {Num(index), Key(key), Text(u"Order"), Text(u"ORD"), Num(50)};
        if (id == 293) f.push_back(Num(1));
        for (u32 w : {1u, 2u, 3u, 4u, 5u, 600u, 7u}) f.push_back(Num(w));
        f.push_back(Num(3));
        f.push_back(Num(10));
        if (id == 293)
            for (u32 v : {11u, 12u, 13u}) f.push_back(Num(v));
        f.push_back(Num(0));
        return loopsrv::Msg{id, f};
    };
    Send(record(292, 4, 0xA1));
    Send(record(293, 6, 0xB2));
    Send({284, {Num(4), Key(0xA1), Num(4)}});
    ASSERT_TRUE(WaitFor([] { return GuCliGetOwnGuildIndex() == 4; }));
    GuCliSetAnnouncement(u"Raid tonight", 21);  // allowed at 4
    ASSERT_TRUE(Got(198));
    GuCliNameRequestA(u"Bryn", 22);  // needs 5
    ASSERT_TRUE(WaitFor([] { return H().guildResult == kGuCliCodeTypeTooLow; }));
    Send({289, {Num(5)}});
    Send({282, {Num(6), Key(0xB2), Num(3), Num(0)}});
    Send({295, {Key(0xC3), Text(u"Other"), Text(u"OTH"), Text(u"Aria"), Num(1), Num(2), Num(1)}});
    Send({299, {Text(u"Bryn"), Text(u""), Text(u""), Text(u"hello"), Num(0), Num(1), Num(1), Num(3), Num(4)}});
    Send({301, {Text(u"Bry")}});
    Send({302, {Text(u"Bryn")}});
    Send({291, {Num(3), Text(u"Bryn joined")}});
    Send({307, {Text(u"Meet at noon"), Text(u"Bryn")}});
    ASSERT_TRUE(WaitFor([] { return std::u16string(GuCliGetAnnouncement()) == u"Meet at noon"; }));
    EXPECT_EQ(GuCliGetOwnMemberType(), 5u);
    EXPECT_EQ(GuCliGetAlliance(), 6u);
    EXPECT_EQ(GuCliGetCounter(1), 1u);
    EXPECT_EQ(std::u16string(GuCliGetRosterEntry(1)->displayName), u"Bry");
    EXPECT_EQ(GuCliGetEvent(0)->value, 3u);
    GuCliSetAnnouncement(u"Raid at nine", 23);
    loopsrv::Event set;
    ASSERT_TRUE(Got(198, &set, 1));
    EXPECT_EQ(set.msg.fields[0].num, 23u);
    EXPECT_EQ(set.msg.fields[1].text, u"Raid at nine");
    Send({310, {Num(23), Num(9)}});
    ASSERT_TRUE(WaitFor([] { return H().guildResult == 9; }));
    EXPECT_EQ(Count(186), 0u) << "refused below type 5";
}

}  // namespace
