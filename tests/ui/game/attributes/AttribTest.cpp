// The attribute list with its buttons and levels, the character window's
// titles, allegiance and general pages, and the window itself, on the
// running world view: what the rows show from the character client, what the
// buttons and check boxes ask of the server, and hostile payloads.

#include "../../GameUi.h"
#include "../../hud/HudHostile.h"

#include <string>
#include <vector>

#include "base/rtl/Array.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliProfession.h"
#include "client/ChCliTitle.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "const/ConstAttrib.h"
#include "const/ConstChar.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlProgress.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "net/LogCapture.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/game/attributes/AttribFrame.h"
#include "ui/game/attributes/AttribList.h"
#include "ui/game/attributes/AttribPages.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// kOwn is the agent Enter brings into the world; kOther is a second agent, used to show what must
// be ignored or how a list treats an agent that is not the player's.
constexpr u32 kOwn = 40, kOther = 41;
// Enter puts both attributes under profession 1, the one Agent gives its agents.
constexpr u32 kAttr = 20, kAttr2 = 21;
constexpr u32 kMap = 12;

// Fixture for the list, the pages and the window. A test calls Enter first, because Make parents
// its frames to the world view, then uses Agent and Set to fill the client's records. Lookups
// return 0 for a frame that is not there, and the checks read that as not visible and not enabled.
class AttribTest : public GameUi {
protected:
    void TearDown() override {
        // The table overrides and the remembered page are not tied to a frame, so they are undone
        // here, before the base tears down. Otherwise a page chosen in one test would decide which
        // page the window opens on in the next.
        Do([] {
            ConstAttribRestoreForTest();
            ConstMissionSetForTest(kMap, nullptr);
            AttribFrameForgetPage();
        });
        GameUi::TearDown();
    }
    // The map as an outpost (0) or instance (1) with the map's flags and the
    // mission row's second word.
    void Enter(u32 instance = 0, u32 mapFlags = 0, u32 word1 = 0) {
        // The mission row is copied whole and only words 1 and 4 are replaced, so the map keeps
        // its other settings. This and the professions are set before EnterWorld, so the view is
        // built on them.
        Do([&] {
            u32 row[kConstMissionWords] = {};
            for (u32 i = 0; i < kConstMissionWords; ++i) row[i] = ConstMissionGet(kMap)[i];
            row[1] = word1;
            row[4] = mapFlags;
            ConstMissionSetForTest(kMap, row);
            ConstAttribSetProfessionForTest(kAttr, 1);
            ConstAttribSetProfessionForTest(kAttr2, 1);
        });
        EnterWorld(kMap, instance, kOwn);
        ASSERT_NE(View(), 0u);
    }
    // The agent of profession 1 with free points.
    void Agent(u32 agent, u32 points) {
        // An agent is created once; later calls change only its free points, so a test can call
        // this in a loop without losing the ranks given by Set.
        Do([&] {
            if (!AttribHas(agent)) {
                AttribCreate(agent, points, 0);
                ProfessionSet(agent, 1, 0, 0);
            }
            AttribSetPoints(agent, points);
        });
    }
    // The base is the raised level and the rank is the effective one: base 3 with rank 5 is a
    // level lifted above what was raised.
    void Set(u32 agent, u32 attribute, u32 base, u32 rank) { Do([&] { AttribSet(agent, attribute, base, rank); }); }
    u32 Make(FrProc proc, uintptr_t param = 0, FrSizeF size = {300, 400}) {
        u32 f = 0;
        Do([&] {
            // Each frame gets a child id of its own (0x7300, 0x7301 and so on), so one test can
            // hold several pages under the same view.
            f = FrameCreate(View(), 0x100, 0x7300 + made++, proc, param, nullptr);
            FrameSetRect(f, {100, 100}, size);
        });
        Run(32);
        return f;
    }
    // The list and the pages keep their rows inside a scrolling view at child 0; the view's
    // content is the frame list itself. Without a view the result is 0.
    static u32 ListOf(u32 f) {
        const u32 view = FrameGetChild(f, 0);
        return view ? CtlViewGetContent(view) : 0;
    }
    // The rows' keys in their order, with the frames.
    std::vector<u32> Keys(u32 list, std::vector<u32>* frames = nullptr) {
        std::vector<u32> keys;
        Do([&] {
            // The walk asks for the first row, then for the row after the key just found. The end
            // is told by the item, not the key, since 0 is a valid key (the allegiance rows start
            // at it). Frames are appended, so a caller that reuses its vector clears it first.
            for (u32 item = 0, key = 0, mode = CTL_FLIST_FIRST;; mode = CTL_FLIST_AFTER) {
                CtlFrameListGetNextItem(list, mode, key, &item, &key);
                if (!item) break;
                keys.push_back(key);
                if (frames) frames->push_back(item);
            }
        });
        return keys;
    }
    // Gives 0 when the list has no row with that key, which is how a removed row is recognised.
    u32 Item(u32 list, u32 key) {
        u32 f = 0;
        Do([&] { f = CtlFrameListGetItem(list, key); });
        return f;
    }
    // A row's button (0 decrease, 1 increase): the engine button inside it.
    u32 Button(u32 item, u32 which) {
        // The row's child is a holder and the engine button is the holder's child 0. Clicks and
        // state queries need the inner frame; if either is missing the result is 0.
        u32 f = 0;
        Do([&] {
            const u32 holder = FrameGetChild(item, which);
            f = holder ? FrameGetChild(holder, 0) : 0;
        });
        return f;
    }
    // A button that does not exist and one that is hidden both count as not shown.
    bool Visible(u32 f) {
        u32 v = 0;
        Do([&] { v = f ? FrameIsVisible(f) : 0; });
        return v != 0;
    }
    // False also for a missing frame, so a test that expects a disabled button checks Visible as
    // well.
    bool Enabled(u32 f) {
        u32 v = 0;
        Do([&] { v = f ? FrameIsEnabled(f) : 0; });
        return v != 0;
    }
    // Reads the coded source of the text rather than drawn characters, so the result is compared
    // with other coded strings. A control with no text gives an empty string.
    std::u16string Source(u32 f) {
        std::u16string out;
        Do([&] {
            TArray<char16_t> t{32};
            CtlTextGetSourceText(f, &t);
            if (t.Count()) out = t.Ptr();
        });
        return out;
    }
    // Builds the coded form of a plain number, for comparing with Source; both sides stay coded,
    // so no decoding is involved.
    std::u16string Number(u32 n) {
        std::u16string out;
        Do([&] { out = TextChars(TextFormat(4, {TextNum(1, n)})); });
        return out;
    }
    u32 made = 0;
};

