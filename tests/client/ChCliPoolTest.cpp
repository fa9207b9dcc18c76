// Regenerating pools, morale, heroes, the observer's ranking and scores, driven
// by the server's messages as bytes through the game channel; the server
// view's clock is moved by hand.

#include "client/ChCliBase.h"
#include "client/ChCliObserver.h"
#include "client/ChCliPools.h"
#include "client/ChCliScore.h"
#include "const/ConstCostume.h"

#include "StoreKit.h"

#include <cmath>

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// The value at a time is the start plus the rate per second times the elapsed time, held between 0
// and the maximum. 50 at 10 a second is 55 after 500 ms; after ten seconds it would be 150 and
// stops at 100. A start below 0 is not lifted to 0.
TEST(CharPoolTest, ValuesMoveAtTheirRateBetweenTheCaps) {
    struct Case {
        const char* name;
        float value, rate;
        u32 maximum, at;
        float expected;
    } cases[] = {
        {"half a second up", 50, 10, 100, 500, 55},
        {"capped at the maximum", 50, 10, 100, 10000, 100},
        {"down to 0 and no further", 20, -10, 100, 5000, 0},
        {"a negative start stays", -5, -10, 100, 5000, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharPool p;
        ASSERT_EQ(CharPoolSetMaximum(&p, 0, c.maximum, 0), 1u);
        CharPoolSetValue(&p, 0, c.value);
        ASSERT_EQ(CharPoolSetRate(&p, 0, c.rate), 1u);
        EXPECT_FLOAT_EQ(CharPoolValueAt(&p, c.at), c.expected);
        // A minute later a rising pool is full, and a falling one has not moved from where it had
        // stopped.
        EXPECT_FLOAT_EQ(CharPoolValueAt(&p, c.at + 60000), c.rate > 0 ? 100.0f : c.expected);
    }
}

// With the last argument 1 the value shifts by as much as the maximum does. From a maximum of 100,
// 80 becomes 130 at 150 and 40 at 60, and a full pool stays full.
TEST(CharPoolTest, ACarriedMaximumMovesTheValue) {
    struct Case {
        float value;
        u32 maximum;
        float expected;
    } cases[] = {{80, 150, 130}, {100, 150, 150}, {80, 60, 40}};
    for (const Case& c : cases) {
        CharPool p;
        CharPoolSetMaximum(&p, 0, 100, 0);
        CharPoolSetValue(&p, 0, c.value);
        EXPECT_EQ(CharPoolSetMaximum(&p, 0, c.maximum, 1), 1u);
        EXPECT_FLOAT_EQ(CharPoolValueAt(&p, 0), c.expected) << c.value << " to " << c.maximum;
    }
    CharPool p;
    // The second argument is the time. The first call changes the rate and stamps the pool with
    // 100; the second brings the same rate at 900 and returns 0 for no change.
    CharPoolSetRate(&p, 100, 2);
    EXPECT_EQ(CharPoolSetRate(&p, 900, 2), 0u);
    EXPECT_EQ(p.stamp, 100u) << "the same rate leaves the stamp";
}

class PoolTest : public StoreTest {};

TEST_F(PoolTest, FlagsEmptyThePoolsAndStopCarrying) {
    ASSERT_TRUE(Send({161, {Num(41), Num(20), Num(100)}}));  // maxima of pools 0 and 1
    // Both numbers are shares of the maximum: 0.5 of 100 is 50, and 0.1 is a rate of 10 a second,
    // which gives 55 after half a second.
    ASSERT_TRUE(Send({159, {Num(20), Float(0.5f), Float(0.1f)}}));
    EXPECT_FLOAT_EQ(ChCliGetPoolValue(20, 1), 50);
    Advance(500);
    EXPECT_FLOAT_EQ(ChCliGetPoolValue(20, 1), 55);
    ASSERT_TRUE(Send({242, {Num(20), Num(0x10)}}));
    EXPECT_EQ(StViews().back(), "AvAgentFlags 20 16");
    for (u32 i = 0; i < kPoolCount; ++i) EXPECT_FLOAT_EQ(ChCliGetPoolValue(20, i), 0) << i;
    // Raising the maximum by 50 would normally lift the value by 50. While the flag empties the
    // pools it has to stay at 0.
    ASSERT_TRUE(Send({161, {Num(41), Num(20), Num(150)}}));
    EXPECT_FLOAT_EQ(ChCliGetPoolValue(20, 0), 0) << "no carry while emptied";
    EXPECT_EQ(ChCliPoolGetStateFlags(20), 0x10u);
    // The flags came before the agent was spawned, so they can only have been kept with the pools
    // until now.
    ASSERT_TRUE(Spawn(20, kChCliNpcBase + 1));
    EXPECT_EQ(BaseFind(20)->state, 0x10u) << "a new record takes the pool record's flags";

    ASSERT_TRUE(Send({161, {Num(41), Num(21), Num(100)}}));
    ASSERT_TRUE(Send({164, {Num(33), Num(21), Float(0.8f)}}));  // pool 0 at 80
    ASSERT_TRUE(Send({159, {Num(21), Float(0.3f), Float(0)}}));     // pool 1 at 30
    // The change is 0.1 of 100, so 10. Counted from pool 1's 30 it gives 40; counted from pool 0's
    // own 80 it would give 90.
    ASSERT_TRUE(Send({164, {Num(52), Num(21), Float(0.1f)}}));
    EXPECT_FLOAT_EQ(ChCliGetPoolValue(21, 0), 40) << "from pool 1's lower value";

    ASSERT_TRUE(Send({158, {Num(20), Num(3)}}));
    ASSERT_TRUE(Send({158, {Num(20), Num(4)}}));
    EXPECT_EQ(MoraleGet(20), 4u);
    EXPECT_EQ(MoraleGet(22), 0u);
    EXPECT_EQ(Heard(UI_MSG_MORALE), (std::vector<std::vector<u32>>{{20, 3}, {20, 4}}));
}

TEST_F(PoolTest, HeroesActivateOncePerAgentAndComeBack) {
    // Builds a hero record in which only the hero and the disabled flag vary.
    const auto data = [](u32 hero, u32 disabled) {
        return loopsrv::Msg{116, {Num(hero), Num(3), Num(1), Num(2), Num(4), Num(5), Num(6), Num(disabled)}};
    };
    ASSERT_TRUE(Send(data(4, 0)));
    ASSERT_TRUE(Send(data(4, 1)));  // already added: only logged
    ASSERT_TRUE(Send({117, {Num(6), Num(3), Num(1), Num(2), Num(4), Num(5), Num(6), Num(0), Num(0), Num(1), Num(2),
                            Num(3), Num(4), Num(5), Num(1), Num(2), Num(3), Num(4), Num(5), Text(u"Named")}}));
    EXPECT_EQ(ChCliGetHero(6)->name[0], 0) << "no name without the appearance flag";
    // The second record for hero 4 asked for disabled, so a 0 here shows that a duplicate does not
    // overwrite the first.
    EXPECT_EQ(ChCliIsHeroDisabled(4), 0u);

    ASSERT_TRUE(Send({115, {Num(4), Num(60), Num(9), Num(1)}}));
    ASSERT_TRUE(Send({115, {Num(6), Num(60), Num(9), Num(1)}}));  // the agent has an entry: only logged
    EXPECT_EQ(ChCliGetHero(6)->agent, 0u);
    ASSERT_TRUE(Send({103, {Num(60), Point(5, 6), Num(2)}}));
    EXPECT_EQ(ChCliGetHeroEntry(60)->point.plane, 2u);
    // Deactivating frees agent 60, so that the hero can be activated on the same agent again.
    ASSERT_TRUE(Send({118, {Num(60)}}));
    EXPECT_EQ(ChCliGetHero(4)->agent, 0u);
    ASSERT_TRUE(Send({115, {Num(4), Num(60), Num(9), Num(2)}}));
    EXPECT_EQ(ChCliGetHero(4)->agent, 60u);
    EXPECT_TRUE(std::isinf(ChCliGetHeroEntry(60)->point.x)) << "a fresh entry has no command point";
    const auto activated = Heard(UI_MSG_HERO_ACTIVATED);
    // Three activations were sent, but the one for hero 6 is not announced, since agent 60 was
    // taken.
    ASSERT_EQ(activated.size(), 2u);
    EXPECT_EQ(activated[1], (std::vector<u32>{4, 60, 9, 2, 0, 0, 1}));
    EXPECT_EQ(Heard(UI_MSG_HERO_DEACTIVATED).size(), 1u);

    // Disabling and enabling end in the state they began with, so only the two messages show that
    // both took effect.
    ASSERT_TRUE(Send({119, {Num(4)}}));
    ASSERT_TRUE(Send({120, {Num(4)}}));
    EXPECT_EQ(ChCliIsHeroDisabled(4), 0u);
    EXPECT_EQ(Heard(UI_MSG_HERO_DISABLED).size(), 1u);
    EXPECT_EQ(Heard(UI_MSG_HERO_ENABLED).size(), 1u);

    // Removing the agent takes its entry away and sets the hero's agent to 0, while the hero
    // itself stays in the pool.
    ASSERT_TRUE(Send({250, {Num(60)}}));
    EXPECT_EQ(ChCliGetHeroEntry(60), nullptr);
    EXPECT_EQ(ChCliGetHero(4)->agent, 0u);

    ASSERT_TRUE(Send({117, {Num(7), Num(3), Num(1), Num(2), Num(4), Num(5), Num(6), Num(0), Num(1), Num(1), Num(2),
                            Num(3), Num(4), Num(5), Num(1), Num(2), Num(3), Num(4), Num(5), Text(u"Named")}}));
    EXPECT_EQ(std::u16string(ChCliGetHero(7)->name), u"Named");
    // Reading the sent messages also empties the list, so the codes compared below belong to the
    // release alone.
    Sent();
    // Releasing a hero disables it and clears its appearance flag, but the record can still be
    // looked up.
    HeroRelease(7);
    EXPECT_EQ(ChCliIsHeroDisabled(7), 1u);
    EXPECT_EQ(ChCliGetHero(7)->appearanceFlag, 0u);
    EXPECT_EQ(SentCodes(), (std::vector<u32>{37, 92})) << "outside a game instance the server is told";
}

// A hero takes its appearance from slots 2 to 6 of an outfit and the own
// character's name; none clears it; the roster's dress tells the server.
TEST_F(PoolTest, AHeroIsDressedFromAnOutfitAndTheRosterTellsTheServer) {
    // Supplies the own character's name, which the dressed hero is expected to take over.
    ASSERT_TRUE(Send({50, {Text(u"Aria"), Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)}}));
    ASSERT_TRUE(Send({116, {Num(7), Num(3), Num(1), Num(2), Num(4), Num(5), Num(6), Num(0)}}));
    ChCliHeroOutfit outfit{};
    outfit.inventory = 44;
    for (u32 slot = 0; slot < kHeroOutfitSlots; ++slot) {
        // Models, dyes and colours get numbers of different ranges, so a value taken from the
        // wrong slot or field is noticed.
        outfit.model[slot] = slot == 4 ? 0 : 100 + slot;  // slot 4 empty
        outfit.dye[slot] = slot;
        outfit.colour[slot] = 10 + slot;
    }
    HeroSetAppearance(7, &outfit);
    HeroSetAppearance(9, &outfit);  // not in the pool: ignored
    const ChCliHeroRecord* hero = ChCliGetHero(7);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->appearanceFlag, 44u);
    // Each word holds the model in its low 16 bits and the dye above them: slot 2 gives 102 + 2 *
    // 65536 = 131174. Slot 4 has no model, so its whole word is 0 in spite of its dye, while its
    // colour 14 is still copied below.
    EXPECT_EQ(std::vector<u32>(hero->appearance, hero->appearance + 5),
              (std::vector<u32>{102 | 2 << 16, 103 | 3 << 16, 0, 105 | 5 << 16, 106 | 6 << 16}));
    EXPECT_EQ(std::vector<u32>(hero->colours, hero->colours + 5), (std::vector<u32>{12, 13, 14, 15, 16}));
    EXPECT_EQ(std::u16string(hero->name), u"Aria");
    // A shown costume would need the hero's profession: logged, the armour stays.
    ASSERT_TRUE(Send({241, {Num(0x10), Num(0x10)}}));
    // Makes the model in outfit slot 7, number 107, a known costume part, so that the outfit
    // counts as wearing a costume.
    ConstCostumeSetPartForTest(1, 0, 0, 0, 0, outfit.model[7]);
    {
        // The capture lasts for this one call, so log lines from elsewhere cannot enter the count.
        LogCapture log;
        HeroSetAppearance(7, &outfit);
        EXPECT_EQ(log.Count("costume not shown"), 1u);
    }
    // The costume table is shared by all tests, so the changed part must not stay behind.
    ConstCostumeRestoreForTest();
    EXPECT_EQ(hero->appearance[0], 102u | 2 << 16);
    HeroSetAppearance(7, nullptr);
    // Taking the outfit away clears the flag, the appearance and the colours through the record
    // pointer fetched earlier, so the record has not moved.
    EXPECT_EQ(hero->appearanceFlag, 0u);
    EXPECT_EQ(hero->appearance[0] | hero->colours[0], 0u);

    Sent();
    HeroDress(7, 2);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, 37u);
    EXPECT_EQ(sent[1].code, 92u);
    ASSERT_EQ(sent[1].fields.size(), 2u);
    EXPECT_EQ(sent[1].fields[0].num, 7u);
    EXPECT_EQ(sent[1].fields[1].num, 3u) << "choice + 1";
}

