// The map entry against the loopback server with the real agent views behind
// the character client: the views start when the map loads (on the flat-map
// double), the own agent's creation makes its character view, and when the
// server closes the connection the views stop and the agent store empties.

#include "AvKit.h"

#include "client/MapEntryKit.h"

#include "avatars/AvChar.h"

namespace {

using namespace mapentry;

void Listen(u32 code, uintptr_t first, uintptr_t) {
    Note(code, first);
    if (code == UI_MSG_MAP_LOAD) {
        // The game frame's map-load row on the flat-map double: the map's
        // rectangle to the agent store, then the views start.
        const float rect[4] = {-5000, -5000, 5000, 5000};
        MapSetRect(rect);
        AgApiSetMapBounds(rect);
        avtest::Map() = avtest::FlatMap{};
        for (int k = 0; k < 4; ++k) avtest::Map().rect[k] = rect[k];
        AvStartup();
    }
    // The game frame's leave-game clean-up runs inside this broadcast.
    if (code == UI_MSG_GAME_CONNECTION_CLOSED) AvShutdown();
}

std::vector<u32>& Added() {
    static std::vector<u32> added;
    return added;
}

class AvMapEntryLoopTest : public MapEntryFixture {
protected:
    AvMapEntryLoopTest() : MapEntryFixture(Listen) {}
    void SetUp() override {
        MapEntryFixture::SetUp();
        ChCliSetViews(AvGetClientViews());
        static const AvMapCalls calls = {avtest::Altitude, avtest::TerrainHit, avtest::Rect, avtest::Mask,
                                         avtest::Unproject, nullptr, nullptr, nullptr};
        AvSetMapCalls(&calls);
        Added().clear();
        AvSetNotifyRecorder([](u32 code, uintptr_t w) {
            if (code == UI_MSG_AGENT_VIEW_ADDED) Added().push_back(u32(w));
        });
    }
    // Logged in, in the game and on the map.
    void EnterGame() {
        LogIn();
        MsCliPlay(0);
        Connect();
        ASSERT_TRUE(WaitFor([] { return MsCliIsInGame() == 1; }));
        EnterMap();
        ASSERT_TRUE(Got(151));
    }
    void TearDown() override {
        Enter();
        AvShutdown();
        AvSetNotifyRecorder(nullptr);
        AvSetMapCalls(nullptr);
        MapEntryFixture::TearDown();
    }
};

TEST_F(AvMapEntryLoopTest, TheOwnAgentGetsAViewUntilTheServerCloses) {
    EnterGame();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(AvIsRunning());
    MeetOwnCharacter([this] { return AvGetFocusAgent() == world.agent; });
    EXPECT_EQ(AvGetType(world.agent), kAvKindChar);
    EXPECT_EQ(Added(), (std::vector<u32>{world.agent}));
    Vec3 p;
    ASSERT_TRUE(AvGetPosition(&p, world.agent));
    EXPECT_EQ(p.x, world.spawn[0]);
    EXPECT_EQ(p.y, world.spawn[1]);
    AvSetCamera({p.x, p.y, -800}, {p.x + 10, p.y, 0});
    AvFrameUpdate(0.05f);
    TArray<HModel> list;
    u32 first, count;
    AvRender(&list, &first, 0.05f, &count);

    Send({0x0C, {Num(7)}});
    ASSERT_TRUE(Heard(UI_MSG_GAME_CONNECTION_CLOSED));
    EXPECT_EQ(S().closedReason, 7u);
    EXPECT_FALSE(AvIsRunning());
    EXPECT_FALSE(AgIsAgentKnown(world.agent));
    EXPECT_EQ(AvGetType(world.agent), 0u);
}

// The own agent's view is a character view marked as the own; another
// player's agent that the server sends running plays the run, and the idle
// once it has arrived.
TEST_F(AvMapEntryLoopTest, PlayersRunAndStandInTheirCharacterViews) {
    EnterGame();
    ASSERT_FALSE(HasFatalFailure());
    MeetOwnCharacter([this] { return AvGetFocusAgent() == world.agent; });
    CCharView* own = AvCharView(world.agent);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->kind, kAvKindChar);
    EXPECT_TRUE(own->charFlags & kCharOwn);
    EXPECT_EQ(own->animKind, 2u);

    const u32 other = world.agent + 1, player = world.player + 1;
    const float x = world.spawn[0], y = world.spawn[1];
    Send({89, {Num(player), Text(u"Bryn")}});
    Send({90, {Num(player), Num(other), Num(world.appearance), Num(0), Num(0), Num(0), Text(u"Bryn")}});
    Send({34, {Num(other), Num(kChCliPlayerBase + player), Num(1), Num(0), Point(x, y + 50), Num(0), Point(1, 0),
               Num(0), Float(200), Float(1), Float(10), Num(0), Float(0), Num(1000 + 400), Num(0), Num(1000),
               Num(0), Point(200, 0), Point(x + 80, y + 50), Num(0), Num(0), Point(x + 80, y + 50), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return AvCharView(other) != nullptr; }));
    CCharView* v = AvCharView(other);
    EXPECT_FALSE(v->charFlags & kCharOwn);
    EXPECT_EQ(v->playerId, player);
    AvFrameUpdate(0.05f);
    EXPECT_EQ(v->animKind, 24u) << "running forward at speed 200";
    for (u32 k = 0; k < 40 && (v->animFlags & kAnimMoving); ++k) AvFrameUpdate(0.1f);
    EXPECT_EQ(v->animKind, 2u) << "standing again once arrived";
}

}  // namespace
