// The mission status above the play area: its three lines from the party,
// mission and clock notifications, their buttons and countdowns on the
// virtual clock, the score box under them, the side-by-side arrangement of a
// wide frame, the tournament window's lock of the secondary buttons, and
// hostile payloads.

#include "../GameUi.h"
#include "HudHostile.h"

#include <limits>
#include <string>
#include <vector>

#include "base/rtl/Array.h"
#include "client/CliUiMsg.h"
#include "client/MsCliClock.h"
#include "client/PyCliCmd.h"
#include "const/ConstMission.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "net/LogCapture.h"
#include "text/TextApi.h"
#include "ui/UiFrameQueue.h"
#include "ui/UiMsg.h"
#include "ui/hud/GmMissionStatus.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// kOwn is the third argument Enter gives EnterWorld; kParty is the party number in each of
// OwnParty's messages. They differ, so a mix-up of the two numbers cannot pass unnoticed.
constexpr u32 kOwn = 40, kParty = 3;

// What the status lines broadcast, and the answer to their query.
std::vector<std::pair<u32, u32>> s_heard;
u32 s_lockAnswer = 0;
// Stands in for the listeners of the status lines' broadcasts. The first word behind the payload
// pointer is recorded, and ~0u for a null payload, so a button that sends nothing cannot be taken
// for one that sends the value 0. Other messages take the default path, as a frame still needs
// them handled.
u32 SpyProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case UI_MSG_PARTY_TOURNAMENT_CHOSEN:
        case UI_MSG_STATUS_BUTTON_SECONDARY:
            s_heard.push_back({info->code, w ? *reinterpret_cast<const u32*>(w) : ~0u});
            return 0;
        case UI_MSG_STATUS_BUTTON_QUERY:
            s_heard.push_back({info->code, 0});
            // With s_lockAnswer at 0 the asker's word is left untouched, so the asker's own
            // default holds: an unanswered query, not an answer of "unlocked".
            if (l && s_lockAnswer) *reinterpret_cast<u32*>(l) = 1;
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}