TEST_F(PoolTest, GroupsRankByPresenceAroundTheFocus) {
    // Players 1 (group 7, at the focus) and 2 to 4 (group 8, 1600 away); the
    // focus is a creature of no group.
    const auto player = [this](u32 index, u32 agent, float x, u32 group) {
        // Ties the player number to its agent before the agent appears. A failed ASSERT in here
        // leaves only the lambda, not the test.
        ASSERT_TRUE(Send({90, {Num(index), Num(agent), Num(0), Num(0), Num(0), Num(0), Text(u"P")}}));
        ASSERT_TRUE(Spawn(agent, kChCliPlayerBase + index, x, 0, group));
    };
    player(1, 11, 10, 7);
    player(2, 12, 1600, 8);
    player(3, 13, 1600, 8);
    player(4, 14, -1600, 8);
    ASSERT_TRUE(Send({87, {Num(1), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Text(u"F")}}));
    ASSERT_TRUE(Spawn(30, kChCliNpcBase + 1, 0, 0, 0));
    ASSERT_TRUE(Send({174, {Num(30), Num(0)}}));
    // The message holds the number of groups and then the groups, best first. Group 8 has three
    // members near enough to count against one of group 7, so it leads even though group 7's
    // player stands closer.
    EXPECT_EQ(Heard(UI_MSG_OBSERVER_RANK).back(), (std::vector<u32>{2, 8, 7}));

    // With player agent 11 as the focus, its group 7 gets 100 for it and passes the three members
    // of group 8.
    ASSERT_TRUE(Send({174, {Num(11), Num(1)}}));
    EXPECT_EQ(Heard(UI_MSG_OBSERVER_RANK).back(), (std::vector<u32>{2, 7, 8})) << "the focus counts 100";
    EXPECT_EQ(StViews().back(), "AvSetHover 11");

    const MapPos points[2] = {{0, 0, 0, 0}, {1600, 0, 0, 0}};
    ObserverSetPoints(2, points);
    // Moves the focus to point 1 at x 1600. This first ranking still counts the old focus, so
    // group 7 stays ahead until the next one.
    ASSERT_TRUE(Send({175, {Num(1), Num(0)}}));
    EXPECT_EQ(Heard(UI_MSG_OBSERVER_RANK).back(), (std::vector<u32>{2, 7, 8})) << "ranked before the hover clears";
    EXPECT_EQ(StViews().back(), "AvSetHover 0");

    // Emptied so that the only ranking left to see is the one the timer brings.
    StNotes().clear();
    // Players 2 and 3 stand on the point, while player 4 is 3200 away and group 7's player 1590.
    // Without the bonus for a focused player group 8 leads again.
    Advance(kObserverRankMs);
    EXPECT_EQ(Heard(UI_MSG_OBSERVER_RANK), (std::vector<std::vector<u32>>{{2, 8, 7}}))
        << "the ranking repeats: two members at the point";

    // Sent twice on purpose: the first puts player 2 into group 1 and is announced, the second
    // changes nothing and is not.
    ASSERT_TRUE(Send({179, {Num(2), Num(1)}}));
    ASSERT_TRUE(Send({179, {Num(2), Num(1)}}));
    EXPECT_EQ(Heard(UI_MSG_PLAYER_GROUP), (std::vector<std::vector<u32>>{{2}}));
    ASSERT_TRUE(Send({178, {Num(1), Num(9)}}));
    EXPECT_EQ(Heard(UI_MSG_PLAYER_GROUP).back(), (std::vector<u32>{2})) << "each member is told";
}

