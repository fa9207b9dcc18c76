// Observable games: a list published whole at its end, refreshes at most
// every 15 seconds.

#include "client/CliUiMsg.h"
#include "client/MsCliObserve.h"
#include "client/PyCliCmd.h"

#include "CliKit.h"
#include "base/rtl/Time.h"

namespace {

using namespace kvtest;
using loopsrv::Field;
using loopsrv::Num;
using loopsrv::Text;

// Sends observable games as message 415 and the end of their list as 416, then checks the
// published list, the refreshes, the observe requests and the limit on pending games. Games gather
// unseen until 416 puts them in place of the old list. Refresh interval and request time-out are
// both measured on a virtual clock that moves only when a test advances it.
class MsCliObserveTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        mode = TimeGetClockMode();
        slot = ITime::SlotCreate();
        PropSet(kPropSlotTime, slot);
        TimeSetVirtual(5, 126227808000000000ull);
        TimeSetClockMode(kTimeClockVirtual);
    }
    void TearDown() override {
        TimeSetClockMode(mode);
        PropSet(kPropSlotTime, nullptr);
        ITime::SlotDestroy(slot);
        CliTest::TearDown();
    }
    // A game with `teams` teams whose fields count up from base.
    bool Game(u32 key, u32 teams, u32 base = 1) {
        // The last number is the team count and must match the team blocks appended below.
        std::vector<Field> f = {Num(key), Num(13), Num(500), Num(1), Num(2), Num(3), Num(teams)};
        for (u32 t = 0; t < teams; ++t) {
            f.push_back(Num(3));  // both flag bits
            // Six values in a row, so with base 1 they are read back as t1 = 1 up to t6 = 6.
            for (u32 i = 0; i < 6; ++i) f.push_back(Num(base + i));
            f.push_back(Num(4000 + t));
            f.push_back(Num(99));
            // The first name ends in a control character, which must be gone when it is read back.
            f.push_back(Text(t ? u"Blue" : u"Red\x01"));
        }
        return Send({415, f});
    }
    u32 mode = 0;
    void* slot = nullptr;
};

TEST_F(MsCliObserveTest, GamesAreSeenOnlyOnceTheListEnds) {
    ASSERT_TRUE(Game(70, 2));
    ASSERT_TRUE(Game(71, 1));
    EXPECT_EQ(MsCliGetObservedGameCount(), 0u);
    EXPECT_EQ(MsCliFindObservedGame(70), nullptr);
    ASSERT_TRUE(Send({416, {}}));
    EXPECT_EQ(HeardCount(UI_MSG_OBSERVE_LIST), 1u);
    ASSERT_EQ(MsCliGetObservedGameCount(), 2u);
    const MsCliObservedGame* g = MsCliGetObservedGameAt(0);
    ASSERT_NE(g, nullptr);
    // Access by index and by key leads to the same object, not to two copies.
    EXPECT_EQ(g, MsCliFindObservedGame(70));
    EXPECT_EQ(g->mapId, 13u);
    EXPECT_EQ(g->teamCount, 2u);
    EXPECT_EQ(g->teams[0].flag0, 1u);
    EXPECT_EQ(g->teams[0].flag1, 1u);
    EXPECT_EQ(g->teams[0].t1, 1u);
    EXPECT_EQ(g->teams[0].t6, 6u);
    EXPECT_EQ(g->teams[1].teamValue, 4001u);
    EXPECT_EQ(g->teams[1].t7, 99u);
    EXPECT_EQ(std::u16string(g->teams[0].name), u"Red") << "control units are dropped";
    EXPECT_EQ(std::u16string(g->teams[1].name), u"Blue");
    const MsCliObservedGame* one = MsCliFindObservedGame(71);
    ASSERT_NE(one, nullptr);
    // Team slots past teamCount are null or zero, not left over from another game.
    EXPECT_EQ(one->teams[1].name, nullptr);
    EXPECT_EQ(one->teams[1].t1, 0u);
    EXPECT_EQ(one->teams[1].teamValue, 0u);
    EXPECT_EQ(MsCliGetObservedGameAt(2), nullptr);

    MsCliObserveGame(71);
    LogCapture log;
    // A game outside the published list is only logged, so the single 148 below belongs to game
    // 71.
    MsCliObserveGame(72);
    EXPECT_EQ(log.Count("not in the list"), 1u);
    EXPECT_EQ(SentCodes(), std::vector<u32>{148});

    ASSERT_TRUE(Game(72, 0));
    ASSERT_TRUE(Send({416, {}}));
    EXPECT_EQ(MsCliGetObservedGameCount(), 1u) << "the old list is replaced";
    EXPECT_EQ(MsCliFindObservedGame(70), nullptr);
    // An end with no games before it publishes an empty list.
    ASSERT_TRUE(Send({416, {}}));
    EXPECT_EQ(MsCliGetObservedGameCount(), 0u);
}

