// The tournament window's pure pieces: the list kind, the pairing of the
// parties of a round, the timing column and the schedule's month texts.

#include <gtest/gtest.h>

#include "text/TextEncode.h"
#include "ui/game/tournament/AtnPartyList.h"
#include "ui/game/tournament/AtnRecord.h"
#include "ui/game/tournament/AtnTournamentDetail.h"

namespace {

// The state decides first: state 1 gives kind 0 even at round 5 of 3. In states 2 and 3 the rounds
// decide, where round 0 gives kind 1, a round at or beyond the last gives 3 and a round in between
// gives 2.
TEST(AtnRecordTest, TheListKindFollowsTheStateAndTheRounds) {
    struct Case {
        u32 state, current, last, kind;
    } cases[] = {
        {1, 5, 3, 0},  // registration, whatever the rounds
        {2, 0, 3, 1},  // not started
        {2, 3, 3, 3},  // at the last round
        {3, 4, 3, 3},  // past it
        {2, 2, 3, 2},  // between
    };
    for (const Case& c : cases) {
        AtnTournamentFields t{};
        t.state = c.state;
        t.currentRound = c.current;
        t.lastRoundWord = c.last;
        EXPECT_EQ(AtnTournState(t), c.kind) << c.state << " " << c.current << " " << c.last;
    }
    // The 9 is none of the kinds expected above, so any write by the failed read would show. The
    // read returns 0 for a null record and leaves the output as the caller filled it.
    AtnTournamentFields untouched{};
    untouched.kind = 9;
    EXPECT_EQ(AtnTournamentFieldsRead(nullptr, &untouched), 0u);
    EXPECT_EQ(untouched.kind, 9u) << "a missing record fills nothing";
}

// The opponent is an index into the vector that holds the party, and a negative one names nobody.
// The defaults describe a party that can be paired: a state other than 5 and the in flag set.
AtnPartyFields Party(s32 opponent, u32 state = 1, u32 in = 1) {
    AtnPartyFields p{};
    p.opponent = opponent;
    p.state = state;
    p.in = in;
    return p;
}

// Two parties form a pair only when each names the other. In the one-sided case party 0 names 1,
// but 1 and 2 name each other, so 1 and 2 take places 0 and 1 and party 0 follows with place 4.
TEST(AtnRecordTest, PartiesThatMeetSitTogetherAndTheRestFollowAlone) {
    using P = AtnPartyPlace;
    struct Case {
        const char* what;
        std::vector<AtnPartyFields> parties;
        bool onlyIn;
        // Each entry holds the party's index in the input and then its place. Pairs alternate
        // between places 0 and 1, then 2 and 3, and a party alone gets 4. The order of the entries
        // counts too, with the pairs ahead of the rest.
        std::vector<P> paired;
    } cases[] = {
        {"two pairs alternate strong and weak",
         {Party(1), Party(0), Party(3), Party(2)}, false, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"a pair found later than its first party",
         {Party(2), Party(-1), Party(0)}, false, {{0, 0}, {2, 1}, {1, 4}}},
        {"a one-sided opponent stands after the pairs",
         {Party(1), Party(2), Party(1)}, false, {{1, 0}, {2, 1}, {0, 4}}},
        {"both in state 5 are no pair",
         {Party(1, 5), Party(0, 5), Party(3), Party(2)}, false, {{2, 0}, {3, 1}, {0, 4}, {1, 4}}},
        {"one in state 5 is",
         {Party(1, 5), Party(0)}, false, {{0, 0}, {1, 1}}},
        {"an opponent past the round, or negative, leaves the party alone",
         {Party(7), Party(-5), Party(3), Party(2)}, false, {{2, 0}, {3, 1}, {0, 4}, {1, 4}}},
        {"a party naming itself is alone",
         {Party(0)}, false, {{0, 4}}},
        {"only parties with the in flag, on both sides",
         {Party(1, 1, 1), Party(0, 1, 0), Party(3), Party(2)}, true, {{2, 0}, {3, 1}, {0, 4}}},
        {"no parties", {}, false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(AtnPartyPaired(c.parties, c.onlyIn), c.paired) << c.what;
    // The plain list does no pairing: parties 0 and 1 name each other here and still both get
    // place 4. With the filter on, the party that remains keeps its input index 1 and is not
    // renumbered to 0.
    const std::vector<AtnPartyFields> mixed = {Party(1, 1, 0), Party(0), Party(-1, 1, 0)};
    EXPECT_EQ(AtnPartyListed(mixed, false), (std::vector<P>{{0, 4}, {1, 4}, {2, 4}}));
    EXPECT_EQ(AtnPartyListed(mixed, true), (std::vector<P>{{1, 4}}));
}

// Three digits are a minimum width, not a limit: 7 is padded to 007, while 1000 and the largest
// u32 are shown in full.
TEST(AtnRecordTest, TheTimingColumnKeepsEveryDigit) {
    struct Case {
        u32 value;
        std::u16string shown;
    } cases[] = {{0, u"000"}, {7, u"007"}, {42, u"042"}, {999, u"999"}, {1000, u"1000"}, {1234, u"1234"},
                 {4294967295u, u"4294967295"}};
    for (const Case& c : cases) EXPECT_EQ(AtnPartyTiming(c.value), c.shown) << c.value;
}

TEST(AtnRecordTest, PartyStatesHaveTheirTextsAndOthersNone) {
    // The position in the table is the state. States 0 and 11 lie inside the range but have no
    // text of their own.
    const u32 texts[14] = {kTextNone, 61760, 61761, 61762, 61763, 63121, 63126,
                           61764,     61765, 63123, 63122, kTextNone, 63125, 63247};
    for (u32 s = 0; s < 14; ++s) EXPECT_EQ(AtnPartyStateText(s), texts[s]) << s;
    // The first state past the table and the largest u32 both have to be caught by the range
    // check.
    EXPECT_EQ(AtnPartyStateText(14), kTextNone);
    EXPECT_EQ(AtnPartyStateText(0xFFFFFFFFu), kTextNone);
}

// Months count from 1 to 12. The values just outside, 0 and 13, get 10666 in all five places
// instead of reading past the months.
TEST(AtnRecordTest, TheScheduleMonthPicksItsTexts) {
    struct Case {
        u32 month;
        AtnScheduleMonth texts;
    } cases[] = {
        {1, {41160, {39732, 10696, 10690}, 10666}},  {2, {39738, {22084, 22072, 22078}, 10696}},
        {3, {10660, {10666, 41564, 39732}, 10690}},  {4, {10702, {41564, 22078, 22084}, 39738}},
        {5, {39738, {22078, 22072, 10690}, 10666}},  {6, {22066, {22084, 10690, 22078}, 39732}},
        {7, {10660, {22078, 39732, 41564}, 39738}},  {8, {10702, {10690, 22072, 10666}, 41160}},
        {9, {41564, {10696, 41160, 22066}, 39732}},  {10, {22072, {39732, 22084, 10702}, 41564}},
        {11, {41160, {22078, 10678, 22072}, 22084}}, {12, {10660, {10696, 10690, 10666}, 39732}},
        {0, {10666, {10666, 10666, 10666}, 10666}},  {13, {10666, {10666, 10666, 10666}, 10666}},
    };
    for (const Case& c : cases) {
        const AtnScheduleMonth m = AtnScheduleMonthTexts(c.month);
        EXPECT_EQ(m.x, c.texts.x) << c.month;
        // The three texts are an array, which EXPECT_EQ would compare by address, so both sides
        // are copied into vectors to compare the values.
        EXPECT_EQ(std::vector<u32>(m.y, m.y + 3), std::vector<u32>(c.texts.y, c.texts.y + 3)) << c.month;
        EXPECT_EQ(m.z, c.texts.z) << c.month;
    }
}

}  // namespace
