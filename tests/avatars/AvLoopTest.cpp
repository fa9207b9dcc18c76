// The map entry against the loopback server with the real agent views behind
// the character client: the views start when the map loads (on the flat-map
// double), the own agent's creation makes its character view, and when the
// server closes the connection the views stop and the agent store empties.

#include "AvKit.h"

#include "client/MapEntryKit.h"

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
                                         avtest::Unproject, nullptr, nullptr};
        AvSetMapCalls(&calls);
        Added().clear();
        AvSetNotifyRecorder([](u32 code, uintptr_t w) {
            if (code == UI_MSG_AGENT_VIEW_ADDED) Added().push_back(u32(w));
        });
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
    LogIn();
    MsCliPlay(0);
    Connect();
    ASSERT_TRUE(WaitFor([] { return MsCliIsInGame() == 1; }));
    EnterMap();
    ASSERT_TRUE(Got(151));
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

}  // namespace