// ---- The attribute list ----

TEST_F(AttribTest, TheButtonsShowWhatThePointsAndRanksAllow) {
    Enter();
    Agent(kOther, 0);
    struct Case {
        u32 points, base;
        bool incShown, incEnabled, decShown;
    };
    // At base 0 there is nothing to lower, so no decrease button. With 0 points at base 3 the
    // increase button stays but is disabled, while at the maximum it is gone altogether.
    const Case cases[] = {
        {100, 0, true, true, false},
        {0, 3, true, false, true},   // fewer free points than the cost
        {100, kAttribMaxRank, false, false, true},  // at the maximum
    };
    // The list is made once, before the cases, so each turn of the loop also checks that the row
    // on show follows a change of points and rank.
    const u32 list = Make(AttribListProc);
    Do([&] { FrameSendMessage(list, ATTRIB_LIST_MSG_AGENT, kOther, 0); });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " " << c.base);
        Agent(kOther, c.points);
        Set(kOther, kAttr, c.base, c.base);
        const u32 item = Item(ListOf(list), kAttr);
        ASSERT_NE(item, 0u);
        EXPECT_EQ(Visible(Button(item, kAttribItemInc)), c.incShown);
        // The enabled state is compared only for a button that is shown; a missing one would read
        // as disabled.
        if (c.incShown) {
            EXPECT_EQ(Enabled(Button(item, kAttribItemInc)), c.incEnabled);
        }
        EXPECT_EQ(Visible(Button(item, kAttribItemDec)), c.decShown);
        if (c.decShown) {
            EXPECT_TRUE(Enabled(Button(item, kAttribItemDec))) << "in an outpost";
        }
    }
}

