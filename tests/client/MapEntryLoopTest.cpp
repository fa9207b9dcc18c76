// The whole map entry against the loopback server: the account server names
// the game server, the client connects and says hello, loads the map, meets
// its own character, keeps its reconnect record, walks, reports its position,
// and returns to the same server after the server closes the connection.

#include "client/MapEntryKit.h"

namespace {

using namespace kvtest;
using namespace mapentry;

void Listen(u32 code, uintptr_t first, uintptr_t) {
    Note(code, first);
    if (code == UI_MSG_MAP_LOAD) {
        // The world view's part: the map's rectangle, or a map that fails.
        SetMapRect();
        if (S().clearPosition) *reinterpret_cast<MsCliMapLoad*>(first)->position = nullptr;
    }
    // The game frame's leave-game clean-up (the views' shutdown) empties the store.
    if (code == UI_MSG_GAME_CONNECTION_CLOSED) AgApiRemoveAll(1);
}

std::vector<std::string>& Av() {
    static std::vector<std::string> calls;
    return calls;
}

class MapEntryLoopTest : public MapEntryFixture {
protected:
    MapEntryLoopTest() : MapEntryFixture(Listen) {}
    void SetUp() override {
        MapEntryFixture::SetUp();
        Av().clear();
        views = {};
        views.SetFocusAgent = [](u32 a) { Av().push_back("AvSetFocusAgent " + std::to_string(a)); };
        ChCliSetViews(&views);
    }
    void TearDown() override {
        ChCliSetViews(nullptr);
        MapEntryFixture::TearDown();
    }
    std::function<bool()> Focused = [this] {
        return std::count(Av().begin(), Av().end(), "AvSetFocusAgent " + std::to_string(world.agent)) > 0;
    };

    ChCliViews views{};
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
    MeetOwnCharacter(Focused);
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
    ASSERT_TRUE(WaitFor(Focused));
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