// The lookups start again from the view at each call, because lines and buttons come and go
// between notifications; 0 means that the piece does not stand. They also nest: Piece calls Line
// and Line calls Status inside their own Do, so Do must stay callable from within Do.
class GmMissionStatusTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        // Both are file statics and outlast a fixture; without the reset one test would read
        // broadcasts or a lock answer left by another.
        s_heard.clear();
        s_lockAnswer = 0;
    }
    void TearDown() override {
        // Takes back the row that Enter put in place of the map's own, before the harness goes
        // down, so that a map type chosen by one test does not reach the next.
        Do([] { ConstMissionSetForTest(kMap, nullptr); });
        GameUi::TearDown();
    }
    static constexpr u32 kMap = 12;
    // Enters the map as an outpost (0) or an instance (1), with the map's
    // type and flags as given.
    void Enter(u32 instance = 0, u32 mapType = 0, u32 mapFlags = 0) {
        // The row is copied whole and only words 3 and 4 are replaced, so the rest of the map's
        // data stays real. This has to come before EnterWorld, so that the new type and flags
        // already hold when the world is entered.
        Do([&] {
            u32 row[kConstMissionWords] = {};
            for (u32 i = 0; i < kConstMissionWords; ++i) row[i] = ConstMissionGet(kMap)[i];
            row[3] = mapType;
            row[4] = mapFlags;
            ConstMissionSetForTest(kMap, row);
        });
        EnterWorld(kMap, instance, kOwn);
        ASSERT_NE(Status(), 0u);
        Do([&] {
            // The spy is a child of the view, so it can be made only once the world stands. It
            // hears just the codes registered here; a new broadcast to be tested needs its code in
            // this list and a case in SpyProc.
            const u32 spy = FrameCreate(View(), 0, 0x7100, SpyProc, 0, u"StatusSpy");
            for (u32 code : {UI_MSG_PARTY_TOURNAMENT_CHOSEN, UI_MSG_STATUS_BUTTON_SECONDARY, UI_MSG_STATUS_BUTTON_QUERY})
                FrameRegisterNotify(spy, code);
        });
    }
    // The world view holds the status frame inside a placement container, so the named frame found
    // is the container and the status frame is its child 0.
    u32 Status() {
        u32 f = 0;
        Do([&] {
            if (const u32 c = Find(u"MissionStatus")) f = UiPlacementContainerGetChild(c, 0);
        });
        return f;
    }
    u32 Line(u32 n) {
        u32 f = 0;
        Do([&] { f = Status() ? FrameGetChild(Status(), n) : 0; });
        return f;
    }
    u32 Piece(u32 n, u32 child) {
        u32 f = 0;
        Do([&] { f = Line(n) ? FrameGetChild(Line(n), child) : 0; });
        return f;
    }
    // Asks the line itself by message. A missing line also gives 0, so a test that expects a flag
    // to be absent should first make sure that the line stands.
    u32 Flags(u32 n) {
        u32 flags = 0;
        Do([&] { flags = Line(n) ? FrameSendMessage(Line(n), GM_STATUS_LINE_MSG_GET_FLAGS, 0, 0) : 0; });
        return flags;
    }
    // Reads the coded text the control was given, not its decoded form, so expectations are built
    // with Coded and Duration. A control without text gives an empty string.
    std::u16string Source(u32 f) {
        std::u16string out;
        Do([&] {
            TArray<char16_t> t{32};
            CtlTextGetSourceText(f, &t);
            if (t.Count()) out = t.Ptr();
        });
        return out;
    }
    std::u16string Duration(u32 seconds) {
        std::u16string out;
        Do([&] { out = TextChars(ConstTimeFormatDuration(seconds)); });
        return out;
    }
    std::u16string Coded(u32 id) {
        std::u16string out;
        Do([&] { out = TextChars(TextGet(id)); });
        return out;
    }
    // Text 0 sends a null pointer, which takes the line away. The record only points at the
    // characters of t, so t has to live until Notify returns.
    void Mission(u32 text, u32 f, u32 extra = 0, u32 seconds = 0) {
        const std::u16string t = text ? Coded(text) : std::u16string();
        const GmMissionStatusText r{text ? t.c_str() : nullptr, f, extra, seconds};
        Notify(UI_MSG_MISSION_STATUS_TEXT, uintptr_t(&r));
    }
    void Clock(u32 panel, u32 noClock, u32 text = 2100) {
        const std::u16string t = Coded(text);
        const MsCliClockChanged r{panel, noClock, t.c_str()};
        Notify(UI_MSG_CLOCK_CHANGED, uintptr_t(&r));
    }
    void BattleMode(u32 on) { Notify(UI_MSG_PARTY_BATTLE_MODE, uintptr_t(&on)); }
    // The messages go out in this order: the party's number, its one player, then the flag for
    // whether the own player leads. The last can be sent again on its own to hand over the lead,
    // as the leader wait test does.
    void OwnParty(u32 leader) {
        ASSERT_TRUE(Recv(468, {Num(kParty)}));
        ASSERT_TRUE(Recv(461, {Num(kParty), Num(kPlayer), Num(1)}));
        ASSERT_TRUE(Recv(469, {Num(kParty)}));
        ASSERT_TRUE(Recv(436, {Num(kParty), Num(leader)}));
    }
    // Frame 0 counts as not visible, and Enabled treats it the same way; assert the handle first
    // where a false result must mean a standing piece.
    bool Visible(u32 f) {
        u32 v = 0;
        Do([&] { v = f ? FrameIsVisible(f) : 0; });
        return v != 0;
    }
    bool Enabled(u32 f) {
        u32 v = 0;
        Do([&] { v = f ? FrameIsEnabled(f) : 0; });
        return v != 0;
    }
    void Click(u32 f) { Do([&] { CtlBtnClick(f); }); }
};