TEST_F(AttribTest, OutsideOutpostsTheMapAndTheMissionStateRuleTheButtons) {
    Enter(1, 0x40000);
    // With 100 free points and a base of 3, neither the cost nor an end of the range explains a
    // disabled button; that leaves the map's flag for raising and the instance for lowering.
    Agent(kOwn, 100);
    Set(kOwn, kAttr, 3, 3);
    const u32 list = Make(AttribListProc);
    Do([&] { FrameSendMessage(list, ATTRIB_LIST_MSG_AGENT, kOwn, 0); });
    const u32 item = Item(ListOf(list), kAttr);
    ASSERT_NE(item, 0u);
    EXPECT_TRUE(Visible(Button(item, kAttribItemInc)));
    EXPECT_FALSE(Enabled(Button(item, kAttribItemInc))) << "the map forbids raising";
    EXPECT_TRUE(Visible(Button(item, kAttribItemDec)));
    EXPECT_FALSE(Enabled(Button(item, kAttribItemDec))) << "no lowering in an instance";
}

TEST_F(AttribTest, TheLevelIsColouredAgainstTheRaisedLevel) {
    Enter();
    Agent(kOwn, 10);
    const u32 list = Make(AttribListProc);
    Do([&] { FrameSendMessage(list, ATTRIB_LIST_MSG_AGENT, kOwn, 0); });
    struct Case {
        u32 base, rank, colour;
    };
    // Against a base of 3, rank 2 is below, 5 above and 3 equal. The equal case comes last, so the
    // colour also has to return from the raised one.
    for (const Case& c : {Case{3, 2, kAttribLevelBelow}, Case{3, 5, kAttribLevelAbove}, Case{3, 3, kAttribLevelEqual}}) {
        Set(kOwn, kAttr, c.base, c.rank);
        u32 text = 0, colour = 0;
        Do([&] {
            const u32 level = FrameGetChild(CtlFrameListGetItem(ListOf(list), kAttr), kAttribItemLevel);
            text = level ? FrameGetChild(level, 0) : 0;
            colour = text ? CtlTextGetColor(text) : 0;
        });
        ASSERT_NE(text, 0u);
        EXPECT_EQ(colour, c.colour) << c.rank;
        // The number shown is the effective rank, not the base: 2, then 5, then 3.
        EXPECT_EQ(Source(text), Number(c.rank));
    }
}

TEST_F(AttribTest, TheListKeepsItsRowsForTheSameAgentAndIgnoresOthers) {
    Enter();
    Agent(kOwn, 10);
    Set(kOwn, kAttr, 1, 1);
    Agent(kOther, 10);
    const u32 list = Make(AttribListProc);
    Do([&] { FrameSendMessage(list, ATTRIB_LIST_MSG_AGENT, kOwn, 0); });
    std::vector<u32> frames;
    const std::vector<u32> keys = Keys(ListOf(list), &frames);
    ASSERT_FALSE(keys.empty());
    // Naming the same agent again must not rebuild the list. The frames are compared too, because
    // a rebuilt list would have the same keys.
    Do([&] { FrameSendMessage(list, ATTRIB_LIST_MSG_AGENT, kOwn, 0); });
    std::vector<u32> again;
    EXPECT_EQ(Keys(ListOf(list), &again), keys);
    EXPECT_EQ(again, frames) << "the same agent keeps the rows";

    // Another agent's changes touch nothing here.
    Set(kOther, kAttr2, 4, 4);
    Do([&] {
        // The first word of these records is the agent. The attribute is one the list does show,
        // so a list that skipped the agent check would drop its row here.
        const u32 remove[2] = {kOther, kAttr};
        FrameBroadcast(UI_MSG_ATTRIBUTE_REMOVED, uintptr_t(remove), 0);
        const u32 reset[3] = {kOther, 1, 0};
        FrameBroadcast(UI_MSG_PROFESSION_CHANGED, uintptr_t(reset), 0);
    });
    again.clear();
    EXPECT_EQ(Keys(ListOf(list), &again), keys);
    EXPECT_EQ(again, frames);

    // Its own removal takes the row away.
    Do([&] {
        // The same message with the list's own agent. Only the message is sent and the client's
        // record is left alone, so the row goes because of the broadcast.
        const u32 remove[2] = {kOwn, kAttr};
        FrameBroadcast(UI_MSG_ATTRIBUTE_REMOVED, uintptr_t(remove), 0);
    });
    EXPECT_EQ(Item(ListOf(list), kAttr), 0u);
}

