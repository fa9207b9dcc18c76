// The whole map entry against the loopback server: the account server names
// the game server, the client connects and says hello, loads the map, meets
// its own character, keeps its reconnect record, walks, reports its position,
// and returns to the same server after the server closes the connection.

#include "client/ChCliViews.h"
#include "client/ChCliApi.h"
#include "client/CliNotify.h"
#include "client/CliRegister.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "const/ConstMission.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgMsgTables.h"
#include "engine/map/MapEnv.h"
#include "net/GcApiWorld.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace kvtest;
using loopsrv::EventKind;
using loopsrv::Num;
using loopsrv::Role;
using loopsrv::Text;

// The world the test builds in code: who the player is and where it enters.
struct World {
    u32 player = 5;
    u32 agent = 40;
    u32 map = 12;  // reconnectable (type 2)
    u32 instance = 0;
    u32 district = 3;
    u32 region = 2;
    u32 mapFile = 0x300;
    float spawn[2] = {100, 200};
    u32 angle = 64;
    u32 appearance = 0x00300001;
    std::u16string name = u"Aria";
    u32 token = 0x7777;
};

struct Seen {
    std::vector<u32> codes;
    bool clearPosition = false;
    u32 closedReason = 0xFFFFFFFF;
};

Seen& S() {
    static Seen s;
    return s;
}

void Listen(u32 code, uintptr_t first, uintptr_t) {
    S().codes.push_back(code);
    if (code == UI_MSG_MAP_LOAD) {
        // The world view's part: the map's rectangle, or a map that fails.
        const float rect[4] = {-5000, -5000, 5000, 5000};
        MapSetRect(rect);
        AgApiSetMapBounds(rect);
        if (S().clearPosition) *reinterpret_cast<MsCliMapLoad*>(first)->position = nullptr;
    }
    if (code == UI_MSG_GAME_CONNECTION_CLOSED) {
        S().closedReason = *reinterpret_cast<const u32*>(first);
        // The game frame's leave-game clean-up (the views' shutdown) empties the store.
        AgApiRemoveAll(1);
    }
}

std::vector<std::string>& Av() {
    static std::vector<std::string> calls;
    return calls;
}

loopsrv::Field Point(float x, float y) {
    std::vector<u8> b(8);
    std::memcpy(b.data(), &x, 4);
    std::memcpy(b.data() + 4, &y, 4);
    return loopsrv::Bytes(b);
}

loopsrv::Field Float(float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return Num(bits);
}

class MapEntryLoopTest : public GcApiTest {
protected:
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
        ConstMissionSetForTest(world.map, row);
        services = MsCliGetServices();
        services.PrefNumber = [](u32) { return 0u; };
        MsCliSetServicesForTest(&services);
        MsCliInit();
        S() = Seen{};
        Av().clear();
        CliSetBroadcastListener(Listen);
        views = {};
        views.SetFocusAgent = [](u32 a) { Av().push_back("AvSetFocusAgent " + std::to_string(a)); };
        ChCliSetViews(&views);
        if (HFile f = FileOpenId(world.mapFile, kFileWrite, nullptr)) {
            FileWrite(f, "map", 3);
            HandleClose(f);
        }
        // The account server names this server's game role for the map.
        std::vector<u8> address(24, 0);
        address[0] = 2;
        address[2] = u8(port >> 8);
        address[3] = u8(port);
        address[4] = 127;
        address[7] = 1;
        loopsrv::AuthScenario a;
        a.replies[0x29] = {{0x09, {Num(loopsrv::kReplySerial), Num(world.token), Num(world.map), loopsrv::Bytes(address), Num(9)}}};
        SetAuth(a);
    }
    void TearDown() override {
        Enter();
        MsCliShutdown();
        CliSetBroadcastListener(nullptr);
        ChCliSetViews(nullptr);
        MsCliSetServicesForTest(nullptr);
        ConstMissionSetForTest(world.map, nullptr);
        MapSetRect(nullptr);
        GcGameSetFrameCounter(nullptr);
        GcGameSetConnHook(nullptr);
        GcApiTest::TearDown();
    }
    void Send(const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    bool Heard(u32 code) {
        return WaitFor([&] { return std::count(S().codes.begin(), S().codes.end(), code) > 0; });
    }
    bool Got(int code, loopsrv::Event* out = nullptr) {
        return WaitFor([&] {
            for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
                if (e.kind == EventKind::Recv && e.role == Role::Game && int(e.msg.code) == code && e.conn == conn) {
                    if (out) *out = e;
                    return true;
                }
            return false;
        });
    }
    // Through the request, the connection and its hello; -> the hello's bytes.
    std::vector<u8> Connect(u32 from = 0) {
        loopsrv::Event hello;
        EXPECT_TRUE(WaitFor([&] {
            return loopsrv::ServerWait(server, {EventKind::Hello, Role::Game, -1, 0, from}, 0, &hello);
        }));
        conn = hello.conn;
        EXPECT_TRUE(Got(0x0B)) << "the connection's own first answer";
        return hello.bytes;
    }
    void EnterMap() {
        Send({412, {Num(world.player), Num(world.map), Num(world.instance), Num(world.district), Num(world.region), Num(0)}});
        ASSERT_TRUE(Got(152));
        Send({408, {Num(world.mapFile), Point(world.spawn[0], world.spawn[1]), Num(0), Num(world.angle), Num(0)}});
        ASSERT_TRUE(Heard(UI_MSG_MAP_LOAD));
    }
    void MeetOwnCharacter() {
        const float inf = __builtin_inff();
        Send({33, {Num(1000)}});
        Send({32, {Num(10)}});
        Send({50, {Text(world.name), Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)}});
        Send({89, {Num(world.player), Text(world.name)}});
        Send({90, {Num(world.player), Num(world.agent), Num(world.appearance), Num(0), Num(0), Num(0), Text(world.name)}});
        Send({34, {Num(world.agent), Num(kChCliPlayerBase + world.player), Num(1), Num(0),
                   Point(world.spawn[0], world.spawn[1]), Num(0), Point(1, 0), Num(0), Float(100), Float(1),
                   Float(10), Num(0), Float(0), Num(0), Num(0), Num(1000), Num(0), Point(0, 0), Point(inf, inf),
                   Num(0), Num(0), Point(inf, inf), Num(0)}});
        Send({36, {Num(world.agent), Num(3)}});
        ASSERT_TRUE(WaitFor([&] { return std::count(Av().begin(), Av().end(), "AvSetFocusAgent " + std::to_string(world.agent)) > 0; }));
    }

    World world;
    MsCliServices services{};
    ChCliViews views{};
    u32 conn = 0;
};