TEST_F(PoolTest, WithoutFocusNothingRanks) {
    ASSERT_TRUE(Send({174, {Num(0), Num(0)}}));
    // Two full intervals pass, so a ranking that had been queued in spite of the missing focus
    // would have run.
    Advance(2 * kObserverRankMs);
    EXPECT_TRUE(Heard(UI_MSG_OBSERVER_RANK).empty());
}

TEST_F(PoolTest, ARankingThatFindsItsFocusGoneStopsRepeating) {
    // Two points make index 1 valid. Once the table is cut to one point only index 0 is left, and
    // the focus set below points past its end.
    const MapPos points[2] = {{0, 0, 0, 0}, {1600, 0, 0, 0}};
    ObserverSetPoints(2, points);
    ASSERT_TRUE(Send({175, {Num(1), Num(0)}}));
    // The first ranking comes at once with the message, which shows that the focus was good before
    // the table shrinks.
    EXPECT_EQ(Heard(UI_MSG_OBSERVER_RANK).size(), 1u);
    // The point table shrinks under the focus: the timed ranking finds no
    // focus, sends nothing and leaves the server clock's queue.
    ObserverSetPoints(1, points);
    StNotes().clear();
    Advance(kObserverRankMs);
    EXPECT_TRUE(Heard(UI_MSG_OBSERVER_RANK).empty());
    EXPECT_EQ(AgTimerAdvance(AgApiGetTimer(0), 2 * kObserverRankMs), -1) << "nothing left queued";
}