TEST_F(GmMissionStatusTest, APartyCountdownCountsDownToZeroWithItsReadyButton) {
    Enter();
    OwnParty(0);
    ASSERT_TRUE(Recv(445, {Num(45), Num(1), loopsrv::Text(Coded(2101))}));
    Run(16);
    ASSERT_NE(Line(kGmMsnParty), 0u);
    EXPECT_EQ(Flags(kGmMsnParty), u32(kGmMsnPanel | kGmMsnHasReady));
    EXPECT_EQ(Source(Piece(kGmMsnParty, kGmMsnLineText)), Coded(2101));
    EXPECT_EQ(Source(Piece(kGmMsnParty, kGmMsnLineClock)), Duration(45));
    EXPECT_EQ(Piece(kGmMsnParty, kGmMsnLineBtnPrimary), 0u);
    Run(10000);
    EXPECT_EQ(Source(Piece(kGmMsnParty, kGmMsnLineClock)), Duration(35));
    // 10 s and 36 s make 46 s, one more than the 45 s given, so the countdown has run past its end
    // here.
    Run(36000);
    EXPECT_EQ(Source(Piece(kGmMsnParty, kGmMsnLineClock)), Duration(0)) << "the clock stays at 0";

    // The ready button asks once and is spent.
    ForgetSent();
    const u32 ready = Piece(kGmMsnParty, kGmMsnLineBtnReady);
    ASSERT_NE(ready, 0u);
    Click(ready);
    ExpectSent(170);
    EXPECT_FALSE(Enabled(ready));

    // An empty notice takes the line away.
    ASSERT_TRUE(Recv(445, {Num(0), Num(0), loopsrv::Text(u"")}));
    Run(16);
    EXPECT_EQ(Line(kGmMsnParty), 0u);
}

TEST_F(GmMissionStatusTest, ThePrimaryButtonFlashesFromThirtySecondsLeft) {
    Enter();
    // 32 s starts just above the limit: 1.5 s later 30.5 s are left, after another 1.5 s 29 s are
    // left, and the two checks enclose the 30 s mark. The later 31 s bring the total to 34 s, so
    // the flash is also checked after the clock has reached 0.
    Mission(2102, 1, 7, 32);
    ASSERT_NE(Piece(kGmMsnMission, kGmMsnLineBtnPrimary), 0u);
    EXPECT_FALSE(Flags(kGmMsnMission) & kGmMsnFlash);
    Run(1500);
    EXPECT_FALSE(Flags(kGmMsnMission) & kGmMsnFlash) << "30.5 s left";
    Run(1500);
    EXPECT_TRUE(Flags(kGmMsnMission) & kGmMsnFlash) << "29 s left";
    EXPECT_NE(Piece(kGmMsnMission, kGmMsnLineBtnPrimary), 0u);
    Run(31000);
    EXPECT_EQ(Source(Piece(kGmMsnMission, kGmMsnLineClock)), Duration(0));
    EXPECT_TRUE(Flags(kGmMsnMission) & kGmMsnFlash);
}