TEST_F(MsCliObserveTest, ARefreshGoesOutAtMostEveryFifteenSeconds) {
    MsCliRefreshObservedGames();
    TimeAdvanceVirtual(10000);
    MsCliRefreshObservedGames();
    EXPECT_EQ(SentCodes(), std::vector<u32>{150});
    EXPECT_EQ(HeardCount(UI_MSG_OBSERVE_LIST), 1u) << "the second only re-announces the list";
    // 10000 + 5000 ms is exactly the interval, and at that point a refresh goes out again. The
    // refresh that was held back did not restart the wait.
    TimeAdvanceVirtual(5000);
    MsCliRefreshObservedGames();
    EXPECT_EQ(SentCodes(), std::vector<u32>{150});
    Attempt(0);
    MsCliLeaveMap();
    // Drops what connecting and leaving sent. The clock has not moved since the last refresh, so
    // only the change of map can let the next one through.
    SentCodes();
    MsCliRefreshObservedGames();
    EXPECT_EQ(SentCodes(), std::vector<u32>{150}) << "the first refresh on a new map always goes out";
}

// An observe request ends once (UI_MSG_OBSERVE_DONE): with the server's
// redirect, or at the first refresh after the time-out; a refusal of the
// party module ends it too.
TEST_F(MsCliObserveTest, AnObserveRequestEndsOnItsAnswerOrItsTimeOut) {
    ASSERT_TRUE(Game(70, 1));
    ASSERT_TRUE(Send({416, {}}));
    MsCliObserveEnd();
    EXPECT_EQ(HeardCount(UI_MSG_OBSERVE_DONE), 0u) << "no request waits";
    MsCliObserveGame(70);
    MsCliRefreshObservedGames();
    // One millisecond before the time-out the request still waits; the single millisecond added
    // below ends it.
    TimeAdvanceVirtual(kMsCliObserveTimeoutMs - 1);
    MsCliRefreshObservedGames();
    EXPECT_EQ(HeardCount(UI_MSG_OBSERVE_DONE), 0u);
    TimeAdvanceVirtual(1);
    MsCliRefreshObservedGames();
    EXPECT_EQ(HeardCount(UI_MSG_OBSERVE_DONE), 1u) << "timed out";
    // A whole further time-out passes to show that the ended request is not reported again.
    TimeAdvanceVirtual(kMsCliObserveTimeoutMs);
    MsCliRefreshObservedGames();
    EXPECT_EQ(HeardCount(UI_MSG_OBSERVE_DONE), 1u) << "told once";

    MsCliObserveGame(70);
    // The redirect is the server's answer, and it ends the request without the clock moving.
    ASSERT_TRUE(Send({423, {loopsrv::Bytes(std::vector<u8>(24, 0)), Num(77), Num(0xFF), Num(13), Num(1), Num(3)}}));
    EXPECT_EQ(HeardCount(UI_MSG_OBSERVE_DONE), 2u) << "answered";
    MsCliObserveGame(70);
    PyCliReportError(UI_MSG_PARTY_ERROR, 1);
    EXPECT_EQ(HeardCount(UI_MSG_OBSERVE_DONE), 3u) << "refused";
}

TEST_F(MsCliObserveTest, PendingGamesAreCapped) {
    // No 416 is sent, so all of these games stay pending and fill the limit.
    for (u32 i = 0; i < kMsCliObservePending; ++i) ASSERT_TRUE(Game(i, 0));
    LogCapture log;
    ASSERT_TRUE(Game(5000, 0));
    EXPECT_EQ(log.Count("Mission message 415 dropped"), 1u);
    ASSERT_TRUE(Send({416, {}}));
    // The games that fitted are still published; only the one past the limit is lost.
    EXPECT_EQ(MsCliGetObservedGameCount(), kMsCliObservePending);
    EXPECT_EQ(MsCliFindObservedGame(5000), nullptr);
}

}  // namespace
