// Teams and score boxes, fed as bytes through the mission channel.

#include "client/MsnScore.h"
#include "client/MsnTeam.h"

#include "CliKit.h"
#include "base/rtl/Time.h"
#include "const/ConstColor.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// Copies the text into a string, so that texts are compared by content and not by address.
std::u16string Coded(const u16* t) {
    return TextChars(t);
}

class MsnTeamTest : public CliTest {
protected:
    // The virtual clock makes the score box times exact: they change only by what a test advances.
    void SetUp() override {
        CliTest::SetUp();
        mode = TimeGetClockMode();
        slot = ITime::SlotCreate();
        PropSet(kPropSlotTime, slot);
        TimeSetVirtual(100000, 126227808000000000ull);
        TimeSetClockMode(kTimeClockVirtual);
    }
    // Puts back everything SetUp changed, because two tests call TearDown and SetUp themselves to
    // start each case afresh. The property is cleared before the slot is destroyed.
    void TearDown() override {
        TimeSetClockMode(mode);
        PropSet(kPropSlotTime, nullptr);
        ITime::SlotDestroy(slot);
        CliTest::TearDown();
    }
    bool Team(u32 index, u32 key, u32 flags, u32 colour, const std::u16string& name = u"Red") {
        return Send({431, {Num(index), Num(key), Num(flags), Num(colour), Num(3), Text(name)}});
    }
    // The numbers differ so that each can be recognised: 1 to 7 come back through
    // MsCliGetTeamInfo, and 41 through MsCliGetTeamValueB.
    bool Guild(u32 index, const std::u16string& name, const std::u16string& tag) {
        return Send({432, {Num(index), Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Num(40), Num(41),
                           Text(name), Text(tag)}});
    }
    // Flag 2 gives the box a timer; the limit is in milliseconds, and 0 means none.
    bool Box(u32 box, u32 flags, u32 limit, const std::u16string& title = u"") {
        return Send({424, {Num(box), Num(flags), Num(limit), Text(title), Num(5), Text(u""), Num(1), Num(2), Num(3)}});
    }
    u32 mode = 0;
    void* slot = nullptr;
};

TEST_F(MsnTeamTest, TeamsAnswerByIndexAndKeyWithTheirDetails) {
    ASSERT_TRUE(Enter(5, kMapPlain, kMsCliInstanceTeams));
    ASSERT_TRUE(Team(2, 0xAA, kMsnTeamMemberDetail, 1));
    ASSERT_TRUE(Team(0, 0xBB, kMsnTeamGuildDetail | kMsnTeamEmblem, 2));
    // The literal is in two parts because a hex escape takes in every hex digit that follows, and
    // the a of ain is one. The team shares its key with team 2.
    ASSERT_TRUE(Team(5, 0xAA, 0, 3, u"Pl\x01" u"ain"));
    ASSERT_TRUE(Send({430, {Num(2), Num(11), Num(12), Text(u"Party")}}));
    ASSERT_TRUE(Guild(0, std::u16string(31, u'g'), u"ABCDE"));

    EXPECT_EQ(MsCliGetTeamCount(), 3u);
    // The second argument picks among teams with the same key, counting from 0; when there are no
    // more the answer is -1.
    EXPECT_EQ(MsCliFindTeam(0xAA, 0), 2);
    EXPECT_EQ(MsCliFindTeam(0xAA, 1), 5);
    EXPECT_EQ(MsCliFindTeam(0xAA, 2), -1);
    EXPECT_EQ(MsCliIsTeamKnown(0xCC), 0u);
    TArray<u32> keys;
    // The 9 shows that the keys are added after what the array already holds.
    keys.Add(9);
    MsCliTeamIterNext(&keys);
    ASSERT_EQ(keys.Count(), 4u);
    // The keys come in the order the teams were sent, 2, 0 and 5, and a shared key is listed
    // twice.
    EXPECT_EQ(keys[1], 0xAAu);
    EXPECT_EQ(keys[2], 0xBBu);
    EXPECT_EQ(keys[3], 0xAAu);

    // The kind of detail decides the name: the party's own name, the guild's name with its tag, or
    // the plain name from 431, which loses its control unit. An index without a team gives text 3.
    EXPECT_EQ(MsCliGetTeamName(2), Coded(TextFormat(8, {TextStr(7, u"Party")})));
    EXPECT_EQ(MsCliGetTeamName(0),
              Coded(TextFormat(2654, {TextStr(7, std::u16string(31, u'g').c_str()), TextStr(8, u"ABCD")})))
        << "the tag is cut to 4 units";
    EXPECT_EQ(MsCliGetTeamName(5), Coded(TextFormat(2656, {TextStr(7, u"Plain")})));
    EXPECT_EQ(MsCliGetTeamName(4), Coded(TextGet(3)));
    EXPECT_EQ(MsCliGetTeamFlags(2), 11u);
    EXPECT_EQ(MsCliGetTeamValueB(0), 41u);
    EXPECT_EQ(MsCliGetTeamFlags(5), 0u);
    ASSERT_NE(MsCliGetTeamInfo(0), nullptr);
    EXPECT_EQ(MsCliGetTeamInfo(0)[6], 7u);
    // Team 2 has member detail but no guild detail, so there is no info to point to.
    EXPECT_EQ(MsCliGetTeamInfo(2), nullptr);
    EXPECT_EQ(MsCliGetTeamValue(5), 3u);
    EXPECT_EQ(MsCliGetTeamExtra(5), 3u);
    // There is no team 9, and the answer is then 7 rather than 0.
    EXPECT_EQ(MsCliGetTeamExtra(9), 7u);

    Attempt(0);  // connected: in game
    MsCliLeaveMap();
    EXPECT_EQ(MsCliIsTeamKnown(0xAA), 0u) << "the reset frees the teams";
}

