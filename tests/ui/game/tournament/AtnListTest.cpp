// The tournament window's list page: the order of the rows, rows that leave
// the table, opening by the button and by a double click, the registration
// marks, and the details block with its lines and times.

#include "AtnFixture.h"

#include "base/rtl/Time.h"
#include "const/ConstTournament.h"
#include "../../RecordingFrame.h"

namespace kvtest {
namespace {

class AtnListTest : public AtnTest {};

TEST_F(AtnListTest, NewestStartFirstAndTheLargerIdAtOneStart) {
    Schedule({Tourn(5, 2, 100), Tourn(9, 2, 100), Tourn(7, 2, 500), Tourn(3, 2, 50)});
    ASSERT_NE(Open(), 0u);
    EXPECT_TRUE(Visible(ListPage()));
    EXPECT_FALSE(Visible(TournPage()));
    // 7 starts last, at 500. 9 and 5 share 100, so the larger id leads, and 3 at 50 ends the list.
    EXPECT_EQ(RowKeys(), (std::vector<u32>{7, 9, 5, 3}));
    // A start that moves moves its row.
    AtnTournamentFields later = Tourn(3, 2, 900);
    Schedule({Tourn(5, 2, 100), Tourn(9, 2, 100), Tourn(7, 2, 500), later});
    Run(16);
    // With its start moved from 50 to 900, 3 passes 7 at 500 and takes the top.
    EXPECT_EQ(RowKeys(), (std::vector<u32>{3, 7, 9, 5}));
}

TEST_F(AtnListTest, ARowWhoseTournamentWentAwaySortsLast) {
    Schedule({Tourn(5, 2, 100)});
    u32 known = 0, gone = 0;
    Do([&] {
        // The comparison takes frames and needs only their ids, so bare recording frames will do:
        // 5 is in the table, 77 is not.
        known = FrameCreate(View(), 0, 5, RecordingFrameProc, 0, nullptr);
        gone = FrameCreate(View(), 0, 77, RecordingFrameProc, 0, nullptr);
        // Nonzero means the first frame sorts after the second. Both orders are checked, since a
        // comparison that answered the same either way would give no stable order.
        EXPECT_NE(AtnTournListCompare(gone, known), 0u);
        EXPECT_EQ(AtnTournListCompare(known, gone), 0u);
        FrameDestroy(known);
        FrameDestroy(gone);
    });
}

TEST_F(AtnListTest, TheSelectionOpensAndLeavesWithItsTournament) {
    Schedule({Tourn(5, 2, 100), Tourn(9, 2, 200)});
    ASSERT_NE(Open(), 0u);
    const u32 open = Child({kAtnMainList, kAtnListOpen});
    EXPECT_TRUE(Enabled(open)) << "the first rebuild selects the first row";
    CtlFrameListGroupState s{};
    Do([&] { FrameSendMessage(Rows(), CTL_FLIST_MSG_GROUP_GET, 0, uintptr_t(&s)); });
    // 9 starts at 200 and so stands above 5 at 100; the default selection is the top row, not the
    // lowest id.
    EXPECT_EQ(s.key, 9u);
    // The selected tournament leaves the table: its row goes, the selection
    // moves to the one left.
    Schedule({Tourn(5, 2, 100)});
    Run(16);
    EXPECT_EQ(RowKeys(), (std::vector<u32>{5}));
    Do([&] { FrameSendMessage(Rows(), CTL_FLIST_MSG_GROUP_GET, 0, uintptr_t(&s)); });
    EXPECT_EQ(s.key, 5u);
    EXPECT_TRUE(Enabled(open));
    // An empty table empties the list and disables the button.
    Schedule({});
    Run(16);
    EXPECT_TRUE(RowKeys().empty());
    EXPECT_FALSE(Enabled(open));
    // The next table's first row is selected again.
    Schedule({Tourn(5, 2, 100), Tourn(6, 2, 50)});
    Run(16);
    // The emptied table must not leave a stale selection behind, or the button would stay disabled
    // once rows return.
    EXPECT_TRUE(Enabled(open));
}

TEST_F(AtnListTest, ADoubleClickOpensTheTournamentThroughTheOpenButton) {
    Schedule({Tourn(5, 2, 100), Tourn(9, 2, 200)});
    ASSERT_NE(Open(), 0u);
    u32 row = 0;
    // The lookup is by key, not by position. Row 5 is the second row, while 9 is selected at
    // first, so a click on 5 makes a change that can be seen.
    Do([&] { row = CtlFrameListGetItem(Rows(), 5); });
    // The row's own click and double click, as its mouse handler raises them.
    Do([&] { FrameNotifyParent(row, ATN_ROW_NOTIFY_CLICK, 0, 0); });
    CtlFrameListGroupState s{};
    Do([&] { FrameSendMessage(Rows(), CTL_FLIST_MSG_GROUP_GET, 0, uintptr_t(&s)); });
    EXPECT_EQ(s.key, 5u) << "a click selects";
    EXPECT_TRUE(Visible(ListPage()));
    Do([&] { FrameNotifyParent(row, ATN_ROW_NOTIFY_DOUBLE, 0, 0); });
    EXPECT_FALSE(Visible(ListPage()));
    EXPECT_TRUE(Visible(TournPage()));
    // There is no registration, so the page asks for round 1, and it asks just once.
    EXPECT_EQ(Requests(), (std::vector<std::pair<u32, u32>>{{5, 1}}));
    // Back returns to the list; the open button opens the selection again.
    Click(Child({kAtnMainPage, kAtnPageBack}));
    EXPECT_TRUE(Visible(ListPage()));
    // Going back keeps the selection, so the button needs no new click on a row.
    Click(Child({kAtnMainList, kAtnListOpen}));
    EXPECT_TRUE(Visible(TournPage()));
    Click(Child({kAtnMainPage, kAtnPageClose}));
    Run(16);
    EXPECT_EQ(Window(), 0u);
}

TEST_F(AtnListTest, TheRegistrationMarkComesAndGoes) {
    Schedule({Tourn(5, 2, 100), Tourn(9, 2, 200)});
    ASSERT_NE(Open(), 0u);
    // Tells whether the row has a mark child; a missing row also counts as unmarked.
    auto marked = [&](u32 id) {
        u32 mark = 0;
        Do([&] {
            const u32 row = CtlFrameListGetItem(Rows(), id);
            mark = row ? FrameGetChild(row, kAtnRowMark) : 0;
        });
        return mark != 0;
    };
    EXPECT_FALSE(marked(5));
    Register(5, 2);
    // No Run comes between the message and this check: the mark must change while the message is
    // handled, not on a later frame.
    EXPECT_TRUE(marked(5));
    EXPECT_FALSE(marked(9));
    Unregister(5, 2);
    EXPECT_FALSE(marked(5));
}

TEST_F(AtnListTest, TheDetailsHideTheirLinesOneByOne) {
    AtnTournamentFields t = Tourn(5, 2, 100);
    t.valueE = 0;
    t.scheduleText = kTextNone;
    t.valueF = 12;
    t.typeIndex = 2;
    Schedule({t});
    ASSERT_NE(Open(), 0u);
    const std::initializer_list<u32> detail = {kAtnMainList, kAtnListList, kAtnTournListDetail};
    std::vector<u32> shown;
    for (u32 line = 0; line < 6; ++line)
        if (Visible(DetailLine(detail, line))) shown.push_back(line);
    // Two of the six lines are hidden, because value E is 0 and the schedule is kTextNone.
    EXPECT_EQ(shown, (std::vector<u32>{2, 3, 4, 5}));
    EXPECT_TRUE(Holds(MlSource(DetailLine(detail, kAtnDetailType)), 69946));
    // The type line holds two texts: its own template and the name that the constant table gives
    // for type index 2.
    EXPECT_TRUE(Holds(MlSource(DetailLine(detail, kAtnDetailType)), ConstTournamentGet(2)));
    // Value E and a schedule bring their lines.
    t.valueE = 4;
    t.scheduleText = 1500;
    Schedule({t});
    Run(16);
    EXPECT_TRUE(Visible(DetailLine(detail, kAtnDetailOptional)));
    EXPECT_TRUE(Holds(MlSource(DetailLine(detail, kAtnDetailOptional)), 63452));
    EXPECT_TRUE(Visible(DetailLine(detail, kAtnDetailSchedule)));
    EXPECT_TRUE(Holds(MlSource(DetailLine(detail, kAtnDetailSchedule)), 1500));
}

TEST_F(AtnListTest, TheStateLineFollowsTheState) {
    // States 2 and 3 share one text. States 6 and 0xFFFFFFFF have none, so the line must hide
    // rather than show a wrong or empty text.
    struct Case {
        u32 state;
        u32 text;  // inside text 62465; 0: the line is hidden
    } cases[] = {{0, 59861}, {1, 59862}, {2, 73510}, {3, 73510}, {4, 73511}, {5, 59879}, {6, 0}, {0xFFFFFFFFu, 0}};
    const std::initializer_list<u32> detail = {kAtnMainList, kAtnListList, kAtnTournListDetail};
    // The comma sends the table before the window opens; the assertion looks only at the result of
    // Open.
    ASSERT_NE((Schedule({Tourn(5)}), Open()), 0u);
    for (const Case& c : cases) {
        Schedule({Tourn(5, c.state)});
        Run(16);
        const u32 line = DetailLine(detail, kAtnDetailState);
        EXPECT_EQ(Visible(line), c.text != 0) << c.state;
        if (c.text) {
            // The state's text is nested inside text 62465, so the line must hold both ids.
            EXPECT_TRUE(Holds(MlSource(line), 62465)) << c.state;
            EXPECT_TRUE(Holds(MlSource(line), c.text)) << c.state;
        }
    }
    // A kind other than 0 and 1 writes text 3 in the format line.
    const struct {
        u32 kind, text;
    } kinds[] = {{0, 59856}, {1, 61748}, {2, 3}};
    for (const auto& k : kinds) {
        AtnTournamentFields t = Tourn(5);
        t.kind = k.kind;
        Schedule({t});
        Run(16);
        const std::u16string s = MlSource(DetailLine(detail, kAtnDetailFormat));
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the line begins with the kind's text.
        EXPECT_EQ(s.rfind(Coded(TextGet(k.text)), 0), 0u) << k.kind;
    }
}

// 2026-03-31 20:30 UTC, seconds since 2001.
constexpr u32 kMarchEvening = 9220u * 86400u + 20u * 3600u + 30u * 60u;

TEST_F(AtnListTest, TheScheduleMonthIsTakenInUtcAndDatesInLocalTime) {
    AtnTournamentFields t = Tourn(5, 0);
    t.kind = 1;
    t.scheduleText = 1500;
    t.timeA = t.startTime = kMarchEvening;
    // POSIX zone strings count west as positive, so JST-9 is nine hours ahead of UTC. 20:30 on 31
    // March becomes 05:30 on 1 April, which puts the two passes in different months.
    for (const char* zone : {"UTC0", "JST-9"}) {
        SetZone(zone);
        Schedule({t});
        // The second pass finds the window open already, and another Open would close it.
        if (!Window()) {
            ASSERT_NE(Open(), 0u);
        }
        Run(16);
        OsTimeFields local{};
        OsTimeFileTimeToLocalFields(&local, TimeSeconds2001ToFileTime(kMarchEvening));
        // Checks the test's own setup: if the zone had not taken effect, both passes would run in
        // the same month and prove nothing.
        EXPECT_EQ(local.month, std::string(zone) == "UTC0" ? 3u : 4u) << "the zone is in force";
        AtnTournamentFields read{};
        u16 const* line = nullptr;
        Do([&] {
            // Inside the lambda a failed assertion leaves only the lambda. The line then stays
            // null, Coded turns it into an empty string, and the comparison below fails.
            ASSERT_EQ(AtnTournamentFieldsGet(5, &read), 1u);
            line = AtnScheduleText(read);
        });
        // The expected text is built from fixed ids and is the same in both passes, so a month
        // taken from local time would fail under JST-9.
        const std::u16string want =
            Coded(TextFormat(1500, {TextCoded(10, TextGet(10660)),
                                    TextCoded(11, TextFormat(88057, {TextCoded(10, TextGet(10666)),
                                                                     TextCoded(11, TextGet(41564)),
                                                                     TextCoded(12, TextGet(39732))})),
                                    TextCoded(12, TextGet(10690))}));
        EXPECT_EQ(Coded(line), want) << zone;
        // The date on the name line is the local one.
        const std::u16string name = Source(DetailLine({kAtnMainList, kAtnListList, kAtnTournListDetail},
                                                      kAtnDetailName));
        // This date does follow the zone: day 31, month 3 in the first pass, day 1, month 4 in the
        // second.
        const u16* date = TextFormat(61774, {TextNum(2, local.day), TextNum(3, local.month), TextNum(4, local.year)});
        // Text 2005 is the tournament's name, 2000 plus id 5.
        EXPECT_EQ(name, Coded(TextFormat(61756, {TextCoded(10, TextGet(2005)), TextCoded(11, date)}))) << zone;
    }
}

TEST_F(AtnListTest, DateAndClockCarryTheirArguments) {
    SetZone("UTC0");
    struct Case {
        // Both edges of the twelve-hour clock are covered: hour 0 shows as 12 with text 1632, hour
        // 12 as 12 with text 1633, and hour 23 as 11.
        u32 hour, minute, twelve, noon;
    } cases[] = {{0, 5, 12, 1632}, {11, 59, 11, 1632}, {12, 0, 12, 1633}, {23, 7, 11, 1633}};
    for (const Case& c : cases) {
        const u32 t = 9000u * 86400u + c.hour * 3600u + c.minute * 60u;
        // Minutes are passed as a two-digit string to keep the leading zero: 5 becomes "05".
        const char16_t minute[3] = {char16_t(u'0' + c.minute / 10), char16_t(u'0' + c.minute % 10), 0};
        // The twelve-hour and the 24-hour value both go in, as arguments 1 and 3, so the text
        // itself can use either.
        const u16* want = TextFormat(1634, {TextNum(1, c.twelve), TextStr(7, minute), TextNum(3, c.hour),
                                            TextCoded(11, TextGet(c.noon))});
        EXPECT_EQ(Coded(AtnClockText(t)), Coded(want)) << c.hour << ":" << c.minute;
    }
    OsTimeFields f{};
    // The UTC fields can serve as the expected date because the zone was set to UTC0 above.
    OsTimeFileTimeToFields(&f, TimeSeconds2001ToFileTime(9000u * 86400u));
    // The form changes only the text, 61774 or 1630; day, month and year keep the same argument
    // numbers.
    for (u32 form : {0u, 1u})
        EXPECT_EQ(Coded(AtnDateText(9000u * 86400u, form)),
                  Coded(TextFormat(form ? 1630 : 61774, {TextNum(2, f.day), TextNum(3, f.month), TextNum(4, f.year)})));
}

}  // namespace
}  // namespace kvtest