TEST_F(AttribTest, AClickAsksTheServerAndTheRowFollowsTheClient) {
    Enter();
    Agent(kOwn, 20);
    Set(kOwn, kAttr, 2, 2);
    const u32 list = Make(AttribListProc);
    Do([&] { FrameSendMessage(list, ATTRIB_LIST_MSG_AGENT, kOwn, 0); });
    const u32 item = Item(ListOf(list), kAttr);
    ASSERT_NE(item, 0u);
    u32 level = 0;
    // The level's text frame is fetched once, before the clicks, so both later checks also require
    // the row to update that text in place.
    Do([&] { level = FrameGetChild(FrameGetChild(item, kAttribItemLevel), 0); });
    // Drops what was sent while entering the world, so that only the clicks are looked at.
    ForgetSent();
    Do([&] { CtlBtnClick(Button(item, kAttribItemInc)); });
    // Raising sends message 16 and lowering sends 14, each with the agent. The test sets no rank
    // itself: the level goes from 2 to 3 and back through the clicks alone.
    ExpectSent(16, {kOwn});
    EXPECT_EQ(Source(level), Number(3));
    Do([&] { CtlBtnClick(Button(item, kAttribItemDec)); });
    ExpectSent(14, {kOwn});
    EXPECT_EQ(Source(level), Number(2));
}

// ---- The titles page ----

class AttribTitlesTest : public AttribTest {
protected:
    // Title t: {flags, points, tier, threshold, next tier, next threshold,
    // word, lowest displayable tier}, its progress and tooltip texts coded.
    void Title(u32 t, std::vector<u32> w) {
        // The client receives a bare pointer to the words, so each caller passes all eight of
        // them.
        Do([&] {
            const std::u16string progress = TextChars(TextGet(2200)), tip = TextChars(TextGet(2201));
            ChCliTitleSet(t, w.data(), progress.c_str(), tip.c_str());
        });
    }
    // Tiers 1 to 3 have names and rising order words 1 to 3. Tier 4 has no name, for the case
    // where a title's tier cannot be shown by name.
    void Tiers() {
        Do([] {
            ChCliTitleTierSet(1, 0, 1, u"One");
            ChCliTitleTierSet(2, 0, 2, u"Two");
            ChCliTitleTierSet(3, 0, 3, u"Three");
            ChCliTitleTierSet(4, 0, 0, nullptr);
        });
    }
    // A missing bar gives 0 of 0, which no expected case has, so it fails the comparison instead
    // of passing unnoticed.
    AttribTitleProgress Bar(u32 page, u32 t) {
        AttribTitleProgress p{};
        Do([&] {
            const u32 bar = FrameGetChild(CtlFrameListGetItem(ListOf(page), t), kAttribTitleBar);
            if (bar) p = {CtlProgressGetValue(bar), CtlProgressGetMax(bar)};
        });
        return p;
    }
};

TEST_F(AttribTitlesTest, RowsShowTheCheckBoxAndProgressTheRecordAllows) {
    Enter();
    Tiers();
    // The value is the points less the tier's threshold, and the maximum is the next threshold
    // less the same: title 4 has 50 - 10 = 40 of 100 - 10 = 90. Title 2 has no next tier and shows
    // 1 of 1, a full bar. Title 3, with flag 1, would be 4000 of 5000, but both numbers stop at
    // 1000.
    Title(1, {0, 150, 2, 100, 3, 300, 0, 1});        // 50 of 200 to the next tier
    Title(2, {0, 500, 3, 300, 0, 0xFFFFFFFF, 0, 1});  // no next tier
    Title(3, {1, 4000, 2, 0, 3, 5000, 0, 1});          // tenths: capped at 1000
    Title(4, {0, 50, 1, 10, 2, 100, 0, 2});            // below its lowest displayable tier
    const u32 page = Make(AttribTitlesPageProc);
    struct Case {
        u32 title, value, maximum;
        bool check;
    };
    for (const Case& c : {Case{1, 50, 200, true}, Case{2, 1, 1, true}, Case{3, 1000, 1000, true}, Case{4, 40, 90, false}}) {
        SCOPED_TRACE(c.title);
        const AttribTitleProgress p = Bar(page, c.title);
        EXPECT_EQ(p.value, c.value);
        EXPECT_EQ(p.maximum, c.maximum);
        u32 check = 0;
        // The check box depends on the tier: title 4 is at tier 1 while its lowest displayable
        // tier is 2, so it has none on show.
        Do([&] { check = FrameGetChild(CtlFrameListGetItem(ListOf(page), c.title), kAttribTitleCheck); });
        EXPECT_EQ(Visible(check), c.check);
    }
}