// A player's text and colour depend on whether the event names the own team, 0xAA. An observer has
// no side: the notice names the team by its colour, or is white.
TEST_F(MsnTeamTest, TeamEventsPickTheirTextAndColourByWhoIsNamed) {
    constexpr u32 kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;
    SetMapRow(20, 2);
    // Builds the text with the colour name of the second team, which is sent with colour 4 below.
    const auto colourText = [](u32 id) { return Coded(TextFormat(id, {TextCoded(10, TextGet(ConstColorGetTeamName(4)))})); };
    struct Case {
        u32 observer, event, key;
        std::u16string text, second;
        u32 colour;
    } cases[] = {
        {0, 2, 0xAA, Coded(TextGet(2630)), u"", kGreen},             // own team
        {0, 2, 0xBB, Coded(TextGet(2631)), u"", kRed},               // another team
        {0, 4, 0xBB, colourText(2638), u"", kRed},
        {0, 6, 0xAA, Coded(TextGet(2639)), u"", kRed},
        {0, 11, 0xAA, Coded(TextGet(54746)), u"", kRed},
        {0, 11, 0xBB, Coded(TextGet(54745)), u"", kGreen},
        {0, 14, 0, Coded(TextGet(2646)), Coded(TextGet(2653)), kWhite},
        {0, 16, 0xAA, Coded(TextGet(2648)), Coded(TextFormat(2652, {TextNum(1, 9)})), kGreen},
        {1, 2, 0xBB, colourText(2632), u"", ConstColorGetTeamAlt(nullptr, 4)},
        {1, 4, 0xBB, colourText(2638), u"", ConstColorGetTeamAlt(nullptr, 4)},
        {1, 12, 0xBB, Coded(TextGet(58608)), u"", kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // The test framework has already run SetUp, so each case tears that down first. The last
        // SetUp is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        SetMapRow(20, 2);
        ASSERT_TRUE(Enter(5, 20, kMsCliInstanceTeams, 3, 2, c.observer));
        ASSERT_TRUE(Team(0, 0xAA, 0, 1));
        ASSERT_TRUE(Team(1, 0xBB, 0, 4));
        // The 9 comes back as the number in the second text of event 16.
        ASSERT_TRUE(Send({394, {Num(9)}}));
        HeardList().clear();
        ASSERT_TRUE(Send({403, {Num(c.event), Num(c.key)}}));
        const Heard* h = Last(UI_MSG_NOTICE_TEXT);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->text, c.text);
        EXPECT_EQ(h->second, c.second);
        EXPECT_EQ(h->words, std::vector<u32>{c.colour});
    }
    HeardList().clear();
    // Events 13 and 18 give no notice even for a known team, and event 2 gives none when its key
    // fits no team.
    for (u32 silent : {13u, 18u}) ASSERT_TRUE(Send({403, {Num(silent), Num(0xAA)}}));
    ASSERT_TRUE(Send({403, {Num(2), Num(0xCC)}})) << "a key that names no team";
    EXPECT_EQ(HeardCount(UI_MSG_NOTICE_TEXT), 0u);
    ConstMissionSetForTest(20, nullptr);
}

