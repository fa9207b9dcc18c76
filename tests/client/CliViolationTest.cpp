// Server values the mission and character clients cannot use: each message is
// dropped with one line (or, where the protocol's rule is broken but the
// message still makes sense, logged and taken), the state stays as it was
// and the connection stays open for the next good message.

#include "client/CliUiMsg.h"

#include "CliKit.h"

#include <functional>

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// Feeds the client a table of bad or untimely messages and posted events, one case after another
// in a single test body. Each case pairs an action on the fixture with the log text it must
// produce and a check of the client's state afterwards. The loop rebuilds the fixture before each
// case, so no case sees what another left behind, and ends each with a valid message whose value
// must read back.
class CliViolationTest : public CliTest {};

TEST_F(CliViolationTest, EachViolationIsLoggedAndLeavesTheStateAsItWas) {
    // 121 units make the pieces miss the 8192-unit limit instead of landing on it: 67 pieces are
    // 8107 units, 68 would be 8228.
    const std::u16string longPiece(121, u'x');
    struct Case {
        const char* name;
        std::function<void(CliViolationTest*)> act;
        // Null where the case expects no particular line; the log is then not checked at all.
        const char* line;
        // Must return true after the action. For input that is taken despite the broken rule it
        // tests the resulting state instead, such as the name B after a second own character.
        std::function<bool()> unchanged;
    };
    const Case cases[] = {
        {"player id past the limit (89)",
         [](auto* t) { EXPECT_TRUE(t->Send({89, {Num(kChCliMaxPlayerId + 1), Text(u"X")}})); },
         "Game message 89 dropped", [] { return ChCliGetPlayerPlainName(kChCliMaxPlayerId + 1) == nullptr; }},
        {"player id past the limit (90)",
         [](auto* t) {
             EXPECT_TRUE(t->Send({90, {Num(0x0FFFFFFF), Num(1), Num(0), Num(0), Num(0), Num(0), Text(u"X")}}));
         },
         "Game message 90 dropped", [] { return ChCliGetPlayerRecord(0x0FFFFFFF) == nullptr; }},
        {"character index past the limit",
         [](auto* t) {
             EXPECT_TRUE(t->Send({87, {Num(kChCliMaxNpcIndex + 1), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0),
                                       Num(0), Text(u"X")}}));
         },
         "Game message 87 dropped", [] { return ChCliGetNpcData(kChCliMaxNpcIndex + 1) == nullptr; }},
        {"agent id past the store's",
         [](auto* t) { EXPECT_TRUE(t->Send({157, {Num(kAgMaxAgentId + 1), Text(u"X")}})); },
         "Game message 157 dropped", [] { return ChCliGetAgentAppearance(kAgMaxAgentId + 1) == 0; }},
        {"kind data naming no character",
         [](auto* t) { EXPECT_TRUE(t->Spawn(7, 0x40000001)); }, "kind data that its kind refused",
         [] { return !AgIsAgentKnown(7); }},
        {"kind data naming a player past the limit",
         [](auto* t) { EXPECT_TRUE(t->Spawn(7, kChCliPlayerBase + kChCliMaxPlayerId + 1)); },
         "kind data that its kind refused", [] { return !AgIsAgentKnown(7); }},
        {"map entry past the map table",
         [](auto* t) { EXPECT_TRUE(t->Enter(5, 877)); }, "Mission message 412 dropped",
         [] { return MsCliGetMapId() == 877 && MsCliGetPlayerId() == 0; }},
        {"loader entry past the map table",
         [](auto* t) {
             // A fresh fixture already reports map id 877, so storing 900 would show. The case
             // above sends 877 itself and therefore also needs the player id to stay 0.
             EXPECT_TRUE(t->Send({422, {Num(5), Num(900), Num(0), Num(1), Num(2), Num(0), Num(3), t->Point(0, 0),
                                        Num(0), Num(0), Num(0), Text(u"Aria")}}));
         },
         "Mission message 422 dropped", [] { return MsCliGetMapId() == 877 && HeardList().empty(); }},
        {"error redirect past the map table",
         [](auto* t) { EXPECT_TRUE(t->Send({404, {Num(1000)}})); }, "Mission message 404 dropped",
         [] { return Tw().calls.empty(); }},
        {"error redirect to a map without a server kind",
         [](auto* t) {
             // The map row has to exist before the redirect arrives. Map 20 then gets past the
             // range check that stops 1000 in the case above and is turned down for its kind, with
             // a different log line.
             SetMapRow(20, 3);
             EXPECT_TRUE(t->Send({404, {Num(20)}}));
         },
         "OnErrorRedirect: ms20 mp0", [] { return Tw().calls.empty(); }},
        {"a second own character",
         [](auto* t) {
             EXPECT_TRUE(t->Send({50, {Text(u"A"), Num(1), Num(1), Num(1), Num(1), Num(1), Num(1)}}));
             // Only this second creation may log. It is still taken, so its values replace the
             // first ones and the broadcast is heard again.
             EXPECT_TRUE(t->Send({50, {Text(u"B"), Num(2), Num(2), Num(2), Num(2), Num(2), Num(2)}}));
         },
         "own character created again",
         [] {
             return std::u16string(ChCliGetOwnCharacterInfo()->name) == u"B" &&
                    HeardList().size() == 2;  // 0x1000002A twice
         }},
        {"a rename before the own character",
         [](auto* t) { EXPECT_TRUE(t->Send({51, {Text(u"B")}})); }, "renamed before it exists",
         [] { return ChCliGetOwnCharacterInfo() == nullptr && HeardList().empty(); }},
        {"values before the own character",
         [](auto* t) { EXPECT_TRUE(t->Send({52, {Num(1), Num(1), Num(1), Num(1), Num(1), Num(1)}})); },
         "values before it exists", [] { return ChCliGetOwnCharacterInfo() == nullptr; }},
        {"a connection result while in game",
         [](auto* t) {
             t->Attempt(0);
             // The first attempt puts the client in game; the second is the one that must log and
             // leave it there.
             t->Attempt(0);
         },
         "connected while already in game", [] { return MsCliIsInGame() == 1; }},
        {"text past its limit",
         [longPiece](auto* t) {
             // All 80 pieces would be 9680 units. The first 67 are kept, the 68th no longer fits,
             // and the 13 refused pieces give one log line between them. A piece is dropped whole,
             // never cut, so the result is a multiple of 121.
             for (u32 i = 0; i < 80; ++i) EXPECT_TRUE(t->Send({433, {Text(longPiece)}}));
             // Sent after the pieces; the check then finds a single heard text that holds the kept
             // pieces joined together.
             EXPECT_TRUE(t->Send({386, {}}));
         },
         "text past 8192 units dropped",
         [] { return HeardList().size() == 1 && HeardList()[0].text.size() == 67 * 121; }},
        {"short posted payloads",
         [](auto* t) {
             t->Post(29, {0, 1, 2}, 80);
             // Only the line for event 29 is counted. Events 30 and 31 are covered by the state
             // check alone: no recorded call and not in game.
             t->Post(30, {0}, 40);
             t->Post(31, {7}, 2);
         },
         "posted event 29 of 80 bytes ignored", [] { return Tw().calls.empty() && MsCliIsInGame() == 0; }},
        {"control units in a server name",
         [](auto* t) { EXPECT_TRUE(t->Send({89, {Num(3), Text(u"A\x01" u"B\nC\x1f")}})); }, nullptr,
         [] { return std::u16string(ChCliGetPlayerPlainName(3)) == u"AB\nC"; }},
        {"a request answer naming a map past the table",
         [](auto* t) {
             // The request goes out first so that the answer has something to answer. Map 5000 is
             // then passed on to the connect call as it came, which is why this case expects no
             // log line.
             MsCliPlay(0);
             t->Answer(0, 9, 5000);
         },
         nullptr, [] { return Tw().calls.back() == "connect 9 5000 0 0 0 0"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp for this test and runs TearDown after the body, so
        // tearing down first keeps the two calls paired for each case.
        TearDown();
        SetUp();
        // Created anew after the reset, so that the count below belongs to this case alone.
        LogCapture log;
        c.act(this);
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1u);
        }
        // Has to run before the message below, which changes client state itself.
        EXPECT_TRUE(c.unchanged());
        // An assertion that ends the whole test, unlike the expectations above, which let the
        // remaining cases run. Reading the district back shows that the message was handled and
        // not merely sent.
        ASSERT_TRUE(Send({434, {Num(6)}})) << "the connection stays open";
        EXPECT_EQ(MsCliGetDistrict(), 6);
    }
}

}  // namespace