TEST_F(GmMissionStatusTest, TheMissionLinesFlagsChooseItsLookAndButtons) {
    Enter();
    struct Case {
        u32 f;
        u32 flags;
        bool primary, ready, secondary;
    };
    // Bit 1 brings the tint and the primary button, bit 2 the ready button, bit 4 the secondary
    // one; the panel is there in each case. The cases follow one another on the same line, so
    // going from 2 to 4 also checks that the old ready button goes.
    const Case cases[] = {
        {0, kGmMsnPanel, false, false, false},
        {1, kGmMsnPanel | kGmMsnTint | kGmMsnHasPrimary, true, false, false},
        {2, kGmMsnPanel | kGmMsnHasReady, false, true, false},
        {4, kGmMsnPanel | kGmMsnHasSecondary, false, false, true},
        {7, kGmMsnPanel | kGmMsnTint | kGmMsnHasPrimary | kGmMsnHasReady | kGmMsnHasSecondary, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        Mission(2103, c.f);
        ASSERT_NE(Line(kGmMsnMission), 0u);
        EXPECT_EQ(Flags(kGmMsnMission), c.flags);
        EXPECT_EQ(Piece(kGmMsnMission, kGmMsnLineBtnPrimary) != 0, c.primary);
        EXPECT_EQ(Piece(kGmMsnMission, kGmMsnLineBtnReady) != 0, c.ready);
        EXPECT_EQ(Piece(kGmMsnMission, kGmMsnLineBtnSecondary) != 0, c.secondary);
        EXPECT_EQ(Piece(kGmMsnMission, kGmMsnLineClock), 0u) << "no seconds, no clock";
    }
    // No text: no line.
    Mission(0, 7);
    // The flags were 7, which asks for all three buttons, yet a null text outweighs them.
    EXPECT_EQ(Line(kGmMsnMission), 0u);
}

TEST_F(GmMissionStatusTest, TheLeaderWaitLineNamesTheLeaderUnlessThePlayerLeads) {
    Enter();
    OwnParty(0);
    BattleMode(1);
    ASSERT_NE(Line(kGmMsnParty), 0u);
    EXPECT_EQ(Flags(kGmMsnParty), 0x30u);
    EXPECT_EQ(Piece(kGmMsnParty, kGmMsnLineClock), 0u);
    const std::u16string text = Source(Piece(kGmMsnParty, kGmMsnLineText));
    Do([&] {
        EXPECT_TRUE(CodedHoldsText(reinterpret_cast<const u16*>(text.c_str()), 59834));
        // kPlayer is the one player OwnParty puts in the party, so its name is expected even
        // though the own player does not lead.
        EXPECT_NE(text.find(TextChars(ChCliGetPlayerName(kPlayer))), std::u16string::npos) << "the leader's name";
    });
    BattleMode(0);
    EXPECT_EQ(Line(kGmMsnParty), 0u);

    // The leader waits for nobody.
    ASSERT_TRUE(Recv(436, {Num(kParty), Num(1)}));
    BattleMode(1);
    EXPECT_EQ(Line(kGmMsnParty), 0u);
}

TEST_F(GmMissionStatusTest, TheEndOfThePartyStateBringsBackTheLeaderWaitWhileTheSelectionRuns) {
    Enter();
    OwnParty(0);
    const u32 off = 0;
    ASSERT_TRUE(Recv(445, {Num(0), Num(0), loopsrv::Text(Coded(2104))}));
    Run(16);
    ASSERT_NE(Line(kGmMsnParty), 0u);
    Notify(UI_MSG_PARTY_STATE_ACTIVE, uintptr_t(&off));
    EXPECT_EQ(Line(kGmMsnParty), 0u) << "no battle selection: nothing waits";
    // Switching the selection on does not itself bring the line; the same end-of-state
    // notification is sent again, and this time finds the selection running.
    Do([] { PyCliBattleSelectionOn(); });
    Notify(UI_MSG_PARTY_STATE_ACTIVE, uintptr_t(&off));
    ASSERT_NE(Line(kGmMsnParty), 0u);
    EXPECT_EQ(Flags(kGmMsnParty), 0x30u);
}

// The first four fields are the conditions and the last one is the expected result.
struct ReadyCase {
    u32 instance, mapType;
    bool state, leader;
    bool ready;
};
class GmMissionStatusReadyTest : public GmMissionStatusTest, public testing::WithParamInterface<ReadyCase> {};

// Party and state are in place before Clock, since that notification is what builds the line under
// test. The panel flag comes from Clock's first argument and is expected whether or not ready is
// offered.
TEST_P(GmMissionStatusReadyTest, TheClockLineOffersReadyOnlyToALeaderInAnOutpostWithAPartyState) {
    const ReadyCase c = GetParam();
    Enter(c.instance, c.mapType);
    OwnParty(c.leader ? 1 : 0);
    if (c.state) {
        ASSERT_TRUE(Recv(475, {Num(2), Num(0), loopsrv::Text(u"")}));
    }
    Clock(1, 0);
    ASSERT_NE(Line(kGmMsnClock), 0u);
    EXPECT_EQ(Piece(kGmMsnClock, kGmMsnLineBtnReady) != 0, c.ready);
    EXPECT_EQ(Flags(kGmMsnClock) & kGmMsnPanel, u32(kGmMsnPanel));
}

// The first row meets all conditions; each later row breaks just one of them: an instance, map
// type 4, no party state, not the leader. A wrong result therefore points at a single condition.
INSTANTIATE_TEST_SUITE_P(Cases, GmMissionStatusReadyTest,
                         testing::Values(ReadyCase{0, 0, true, true, true}, ReadyCase{1, 0, true, true, false},
                                         ReadyCase{0, 4, true, true, false}, ReadyCase{0, 0, false, true, false},
                                         ReadyCase{0, 0, true, false, false}));

TEST_F(GmMissionStatusTest, TheClockLineFollowsTheMissionClock) {
    Enter(1);
    // 5000 of 60000 ms have passed, so 60 - 5 = 55 s are left, and 45 s after ten more.
    ASSERT_TRUE(Recv(391, {loopsrv::Text(Coded(2105)), Num(0), Num(5000), Num(60000)}));
    Run(16);
    ASSERT_NE(Line(kGmMsnClock), 0u);
    EXPECT_EQ(Source(Piece(kGmMsnClock, kGmMsnLineClock)), Duration(55));
    EXPECT_EQ(Flags(kGmMsnClock) & kGmMsnPanel, 0u);
    Run(10000);
    EXPECT_EQ(Source(Piece(kGmMsnClock, kGmMsnLineClock)), Duration(45));
    // The no-clock flag keeps only the caption.
    Clock(0, 1);
    EXPECT_EQ(Piece(kGmMsnClock, kGmMsnLineClock), 0u);
    EXPECT_NE(Piece(kGmMsnClock, kGmMsnLineText), 0u);
    ASSERT_TRUE(Recv(389, {}));
    Run(16);
    EXPECT_EQ(Line(kGmMsnClock), 0u);
}

TEST_F(GmMissionStatusTest, TheScoreBoxStandsOnlyWhileNeitherThePartyNorTheMissionLineExists) {
    Enter();
    // The box is kept as one handle through the whole test: it is hidden and shown again, not
    // destroyed and remade as the lines are.
    const u32 box = FrameGetChild(Status(), kGmMsnScoreBox);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(Visible(box));
    Mission(2106, 0);
    EXPECT_FALSE(Visible(box));
    Clock(1, 1);
    EXPECT_FALSE(Visible(box));
    BattleMode(1);
    // The mission line goes while the party line stands, so the box must wait for both to be gone.
    // The clock line stays to the end and does not hold it back.
    Mission(0, 0);
    EXPECT_FALSE(Visible(box)) << "line 1 still stands";
    BattleMode(0);
    EXPECT_TRUE(Visible(box)) << "the clock line leaves the room to it";
}

TEST_F(GmMissionStatusTest, AWideFrameStandsItsLinesSideBySideAroundTheCentre) {
    Enter();
    OwnParty(0);
    // The container gives the status frame the view's width: wider than high.
    FrSizeF area{};
    Do([&] { FrameGetGeometry(Status(), nullptr, &area, nullptr, nullptr); });
    ASSERT_GT(area.w, area.h);
    const float c = area.w / 2;
    struct Case {
        bool party, mission, clock;
    };
    const Case cases[] = {{true, false, false}, {true, false, true}, {true, true, false}, {true, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.party << k.mission << k.clock);
        // Each case sets all three lines, including those it wants gone, because the lines of the
        // case before would otherwise still stand.
        BattleMode(k.party ? 1 : 0);
        Mission(k.mission ? 2107 : 0, 0);
        if (k.clock) Clock(1, 1);
        else Notify(UI_MSG_CLOCK_REMOVED);
        Run(32);
        // Position and width of each line that stands, in the order 1, 3, 2.
        std::vector<std::pair<float, float>> x;
        std::vector<float> tops;
        Do([&] {
            for (u32 n : {kGmMsnParty, kGmMsnClock, kGmMsnMission}) {
                const u32 line = FrameGetChild(Status(), n);
                if (!line) continue;
                FrPointF at{};
                FrSizeF size{};
                FrameGetGeometry(line, &at, &size, nullptr, nullptr);
                x.push_back({at.x, size.w});
                tops.push_back(at.y + size.h);
            }
        });
        // y grows upwards, so a line's upper edge is its y plus its height, and top-aligned means
        // that this equals the height of the status frame.
        for (float t : tops) EXPECT_NEAR(t, area.h, 0.5f) << "top-aligned";
        if (x.size() == 1) {
            EXPECT_NEAR(x[0].first + x[0].second / 2, c, 0.5f);
        } else if (x.size() == 2) {
            // Two lines leave a gap of 10 units with the centre in its middle: in a frame 1000
            // wide the first ends at 495 and the second starts at 505, whatever their widths.
            EXPECT_NEAR(x[0].first + x[0].second, c - 5, 0.5f);
            EXPECT_NEAR(x[1].first, c + 5, 0.5f);
        } else {
            ASSERT_EQ(x.size(), 3u);
            EXPECT_NEAR(x[1].first + x[1].second / 2, c, 0.5f) << "line 3 in the middle";
            EXPECT_NEAR(x[0].first + x[0].second, x[1].first - 10, 0.5f);
            EXPECT_NEAR(x[2].first, x[1].first + x[1].second + 10, 0.5f);
        }
    }
}

TEST_F(GmMissionStatusTest, TheTournamentWindowsLockDisablesEverySecondaryButton) {
    Enter();
    Mission(2108, 4, 9);
    OwnParty(0);
    ASSERT_TRUE(Recv(445, {Num(0), Num(0), loopsrv::Text(Coded(2109))}));
    Run(16);
    const u32 button = Piece(kGmMsnMission, kGmMsnLineBtnSecondary);
    ASSERT_NE(button, 0u);
    EXPECT_TRUE(Enabled(button));
    // The lock travels in the message word itself, not behind a pointer as the status text does.
    // It acts on buttons that already stand; later ones learn of it by asking.
    Notify(UI_MSG_STATUS_BUTTON_LOCK, 1);
    EXPECT_FALSE(Enabled(button));
    Notify(UI_MSG_STATUS_BUTTON_LOCK, 0);
    EXPECT_TRUE(Enabled(button));

    // A new button asks, and an answer keeps it disabled.
    s_heard.clear();
    s_lockAnswer = 1;
    // Setting the line again makes a new button. The last lock notification said 0, so the
    // disabled state checked below can come only from the spy's answer.
    Mission(2108, 4, 9);
    EXPECT_EQ(s_heard, (std::vector<std::pair<u32, u32>>{{UI_MSG_STATUS_BUTTON_QUERY, 0}}));
    EXPECT_FALSE(Enabled(Piece(kGmMsnMission, kGmMsnLineBtnSecondary)));
}

TEST_F(GmMissionStatusTest, TheButtonsHandOnTheLinesExtraValue) {
    Enter();
    Mission(2110, 1 | 4, 77);
    // Building the secondary button has already sent a query, which would otherwise stand first in
    // the list compared below.
    s_heard.clear();
    Click(Piece(kGmMsnMission, kGmMsnLineBtnPrimary));
    Click(Piece(kGmMsnMission, kGmMsnLineBtnSecondary));
    EXPECT_EQ(s_heard, (std::vector<std::pair<u32, u32>>{{UI_MSG_PARTY_TOURNAMENT_CHOSEN, 77},
                                                         {UI_MSG_STATUS_BUTTON_SECONDARY, 77}}));
}

TEST_F(GmMissionStatusTest, LinesFromRecordsTheSendersNeverBuildAreHandledSoundly) {
    Enter();
    LogCapture log;
    // A leader wait with no party to name a leader from.
    BattleMode(1);
    ASSERT_NE(Line(kGmMsnParty), 0u);
    const std::u16string text = Source(Piece(kGmMsnParty, kGmMsnLineText));
    Do([&] { EXPECT_TRUE(CodedHoldsText(reinterpret_cast<const u16*>(text.c_str()), 3)) << "the unknown name"; });
    // A countdown whose seconds are no number shows no clock; a clock kind
    // past the known ones neither.
    const std::u16string t = Coded(2111);
    // These records go straight to the party line's own message, past the notification handlers
    // that normally build them. BattleMode above made the line that receives them. The first three
    // fail by their seconds; the last has valid seconds and fails by its kind.
    for (const GmStatusLineRecord& r : {GmStatusLineRecord{std::numeric_limits<float>::quiet_NaN(), 0, kGmMsnPanel, t.c_str(), kGmMsnCountdown, 0},
                                        GmStatusLineRecord{std::numeric_limits<float>::infinity(), 0, kGmMsnPanel, t.c_str(), kGmMsnCountdown, 0},
                                        GmStatusLineRecord{0, 0, kGmMsnPanel, t.c_str(), kGmMsnCountdown, 0},
                                        GmStatusLineRecord{5, 0, kGmMsnPanel, t.c_str(), 9, 0}}) {
        Do([&] { FrameSendMessage(Line(kGmMsnParty), GM_STATUS_LINE_MSG_SET, uintptr_t(&r), 0); });
        Run(300);
        EXPECT_EQ(Piece(kGmMsnParty, kGmMsnLineClock), 0u);
    }
    EXPECT_FALSE(log.Lines().empty());
    // Ready without a party asks nothing of the server.
    ForgetSent();
    // Flag 2 still gives the ready button, but OwnParty was never called here, so the click has no
    // party to speak for.
    Mission(2112, 2);
    Click(Piece(kGmMsnMission, kGmMsnLineBtnReady));
    EXPECT_FALSE(WasSent(170));
}

TEST_F(GmMissionStatusTest, HostilePayloadsChangeNothingAndEndNothing) {
    Enter();
    struct Code {
        u32 code;
        HudPayload kind;
    };
    const Code codes[] = {
        {UI_MSG_PARTY_BATTLE_MODE, kHudRecord},  {UI_MSG_PARTY_NOTICE, kHudPointers},
        {UI_MSG_PARTY_STATE_ACTIVE, kHudRecord}, {UI_MSG_MISSION_STATUS_TEXT, kHudPointers},
        {UI_MSG_CLOCK_REMOVED, kHudWord},        {UI_MSG_CLOCK_CHANGED, kHudPointers},
        {UI_MSG_STATUS_BUTTON_LOCK, kHudWord},
    };
    // A line with all three buttons and a running 30 s countdown stands first, so the payloads
    // meet live buttons and a live timer, not an empty frame.
    Mission(2113, 7, 1, 30);
    const u32 status = Status();
    for (const Code& c : codes) {
        // The values include both sides of the 24-bit border, 0xFFFFFF and 0x1000000, besides
        // zero, a plain id and all bits set.
        HudHostileFeed(c.code, c.kind, {0u, kOwn, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu},
                       [&](u32 code, uintptr_t w) { Notify(code, w, 0); });
        Run(300);
    }
    // Records whose texts are empty or whose numbers are out of range.
    const std::u16string empty;
    // An empty text and a null one are different inputs: the first points at a terminator, the
    // second at nothing.
    const GmMissionStatusText texts[] = {{empty.c_str(), 7, 0, 0}, {nullptr, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const GmMissionStatusText& r : texts) Notify(UI_MSG_MISSION_STATUS_TEXT, uintptr_t(&r));
    const std::u16string t = Coded(2114);
    // With a real text the line is wanted, so all flag bits and 4294967295 seconds get as far as
    // building it.
    const GmMissionStatusText big{t.c_str(), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    Notify(UI_MSG_MISSION_STATUS_TEXT, uintptr_t(&big));
    const PyCliNotice notice{t.c_str(), 0xFFFFFFFF, 0xFFFFFFFF};
    Notify(UI_MSG_PARTY_NOTICE, uintptr_t(&notice));
    const MsCliClockChanged clock{0xFFFFFFFF, 0xFFFFFFFF, nullptr};
    Notify(UI_MSG_CLOCK_CHANGED, uintptr_t(&clock));
    Run(1000);
    bool live = false;
    Do([&] { live = FrameIdIsLive(status) != 0; });
    EXPECT_TRUE(live);
    // Being live is not enough: the container must still hold the same frame, so a status frame
    // destroyed and made anew would fail here.
    EXPECT_EQ(Status(), status);
}

}  // namespace
}  // namespace kvtest