TEST_F(AttribTitlesTest, TheCompareOrdersTitlesAsTheListExpects) {
    Enter();
    Tiers();
    Title(1, {0, 150, 2, 100, 3, 300, 0, 1});        // named tier 2, a quarter
    Title(2, {0, 500, 3, 300, 0, 0xFFFFFFFF, 0, 1});  // no next tier
    Title(3, {0, 250, 2, 100, 3, 300, 0, 1});        // named tier 2, three quarters
    Title(4, {0, 50, 4, 10, 2, 100, 0, 1});           // tier without a name
    Title(5, {0, 150, 1, 100, 2, 300, 0, 1});        // named tier 1
    struct Case {
        // 1 when a belongs after b, 0 when it goes before.
        u32 a, b, after;
    };
    // Pairs are given in both directions, so an answer that ignores the order of its arguments
    // fails.
    const Case cases[] = {
        {1, 2, 1}, {2, 1, 0},  // the one without a next tier goes first
        {4, 1, 1}, {1, 4, 0},  // a named tier before an unnamed one
        {5, 1, 1}, {1, 5, 0},  // the higher tier word first
        {1, 3, 1}, {3, 1, 0},  // more progress first
        {1, 1, 1},             // equal stays behind
        {1, 99, 0}, {99, 1, 1},  // a title that went away sorts last
    };
    for (const Case& c : cases) {
        u32 got = 0;
        Do([&] { got = AttribTitleCompare(c.a, c.b); });
        EXPECT_EQ(got, c.after) << c.a << " against " << c.b;
    }
    const u32 page = Make(AttribTitlesPageProc);
    // The same rules applied by the page: 2 has no next tier, 3 is at 150 of 200, 1 at 50 of 200,
    // 5 is on a lower tier, and 4 comes last for want of a tier name, although its tier number is
    // the highest.
    EXPECT_EQ(Keys(ListOf(page)), (std::vector<u32>{2, 3, 1, 5, 4}));
}

TEST_F(AttribTitlesTest, NewPointsReSortOnlyTheirRow) {
    Enter();
    Tiers();
    // All three share a tier, so progress alone orders them: 10, 50 and 100 of 200, which puts
    // title 3 first and title 1 last.
    Title(1, {0, 110, 2, 100, 3, 300, 0, 1});
    Title(2, {0, 150, 2, 100, 3, 300, 0, 1});
    Title(3, {0, 200, 2, 100, 3, 300, 0, 1});
    const u32 page = Make(AttribTitlesPageProc);
    std::vector<u32> frames;
    EXPECT_EQ(Keys(ListOf(page), &frames), (std::vector<u32>{3, 2, 1}));
    // 290 points make 190 of 200, so title 1 has to move from the last place to the first.
    Do([] { ChCliTitleSetValue(1, 290); });
    Run(16);
    std::vector<u32> after;
    EXPECT_EQ(Keys(ListOf(page), &after), (std::vector<u32>{1, 3, 2}));
    // Title 3 was at index 0 and is now at 1; the same frame there means it was not made again.
    EXPECT_EQ(after[1], frames[0]) << "the other rows stay as they were";
    // The marking follows: first and last.
    Do([&] {
        // Title 1 was last and has to gain a separator; title 2 was in the middle and has to lose
        // its own.
        EXPECT_EQ(FrameGetChild(after[0], kAttribTitleSeparator) != 0, true);
        EXPECT_EQ(FrameGetChild(after[2], kAttribTitleSeparator), 0u) << "the last row has no separator";
    });
}

TEST_F(AttribTitlesTest, CheckingChoosesTheTitleAndUncheckingClearsIt) {
    Enter();
    Tiers();
    Title(6, {0, 150, 2, 100, 3, 300, 0, 1});
    const u32 page = Make(AttribTitlesPageProc);
    u32 check = 0;
    Do([&] { check = FrameGetChild(CtlFrameListGetItem(ListOf(page), 6), kAttribTitleCheck); });
    ASSERT_NE(check, 0u);
    ForgetSent();
    Do([&] { CtlBtnClick(check); });
    // Checking sends message 94 with the title; unchecking sends 95 with no title, as there is
    // only one choice to clear.
    ExpectSent(94, {6});
    Do([&] { CtlBtnClick(check); });
    ExpectSent(95);
}

// ---- The allegiance and general pages ----

