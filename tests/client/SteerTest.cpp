// Steering the own character: walks, point moves, arrivals, automatic facing
// and position reports, on a map whose path probes are set by the test.

#include "client/ChCliBase.h"
#include "client/CliUiMsg.h"
#include "engine/agent/AgAgent.h"
#include "engine/agent/AgStore.h"

#include "CliKit.h"

#include <cmath>

namespace {

using namespace kvtest;
using loopsrv::Num;

// The waypoints live in a function's static because the lambdas of kMap become plain function
// pointers and cannot capture; a test assigns through the reference before it walks.
std::vector<MapPos>& Probe() {
    static std::vector<MapPos> points;
    return points;
}

const MapPathProvider kMap = {
    [](const MapPos* pos, const float*, float, const float*, MapPos* hit, float* r) {
        *hit = *pos;
        *r = 0;
        return kMapPathNoHit * 2;
    },
    [](const MapPos*) { return 1u; },
    [](const MapPos* a, const MapPos* b, float) { return std::hypot(b->x - a->x, b->y - a->y); },
    [](const MapPos*, const float*, u32 max, u32* count, MapPos* out) {
        *count = 0;
        // Points past max are dropped and not counted, so count is the number written to out.
        for (const MapPos& p : Probe())
            if (*count < max) out[(*count)++] = p;
    },
    [](const MapPos*, const MapPos* to, float, u32, u32* count, MapPos* out) {
        out[0] = *to;
        *count = 1;
    },
};

class SteerTest : public CliTest {
protected:
    // The path hooks and waypoints are in place before the map is entered, and the closing Sent()
    // drops the messages of entering, so a test's first Sent() holds only its own traffic. The
    // spawn adds the same 5 that Enter was given, which makes agent 40 the controlled one.
    void SetUp() override {
        CliTest::SetUp();
        MapPathSetHooksForTest(&kMap);
        Probe() = {{100, 0, 0, 0}, {200, 0, 0, 0}, {300, 0, 0, 0}};
        ASSERT_TRUE(Enter(5, kMapPlain));
        ASSERT_TRUE(Spawn(40, kChCliPlayerBase + 5));
        own = BaseGetControlled();
        ASSERT_NE(own, nullptr);
        ASSERT_EQ(own->agentId, 40u);
        Sent();
    }
    void TearDown() override {
        MapPathSetHooksForTest(nullptr);
        CliTest::TearDown();
    }
    float Factor() { return AgStoreFind(1, 40)->speedFactor; }
    bool ServerTime(u32 ms) { return Send({32, {Num(ms)}}); }

    CChCliBase* own = nullptr;
};

// The last argument of the walk is the send flag, so the second walk shows only in lastMode and
// the speed factor. Three probe points leave pathCount at 2.
TEST_F(SteerTest, WalkingChoosesTheFacingModeAndItsSpeed) {
    const float forward[2] = {1, 0};
    ChCliWalkDirection(forward, 1, 1, 1, 1);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 68u);
    EXPECT_EQ(sent[0].fields[3].num, 3u) << "forward with side +1";
    EXPECT_FLOAT_EQ(Factor(), 1.0f);
    EXPECT_EQ(own->pathCount, 2u);

    Probe() = {{-100, 0, 0, 0}};
    const float back[2] = {-1, 0};
    ChCliWalkDirection(back, 1, -1, 0, 0);
    EXPECT_TRUE(Sent().empty()) << "no send flag";
    EXPECT_EQ(own->lastMode, 4u);
    EXPECT_FLOAT_EQ(Factor(), 0.66f);

    // From the origin this waypoint lies along +y while the walk goes along +x, hence the right
    // angle and the lowest of the three factors.
    Probe() = {{0, 100, 0, 0}};
    ChCliWalkDirection(forward, 1, 1, 0, 0);
    EXPECT_FLOAT_EQ(Factor(), 0.33f) << "at 90 degrees to the first waypoint";
}

TEST_F(SteerTest, AnOlderArrivalClearsThePathAndACurrentOneGoesOn) {
    const float forward[2] = {1, 0};
    ChCliWalkDirection(forward, 1, 1, 0, 0);
    ASSERT_EQ(own->pathCount, 2u);
    AgNotification n{kAgNotifyArrived, 40, 1, own, 0, 0, nullptr, own->moveCounter};
    BaseOnNotify(&n, 0);
    EXPECT_EQ(own->pathCount, 1u);
    // The notification carries the counter of the move it belongs to. A matching one takes a
    // single waypoint off (2 to 1); one less than the current counter empties the path.
    n.value = own->moveCounter - 1;
    BaseOnNotify(&n, 0);
    EXPECT_EQ(own->pathCount, 0u);
}

// Two degrees sends nothing, thirty sends message 71. The expected turn speed 1.0472 is pi / 3,
// twice the angle of pi / 6.
TEST_F(SteerTest, AutomaticFacingTurnsByTheAngleOrNotAtAll) {
    ChCliSetAutoTurn(1);
    const float pi = 3.14159265f;
    const float small[2] = {std::cos(2 * pi / 180), std::sin(2 * pi / 180)};
    ChCliSetDesiredFacing(small);
    ASSERT_TRUE(ServerTime(300));
    EXPECT_TRUE(Sent().empty());

    const float thirty[2] = {std::cos(pi / 6), std::sin(pi / 6)};
    ChCliSetDesiredFacing(thirty);
    ASSERT_TRUE(ServerTime(300));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 71u);
    EXPECT_NEAR(FloatOf(sent[0].fields[1]), 0.5f, 1e-4);
    EXPECT_NEAR(AgStoreFind(1, 40)->turnSpeed, 1.0472f, 1e-4);
}

TEST_F(SteerTest, ThePositionIsReportedOnceUntilTheListsAreCleared) {
    ChCliSendPosition();
    ChCliSendPosition();
    EXPECT_EQ(SentCodes(), std::vector<u32>{78});
    // Message 173 makes the client forget that it reported, so the same position goes out again
    // although the character has not moved.
    ASSERT_TRUE(Send({173, {}}));
    ChCliSendPosition();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 78u);
    EXPECT_FLOAT_EQ(FloatAt(sent[0].fields[0], 0), 0.0f);
}

TEST_F(SteerTest, APointOutsideTheMapDoesNothing) {
    const MapPos outside{6000, 0, 0, 0};
    ChCliWalkToPoint(&outside);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(HeardCount(UI_MSG_CONTROLLED_STOPPED), 0u);
    const MapPos inside{400, 0, 0, 0};
    ChCliWalkToPoint(&inside);
    EXPECT_EQ(SentCodes(), std::vector<u32>{69});
    EXPECT_FLOAT_EQ(Factor(), 1.0f);
}

TEST_F(SteerTest, AFrozenCharacterNeitherWalksNorReports) {
    BaseSetStateFlags(own, kBaseStateFrozen);
    const float forward[2] = {1, 0};
    // The send flag is 1 here, so the silence comes from the frozen state and not from the call.
    ChCliWalkDirection(forward, 1, 1, 0, 1);
    ChCliSendPosition();
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