TEST_F(MsnTeamTest, ScoreBoxTimersCountUpOrDownAndStopOnOrder) {
    // The title is coded with a text part: its structure words lie below 32.
    static std::u16string title;
    // The lambda captures nothing, as it must to become a plain function pointer, so it leaves the
    // title in a static. It copies the title out during the broadcast and then records as usual.
    CliSetBroadcastHooksForTest([](u32 code, uintptr_t first, uintptr_t second) {
        if (code == UI_MSG_SCORE_BOX_ADDED) title = reinterpret_cast<const MsCliScoreBoxAdded*>(first)->values->title;
        RecordBroadcast(code, first, second);
    });
    const std::u16string coded = u"\x0108\x0107" u"Gate\x0001";
    // Box 3 counts down from 60000, box 4 has no limit and counts up, and box 5 has no timer.
    // After 70000 ms box 3 is 10000 past its limit and reads 0, not a negative time.
    ASSERT_TRUE(Box(3, 2, 60000, coded));
    ASSERT_NE(Last(UI_MSG_SCORE_BOX_ADDED), nullptr);
    EXPECT_EQ(Last(UI_MSG_SCORE_BOX_ADDED)->words, std::vector<u32>{3});
    EXPECT_EQ(title, coded);
    ASSERT_TRUE(Box(4, 2, 0));
    ASSERT_TRUE(Box(5, 0, 0));
    TimeAdvanceVirtual(70000);
    EXPECT_EQ(MsCliGetScoreBoxTime(3), 0u) << "past its limit";
    EXPECT_EQ(MsCliGetScoreBoxTime(4), 70000u);
    EXPECT_EQ(MsCliGetScoreBoxTime(5), 0u) << "no timer";
    EXPECT_EQ(MsCliGetScoreBoxTime(6), 0u) << "no box";

    // 427 stops the timer and stores 1000 in place of the 70000 it had reached.
    ASSERT_TRUE(Send({427, {Num(4), Num(1000)}}));
    TimeAdvanceVirtual(5000);
    EXPECT_EQ(MsCliGetScoreBoxTime(4), 1000u) << "stopped";
    // The 0 in 426 does not set the time back: the box goes on from 1000, and 500 ms later reads
    // 1500. The 5000 ms spent stopped are not counted.
    ASSERT_TRUE(Send({426, {Num(4), Num(0)}}));
    TimeAdvanceVirtual(500);
    EXPECT_EQ(MsCliGetScoreBoxTime(4), 1500u) << "resumed from the stored time";

    ASSERT_TRUE(Send({425, {Num(4)}}));
    EXPECT_EQ(Last(UI_MSG_SCORE_BOX_REMOVED)->words, std::vector<u32>{4});
    // A removed box answers 0, like one that was never added.
    EXPECT_EQ(MsCliGetScoreBoxTime(4), 0u);
}

TEST_F(MsnTeamTest, BrokenTeamAndBoxOrdersAreDroppedWithOneLine) {
    struct Case {
        const char* name;
        std::vector<loopsrv::Msg> msgs;
        const char* line;
    } cases[] = {
        {"an occupied index", {{431, {Num(1), Num(0xDD), Num(0), Num(2), Num(0), Text(u"X")}}}, "team 1 is taken"},
        {"an index past the limit",
         {{431, {Num(kMsnTeamLimit), Num(0xDD), Num(0), Num(2), Num(0), Text(u"X")}}}, "past the team limit"},
        {"430 without its team", {{430, {Num(7), Num(1), Num(2), Text(u"X")}}}, "team 7 has no member-team detail"},
        {"430 for a team without the flag", {{430, {Num(1), Num(1), Num(2), Text(u"X")}}}, "team 1 has no member"},
        {"432 for a team without the flag",
         {{432, {Num(1), Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Num(8), Num(9), Text(u"G"), Text(u"T")}}},
         "team 1 has no guild detail"},
        {"425 for an empty box", {{425, {Num(9)}}}, "score box 9 is not there"},
        {"426 for an empty box", {{426, {Num(9), Num(0)}}}, "score box 9 is not there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(Enter(5, kMapPlain, kMsCliInstanceTeams));
        // Team 1 has no detail flags, so it serves both as the occupied index and as the team that
        // 430 and 432 must refuse.
        ASSERT_TRUE(Team(1, 0xAA, 0, 1, u"Keep"));
        // The capture starts after the entry and the team, so only lines caused by the broken
        // order are counted.
        LogCapture log;
        for (const loopsrv::Msg& m : c.msgs) ASSERT_TRUE(Send(m));
        EXPECT_EQ(log.Count(c.line), 1u);
        // The refused order must leave team 1 as it was: still the only team, with its plain name
        // and no flags.
        EXPECT_EQ(MsCliGetTeamCount(), 1u);
        EXPECT_EQ(MsCliGetTeamName(1), Coded(TextFormat(2656, {TextStr(7, u"Keep")})));
        EXPECT_EQ(MsCliGetTeamFlags(1), 0u);
    }
}

}  // namespace
