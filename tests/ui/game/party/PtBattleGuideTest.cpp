// The battle guide: which battles it lists and in what order, which can
// start and how, the tournament confirmation and details, what closing sends,
// what a reopening restores, and a guide on a map without battles.

#include "PtFixture.h"

#include <string>

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "net/LogCapture.h"
#include "ui/UiMsg.h"
#include "ui/game/party/PtBattleGuide.h"
#include "ui/world/GmContext.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

// Plays the server's side of battle selection and works the guide as a player would. Server
// messages fill the tournament and battle tables, the guide opens as a window row of the world
// view, and the tests then select, name, start or close through its child controls. The battle
// index ties it together: it is the key of a list item and the first word of the start request
// 171. After changing a battle or tournament under an open guide, the tests send message 440
// before they look at the result.
constexpr u32 kRow = 27;
// Battle indices by type.
constexpr u32 kPlain = 1, kNamed = 2, kTourn6 = 3, kTourn7 = 4, kType8 = 5, kType9 = 6, kType10 = 7, kType1 = 8;
// Tournament ids, matched by the last word of a battle's message. They are kept apart from the
// battle indices, so a mix-up of the two shows in the checks.
constexpr u32 kTournOpen = 40, kTournRunning = 41;

class PtBattleGuideTest : public PtFixture {
protected:
    void Battle(u32 index, u32 kind, u32 tournament = 0, const char16_t* name = u"Arena") {
        ASSERT_TRUE(Recv(439, {Num(index), Num(kind), Text(name), Num(0), Num(12), Num(tournament)}));
    }
    // A tournament: words 1 (name text), 17, 18 (table index), 19 (shown number).
    void Tournament(u32 id, u32 state, u32 tableIndex) {
        // Each unnamed word carries its own number, so reading the wrong word gives a recognisable
        // value: with table index 3, word 17 is 17 and word 18 is 3.
        std::vector<loopsrv::Field> f = {Num(id), Num(state)};
        for (u32 w = 1; w <= 21; ++w) f.push_back(Num(w == 1 ? 1151 : w == 18 ? tableIndex : w));
        ASSERT_TRUE(Recv(376, f));
    }
    // A leader on a battle map in battle selection with every kind of battle.
    void Setup(u32 mapType = 4) {
        MapWord(kWordType, mapType);
        Enter();
        OwnParty({kPlayer});
        // The tournaments go in before the battles that refer to them by id.
        Tournament(kTournOpen, 0, 3);
        Tournament(kTournRunning, 1, 2);
        ASSERT_TRUE(Recv(443, {}));
        Battle(kPlain, 0);
        Battle(kNamed, 3);
        Battle(kTourn6, 6, kTournOpen);
        Battle(kTourn7, 7, kTournRunning);
        Battle(kType8, 8);
        Battle(kType9, 9);
        Battle(kType10, 10);
        Battle(kType1, 1);
        ASSERT_TRUE(Recv(440, {}));
        // Drops what the setup itself sent, so that later checks see just the guide's own
        // requests.
        ForgetSent();
    }
    // The id returned is the one from the moment of showing. The guide may close itself while the
    // frames run, so a test of closing must ask Window() instead.
    u32 Open() {
        u32 f = 0;
        Do([&] { f = GmViewWindowShow(View(), kRow, 1, 0); });
        Run(32);
        return f;
    }
    // Gives 0 once the guide is closed, which is how the tests see that it has gone.
    u32 Window() { return FrameGetChild(View(), kGmChildWindowFirst + kRow); }
    // The items belong to the scrolling view's content frame, not to the view, so the view is
    // asked for it. Keys, Select and Selected call this from inside Do, so Do has to allow
    // nesting.
    u32 List(u32 w) {
        u32 content = 0;
        Do([&] { FrameSendMessage(FrameGetChild(w, kPtBattleList), CTL_VIEW_MSG_GET_CONTENT, 0, uintptr_t(&content)); });
        return content;
    }
    std::vector<u32> Keys(u32 w) {
        std::vector<u32> out;
        Do([&] {
            u32 frame = 0, key = 0;
            const u32 l = List(w);
            // The walk goes on from the last key and ends when no frame comes back; the frame, not
            // the key, is the end mark.
            for (CtlFrameListGetNextItem(l, CTL_FLIST_FIRST, 0, &frame, &key); frame;
                 CtlFrameListGetNextItem(l, CTL_FLIST_AFTER, key, &frame, &key))
                out.push_back(key);
        });
        return out;
    }
    void Select(u32 w, u32 key) {
        Do([&] { CtlFrameListGroupSet(List(w), key); });
        Run(16);
    }
    // 0 stands for no selection, which works because the battle indices here start at 1.
    u32 Selected(u32 w) {
        u32 key = 0;
        Do([&] {
            if (!CtlFrameListGroupGet(List(w), &key)) key = 0;
        });
        return key;
    }
    bool StartEnabled(u32 w) {
        bool on = false;
        Do([&] { on = FrameIsEnabled(FrameGetChild(w, kPtBattleStart)) != 0; });
        return on;
    }
    void Press(u32 w, u32 button) {
        Do([&] { CtlBtnClick(FrameGetChild(w, button)); });
        Run(16);
    }
    void Name(u32 w, const char16_t* text) {
        Do([&] {
            const u32 edit = FrameGetChild(w, kPtBattleName);
            CtlEditSetText(edit, text);
            // The notice is sent by hand so that the guide hears of the new text as it would after
            // typing.
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
        Run(16);
    }
};

TEST_F(PtBattleGuideTest, OnlyBattlesWithTextsAreListedInTheirOrder) {
    Setup();
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(FrameHasHandler(w, PtBattleGuideProc));
    // Sort codes: 6 and 10 give 0, 7 gives 1, 0 gives 2, 3 gives 4.
    std::vector<u32> keys = Keys(w);
    // Eight battles were sent; types 8, 9 and 1 have no text on map type 4, which leaves five.
    ASSERT_EQ(keys.size(), 5u);
    // Types 6 and 10 share sort code 0, so either may come first. The swap brings both orders to
    // one form before the comparison.
    if (keys[0] == kType10) std::swap(keys[0], keys[1]);
    EXPECT_EQ(keys, (std::vector<u32>{kTourn6, kType10, kTourn7, kPlain, kNamed}));
    LogCapture log;
    // This is a second battle of type 10, beside index 7. The single log line expected below
    // therefore shows that the message is given per type, not per battle.
    Battle(9, 10);
    ASSERT_TRUE(Recv(440, {}));
    EXPECT_EQ(log.Count("Battle type 10 is not being handled"), 1u) << "once per rebuild and type";
    EXPECT_EQ(log.Count("type 1 is not listed"), 1u) << "type 1 has no text on map type 4";
}

TEST_F(PtBattleGuideTest, TheStartButtonFollowsTheSelectedBattle) {
    Setup();
    const u32 w = Open();
    EXPECT_FALSE(StartEnabled(w)) << "nothing selected";
    struct Case {
        u32 battle;
        bool enabled, details, name;
    };
    // A named battle stays disabled until it has a name. Type 10 offers details but can't be
    // started, while both tournament battles can, with table indices 3 and 2.
    const Case cases[] = {
        {kPlain, true, false, false},  {kNamed, false, false, true},  {kTourn6, true, true, false},
        {kTourn7, true, true, false},  {kType10, false, true, false},
    };
    for (const Case& c : cases) {
        Select(w, c.battle);
        Do([&] {
            EXPECT_EQ(FrameIsEnabled(FrameGetChild(w, kPtBattleStart)) != 0, c.enabled) << c.battle;
            EXPECT_EQ(FrameIsVisible(FrameGetChild(w, kPtBattleDetails)) != 0, c.details) << c.battle;
            EXPECT_EQ(FrameIsVisible(FrameGetChild(w, kPtBattleName)) != 0, c.name) << c.battle;
            // The context keeps the battle's type, not its index: choosing kNamed, index 2, stores
            // 3.
            EXPECT_EQ(GmContextGet()->battleGuideChoice, PyCliGetBattleEntry(c.battle)->kind) << c.battle;
        });
    }
    // A tournament whose table index is 1 cannot be started.
    Tournament(kTournRunning, 1, 1);
    ASSERT_TRUE(Recv(440, {}));
    Run(16);
    Select(w, kTourn7);
    EXPECT_FALSE(StartEnabled(w));
}

TEST_F(PtBattleGuideTest, ANamedBattleStartsWithItsName) {
    Setup();
    const u32 w = Open();
    Select(w, kNamed);
    Name(w, u"Finals");
    ASSERT_TRUE(StartEnabled(w));
    Press(w, kPtBattleStart);
    const auto sent = AllSent(171);
    ASSERT_EQ(sent.size(), 1u);
    // The request carries the battle index, 2, and then the typed name.
    EXPECT_EQ(sent[0].fields[0].num, kNamed);
    EXPECT_EQ(sent[0].fields[1].text, u"Finals");
    EXPECT_EQ(Window(), 0u) << "the guide closes after a start";
    // Reopened, it restores the type and the name.
    ASSERT_TRUE(Recv(443, {}));
    const u32 again = Open();
    EXPECT_EQ(Selected(again), kNamed);
    Do([&] {
        char16_t text[40] = {};
        CtlEditGetText(FrameGetChild(again, kPtBattleName), 40, text);
        EXPECT_EQ(std::u16string(text), u"Finals");
    });
}

TEST_F(PtBattleGuideTest, ATournamentBattleAsksFirst) {
    Setup();
    const u32 w = Open();
    Select(w, kTourn7);
    Press(w, kPtBattleStart);
    const u32 box = FrameGetChild(w, kPtBattleConfirm);
    ASSERT_NE(box, 0u);
    EXPECT_FALSE(WasSent(171)) << "not before the confirmation";
    // The box remembers the tournament, 41, while the request sent after confirming names the
    // battle, 4.
    Do([&] { EXPECT_EQ(FrameGetUserValue(box), kTournRunning); });
    // Stands for the player pressing the confirming button; just then may 171 go out.
    Do([&] { FrameNotifyParent(box, DLG_MSG_NOTIFY_BUTTON6, 0, 0); });
    Run(16);
    ExpectSent(171, {kTourn7});
    EXPECT_EQ(Window(), 0u);
}

TEST_F(PtBattleGuideTest, DetailsOpenTheTournamentWindowAndClosingLeavesSelection) {
    Setup();
    const u32 w = Open();
    Select(w, kTourn6);
    Press(w, kPtBattleDetails);
    const u32 tourn = FrameGetChild(View(), kGmChildWindowFirst + 9);
    ASSERT_NE(tourn, 0u) << "the world view opens the tournament window";
    // A battle list change keeps the selection while it is there.
    Battle(kPlain, 0, 0, u"Other");
    ASSERT_TRUE(Recv(440, {}));
    Run(16);
    EXPECT_EQ(Selected(w), kTourn6);
    // Cleared right before closing, so the 160 found below can come from the close alone.
    ForgetSent();
    Do([&] { FrameClose(w); });
    Run(16);
    ExpectSent(160);
}

TEST_F(PtBattleGuideTest, AGuideOnAMapWithoutBattlesClosesItself) {
    MapWord(kWordType, 0);
    Enter();
    OwnParty({kPlayer});
    LogCapture log;
    // The returned id is of no use here, since the guide is expected to be gone after the frames
    // have run.
    Open();
    Run(48);
    EXPECT_EQ(Window(), 0u);
    EXPECT_EQ(log.Count("has no battle guide"), 1u);
}

TEST(PtBattleGuideTexts, TextsByMapTypeAndBattleType) {
    struct Case {
        u32 map, type;
        bool listed;
        u32 title, text, cell;
    };
    // The text depends on map and type together: type 0 gives title 59785 on map type 4 and 59787
    // on 15, and type 1 is listed on 15 but not on 4. Map type 7 has nothing even for type 0.
    const Case cases[] = {
        {4, 0, true, 59785, 59786, 1},   {15, 0, true, 59787, 59788, 1},  {4, 1, false, 0, 0, 0},
        {15, 1, true, 59892, 59893, 0},  {4, 2, true, 59807, 59808, 0},   {15, 3, true, 59809, 59810, 0},
        {4, 4, true, 59791, 59792, 0},   {15, 5, true, 59872, 59873, 0},  {4, 6, true, 59795, 59796, 2},
        {15, 7, true, 59803, 59804, 3},  {4, 8, false, 0, 0, 0},          {15, 9, false, 0, 0, 0},
        {4, 10, true, 63135, 63136, 2},  {15, 10, true, 63137, 63138, 2}, {4, 11, false, 0, 0, 0},
        {7, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PtBattleTexts t{};
        EXPECT_EQ(PtBattleGuideTexts(c.map, c.type, &t), c.listed) << c.map << "/" << c.type;
        // For an unlisted pair just the return value is checked; the texts are not compared.
        if (!c.listed) continue;
        EXPECT_EQ(t.title, c.title) << c.map << "/" << c.type;
        EXPECT_EQ(t.text, c.text) << c.map << "/" << c.type;
        EXPECT_EQ(t.cell, c.cell) << c.map << "/" << c.type;
    }
    // Indexed by battle type, with lower codes listed first: type 6 gives 0, type 7 gives 1 and
    // type 0 gives 2. Types 8 to 10 share code 0 with type 6.
    const u32 codes[] = {2, 3, 5, 4, 7, 6, 0, 1, 0, 0, 0};
    for (u32 type = 0; type < 11; ++type) EXPECT_EQ(PtBattleSortCode(type), codes[type]) << type;
}

}  // namespace
}  // namespace kvtest
