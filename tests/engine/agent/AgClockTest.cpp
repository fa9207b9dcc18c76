// The client view's clock: scaled by the server's lead and silence, with the
// clock messages 12 and 13; and the server's time message.

#include "AgKit.h"

namespace {

using namespace kvtest;
using AgClockTest = AgTest;

// The rate for a step follows from the silence at its end, which is why a whole second counts half
// once the silence reaches 2250.
TEST_F(AgClockTest, ServerSilenceSlowsThenStopsTheClientViewAndIsReported) {
    AgApiAdvanceClientTime(1249);
    EXPECT_TRUE(feed.Sent().empty());
    AgApiAdvanceClientTime(1);
    EXPECT_EQ(feed.Sent(), (std::vector<u32>{12}));
    EXPECT_EQ(ClientClock(), 1250u);
    AgApiAdvanceClientTime(1000);  // silence 2250: half speed
    EXPECT_EQ(ClientClock(), 1750u);
    AgApiAdvanceClientTime(1000);  // silence 3250: stopped
    EXPECT_EQ(ClientClock(), 1750u);
    // Reading the sent messages also empties the list, so this shows that message 12 is not
    // repeated as the silence goes on.
    EXPECT_TRUE(feed.Sent().empty());
    ASSERT_TRUE(ServerTime(1750));
    AgApiAdvanceClientTime(10);
    AgApiAdvanceClientTime(10);
    EXPECT_EQ(feed.Sent(), (std::vector<u32>{13}));
}

TEST_F(AgClockTest, TheClientViewRunsFasterOrSlowerByTheServersLead) {
    struct Case {
        s32 lead;
        u32 advanced;  // by 32 ms
    };
    // The limits themselves still run at normal speed: 250 ahead and 50 behind give 32, while 300
    // gives 33 and -60 gives 31.
    for (const Case& c : {Case{300, 33}, Case{-60, 31}, Case{250, 32}, Case{-50, 32}}) {
        SCOPED_TRACE(c.lead);
        // Both clocks to 10000, then the lead.
        ASSERT_TRUE(Send1(33, 10000));
        if (c.lead > 0) {
            ASSERT_TRUE(ServerTime(u32(c.lead)));
        } else {
            // A negative lead is made by running the client view ahead; the empty server time then
            // lets the new lead take effect.
            AgApiAdvanceClientTime(-c.lead);
            ASSERT_TRUE(ServerTime(0));
        }
        const u32 before = ClientClock();
        AgApiAdvanceClientTime(32);
        EXPECT_EQ(ClientClock() - before, c.advanced);
    }
    // Fractions of a millisecond are kept: 32 steps of 1 ms at 31/32 make 31.
    AgApiAdvanceClientTime(20);
    // The client view is by now about 100 ms ahead, 50 + 32 + 20, which is beyond the 50 allowed.
    ASSERT_TRUE(ServerTime(0));
    const u32 before = ClientClock();
    for (int i = 0; i < 32; ++i) AgApiAdvanceClientTime(1);
    EXPECT_EQ(ClientClock() - before, 31u);
}

TEST_F(AgClockTest, AServerFarAheadMovesTheClientViewAtOnce) {
    ASSERT_TRUE(ServerTime(1000));
    EXPECT_EQ(ClientClock(), 0u);
    ASSERT_TRUE(ServerTime(500));
    // A lead of 1000 left the clock alone, but 1500 makes it jump.
    EXPECT_EQ(ClientClock(), 1500u);
}

TEST_F(AgClockTest, AClockResetDeliversWhatIsQueuedAndMovesTheAgentsTimes) {
    ASSERT_TRUE(Send1(33, 1000));
    Spawn s;
    ASSERT_TRUE(Create(s));
    ASSERT_TRUE(Move(1, 100, 0));
    EXPECT_EQ(S(1)->arrival, 2000u);
    Notes().clear();
    AgNotifyPost(kAgNotifyEvent, S(1), S(1), 3);
    ASSERT_TRUE(Send1(33, 5000));
    EXPECT_EQ(Notes().size(), 1u);
    // The reset shifts the arrival by the same 4000 as the clock, so the second left to walk stays
    // a second.
    EXPECT_EQ(S(1)->arrival, 6000u);
    EXPECT_EQ(S(1)->Due() - ServerClock(), 1000u);
    ASSERT_TRUE(ServerTime(1000));
    EXPECT_EQ(S(1)->arrival, 0u);
    EXPECT_FLOAT_EQ(S(1)->pos.x, 100);
}

}  // namespace