TEST_F(AttribTest, OnlyTheAlwaysShownAllegianceStandsWithoutPointsOrTheMissionsWord) {
    Enter();
    const u32 page = Make(AttribAllegiancePageProc);
    // The rows exist even while hidden, so the keys give the order and visibility is checked
    // separately below.
    EXPECT_EQ(Keys(ListOf(page)).front(), 2u) << "row 2 at the top";
    std::vector<u32> shown;
    Do([&] {
        for (u32 t = 0; t < kAttribAllegianceRows; ++t)
            if (FrameIsVisible(CtlFrameListGetItem(ListOf(page), t))) shown.push_back(t);
    });
    EXPECT_EQ(shown, (std::vector<u32>{2}));
    u32 row2 = 0;
    Do([&] { row2 = CtlFrameListGetItem(ListOf(page), 2); });
    // Separators follow the visible rows: the hidden ones after row 2 do not count, so it is the
    // last and has none.
    Do([&] { EXPECT_EQ(FrameGetChild(row2, kAttribAllegianceSeparator), 0u) << "first and last"; });

    // Points of kind 12 change nothing; points of kind 4 show them all.
    u32 balances[kPointKinds] = {};
    balances[12] = 7;
    Do([&] { ChCliSetPointBalances(balances); });
    balances[12] = 9;
    Do([&] { ChCliSetPointBalances(balances); });
    Do([&] { EXPECT_FALSE(FrameIsVisible(CtlFrameListGetItem(ListOf(page), 0))); });
    balances[4] = 1;
    Do([&] {
        ChCliSetPointBalances(balances);
        // The message carries only the kind, so the balances have to be in the client before it is
        // sent.
        FrameBroadcast(UI_MSG_CHAR_STAT_CHANGED, 4, 0);
    });
    Do([&] {
        for (u32 t = 0; t < kAttribAllegianceRows; ++t) EXPECT_TRUE(FrameIsVisible(CtlFrameListGetItem(ListOf(page), t))) << t;
        EXPECT_NE(FrameGetChild(row2, kAttribAllegianceSeparator), 0u) << "no longer the last";
    });
}

TEST_F(AttribTest, AMissionRowWithTwoShowsEveryAllegiance) {
    // No points are set here; the 2 in the mission row's second word is what shows the rows.
    Enter(0, 0, 2);
    const u32 page = Make(AttribAllegiancePageProc);
    Do([&] {
        for (u32 t = 0; t < kAttribAllegianceRows; ++t) EXPECT_TRUE(FrameIsVisible(CtlFrameListGetItem(ListOf(page), t))) << t;
    });
}

TEST_F(AttribTest, TheGeneralPageHidesTheNameLineForAnEmptyName) {
    Enter();
    const u32 view = Make(AttribGeneralPageProc);
    const u32 values[6] = {1, 2, 3, 4, 5, 66};
    // The page is already open when the character arrives, so the name line has to follow the
    // client's changes: hidden, shown with a name, hidden again.
    Do([&] { ChCliOwnCharacterCreate(u"", values); });
    u32 name = 0;
    Do([&] { name = FrameGetChild(view, kAttribGeneralName); });
    EXPECT_FALSE(Visible(name));
    Do([&] { ChCliOwnCharacterRename(u"Aria Sun"); });
    EXPECT_TRUE(Visible(name));
    Do([&] { ChCliOwnCharacterRename(u""); });
    EXPECT_FALSE(Visible(name));
}

// ---- The window ----

TEST_F(AttribTest, TheWindowOpensOnItsRememberedPage) {
    Enter();
    // Shows the window, lets it run, then looks it up under the view by its row. Each opening
    // looks it up anew, since a handle from before a close may no longer be valid.
    const auto open = [&] {
        Do([&] { GmViewWindowShow(View(), kGmRowAttributes, 1, 0); });
        Run(32);
        u32 f = 0;
        Do([&] { f = FrameGetChild(View(), u32(kGmChildWindowFirst) + kGmRowAttributes); });
        return f;
    };
    const auto current = [&](u32 window) {
        // The answer is written through the pointer; -1 remains if nothing answers.
        s32 page = -1;
        Do([&] { FrameSendMessage(FrameGetChild(window, kAttribFramePages), CTL_PAGE_MSG_GET_CURRENT, 0, uintptr_t(&page)); });
        return page;
    };
    u32 window = open();
    ASSERT_NE(window, 0u);
    // Holds whatever ran before, because TearDown forgets the remembered page.
    EXPECT_EQ(current(window), kAttribPageAllegiance);
    // The player turns to the titles, as a tab's press tells the window.
    Do([&] {
        const u32 pages = FrameGetChild(window, kAttribFramePages);
        // Showing a page by message is not a tab press, so the notice a press would give the
        // window is sent separately; the window needs it to learn which page to remember.
        FrameSendMessage(pages, CTL_PAGE_MSG_SHOW, kAttribPageTitles, 0);
        FrameNotifyParent(pages, CTL_PAGE_NOTIFY_SHOWN, kAttribPageTitles, 0);
    });
    Do([&] { GmViewWindowShow(View(), kGmRowAttributes, 0, 0); });
    Run(500);
    window = open();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(current(window), kAttribPageTitles);
}

