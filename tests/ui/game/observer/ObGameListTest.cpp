// The observer game list and selection window: categories and their order,
// entries and their icons and titles, the card, the refresh, the observe
// request and the automatic picks.

#include "ObFixture.h"

#include "const/ConstMission.h"
#include "frames/FrTimer.h"

namespace kvtest {
namespace {

// The columns are type, event and expected key. Only type 0 is shown splitting by event: 0 gives
// key 10, 1 and 24 give 0, 25 and 200 give 12, so the border lies between 24 and 25. Type 99
// checks the fallback, key 13.
TEST(ObGameKeyTest, GamesGoToTheCategoriesOfTheirTypeAndEvent) {
    const u32 cases[][3] = {{0, 0, 10}, {0, 1, 0},  {0, 24, 0}, {0, 25, 12}, {0, 200, 12}, {1, 0, 7}, {2, 0, 3},
                            {3, 0, 4},  {4, 0, 5},  {5, 0, 8},  {6, 0, 9},   {7, 0, 6},    {8, 0, 2}, {9, 3, 1},
                            {10, 0, 13}, {99, 5, 13}};
    for (const auto& c : cases) EXPECT_EQ(ObGameCategoryKey(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

// Tests that need particular maps put rows into the mission table through MapRow, and TearDown
// takes them out again, so no other test meets them.
class ObGameListTest : public ObFixture {
protected:
    // Map rows with the words the icon reads: type (3) and the icon rule (28).
    void MapRow(u32 map, u32 type, u32 rule) {
        rows.push_back(std::vector<u32>(kConstMissionWords, 0));
        rows.back()[3] = type;
        rows.back()[28] = rule;
        rows.back()[29] = 9000 + map;
        // The pointer stays good while further rows are added: when the outer vector grows it
        // moves the inner vectors, and their buffers stay where they are.
        const u32* words = rows.back().data();
        Do([&] { ConstMissionSetForTest(map, words); });
        maps.push_back(map);
    }
    void TearDown() override {
        Do([&] {
            // Unset while the rows are still alive, so the table is never left pointing at freed
            // words.
            for (u32 m : maps) ConstMissionSetForTest(m, nullptr);
        });
        ObFixture::TearDown();
    }
    std::vector<std::vector<u32>> rows;
    std::vector<u32> maps;
};

TEST_F(ObGameListTest, EntryIconsComeFromTheEventElseTheMap) {
    MapRow(20, 3, 0);
    MapRow(21, 16, 0);
    MapRow(75, 0, 0);
    MapRow(22, 0, 0);
    MapRow(23, 0, 4);
    MapRow(24, 0, 7);
    // The columns are event, map and icon. Events 1, 3, 13 and 14 decide alone, while 50 falls
    // through to the map just as 0 does. Maps 20 and 21 go by type and 23 and 24 by rule. Map 75
    // has the same blank type and rule as 22 yet gives 3, so its id counts. Map 900 has no row
    // here and gets 31, as the plain map 22 does.
    const u32 cases[][3] = {{1, 22, 22}, {3, 22, 24}, {13, 22, 29}, {14, 22, 28}, {50, 20, 0}, {0, 20, 0},
                            {0, 21, 30}, {0, 75, 3},  {0, 22, 31},  {0, 23, 1},   {0, 24, 2},  {0, 900, 31}};
    for (const auto& c : cases) {
        u32 icon = 0;
        Do([&] { icon = ObGameEntryIcon(c[0], c[1]); });
        EXPECT_EQ(icon, c[2]) << "event " << c[0] << " map " << c[1];
    }
}

TEST_F(ObGameListTest, EntryTitlesFollowTheTeamMode) {
    ObGameCopy g{};
    g.teams[0].name = u"Red";
    g.teams[1].name = u"Blue";
    struct Case {
        u32 mode, text, second;
    };
    // A second of 0 means that one text is enough. Mode 1 has to hold both 835 and 834.
    for (const Case& c : {Case{1, 835, 834}, Case{2, 835, 0}, Case{0, 3, 0}}) {
        g.teamMode = c.mode;
        Do([&] {
            const u16* t = ObGameEntryTitle(g);
            EXPECT_TRUE(CodedHoldsText(t, c.text)) << c.mode;
            if (c.second) {
                EXPECT_TRUE(CodedHoldsText(t, c.second)) << c.mode;
            }
        });
    }
}

TEST_F(ObGameListTest, OpeningAsksForTheListAndNoGamesShowTheEmptyText) {
    Enter();
    Open();
    // Checked before any list is published. Enter has cleared the log, so the request can only
    // come from opening.
    EXPECT_TRUE(WasSent(150));
    List({});
    EXPECT_FALSE(Visible(Window(kObSelectList)));
    EXPECT_TRUE(Visible(Window(kObSelectEmpty)));
    EXPECT_FALSE(Enabled(Window(kObSelectObserve)));
}

TEST_F(ObGameListTest, GamesGroupIntoOrderedCategoriesAndTheFirstIsSelected) {
    Enter();
    Open();
    // Sent out of order on purpose. Type 9 puts games 7 and 5 under key 1, type 0 with event 0
    // puts game 9 under key 10, and events 30 and 31 put 11 and 12 under key 12.
    List({{7, 12, 30, 9, 0, {}}, {5, 12, 10, 9, 0, {}}, {9, 12, 3, 0, 0, {}}, {11, 12, 4, 0, 30, {}}, {12, 12, 2, 0, 31, {}}});
    EXPECT_EQ(Keys(Groups()), (std::vector<u32>{1, 10, 12}));
    EXPECT_EQ(Games(1), (std::vector<u32>{5, 7})) << "by elapsed minutes";
    EXPECT_EQ(Games(12), (std::vector<u32>{12, 11})) << "event 31 joins the category event 30 made";
    EXPECT_TRUE(Visible(Window(kObSelectList)));
    EXPECT_FALSE(Visible(Window(kObSelectEmpty)));
    // Game 7 arrived first, but 5 has run 10 minutes against 30 and so leads the first category.
    EXPECT_EQ(Selected(), 5u);
    EXPECT_TRUE(Enabled(Window(kObSelectObserve)));
    // The title of key 10 names event 0 by number.
    Do([&] { EXPECT_TRUE(CodedHoldsText(ObGameCategoryTitle(10, 0, 0), 2670)); });

    // The last game of a category leaves: the category goes.
    List({{7, 12, 30, 9, 0, {}}, {5, 12, 10, 9, 0, {}}, {11, 12, 4, 0, 30, {}}, {12, 12, 2, 0, 31, {}}});
    EXPECT_EQ(Category(10), 0u);
}

TEST_F(ObGameListTest, ASelectedGameThatLeavesIsDeselectedAndAnotherKeepsItsTexts) {
    Enter();
    Open();
    List({{5, 12, 10, 9, 0, {{3, true, u"Red"}, {4, false, u"Blue"}}}, {7, 12, 30, 9, 0, {{1, false, u"Gold"}}}});
    // Picks the game that is not selected by default, so that its leaving has a selection to take
    // away.
    Click(Entry(1, 7));
    ASSERT_EQ(Selected(), 7u);
    // The frame id and a copy of the title are kept, to show that the refresh leaves a remaining
    // entry in place instead of building a new one.
    const u32 kept = Entry(1, 5);
    const std::u16string before = Source(Child(kept, kObEntryTitle));
    // The mission client frees its records as it publishes the next list.
    List({{5, 12, 10, 9, 0, {{3, true, u"Red"}, {4, false, u"Blue"}}}});
    EXPECT_EQ(Entry(1, 7), 0u);
    EXPECT_EQ(Entry(1, 5), kept);
    EXPECT_EQ(Source(Child(kept, kObEntryTitle)), before);
    EXPECT_EQ(Selected(), 5u) << "the refresh selects the first game again";
    const u32 card = Child(Window(kObSelectList), kObListCard);
    EXPECT_TRUE(Visible(Child(card, kObCardTeam1)));
}

// The card's elapsed time steps on its 30-second timer. Frames of a quarter
// second, as a slow machine draws them, make the timer's re-arming visible:
// counted from each step, the card added a minute only every 90 seconds.
TEST_F(ObGameListTest, TheCardsElapsedTimeKeepsUpWithTheClock) {
    Enter();
    Open();
    // Games 6 and 7 serve only as references: their cards supply the texts for 11 and 12 minutes,
    // so the test need not know how a time is worded.
    List({{5, 12, 10, 9, 0, {}}, {6, 12, 11, 9, 0, {}}, {7, 12, 12, 9, 0, {}}});
    const u32 card = Child(Window(kObSelectList), kObListCard);
    const u32 time = Child(card, kObCardTime);
    // The texts of 11 and 12 minutes, as the card shows them for a game
    // listed so.
    Click(Entry(1, 6));
    const std::u16string eleven = Source(time);
    Click(Entry(1, 7));
    const std::u16string twelve = Source(time);
    Click(Entry(1, 5));
    const std::u16string ten = Source(time);
    // If the texts were equal, the later comparisons would pass without the time moving.
    ASSERT_NE(ten, eleven);
    u32 timers = 0;
    Do([&] {
        const auto& list = FrFrameFromId(card)->timers.timers;
        for (FrTimerNode* n = ListFirst(list); n; n = ListNext(list, n)) ++timers;
    });
    EXPECT_EQ(timers, 1u) << "each selection replaces the card's timer";
    auto frames = [&](u32 count) {
        // Four steps of 250 ms make a second, hence the factor 4 in the calls below.
        for (u32 i = 0; i < count; ++i) StepAfter(250);
        Enter();
    };
    // 380 steps are 95 s. That is 35 s past the first minute, more than one 30-second timer
    // period, so a step must have fallen after the minute was full. The next 240 steps reach 155
    // s, 35 s past the second.
    frames(4 * 95);
    EXPECT_EQ(Source(time), eleven) << "a minute on at 95 s";
    frames(4 * 60);
    EXPECT_EQ(Source(time), twelve) << "two minutes on at 155 s";
}

TEST_F(ObGameListTest, ObservingSendsTheRequestAndWaitsForItsEnd) {
    Enter();
    Open();
    List({{5, 12, 10, 9, 0, {}}, {7, 12, 30, 9, 0, {}}});
    ForgetSent();
    Click(Entry(1, 7));
    // The first press selects the entry, and this one, flagged as a double press, sends the
    // request.
    Click(Entry(1, 7), true);
    ExpectSent(148, {7});
    EXPECT_FALSE(Enabled(Window(kObSelectObserve)));
    // The button stays disabled until this notice arrives, which keeps a second request from going
    // out meanwhile.
    Notify(UI_MSG_OBSERVE_DONE);
    EXPECT_TRUE(Enabled(Window(kObSelectObserve)));
}

TEST_F(ObGameListTest, CollapsedCategoriesRememberTheirFlagButKeyNineDoesNot) {
    Enter();
    Open();
    // Type 6 puts game 8 under key 9, the one category whose state is not to be stored.
    List({{5, 12, 10, 9, 0, {}}, {8, 12, 10, 6, 0, {}}});
    Toggle(1, false);
    Toggle(9, false);
    u32 flag1 = 0, flag9 = 0;
    Do([&] {
        flag1 = PrGetFlag(kObFlagFirstCategory + 1);
        flag9 = PrGetFlag(kObFlagFirstCategory + 9);
    });
    EXPECT_EQ(flag1, 1u);
    EXPECT_EQ(flag9, 0u) << "flag 36 is no category's";
    // Closing and reopening builds a new window, so what it shows of the categories can only come
    // from the stored flags. The list has to be sent again for it.
    Do([&] { GmViewWindowShow(View(), kRowObserve, 0, 0); });
    Open();
    List({{5, 12, 10, 9, 0, {}}, {8, 12, 10, 6, 0, {}}});
    EXPECT_FALSE(Visible(Child(Category(1), kObCategoryEntries)));
    EXPECT_TRUE(Visible(Child(Category(9), kObCategoryEntries)));
}

TEST_F(ObGameListTest, AutomaticPicksPreferFreshGamesAndNeverRepeatOrTakeClosedOnes) {
    Enter();
    // Set before Open, so that the window comes up with automatic picking on.
    Do([] { PrSetFlag(kObFlagAuto, 1); });
    Open();
    List({{5, 12, 10, 9, 0, {}}, {7, 12, 30, 9, 0, {}}, {8, 12, 10, 6, 0, {}}});
    Toggle(9, false);
    std::vector<u32> picks;
    // Each round restarts the countdown, runs just past its 15 seconds, collects the ids requested
    // and reports the observation as done, so the next round can ask again. With game 8 collapsed
    // away, only 5 and 7 can be picked.
    for (int i = 0; i < 4; ++i) {
        ForgetSent();
        Do([&] { FrameSendMessage(Window(kObSelectAuto), OB_AUTO_MSG_RESTART, 0, 0); });
        Run(15100);
        for (const loopsrv::Msg& m : AllSent(148)) picks.push_back(m.fields[0].num);
        Notify(UI_MSG_OBSERVE_DONE);
    }
    // The comparison below reads two picks, so the test stops here if too few were made.
    ASSERT_GE(picks.size(), 3u);
    EXPECT_NE(picks[0], picks[1]);
    for (size_t i = 1; i < picks.size(); ++i) EXPECT_NE(picks[i], picks[i - 1]) << "never the same twice in a row";
    for (u32 p : picks) EXPECT_NE(p, 8u) << "never a game of a collapsed category";
    // Reopened, game 8 is eligible again but not fresh.
    Toggle(9, true);
    const ObAutoLists lists = ObAutoGetLists();
    EXPECT_TRUE(lists.closed.empty());
}

TEST_F(ObGameListTest, TheCountdownStartsAtFifteenSecondsAndOneGameLastPickedIsNotPickedAgain) {
    Enter();
    Do([] { PrSetFlag(kObFlagAuto, 1); });
    Open();
    const u32 text = Child(Window(kObSelectAuto), kObAutoText);
    ASSERT_NE(text, 0u);
    float start = 0;
    Do([&] { FrameSendMessage(Window(kObSelectAuto), OB_AUTO_MSG_COUNTDOWN, 0, uintptr_t(&start)); });
    // The countdown runs from -15 up to 0. The half second of slack covers the time that opening
    // takes, and an unanswered message would leave 0 and fail.
    EXPECT_LE(start, -14.5f);
    List({{5, 12, 10, 9, 0, {}}});
    ForgetSent();
    Run(15100);
    EXPECT_EQ(AllSent(148).size(), 1u);
    // Ends the first observation, so that the silence afterwards comes from the rule on the last
    // pick and not from a request still pending.
    Notify(UI_MSG_OBSERVE_DONE);
    ForgetSent();
    Do([&] { FrameSendMessage(Window(kObSelectAuto), OB_AUTO_MSG_RESTART, 0, 0); });
    Run(15100);
    EXPECT_TRUE(AllSent(148).empty()) << "the only game is the last pick";
    float countdown = 0;
    Do([&] { FrameSendMessage(Window(kObSelectAuto), OB_AUTO_MSG_COUNTDOWN, 0, uintptr_t(&countdown)); });
    // The full 15 seconds have run out by now, so a value near 0 would mean it had stopped. More
    // than 10 seconds left shows a new start.
    EXPECT_LT(countdown, -10.0f) << "the countdown restarted";
}

TEST_F(ObGameListTest, TheCountdownTextShowsMinutesAndSecondsInTwoDigitsEach) {
    Enter();
    struct Case {
        s32 whole;
        const char16_t* digits;
    };
    // The seconds are negative while time remains: -75 is 1 minute 15, read as 0115, and -600 is
    // 10 minutes, read as 1000. The values -9 and 0 check the padding.
    for (const Case& c : {Case{-15, u"0015"}, Case{-9, u"0009"}, Case{-75, u"0115"}, Case{-600, u"1000"}, Case{0, u"0000"}}) {
        std::u16string digits;
        Do([&] {
            // Only the digits are gathered, since the coded text holds other characters too. A
            // null text gives an empty string and fails the comparison.
            for (const u16* p = ObAutoCountdownText(c.whole); p && *p; ++p)
                if (*p >= u'0' && *p <= u'9') digits += char16_t(*p);
        });
        EXPECT_EQ(digits, c.digits) << c.whole;
    }
}

}  // namespace
}  // namespace kvtest
