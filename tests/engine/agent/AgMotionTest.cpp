// Straight moves and turns, facing modes, map cells and collisions.

#include "AgKit.h"

#include <cmath>

namespace {

using namespace kvtest;
using AgMotionTest = AgTest;

TEST_F(AgMotionTest, AMoveTakesDistanceOverEffectiveSpeed) {
    Spawn s;
    s.speedFactor = 0.5f;
    ASSERT_TRUE(Create(s));
    ASSERT_TRUE(Move(1, 100, 0));
    // 100 units at an effective speed of 100 x 0.5 = 50 take two seconds.
    EXPECT_EQ(S(1)->arrival, 2000u);
    EXPECT_FLOAT_EQ(AgAgentPositionAt(S(1), 1000).x, 50);
    ASSERT_TRUE(ServerTime(2000));
    EXPECT_EQ(S(1)->arrival, 0u);
    EXPECT_FLOAT_EQ(S(1)->pos.x, 100);
    // A goal half a unit away is reached a millisecond later, without moving.
    ASSERT_TRUE(Move(1, 100.5f, 0));
    EXPECT_EQ(S(1)->arrival, 2001u);
    EXPECT_EQ(S(1)->vel[0], 0);
}

TEST_F(AgMotionTest, TurnsGoTheShortWayAndWaitForTheMoveUnlessFree) {
    Spawn s;
    // The agent starts at 3 radians and turns to -3. Going down would take 6 radians, while going
    // up through pi takes about 0.283.
    s.facing[0] = std::cos(3.0f);
    s.facing[1] = std::sin(3.0f);
    ASSERT_TRUE(Create(s));
    AgAgentTurnTo(S(1), -3.0f, 1.0f);
    EXPECT_EQ(S(1)->turnEnd, 283u);  // 2 pi - 6 radians at 1 radian per second
    EXPECT_NEAR(AgAgentHeadingAt(S(1), 100), 3.1f, 1e-4);
    EXPECT_NEAR(AgAgentHeadingAt(S(1), 200), 3.2f - 6.2831853f, 1e-4);  // through pi
    ASSERT_TRUE(ServerTime(300));
    EXPECT_FLOAT_EQ(S(1)->heading, -3.0f);
    EXPECT_EQ(S(1)->turnEnd, 0u);

    // A crawl of a turn ends no later than a turn without end.
    AgAgentTurnTo(S(1), 1.0f, 1e-30f);
    EXPECT_EQ(S(1)->turnEnd, 300u + kAgNoEvent);
    // Without this the endless turn would still be running when the move begins, and the check for
    // an ignored turn below would fail.
    AgAgentStopTurn(S(1));

    ASSERT_TRUE(Move(1, 1000, 0));
    AgAgentTurnTo(S(1), 1.0f, 1.0f);
    EXPECT_EQ(S(1)->turnEnd, 0u);  // ignored while moving
    S(1)->flags |= kAgFlagFreeTurn;
    AgAgentTurnTo(S(1), 1.0f, 1.0f);
    EXPECT_NE(S(1)->turnEnd, 0u);
}

TEST_F(AgMotionTest, FacingModes) {
    ASSERT_TRUE(Create(Spawn{}));
    struct Case {
        u32 mode;
        float x, y;
    };
    const float v[2] = {1, 0};
    // The modes are relative to the direction of movement: 1 faces along it, 4 against it, and 7
    // and 8 to either side.
    for (const Case& c : {Case{1, 1, 0}, Case{4, -1, 0}, Case{7, 0, -1}, Case{8, 0, 1}}) {
        AgAgentSetFacing(S(1), v, c.mode);
        EXPECT_FLOAT_EQ(S(1)->facing[0], c.x) << c.mode;
        EXPECT_FLOAT_EQ(S(1)->facing[1], c.y) << c.mode;
    }
    AgAgentSetFacing(S(1), v, 2);
    // Mode 2 lies between straight ahead and mode 7: the vector (2, -1) scaled to length 1.
    EXPECT_NEAR(S(1)->facing[0], 2 / std::sqrt(5.0f), 1e-6);
    EXPECT_NEAR(S(1)->facing[1], -1 / std::sqrt(5.0f), 1e-6);
    AgAgentSetFacing(S(1), v, 9);  // no change
    EXPECT_NEAR(S(1)->facing[1], -1 / std::sqrt(5.0f), 1e-6);
}

TEST_F(AgMotionTest, FootprintsAreFiledByTheCellsTheyTouch) {
    AgRange r;
    AgMapCellRange(&r, 0, 0, 100);
    // Ranges are half-open: -100 to 100 touches cells -1 and 0, so the end is 1.
    EXPECT_EQ(r, (AgRange{-1, -1, 1, 1}));
    AgMapCellRange(&r, 1948, 500, 100);  // touches x = 2048 exactly
    // Reaching the edge at 2048 already counts as touching the next cell, so x ends at 2 while y,
    // from 400 to 600, stays in cell 0.
    EXPECT_EQ(r, (AgRange{0, 0, 2, 1}));

    Spawn s;
    s.radius = 72;  // footprint 72 + 56 / 2 = 100
    ASSERT_TRUE(Create(s));
    EXPECT_EQ(S(1)->range[0], (AgRange{-1, -1, 1, 1}));
    TBitArray set;
    AgMapCollect(&AgStore()->views[0].map, &set, 0, AgRange{-1, -1, 0, 0});
    EXPECT_TRUE(BitArrayGet(set, 1));
    AgMapCollect(&AgStore()->views[0].map, &set, 0, AgRange{1, 1, 2, 2});
    // The set still held agent 1 from the collection before, so this also shows that collecting
    // starts from an empty set.
    EXPECT_FALSE(BitArrayGet(set, 1));
    // Moving within the same cells changes nothing.
    EXPECT_EQ(AgMapMove(&AgStore()->views[0].map, 0, 1, &S(1)->range[0], AgRange{-1, -1, 1, 1}), 0u);
    // A mover waits for its next cell; none past the map's last cell, and
    // none for an agent kept out of the cells.
    ASSERT_TRUE(Move(1, 3000, 0));
    // The wait lasts until the front edge of the footprint, 100 ahead of the centre, reaches 2048:
    // 1948 units at speed 100 are 19480 ms.
    EXPECT_EQ(S(1)->nextCell, u32(std::ceil((2048 - 100) * 1000 / 100.0)));
    ASSERT_TRUE(Place(1, 6000, 0));
    ASSERT_TRUE(Move(1, 6020, 0));
    // The agent stands outside the map's bounds of 5000, so its range is cut off at the map's last
    // cell.
    EXPECT_EQ(S(1)->range[0].x1, AgStore()->views[0].map.range.x1);
    EXPECT_EQ(S(1)->nextCell, 0u);
    ASSERT_TRUE(Place(1, 0, 0));
    ASSERT_TRUE(Send2(40, 1, kAgFlagSolid | kAgFlagUnfiled));
    ASSERT_TRUE(Move(1, 3000, 0));
    EXPECT_EQ(S(1)->nextCell, 0u);
}

TEST_F(AgMotionTest, ContactDistances) {
    Spawn a;
    ASSERT_TRUE(Create(a));
    Spawn b;
    b.agent = 2;
    b.x = 500;
    ASSERT_TRUE(Create(b));
    Spawn c = b;
    c.agent = 3;
    c.kind = 2;
    c.x = -500;
    ASSERT_TRUE(Create(c));
    // The function returns the square of the distance. Two agents of one kind keep 10 + 10 + 56 =
    // 76 apart; agents of different kinds, as in the next check, touch at the sum of their radii.
    EXPECT_FLOAT_EQ(std::sqrt(AgAgentContactDistance(S(1), S(2))), 76);
    EXPECT_FLOAT_EQ(std::sqrt(AgAgentContactDistance(S(1), S(3))), 20);
    S(1)->group = S(2)->group = 9;
    S(1)->groupRadius = S(2)->groupRadius = 5;
    // Within one group the group radii replace the others, so 5 + 5 = 10.
    EXPECT_FLOAT_EQ(std::sqrt(AgAgentContactDistance(S(1), S(2))), 10);
    S(1)->target = 2;
    // Following the other agent brings back the full distance, even though both are still in the
    // same group.
    EXPECT_FLOAT_EQ(std::sqrt(AgAgentContactDistance(S(1), S(2))), 76);
}

TEST_F(AgMotionTest, AgentsWalkingAtEachOtherPredictTheirContact) {
    // Both in one map cell.
    Spawn a;
    a.x = 100;
    ASSERT_TRUE(Create(a));
    Spawn b = a;
    b.agent = 2;
    b.x = 1100;
    ASSERT_TRUE(Create(b));
    ASSERT_TRUE(Move(1, 3000, 0));
    ASSERT_TRUE(Move(2, -2000, 0));
    // (1000 - 76) / 200 s
    EXPECT_EQ(S(1)->nextCollision, 4620u);
    EXPECT_EQ(S(2)->nextCollision, 4620u);
    // Position and velocity of one agent as seen from the other: they close in at 100 + 100, and
    // the distance goes in squared.
    const float d[2] = {1000, 0}, w[2] = {-200, 0};
    EXPECT_NEAR(AgAgentTimeToContact(d, w, 76 * 76), 4.62f, 1e-6);
    // At contact the first one to check steps aside or stops: they never pass through.
    ASSERT_TRUE(ServerTime(4620));
    ASSERT_TRUE(ServerTime(2000));
    EXPECT_LT(S(1)->pos.x, S(2)->pos.x);
}

class AgObstacleTest : public AgTest {
protected:
    void SetUp() override {
        AgTest::SetUp();
        // The base TearDown uninstalls the fake map, so this obstacle does not outlast the test.
        agfake::Current().obstacles = {{200, 0, 50}};
        agfake::Install();
    }
    // The player's own agent walks towards the obstacle in the client view.
    void Walk(u32 flags, float goalX) {
        Spawn s;
        s.flags = flags;
        ASSERT_TRUE(Create(s));
        const MapPos goal = {goalX, 0, 0, 0};
        // The 77 is a value of the caller's own, handed back with the notification that ends the
        // move.
        AgApiMoveTo(1, &goal, 1, 0, 77);
        EXPECT_EQ(C(1)->nextObstacle, 1400u);  // (200 - 50 - 10) / 100 s
        // Drops the notification of the agent's creation, so that what remains comes from the
        // walk.
        Notes().clear();
        AgTimerAdvance(AgApiGetTimer(1), 1400);
    }
};

TEST_F(AgObstacleTest, ABlockedMoveNextToItsGoalStopsUnlessTheServerSaysGoOn) {
    // The goal at 230 lies inside the obstacle, which spans 150 to 250, so the agent can get no
    // nearer along its line than 150 - 10 = 140.
    Walk(kAgFlagSolid, 230);
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_EQ(Notes()[0].code, kAgNotifyStopped);
    EXPECT_EQ(Notes()[0].value, 77u);
    EXPECT_EQ(C(1)->arrival, 0u);
    EXPECT_FLOAT_EQ(C(1)->pos.x, 140);
}

TEST_F(AgObstacleTest, WithTheGoOnBitItTriesDetoursInstead) {
    Walk(kAgFlagSolid | kAgFlagNoStopNearGoal, 230);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(C(1)->detours, 1u);
    EXPECT_NE(C(1)->arrival, 0u);
}

TEST_F(AgObstacleTest, TheSeventhBlockedAttemptDoesNotDetour) {
    Spawn s;
    ASSERT_TRUE(Create(s));
    const MapPos goal = {600, 0, 0, 0};
    AgApiMoveTo(1, &goal, 1, 0, 0);
    // Six detours are set as already used, so the hit at 1400 ms is the seventh attempt.
    C(1)->detours = 6;
    AgTimerAdvance(AgApiGetTimer(1), 1400);
    EXPECT_EQ(C(1)->detours, 6u);
    EXPECT_EQ(C(1)->flags & kAgFlagOnDetour, 0u);
    EXPECT_EQ(C(1)->nextObstacle, 0u);
    // The list was not cleared here: the creation is all it holds, so the blocked agent reported
    // neither an arrival nor a stop.
    EXPECT_TRUE(Notes().size() == 1 && Notes()[0].code == kAgNotifyCreated);
}

TEST_F(AgMotionTest, TouchingTheFollowedAgentEndsTheMove) {
    ASSERT_TRUE(Create(Spawn{}));
    Spawn b;
    b.agent = 2;
    b.x = 300;
    ASSERT_TRUE(Create(b));
    C(1)->moveValue = 5;
    // The goal lies behind the followed agent, so the move can only end early by touching it: at
    // 300 - 76 = 224, after 2240 of the 3000 ms.
    AgAgentMoveTo(C(1), MapPos{400, 0, 0, 0}, 2, -1);
    Notes().clear();
    AgTimerAdvance(AgApiGetTimer(1), 3000);
    ASSERT_FALSE(Notes().empty());
    EXPECT_EQ(Notes()[0].code, kAgNotifyArrived);
    EXPECT_EQ(Notes()[0].value, 5u);
    EXPECT_NEAR(C(1)->pos.x, 300 - 76, 0.5);
}

}  // namespace