TEST_F(AttribTest, TheProfessionsLineNamesTwoOneOrNone) {
    Enter();
    struct Case {
        u32 first, second;
        // Empty means that no line is expected. Otherwise a first entry other than 0 is a text the
        // line must hold, here 767 when there are two professions; 0 leaves only the first
        // profession's name to look for.
        std::vector<u32> texts;
    };
    for (const Case& c : {Case{1, 2, {767, 0}}, Case{3, 0, {0}}, Case{0, 0, {}}}) {
        Do([&] {
            const u16* text = AttribProfessionsText(c.first, c.second);
            if (c.texts.empty()) {
                EXPECT_EQ(text, nullptr);
                // Leaves only the lambda; the loop goes on with its next case.
                return;
            }
            ASSERT_NE(text, nullptr);
            if (c.texts[0]) {
                EXPECT_TRUE(CodedHoldsText(text, c.texts[0]));
            }
            EXPECT_TRUE(CodedHoldsText(text, ConstCharGetProfessionName(c.first)));
        });
    }
    // Another agent's change leaves the line.
    Do([&] { GmViewWindowShow(View(), kGmRowAttributes, 1, 0); });
    Run(32);
    u32 line = 0;
    Do([&] { line = FrameGetChild(FrameGetChild(View(), u32(kGmChildWindowFirst) + kGmRowAttributes), kAttribFrameProfessions); });
    ASSERT_NE(line, 0u);
    const std::u16string before = Source(line);
    Do([&] {
        // The window shows the player's agent, so this record for kOther must leave the line's
        // source unchanged.
        const u32 other[3] = {kOther, 5, 6};
        FrameBroadcast(UI_MSG_AGENT_PROFESSIONS_CHANGED, uintptr_t(other), 0);
    });
    EXPECT_EQ(Source(line), before);
}

TEST_F(AttribTest, TheExperienceBarIsFullAtTheTopOrWithBoundsThatDoNotHold) {
    Enter();
    Do([&] { GmViewWindowShow(View(), kGmRowAttributes, 1, 0); });
    Run(32);
    u32 bar = 0;
    Do([&] {
        const u32 stats = FrameGetChild(FrameGetChild(View(), u32(kGmChildWindowFirst) + kGmRowAttributes), kAttribFrameStats);
        bar = stats ? FrameGetChild(stats, kAttribStatsBar) : 0;
    });
    ASSERT_NE(bar, 0u);
    // A counter the level table cannot place (negative as the client keeps
    // it) shows a full bar; a count inside a level shows its part.
    struct Case {
        u32 xp;
        bool full;
    };
    // 0xFFFFFFF0 is -16 as a signed number, which lies in no level.
    for (const Case& c : {Case{0xFFFFFFF0u, true}, Case{2500, false}}) {
        u32 balances[kPointKinds] = {};
        balances[0] = c.xp;
        Do([&] {
            ChCliSetPointBalances(balances);
            FrameBroadcast(UI_MSG_CHAR_STAT_CHANGED, 0, 0);
        });
        Do([&] {
            EXPECT_EQ(CtlProgressGetValue(bar) == CtlProgressGetMax(bar), c.full) << c.xp;
            // Without this, an empty bar at 0 of 0 would pass as a full one.
            EXPECT_GT(CtlProgressGetMax(bar), 0u);
        });
    }
}

// ---- Hostile payloads ----