TEST_F(MapEntryLoopTest, EnterPlayLeaveAndReconnect) {
    LogIn();
    MsCliPlay(0);
    std::vector<u8> hello = Connect();
    ASSERT_EQ(hello.size(), 64u);
    u32 token, map;
    std::memcpy(&token, hello.data() + 12, 4);
    std::memcpy(&map, hello.data() + 16, 4);
    EXPECT_EQ(token, world.token);
    EXPECT_EQ(map, world.map);
    ASSERT_TRUE(WaitFor([] { return MsCliIsInGame() == 1; }));

    EnterMap();
    ASSERT_TRUE(Got(151));
    MeetOwnCharacter();
    EXPECT_EQ(ChCliGetOwnAgentId(), world.agent);
    EXPECT_NE(ChCliGetOwnCharacterInfo(), nullptr);
    Send({401, {}});
    ASSERT_TRUE(WaitFor([] {
        MsCliSavedServer r;
        return MsCliRecordLoad(&r) == 1;
    }));
    MsCliSavedServer saved{};
    ASSERT_EQ(MsCliRecordLoad(&saved), 1u);
    EXPECT_EQ(saved.token, world.token);

    const float ahead[2] = {1, 0};
    ChCliWalkDirection(ahead, 100, 1, 0, 1);
    ASSERT_TRUE(Got(68));
    ChCliSendPosition();
    ASSERT_TRUE(Got(78));

    Send({0x0C, {Num(7)}});
    ASSERT_TRUE(Heard(UI_MSG_GAME_CONNECTION_CLOSED));
    EXPECT_EQ(S().closedReason, 7u);
    EXPECT_FALSE(AgIsAgentKnown(world.agent));
    EXPECT_EQ(MsCliIsInGame(), 0u);
    EXPECT_EQ(MsCliGetMapId(), 877u);
    EXPECT_EQ(ChCliGetOwnCharacterInfo(), nullptr);
    EXPECT_EQ(ChCliGetPlayerPlainName(world.player), nullptr);
    ASSERT_EQ(MsCliRecordLoad(&saved), 1u) << "the record is kept";

    const u32 from = u32(loopsrv::ServerEvents(server).size());
    EXPECT_EQ(MsCliReconnect(), 1u);
    hello = Connect(from);
    std::memcpy(&token, hello.data() + 12, 4);
    EXPECT_EQ(token, world.token);
}

// The server's world scenario plays the same entry on its own, from the
// same values: the test only steps the client.
TEST_F(MapEntryLoopTest, TheWorldScenarioPlaysTheEntryAndKeepsTheMapAlive) {
    loopsrv::WorldScenario w;
    w.enabled = true;
    w.token = world.token;
    w.mapId = world.map;
    w.instance = world.instance;
    w.district = world.district;
    w.region = world.region;
    w.mapFile = world.mapFile;
    w.spawn[0] = world.spawn[0];
    w.spawn[1] = world.spawn[1];
    w.angle = world.angle;
    w.player = world.player;
    w.agent = world.agent;
    w.name = world.name;
    w.appearance = world.appearance;
    loopsrv::ServerSetWorldScenario(server, w);
    SetAuth(loopsrv::AuthScenario{});  // no scripted answer: the scenario names the map
    LogIn();
    MsCliPlay(0);
    std::vector<u8> hello = Connect();
    ASSERT_EQ(hello.size(), 64u);
    ASSERT_TRUE(Got(152));
    ASSERT_TRUE(Got(151));
    ASSERT_TRUE(WaitFor([&] { return std::count(Av().begin(), Av().end(), "AvSetFocusAgent " + std::to_string(world.agent)) > 0; }));
    EXPECT_EQ(ChCliGetOwnAgentId(), world.agent);
    ASSERT_TRUE(WaitFor([] {
        MsCliSavedServer r;
        return MsCliRecordLoad(&r) == 1;
    })) << "401 came after the agents";
    // The clock keeps running: time messages follow the entry.
    auto ticks = [&] {
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            n += e.kind == EventKind::Sent && e.conn == conn && e.msg.code == 32;
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return ticks() >= 3; }));
    const float ahead[2] = {1, 0};
    ChCliWalkDirection(ahead, 100, 1, 0, 1);
    ASSERT_TRUE(Got(68));
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(MapEntryLoopTest, AMapThatCannotLoadIsReportedAndItsFilesGo) {
    S().clearPosition = true;
    LogCapture log;
    LogIn();
    MsCliPlay(0);
    Connect();
    ASSERT_TRUE(WaitFor([] { return MsCliIsInGame() == 1; }));
    EnterMap();
    ASSERT_TRUE(Got(146));
    EXPECT_FALSE(ArchiveStreamExists(nullptr, world.mapFile, 0));
    EXPECT_EQ(log.Count("map file 768 could not be loaded; deleting files 768"), 1u);
}

}  // namespace
