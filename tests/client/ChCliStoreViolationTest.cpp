// Server values the pet, hero, title, vendor, value, pool, observer and score
// stores cannot use: each message is dropped with one line (a fraction outside
// 0..1 is taken at its nearest end instead), the state stays as it was and
// the connection stays open for the next good message.

#include "client/ChCliHero.h"
#include "client/ChCliObserver.h"
#include "client/ChCliPet.h"
#include "client/ChCliPools.h"
#include "client/ChCliScore.h"
#include "client/ChCliTitle.h"
#include "client/ChCliValues.h"

#include "StoreKit.h"

#include <cmath>
#include <functional>

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// Runs one table of cases through a single loop, each pairing an action that sends messages with a
// log line to count and a check on the stores. The loop rebuilds the fixture before each case, so
// cases cannot lean on one another and can be added in any order. After the checks it sends
// message 236 and reads its value back, which shows that later messages are still handled.
class StoreViolationTest : public StoreTest {};

TEST_F(StoreViolationTest, EachViolationIsLoggedAndLeavesTheStateAsItWas) {
    struct Case {
        const char* name;
        // The fixture is passed in because these lambdas do not capture it, and Send, Words and
        // Float are reached through it.
        std::function<void(StoreViolationTest*)> act;
        // Null when no log line is to be counted, as for fractions and names that are corrected
        // and then stored.
        const char* line;
        // For the cases with a null line this checks the corrected value instead: 2.0 must read
        // back as 1.0, and a fraction that is not a number as 0.0.
        std::function<bool()> unchanged;
    };
    // Leaves one finished score entry, 1, 2, 3: message 193 delivers the words and message 195
    // turns them into the table. The cases that use it then have a state that could be damaged.
    const auto filled = [](StoreViolationTest* t) {
        EXPECT_TRUE(t->Send({193, {Num(3), t->Words({1, 2, 3})}}));
        EXPECT_TRUE(t->Send({195, {Num(1), Num(1)}}));
    };
    const Case cases[] = {
        {"an offer without values",
         [](auto* t) { EXPECT_TRUE(t->Send({199, {Num(8), Text(u"Offer")}})); }, "Game message 199 dropped",
         [] { return StNotes().empty(); }},
        {"a point kind above 14", [](auto* t) { EXPECT_TRUE(t->Send({240, {Num(15), Num(4)}})); },
         "Game message 240 dropped", [] { return StDeferred().empty(); }},
        {"a focus point past the point table", [](auto* t) { EXPECT_TRUE(t->Send({175, {Num(1), Num(0)}})); },
         "Game message 175 dropped", [] { return ChCliGetObserverFocusPoint() == 0 && StNotes().empty(); }},
        {"score words that do not fill the rows",
         [filled](auto* t) {
             filled(t);
             // Four words cannot fill the layout that took three in the first entry, so the
             // message 195 that follows is the one dropped, not this one.
             EXPECT_TRUE(t->Send({193, {Num(4), t->Words({4, 5, 6, 7})}}));
             EXPECT_TRUE(t->Send({195, {Num(1), Num(1)}}));
             EXPECT_TRUE(t->Send({193, {Num(3), t->Words({8, 9, 10})}}));
             EXPECT_TRUE(t->Send({196, {Num(1), Num(1)}}));  // the four words were dropped
         },
         "Game message 195 dropped",
         [] {
             // Column 0 holds the first word of each entry. The 1 shows that the old table
             // survived, and the 8 that the next entry began with fresh words; leftover words
             // would have put 4 there.
             std::vector<u32> col;
             ScoreGetColumn(0, 0, &col);
             return col == std::vector<u32>{1, 8};
         }},
        {"a score entry that is not the next",
         [filled](auto* t) {
             filled(t);
             EXPECT_TRUE(t->Send({193, {Num(3), t->Words({4, 5, 6})}}));
             // With one entry stored, at index 0, the next must be 1, so 2 would leave a gap.
             EXPECT_TRUE(t->Send({196, {Num(2), Num(1)}}));
         },
         "Game message 196 dropped", [] { return ScoreGetEntryCount() == 1; }},
        {"score words past the limit",
         [](auto* t) {
             // The batches before the last hold at most kScoreWordLimit words together and the
             // last one goes over it, so exactly one message 193 is dropped, as the count of one
             // log line requires.
             for (u32 i = 0; i < kScoreWordLimit / 64 + 1; ++i)
                 EXPECT_TRUE(t->Send({193, {Num(64), t->Words(std::vector<u32>(64, i))}}));
             EXPECT_TRUE(t->Send({195, {Num(kScoreWordLimit / 3 / 2), Num(3)}}));
         },
         "Game message 193 dropped", [] { return ScoreGetEntryCount() == 0; }},
        {"a title number past the limit",
         [](auto* t) {
             // The limit itself is already refused, so the highest usable title number is
             // kTitleLimit - 1.
             EXPECT_TRUE(t->Send({248, {Num(kTitleLimit), Num(0), Num(1), Num(0), Num(0), Num(0), Num(0), Num(0),
                                        Num(0), Text(u"A"), Text(u"B")}}));
         },
         "Game message 248 dropped",
         [] {
             // A cursor still at 0 shows that the table did not grow by zero records either, which
             // a result of -1 alone would not tell.
             u32 cursor = 0;
             return ChCliTitleIterNext(&cursor) == -1 && cursor == 0;
         }},
        {"a tier number past the limit",
         [](auto* t) { EXPECT_TRUE(t->Send({245, {Num(kTitleLimit), Num(0), Num(1), Text(u"T")}})); },
         "Game message 245 dropped", [] { return StNotes().empty(); }},
        {"a hero past the hero table",
         [](auto* t) {
             // Number 38 is refused before anything is stored, so the lookup must give null and
             // not an empty hero.
             EXPECT_TRUE(t->Send({116, {Num(38), Num(1), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}}));
         },
         "Game message 116 dropped", [] { return ChCliGetHero(38) == nullptr; }},
        {"a hero activated outside the pool",
         [](auto* t) { EXPECT_TRUE(t->Send({115, {Num(3), Num(60), Num(0), Num(0)}})); }, "Hero not in hero pool",
         [] { return ChCliGetHeroEntry(60) == nullptr; }},
        {"morale of an agent past the store's",
         [](auto* t) { EXPECT_TRUE(t->Send({158, {Num(kAgMaxAgentId + 1), Num(3)}})); }, "Game message 158 dropped",
         [] { return MoraleGet(kAgMaxAgentId + 1) == 0; }},
        {"flags of an agent past the store's",
         [](auto* t) { EXPECT_TRUE(t->Send({242, {Num(kAgMaxAgentId + 1), Num(0x10)}})); },
         "Game message 242 dropped", [] { return ChCliPoolGetStateFlags(kAgMaxAgentId + 1) == 0; }},
        {"a player tier past the player limit",
         [](auto* t) { EXPECT_TRUE(t->Send({246, {Num(kChCliMaxPlayerId + 1), Num(3)}})); },
         "Game message 246 dropped", [] { return ChCliGetPlayerTier(kChCliMaxPlayerId + 1) == 0; }},
        {"a group leader past the player limit",
         [](auto* t) { EXPECT_TRUE(t->Send({179, {Num(2), Num(kChCliMaxPlayerId + 1)}})); },
         "Game message 179 dropped", [] { return StNotes().empty(); }},
        {"a pool maximum of 0",
         [](auto* t) { EXPECT_TRUE(t->Send({161, {Num(41), Num(20), Num(0)}})); }, "maximum 0 ignored",
         [] { return ChCliGetPool(20, 0) == nullptr; }},
        {"a pool rate that is not a number",
         [](auto* t) { EXPECT_TRUE(t->Send({159, {Num(20), t->Float(0.5f), t->Float(NAN)}})); },
         "rate is not a number", [] { return ChCliGetPool(20, 1) == nullptr; }},
        {"a fraction above 1", [](auto* t) { EXPECT_TRUE(t->Send({159, {Num(20), t->Float(2.0f), t->Float(0)}})); },
         nullptr, [] { return ChCliGetPoolValue(20, 1) == 1.0f; }},
        {"a fraction that is not a number",
         [](auto* t) { EXPECT_TRUE(t->Send({159, {Num(20), t->Float(NAN), t->Float(0)}})); }, nullptr,
         [] { return ChCliGetPoolValue(20, 1) == 0.0f; }},
        {"control units in a pet's name",
         [](auto* t) {
             // The literal is split after \x01 because a hex escape takes in every hex digit that
             // follows, and the e of Rex would become part of it. After \x1f no split is needed,
             // as x is not a hex digit.
             EXPECT_TRUE(t->Send({180, {Num(30), Num(5), Text(u"R\x01" u"e\x1fx"), Num(0), Num(0), Num(0)}}));
         },
         nullptr,
         [] {
             // The control units are taken out and the rest of the name is kept. The lookup is
             // tested first, so the name is read only when the pet exists.
             ChCliPetRecord p{};
             return ChCliGetPet(30, &p) && std::u16string(p.name) == u"Rex";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp before the body and will call TearDown after it,
        // so this order keeps the two calls paired.
        TearDown();
        SetUp();
        // Created after the reset and anew for each case, so a line logged by an earlier case or
        // by the reset does not enter the count.
        LogCapture log;
        c.act(this);
        if (c.line) {
            // Exactly one line is required: a message dropped silently fails here, and so does one
            // that logs twice.
            EXPECT_EQ(log.Count(c.line), 1u);
        }
        EXPECT_TRUE(c.unchanged());
        // A failure here ends the whole test, so the cases after it do not run.
        ASSERT_TRUE(Send({236, {Num(6)}})) << "the connection stays open";
        EXPECT_EQ(ChCliGetValue236(), 6u);
    }
}

}  // namespace