TEST_F(AttribTest, HostilePayloadsChangeNothingAndEndNothing) {
    Enter();
    Agent(kOwn, 10);
    Set(kOwn, kAttr, 2, 2);
    Do([&] { ChCliTitleTierSet(1, 0, 1, u"One"); });
    const std::vector<u32> titleWords = {0, 150, 1, 100, 1, 300, 0, 1};
    // A title with no progress text and a one-character tooltip, so the titles page already holds
    // odd texts before the messages start.
    Do([&] { ChCliTitleSet(1, titleWords.data(), nullptr, u"\x1"); });
    // The list and three pages stand alone beside the window, so each broadcast reaches several
    // receivers at once.
    std::vector<u32> frames = {Make(AttribListProc), Make(AttribTitlesPageProc), Make(AttribAllegiancePageProc),
                               Make(AttribGeneralPageProc)};
    Do([&] { FrameSendMessage(frames[0], ATTRIB_LIST_MSG_AGENT, kOwn, 0); });
    Do([&] { GmViewWindowShow(View(), kGmRowAttributes, 1, 0); });
    Run(32);
    Do([&] { frames.push_back(FrameGetChild(View(), u32(kGmChildWindowFirst) + kGmRowAttributes)); });
    struct Code {
        // A message and the shape of payload the feed is to build for it.
        u32 code;
        HudPayload kind;
    };
    const Code codes[] = {
        {UI_MSG_AGENT_PROFESSIONS_CHANGED, kHudRecord}, {UI_MSG_OWN_CHARACTER_CREATED, kHudPointers},
        {UI_MSG_OWN_CHARACTER_RENAMED, kHudPointers},   {UI_MSG_OWN_CHARACTER_VALUES, kHudPointers},
        {UI_MSG_ATTRIBUTE_REMOVED, kHudRecord},         {UI_MSG_ATTRIB_POINTS, kHudRecord},
        {UI_MSG_ATTRIB_SECOND_VALUE, kHudRecord},       {UI_MSG_ATTRIBUTE_CHANGED, kHudPointers},
        {UI_MSG_HERO_ADDED, kHudPointers},              {UI_MSG_PROFESSION_SECONDARY_BITS, kHudRecord},
        {UI_MSG_PROFESSION_CHANGED, kHudRecord},        {UI_MSG_PLAYER_TIER, kHudRecord},
        {UI_MSG_TITLE_CHANGED, kHudWord},               {UI_MSG_CHAR_STAT_CHANGED, kHudWord},
        {UI_MSG_CHAR_VALUE_1, kHudWord},                {UI_MSG_CHAR_VALUE_1 + 1, kHudWord},
        {UI_MSG_CHAR_VALUE_1 + 2, kHudWord},            {UI_MSG_CHAR_VALUE_1 + 3, kHudWord},
        {UI_MSG_MAP_STATE_MARKED, kHudRecord},          {UI_MSG_MAP_STATE_CHANGED, kHudWord},
    };
    for (const Code& c : codes) {
        // The values include the agent on show, so some records get past a check of the agent and
        // reach the code behind it; 0 and 0xFFFFFFFF are the ends of the range.
        HudHostileFeed(c.code, c.kind, {0u, kOwn, 50u, 51u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu},
                       [&](u32 code, uintptr_t w) { Notify(code, w, 0); });
        Run(16);
    }
    // Records that hold pointers: an entry of an attribute past the table,
    // and an own character without a name.
    const ChCliAttribute far{60, 1, 1, 1, 1};
    // Names the list's own agent, so the entry is not dismissed before its attribute is looked at.
    const ChCliAttribChanged changed{kOwn, &far};
    Notify(UI_MSG_ATTRIBUTE_CHANGED, uintptr_t(&changed));
    const ChCliOwnCharacter nameless{nullptr, {}, 0, nullptr};
    Notify(UI_MSG_OWN_CHARACTER_CREATED, uintptr_t(&nameless));
    // An agent that was never created. This comes after the feed, because it turns the list away
    // from kOwn, whose rows the earlier messages are meant to hit.
    Do([&] { FrameSendMessage(frames[0], ATTRIB_LIST_MSG_AGENT, 0xFFFFFF, 0); });
    Run(100);
    for (u32 f : frames) {
        bool live = false;
        // Surviving is the whole check: each frame must still be live, and a 0 from a failed
        // creation or lookup counts as a failure too.
        Do([&] { live = f && FrameIdIsLive(f) != 0; });
        EXPECT_TRUE(live) << f;
    }
}

}  // namespace
}  // namespace kvtest
