// The observer list and card against games the client cannot show: a game
// with id 0, a record that has gone from the list, a card for a game no
// longer listed, and a team without a colour.

#include "ObFixture.h"

#include <functional>

#include "client/CliUiMsg.h"
#include "client/MsCliObserve.h"
#include "const/ConstColor.h"
#include "frames/FrTimer.h"
#include "net/LogCapture.h"

namespace kvtest {
namespace {

class ObFaultTest : public ObFixture {};

TEST_F(ObFaultTest, GamesTheClientCannotShowAreLeftOutWithOneLine) {
    struct Case {
        const char* what;
        std::vector<Game> games;
        std::function<void()> after;  // what befalls the list once published
        const char* line;
    };
    const Case cases[] = {
        {"id 0", {{0, 12, 10, 9, 0, {}}, {5, 12, 12, 9, 0, {}}}, nullptr, "id 0 is not listed"},
        {"a record gone", {{5, 12, 12, 9, 0, {}}}, [] { MsCliAddGoneObservedGameForTest(); }, "is gone"},
    };
    Enter();
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        List(c.games);
        if (c.after) {
            Do(c.after);
            Notify(UI_MSG_OBSERVE_LIST);
            Run(16);
        }
        EXPECT_EQ(Keys(Groups()), (std::vector<u32>{1}));
        EXPECT_EQ(Games(1), (std::vector<u32>{5}));
        EXPECT_EQ(Selected(), 5u);
        EXPECT_TRUE(Enabled(Window(kObSelectObserve)));
        EXPECT_EQ(log.Count(c.line), 1u) << "one line per game left out";
    }
}

TEST_F(ObFaultTest, TheCardShowsTeamColoursAndHidesForAGameThatHasGone) {
    Enter();
    Open();
    List({{5, 12, 10, 9, 0, {{0, false, u"Red"}, {3, true, u"Blue"}}}});
    const u32 card = Child(Window(kObSelectList), kObListCard);
    ASSERT_EQ(Selected(), 5u);
    u32 alt = 0;
    Do([&] { ConstColorGetTeamAlt(&alt, 3); });
    struct Case {
        u32 child, colour;
    };
    for (const Case& c : {Case{kObCardTeam1, 0xFFF0F0F0u}, Case{kObCardTeam2, alt}}) {
        u32 colour = 0;
        Do([&] { colour = CtlTextGetColor(Child(card, c.child)); });
        EXPECT_EQ(colour, c.colour) << "team child " << c.child;
    }

    // The card asked for a game the mission client no longer lists.
    Do([&] { FrameSendMessage(card, OB_CARD_MSG_SHOW, 99, 0); });
    Run(16);
    for (u32 id = kObCardTeam1; id <= kObCardImage; ++id) EXPECT_FALSE(Visible(Child(card, id))) << "card child " << id;
    u32 timers = 0;
    Do([&] {
        const auto& list = FrFrameFromId(card)->timers.timers;
        for (FrTimerNode* n = ListFirst(list); n; n = ListNext(list, n)) ++timers;
    });
    EXPECT_EQ(timers, 0u) << "the elapsed time stops";
}

}  // namespace
}  // namespace kvtest
