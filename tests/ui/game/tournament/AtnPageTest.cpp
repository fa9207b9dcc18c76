// The tournament page and the window around it: the list kinds, the round
// selector and the view menu, the parties in pairs or listed in their
// categories, the note for a round without parties, the categories' and the
// view mode's preferences, the round chosen on opening, the 5-second poll,
// the status buttons' lock and query, and a tournament that leaves the table.

#include "AtnFixture.h"
#include "../inventory/InvFixture.h"

#include "frames/FrRect.h"

namespace kvtest {
namespace {

class AtnPageTest : public AtnTest {
protected:
    // Opens the window on the tournament's page.
    void Show(u32 id) {
        if (!Window()) {
            ASSERT_NE(Open(), 0u);
        }
        Do([&] { FrameNotifyParent(ListPage(), ATN_LIST_NOTIFY_OPEN, id, 0); });
        Run(16);
    }
    bool Decoded(u32 id, std::initializer_list<TextParam> params) {
        const std::u16string want = Coded(TextFormat(id, params));
        for (const std::u16string& d : graphics.decodes)
            if (d == want) return true;
        return false;
    }
    u32 Parties() { return Child({kAtnMainPage, kAtnPageParties}); }
    u32 PartyRows() {
        u32 rows = 0;
        const u32 view = Child({kAtnMainPage, kAtnPageParties, kAtnPartiesView});
        Do([&] { rows = view ? CtlViewGetContent(view) : 0; });
        return rows;
    }
    // Per category item: its key and, per row, the party's name and style.
    struct Shown {
        u32 category;
        std::vector<std::pair<std::u16string, u32>> rows;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> Categories() {
        std::vector<Shown> out;
        const u32 list = PartyRows();
        Do([&] {
            u32 item = 0, key = 0;
            for (CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &item, &key); item;
                 CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &item, &key)) {
                Shown s{key, {}};
                const u32 rows = FrameGetChild(item, kAtnCategoryRows);
                u32 row = 0, rk = 0;
                for (CtlFrameListGetNextItem(rows, CTL_FLIST_FIRST, 0, &row, &rk); row;
                     CtlFrameListGetNextItem(rows, CTL_FLIST_AFTER, rk, &row, &rk)) {
                    TArray<char16_t> t{64};
                    CtlTextGetSourceText(FrameGetChild(row, kAtnPRowName), &t);
                    // The party's name is the first literal in the coded line.
                    std::u16string line(t.Ptr(), t.Count());
                    std::u16string name;
                    for (const char16_t* n : {u"Ann", u"Bob", u"Cat", u"Dan", u"Eve"})
                        if (line.find(n) != std::u16string::npos) name = n;
                    s.rows.push_back({name, FrameGetUserValue(row)});
                }
                out.push_back(s);
            }
        });
        return out;
    }
    AtnTournamentFields Running(u32 id) {
        AtnTournamentFields t = Tourn(id, 2);
        t.currentRound = 2;
        t.lastRoundWord = 3;
        return t;
    }
};

TEST_F(AtnPageTest, TheListKindRulesTheSelectorAndTheMenu) {
    struct Case {
        const char* what;
        u32 state, current, last, count;
        bool menu;
        u32 roundText;  // of the selector's entries other than the registered one
    } cases[] = {
        {"registration", 1, 2, 3, 3, false, 63454},
        {"not started", 2, 0, 3, 3, true, 63059},
        {"running", 2, 2, 3, 3, true, 63059},
        {"over", 2, 3, 3, 3, true, 63059},
        {"no rounds", 2, 2, 3, 0, false, 0},
    };
    for (const Case& c : cases) {
        AtnTournamentFields t = Tourn(5, c.state);
        t.currentRound = c.current;
        t.lastRoundWord = c.last;
        t.roundCount = c.count;
        Schedule({t});
        Register(5, 2);
        graphics.decodes.clear();
        Show(5);
        ASSERT_TRUE(Visible(TournPage())) << c.what;
        EXPECT_EQ(Visible(Child({kAtnMainPage, kAtnPageMenu})), c.menu) << c.what;
        EXPECT_EQ(Visible(Child({kAtnMainPage, kAtnPageRounds})), c.count != 0) << c.what;
        if (c.roundText) {
            EXPECT_TRUE(Decoded(c.roundText, {TextNum(1, 1)})) << c.what;
            EXPECT_TRUE(Decoded(c.roundText == 63454 ? 63454 : 63060, {TextNum(1, 2)})) << c.what << ": registered";
            EXPECT_TRUE(Decoded(c.roundText, {TextNum(1, 3)})) << c.what;
        }
        Click(Child({kAtnMainPage, kAtnPageBack}));
    }
}

TEST_F(AtnPageTest, PartiesArePairedThenListedInTheirCategories) {
    Schedule({Running(5)});
    Show(5);
    AtnTestParty ann = AtnParty(u"Ann", 1, u"AN"), bob = AtnParty(u"Bob", 0), cat = AtnParty(u"Cat", 0),
                 dan = AtnParty(u"Dan", 4), eve = AtnParty(u"Eve", 3);
    dan.in = 0;  // Dan and Eve meet, but Dan is out: Eve stands alone in category 1
    Round(5, 1, {ann, bob, cat, dan, eve});
    Run(16);
    using Rows = std::vector<std::pair<std::u16string, u32>>;
    EXPECT_EQ(Categories(),
              (std::vector<Shown>{{1, Rows{{u"Ann", 0}, {u"Bob", 1}, {u"Cat", 4}, {u"Eve", 4}}},
                                  {2, Rows{{u"Ann", 4}, {u"Bob", 4}, {u"Cat", 4}, {u"Dan", 4}, {u"Eve", 4}}}}));
    // Category 2 of list kind 2 is grey, category 1 is not.
    u32 colours[2] = {};
    Do([&] {
        for (u32 c = 1; c <= 2; ++c) {
            const u32 rows = FrameGetChild(CtlFrameListGetItem(PartyRows(), c), kAtnCategoryRows);
            u32 row = 0, key = 0;
            CtlFrameListGetNextItem(rows, CTL_FLIST_FIRST, 0, &row, &key);
            colours[c - 1] = CtlTextGetColor(FrameGetChild(row, kAtnPRowName));
        }
    });
    EXPECT_EQ(colours[0], 0xFFF0F0F0u);
    EXPECT_EQ(colours[1], 0xFFA0A0A0u);
    // The view mode: 1 lists (and is kept as 0 by the value map), 0 pairs.
    Do([&] { FrameNotifyParent(TournPage(), ATN_PAGE_NOTIFY_VIEW_MODE, 1, 0); });
    EXPECT_EQ(PrGetNumber(0), 1u);
    EXPECT_EQ(Categories()[0], (Shown{1, Rows{{u"Ann", 4}, {u"Bob", 4}, {u"Cat", 4}, {u"Eve", 4}}}));
    Do([&] { FrameNotifyParent(TournPage(), ATN_PAGE_NOTIFY_VIEW_MODE, 0, 0); });
    EXPECT_EQ(Categories()[0].rows[0].second, 0u);
}

TEST_F(AtnPageTest, ARoundWithoutPartiesShowsTheNote) {
    struct Case {
        u32 state;
        u32 note;
    } cases[] = {{1, 61758}, {2, 61759}};
    for (const Case& c : cases) {
        Schedule({Tourn(5, c.state)});
        Show(5);
        const u32 note = Child({kAtnMainPage, kAtnPageParties, kAtnPartiesNote});
        EXPECT_TRUE(Visible(note)) << c.state;
        EXPECT_FALSE(Visible(Child({kAtnMainPage, kAtnPageParties, kAtnPartiesView}))) << c.state;
        u32 text = 0;
        Do([&] { text = CtlViewGetContent(note); });
        EXPECT_EQ(Source(text), Coded(TextGet(c.note))) << c.state;
        Click(Child({kAtnMainPage, kAtnPageBack}));
    }
    // With parties the header shows only for a nonzero list kind.
    Schedule({Tourn(5, 2)});
    Show(5);
    Round(5, 1, {AtnParty(u"Ann")});
    Run(16);
    u32 pane = 0;
    const u32 view = Child({kAtnMainPage, kAtnPageParties, kAtnPartiesView});
    Do([&] { pane = CtlViewGetPane(view); });
    EXPECT_TRUE(Visible(view));
    EXPECT_TRUE(Visible(pane));
}

TEST_F(AtnPageTest, ACollapsedCategoryStaysCollapsedInTheNextWindow) {
    Schedule({Running(5)});
    Show(5);
    Round(5, 1, {AtnParty(u"Ann")});
    Run(16);
    u32 item = 0;
    Do([&] {
        item = CtlFrameListGetItem(PartyRows(), 2);
        FrameNotifyParent(FrameGetChild(item, kAtnCategoryHeader), UI_GROUP_NOTIFY_OPEN, 0, 0);
    });
    EXPECT_EQ(PrGetFlag(1), 1u);
    EXPECT_EQ(PrGetFlag(0), 0u);
    Notify(UI_MSG_AUTO_TOURN_TOGGLE);
    Run(16);
    ASSERT_EQ(Window(), 0u);
    Show(5);
    Run(16);
    u32 open1 = 0, open2 = 0, rows2 = 0;
    Do([&] {
        FrameSendMessage(FrameGetChild(CtlFrameListGetItem(PartyRows(), 1), kAtnCategoryHeader), UI_GROUP_MSG_IS_OPEN, 0,
                         uintptr_t(&open1));
        item = CtlFrameListGetItem(PartyRows(), 2);
        FrameSendMessage(FrameGetChild(item, kAtnCategoryHeader), UI_GROUP_MSG_IS_OPEN, 0, uintptr_t(&open2));
        rows2 = FrameIsVisible(FrameGetChild(item, kAtnCategoryRows));
    });
    EXPECT_EQ(open1, 1u);
    EXPECT_EQ(open2, 0u);
    EXPECT_EQ(rows2, 0u);
}

TEST_F(AtnPageTest, TheRoundShownFirstIsTheRegistrationsOrOne) {
    AtnTournamentFields six = Tourn(6);
    six.roundCount = 5;
    Schedule({Tourn(5), six});
    Register(6, 2);
    Show(5);
    EXPECT_EQ(Requests(), (std::vector<std::pair<u32, u32>>{{5, 1}}));
    Click(Child({kAtnMainPage, kAtnPageBack}));
    Show(6);
    EXPECT_EQ(Requests(), (std::vector<std::pair<u32, u32>>{{6, 2}}));
    // The round chosen is kept for the tournament, while below its round count.
    Do([&] { FrameNotifyParent(TournPage(), ATN_PAGE_NOTIFY_ROUND, 4, 0); });
    EXPECT_EQ(Requests(), (std::vector<std::pair<u32, u32>>{{6, 4}}));
    Click(Child({kAtnMainPage, kAtnPageBack}));
    Notify(UI_MSG_AUTO_TOURN_TOGGLE);
    Run(2100);
    ASSERT_EQ(Window(), 0u);
    ForgetSent();
    Show(6);
    EXPECT_EQ(Requests(), (std::vector<std::pair<u32, u32>>{{6, 4}})) << "kept after the window closed";
    six.roundCount = 4;
    Schedule({Tourn(5), six});
    Register(6, 2);
    Click(Child({kAtnMainPage, kAtnPageBack}));
    Run(2100);
    ForgetSent();
    Show(6);
    EXPECT_EQ(Requests(), (std::vector<std::pair<u32, u32>>{{6, 2}})) << "round 4 is not below 4 rounds";
}

TEST_F(AtnPageTest, TheShownRoundIsAskedForAtOnceAndEveryFiveSeconds) {
    Schedule({Tourn(5)});
    ASSERT_NE(Open(), 0u);
    ForgetSent();
    Run(11000);
    EXPECT_TRUE(Requests().empty()) << "the list page asks for no round";
    Show(5);
    EXPECT_EQ(Requests().size(), 1u);
    Run(4900);
    EXPECT_TRUE(Requests().empty());
    Run(200);
    EXPECT_EQ(Requests(), (std::vector<std::pair<u32, u32>>{{5, 1}}));
    // Switching back and forth within 2 s asks once per round.
    Do([&] { FrameNotifyParent(TournPage(), ATN_PAGE_NOTIFY_ROUND, 2, 0); });
    Do([&] { FrameNotifyParent(TournPage(), ATN_PAGE_NOTIFY_ROUND, 1, 0); });
    Do([&] { FrameNotifyParent(TournPage(), ATN_PAGE_NOTIFY_ROUND, 2, 0); });
    EXPECT_EQ(Requests(), (std::vector<std::pair<u32, u32>>{{5, 2}}));
    // A round of another tournament or another round changes nothing shown.
    Round(5, 1, {AtnParty(u"Ann")});
    Run(16);
    EXPECT_TRUE(Categories().empty());
    Round(5, 2, {AtnParty(u"Bob")});
    Run(16);
    EXPECT_FALSE(Categories().empty());
}

TEST_F(AtnPageTest, TheStatusButtonOpensThePageWithoutBackAndTheWindowLocksTheButtons) {
    Schedule({Tourn(5)});
    const u32 id = 5;
    Notify(UI_MSG_STATUS_BUTTON_SECONDARY, uintptr_t(&id));
    Run(16);
    ASSERT_NE(Window(), 0u);
    EXPECT_TRUE(Visible(TournPage()));
    EXPECT_FALSE(Visible(Child({kAtnMainPage, kAtnPageBack})));
    EXPECT_EQ(g_atnLocks, (std::vector<u32>{1}));
    u32 answer = 0;
    Do([&] { FrameBroadcast(UI_MSG_STATUS_BUTTON_QUERY, 0, uintptr_t(&answer)); });
    EXPECT_EQ(answer, 1u);
    // The tournament leaves the table: without a back button the window closes.
    Schedule({Tourn(6)});
    Run(16);
    EXPECT_EQ(Window(), 0u);
    EXPECT_EQ(g_atnLocks, (std::vector<u32>{1, 0}));
    answer = 0;
    Do([&] { FrameBroadcast(UI_MSG_STATUS_BUTTON_QUERY, 0, uintptr_t(&answer)); });
    EXPECT_EQ(answer, 0u) << "nobody answers without the window";
    // With the back button it returns to the list.
    Schedule({Tourn(5)});
    Show(5);
    Schedule({Tourn(6)});
    Run(16);
    ASSERT_NE(Window(), 0u);
    EXPECT_TRUE(Visible(ListPage()));
    EXPECT_EQ(RowKeys(), (std::vector<u32>{6}));
}

TEST_F(AtnPageTest, TheTitleNamesAKnownAgent) {
    const u32 stranger = 999;
    graphics.decodes.clear();
    Notify(UI_MSG_AGENT_KIND_1, uintptr_t(&stranger));
    Run(16);
    ASSERT_NE(Window(), 0u);
    EXPECT_TRUE(Decoded(63120, {}));
    Notify(UI_MSG_AUTO_TOURN_TOGGLE);
    Run(16);
    EXPECT_EQ(Window(), 0u);
    graphics.decodes.clear();
    const u32 own = kOwn;
    Notify(UI_MSG_AGENT_KIND_1, uintptr_t(&own));
    Run(16);
    std::u16string name;
    Do([&] { name = Coded(ChCliGetAgentName(kOwn)); });
    ASSERT_FALSE(name.empty());
    EXPECT_NE(std::find(graphics.decodes.begin(), graphics.decodes.end(), name), graphics.decodes.end());
    EXPECT_FALSE(Decoded(63120, {}));
}

// Every code the window hears, with payloads the server or a neighbour might
// get wrong: nothing ends and the window stays as it was.
TEST_F(AtnPageTest, HostilePayloadsChangeNothing) {
    Schedule({Tourn(5)});
    Show(5);
    const u32 unknown[2] = {77, 0}, pastRounds[2] = {5, 0xFFFFFFFFu}, zero = 0;
    const std::vector<std::pair<u32, uintptr_t>> payloads = {
        {UI_MSG_PARTY_BATTLES_CHANGED, 0},
        {UI_MSG_TOURNAMENT_BANK_READY, 0},
        {UI_MSG_TOURNAMENT_ROUND, 0},
        {UI_MSG_TOURNAMENT_ROUND, uintptr_t(unknown)},
        {UI_MSG_TOURNAMENT_ROUND, uintptr_t(pastRounds)},
        {UI_MSG_STATUS_BUTTON_QUERY, 0},
        {UI_MSG_STATUS_BUTTON_LOCK, 0},
        {UI_MSG_STATUS_BUTTON_SECONDARY, 0},
        {UI_MSG_STATUS_BUTTON_SECONDARY, uintptr_t(&zero)},
        {UI_MSG_STATUS_BUTTON_SECONDARY, uintptr_t(unknown)},
        {UI_MSG_AGENT_KIND_1, 0},
    };
    for (const auto& [code, w] : payloads) {
        Notify(code, w, 0);
        Run(16);
    }
    ASSERT_NE(Window(), 0u);
    EXPECT_TRUE(Visible(ListPage())) << "a tournament without a record leaves nothing to show";
    Show(5);
    ASSERT_TRUE(Visible(TournPage()));
    // The window's own messages with bad values.
    Do([&] {
        FrameSendMessage(Window(), ATN_MAIN_MSG_SHOW, 0, 0);
        FrameSendMessage(TournPage(), ATN_PAGE_MSG_ROUND, 0, 0);
        FrameSendMessage(Parties(), ATN_PARTIES_MSG_SET, 0, 0);
    });
    Run(16);
    // A tournament the server says has 4 billion rounds offers the ones kept.
    AtnTournamentFields huge = Tourn(5);
    huge.roundCount = 0xFFFFFFFFu;
    huge.state = 0xFFFFFFFFu;
    huge.kind = 0xFFFFFFFFu;
    huge.typeIndex = 0xFFFFFFFFu;
    Schedule({huge});
    Run(16);
    u32 entries = 0;
    Do([&] { entries = CtlDropListGetCount(Child({kAtnMainPage, kAtnPageRounds})); });
    EXPECT_EQ(entries, kAtnRoundsShown);
    EXPECT_TRUE(Holds(Source(Child({kAtnMainPage, kAtnPageStatus})), 3));
}

class AtnLaidOutTest : public AtnPageTest {
protected:
    AtnLaidOutTest() { layOut = true; }
};

// Two pairs and a left-over in the paired view: each pair shares one
// underlay, a strip at the left edge as tall as both its rows.
TEST_F(AtnLaidOutTest, ThePairedViewAndItsUnderlay) {
    // The window's frame, borders and buttons as outlines and faces; the
    // underlay and the view menu's icons, each cell a colour of its own.
    for (u32 id = 14210; id <= 14215; ++id) InvWriteSheet(id, 128, 128, 128, 128, true);
    for (u32 id = 14244; id <= 14249; ++id) InvWriteSheet(id, 32, 32, 32, 32, true);
    for (u32 id = 14220; id <= 14227; ++id) InvWriteSheet(id, 32, 32, 32, 32);
    InvWriteSheet(294240, 64, 64, 64, 64);
    InvWriteSheet(293024, 128, 32, 24, 24);
    InvWriteSheet(293022, 64, 64, 24, 24);
    ShowWindow();
    Schedule({Running(5)});
    Show(5);
    Round(5, 1, {AtnParty(u"Ann", 1), AtnParty(u"Bob", 0), AtnParty(u"Cat", 3), AtnParty(u"Dan", 2),
                 AtnParty(u"Eve", 9)});
    // No stored placement: the window takes the size a player gives it.
    Do([&] {
        FrameSetWidth(Window(), 640);
        FrameSetHeight(Window(), 600);
    });
    Run(200);
    const u32 rows = [&] {
        u32 r = 0;
        Do([&] { r = FrameGetChild(CtlFrameListGetItem(PartyRows(), 1), kAtnCategoryRows); });
        return r;
    }();
    std::vector<u32> styles;
    float rowHeight = 0;
    Do([&] {
        u32 row = 0, key = 0;
        for (CtlFrameListGetNextItem(rows, CTL_FLIST_FIRST, 0, &row, &key); row;
             CtlFrameListGetNextItem(rows, CTL_FLIST_AFTER, key, &row, &key)) {
            styles.push_back(FrameGetUserValue(row));
            FrSizeF size{};
            FrameGetGeometry(row, nullptr, &size, nullptr, nullptr);
            rowHeight = size.h;
        }
    });
    EXPECT_EQ(styles, (std::vector<u32>{0, 1, 2, 3, 4}));
    ASSERT_GT(rowHeight, 0.0f);
    u32 underlays = 0;
    for (const GameUiDrawItem& d : DrawList()) {
        if (d.file != 294240) continue;
        ++underlays;
        EXPECT_NEAR(d.rect.y1 - d.rect.y0, 2 * (rowHeight - 3), 1.0f) << "spans both rows of its pair";
        EXPECT_NEAR(d.rect.x1 - d.rect.x0, 48, 1.0f);
    }
    EXPECT_EQ(underlays, 2u) << "one per pair";
    // To make the picture again after a deliberate change:
    //   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='AtnLaidOutTest.*'
    Golden("tournament-page", 8, 400);
}

}  // namespace
}  // namespace kvtest