TEST_F(PoolTest, ScoreWordsFillTheRowsOfTheMask) {
    // The words wait until a mask says which rows they belong to. Mask 0b101 picks rows 0 and 2,
    // so row 0 gets 1, 2, 3 and row 2 gets 4, 5, 6.
    ASSERT_TRUE(Send({193, {Num(6), Words({1, 2, 3, 4, 5, 6})}}));
    ASSERT_TRUE(Send({195, {Num(1), Num(0b101)}}));
    std::vector<u32> col;
    ScoreGetColumn(0, 0, &col);
    // ScoreGetColumn adds to the vector instead of replacing it, so the two calls together give 1
    // from row 0 and 6 from row 2. This is also why the vector is cleared before the next use.
    ScoreGetColumn(2, 2, &col);
    EXPECT_EQ(col, (std::vector<u32>{1, 6}));
    ASSERT_TRUE(Send({193, {Num(3), Words({7, 8, 9})}}));
    // Adds 7, 8, 9 to row 2 behind the earlier words. Column 0 of that row then reads 4, 7, while
    // row 0 still has its single 1.
    ASSERT_TRUE(Send({196, {Num(1), Num(0b100)}}));
    EXPECT_EQ(Heard(UI_MSG_SCORE_APPENDED), (std::vector<std::vector<u32>>{{2}}));
    col.clear();
    ScoreGetColumn(2, 0, &col);
    ScoreGetColumn(0, 0, &col);
    EXPECT_EQ(col, (std::vector<u32>{4, 7, 1}));
    // The walk starts with the cursor at 0 and ends when the call returns false. Row 1 was in
    // neither mask and is passed over.
    u32 cursor = 0, row = 0;
    std::vector<u32> rows;
    while (ScoreNextRow(&cursor, &row)) rows.push_back(row);
    EXPECT_EQ(rows, (std::vector<u32>{0, 2}));
}

}  // namespace
