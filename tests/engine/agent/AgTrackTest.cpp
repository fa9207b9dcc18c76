// The track: client copies steered along the server's recorded motion, and
// the player's predicted moves checked against the server.

#include "AgKit.h"

namespace {

using namespace kvtest;
using AgTrackTest = AgTest;

TEST_F(AgTrackTest, AClientCopyOffTheServersPathIsPlacedBackOrRedirected) {
    struct Case {
        float off;
        bool placed;
    };
    for (const Case& c : {Case{30, true}, Case{20, false}}) {
        SCOPED_TRACE(c.off);
        ASSERT_TRUE(Create(Spawn{}));
        ASSERT_TRUE(Move(1, 1000, 0));
        EXPECT_EQ(C(1)->arrival, 0u);  // the server view only
        AgAgentPlace(C(1), MapPos{0, c.off, 0, 0});
        AgApiAdvanceClientTime(16);
        EXPECT_FLOAT_EQ(C(1)->goal.x, 1000);
        EXPECT_NE(C(1)->arrival, 0u);
        const MapPos p = AgAgentPositionAt(C(1), ClientClock());
        if (c.placed) {
            EXPECT_NEAR(p.y, 0, 1e-3);
        } else {
            EXPECT_GT(p.y, 19.0f);
        }
        ASSERT_TRUE(Send2(36, 0, 0));
        ASSERT_TRUE(Send1(33, 0));
    }
}

TEST_F(AgTrackTest, APredictionStandsWhileTheServerStaysNearThePlayersPath) {
    struct Case {
        float serverY;
        bool kept;
    };
    for (const Case& c : {Case{80, true}, Case{400, false}}) {
        SCOPED_TRACE(c.serverY);
        ASSERT_TRUE(Create(Spawn{}));
        // The server moved the agent away, and the client view has not followed.
        ASSERT_TRUE(Move(1, 0, c.serverY));
        ASSERT_TRUE(ServerTime(u32(c.serverY * 10)));
        ASSERT_FLOAT_EQ(S(1)->pos.y, c.serverY);
        AgAgentPlace(C(1), MapPos{0, 0, 0, 0});
        // The player walks along the x axis.
        const MapPos goal = {1000, 0, 0, 0};
        AgApiMoveTo(1, &goal, 1, 0, 0);
        EXPECT_EQ(AgTrackGetEntry(1)->predicted, 1u);
        // A server change is checked against the walked path.
        ASSERT_TRUE(Move(1, 0, -1000));
        EXPECT_EQ(AgTrackGetEntry(1)->predicted, c.kept ? 1u : 0u);
        EXPECT_FLOAT_EQ(C(1)->goal.y, c.kept ? 0 : -1000);
        EXPECT_EQ(AgTrackIsPredicted(1), 1u);  // still the last predicted agent
        ASSERT_TRUE(Send2(36, 0, 0));
        ASSERT_TRUE(Send1(33, 0));
    }
}

TEST_F(AgTrackTest, AQuietAgentGetsAFreshNodeAfterAWhile) {
    ASSERT_TRUE(Create(Spawn{}));
    ASSERT_TRUE(Move(1, 10, 0));
    const AgTrackNode* first = AgTrackGetEntry(1)->newest;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(ServerTime(1000));
    for (int i = 0; i < 34; ++i) {
        AgApiAdvanceClientTime(100);
        ASSERT_TRUE(ServerTime(100));
    }
    EXPECT_NE(AgTrackGetEntry(1)->newest, first);
}

}  // namespace
