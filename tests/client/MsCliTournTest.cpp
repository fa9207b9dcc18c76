// The tournament schedule: refills into a second bank, registrations, result
// rounds, the upcoming-tournament notice and the battle entries that follow
// the schedule.

#include "client/CliUiMsg.h"
#include "client/MsCliTourn.h"
#include "client/PyCliCmd.h"

#include "CliKit.h"
#include "base/rtl/Time.h"
#include "text/TextEncode.h"

#include <functional>

namespace {

using namespace kvtest;
using loopsrv::Field;
using loopsrv::Num;
using loopsrv::Text;

// What the last notice said: its text id (0 for none), icon, tournament and
// seconds left; and the rounds announced.
struct NoticeSeen {
    // All zeros stands for no notice. The defaulted comparison covers the four fields, so a test
    // checks a whole notice at once.
    u32 text, icon, tournament, seconds;
    bool operator==(const NoticeSeen&) const = default;
};
// These are globals because the broadcast hook is a plain function that cannot reach the fixture.
// SetUp clears both, so nothing carries over from an earlier test.
NoticeSeen s_notice;
std::vector<std::pair<u32, u32>> s_rounds;

// Installed as the broadcast hook. It takes the values out of the payload while the broadcast is
// under way, then hands everything on to RecordBroadcast, without which HeardList and HeardCount
// would see nothing in these tests.
void Listen(u32 code, uintptr_t first, uintptr_t second) {
    if (code == UI_MSG_TOURNAMENT_NOTICE) {
        const auto* n = reinterpret_cast<const MsCliTournNotice*>(first);
        // TextReadValue takes the address of the pointer, so it is given a local copy and the
        // notice's own pointer stays as it is.
        const u16* at = n->text;
        s_notice = {at ? TextReadValue(&at) : 0, n->icon, n->tournament, n->secondsLeft};
    }
    if (code == UI_MSG_TOURNAMENT_ROUND) {
        const auto* w = reinterpret_cast<const u32*>(first);
        s_rounds.push_back({w[0], w[1]});
    }
    RecordBroadcast(code, first, second);
}

// The members are public because the breach table calls them through a MsCliTournTest pointer.
// Each test body belongs to a derived class, and C++ refuses protected access through a pointer to
// the base.
class MsCliTournTest : public CliTest {
public:
    // The old clock mode is saved before it is changed, and the time slot is in place before the
    // virtual time is set. Under the virtual clock time moves only when a test advances it, so the
    // two-second and one-minute limits can be met to the millisecond.
    void SetUp() override {
        CliTest::SetUp();
        mode = TimeGetClockMode();
        slot = ITime::SlotCreate();
        PropSet(kPropSlotTime, slot);
        TimeSetVirtual(100000, 126227808000000000ull);
        TimeSetClockMode(kTimeClockVirtual);
        CliSetBroadcastHooksForTest(Listen);
        s_notice = {};
        s_rounds.clear();
        // Arena and hall get different map types, 4 and 15, because the notice rules depend on the
        // type.
        SetMapRow(kMapArena, 4);
        SetMapRow(kMapHall, 15);
    }
    // The clock mode goes back while the slot is still installed, and the property is cleared
    // before the slot is destroyed, so it never points at a destroyed slot.
    void TearDown() override {
        ConstMissionSetForTest(kMapArena, nullptr);
        ConstMissionSetForTest(kMapHall, nullptr);
        TimeSetClockMode(mode);
        PropSet(kPropSlotTime, nullptr);
        ITime::SlotDestroy(slot);
        CliTest::TearDown();
    }
    // A tournament named by text 1000 + id, starting in `start` seconds (its
    // word 3 counts what has passed, word 6 when it starts).
    bool Schedule(u32 id, u32 state, u32 noticeKind, s32 start = 30) {
        // A start of 30 gives passed 0 and starts 30; a start of -20 gives passed 20 and starts 0.
        // One of the two is always 0.
        const u32 passed = start < 0 ? u32(-start) : 0, starts = start < 0 ? 0 : u32(start);
        std::vector<Field> f = {Num(id), Num(state)};
        // Words without a meaning here carry their own number, so a shifted word would show. For
        // id 3, word 1 is 1003.
        for (u32 w = 1; w <= 21; ++w)
            f.push_back(Num(w == 1 ? 1000 + id : w == 3 ? passed : w == 6 ? starts : w == 21 ? noticeKind : w));
        return Send({376, f});
    }
    // Stats 2 to 17 carry their own index; only stat 1 can be chosen, which lets a test send
    // 0xFFFF. The row names no tournament: the Round sent after it decides where it goes.
    bool Row(u32 value, const std::u16string& name = u"Team", const std::u16string& tag = u"TG", u32 stat1 = 1) {
        std::vector<Field> f = {Num(value), Text(name), Text(tag), Num(stat1)};
        for (u32 n = 2; n <= 17; ++n) f.push_back(Num(n));
        return Send({383, f});
    }
    bool Round(u32 id, u32 round, u32 stale) { return Send({384, {Num(id), Num(round), Num(stale)}}); }
    static constexpr u32 kMapArena = 20, kMapHall = 21;
    u32 mode = 0;
    void* slot = nullptr;
    // Sends a record in state 2 whose word 1 marks it, so that a test can tell a replaced record
    // from the old one. The code is a parameter because 379 takes the same fields as 376.
    bool Tourn(u32 code, u32 id, u32 word1) {
        std::vector<Field> f = {Num(id), Num(2), Num(word1)};
        for (u32 w = 2; w <= 21; ++w) f.push_back(Num(w));
        return Send({code, f});
    }
    // Serves both 380 and 382, which have the same fields.
    bool Register(u32 code, u32 id, u32 value, u32 kind = 1) {
        return Send({code, {Num(id), Num(value), Num(kind), Text(u"Team\x02")}});
    }
};

TEST_F(MsCliTournTest, ReadersSeeTheOldScheduleUntilTheRefillEnds) {
    ASSERT_TRUE(Tourn(376, 4, 100));
    ASSERT_TRUE(Tourn(376, 4, 101));
    EXPECT_EQ(MsCliGetTournamentCount(), 1u) << "a known id is replaced";
    // Outside a refill each 376 takes effect at once and is announced, so two sends give two
    // broadcasts but one tournament.
    EXPECT_EQ(HeardCount(UI_MSG_TOURNAMENT_BANK_READY), 2u);
    ASSERT_TRUE(Tourn(376, 9, 200));

    HeardList().clear();
    // 374 opens the refill. From here 376 and 377 work on the second bank, while the getters go on
    // reading the first one with tournaments 4 and 9.
    ASSERT_TRUE(Send({374, {}}));
    ASSERT_TRUE(Tourn(376, 7, 300));
    ASSERT_TRUE(Send({377, {Num(7)}}));
    ASSERT_TRUE(Tourn(376, 8, 400));
    EXPECT_EQ(HeardCount(UI_MSG_TOURNAMENT_BANK_READY), 0u);
    EXPECT_EQ(MsCliGetTournamentCount(), 2u);
    ASSERT_NE(MsCliGetTournament(4), nullptr);
    EXPECT_EQ(MsCliGetTournament(4)->words[1], 101u);
    EXPECT_EQ(MsCliGetTournament(8), nullptr);

    // 375 makes the second bank the current one and announces it once. Tournament 4 is gone
    // because the refill did not name it, and 7 because 377 removed it again inside the refill.
    ASSERT_TRUE(Send({375, {}}));
    EXPECT_EQ(HeardCount(UI_MSG_PARTY_BATTLES_CHANGED), 1u);
    EXPECT_EQ(HeardCount(UI_MSG_TOURNAMENT_BANK_READY), 1u);
    EXPECT_EQ(MsCliGetTournament(4), nullptr);
    EXPECT_EQ(MsCliGetTournament(7), nullptr);
    ASSERT_NE(MsCliGetTournament(8), nullptr);
    EXPECT_EQ(MsCliGetTournament(8)->state, 2u);
    EXPECT_EQ(MsCliGetTournament(8)->words[21], 21u);
    // The cursor has to start at 0; the iterator moves it on and returns null after the last
    // tournament.
    u32 it = 0;
    EXPECT_EQ(MsCliTournamentIterNext(&it), MsCliGetTournament(8));
    EXPECT_EQ(MsCliTournamentIterNext(&it), nullptr);
}

TEST_F(MsCliTournTest, RegistrationsAreFoundByTournamentAndValue) {
    ASSERT_TRUE(Tourn(376, 3, 1));
    ASSERT_TRUE(Register(380, 3, 10));
    ASSERT_TRUE(Register(380, 3, 20));
    // With two registrations for the tournament the getter answers with the first, 10.
    EXPECT_EQ(MsCliGetTournamentRegistration(3), 10u);
    // 382 changes the registration already there: the getter now gives 30, and 20 can still be
    // removed on its own below.
    ASSERT_TRUE(Register(382, 3, 30));
    EXPECT_EQ(MsCliGetTournamentRegistration(3), 30u);
    HeardList().clear();
    ASSERT_TRUE(Send({381, {Num(3), Num(99)}}));
    EXPECT_TRUE(HeardList().empty()) << "nothing happens when none matches";
    ASSERT_TRUE(Send({381, {Num(3), Num(20)}}));
    EXPECT_EQ(MsCliGetTournamentRegistration(3), 30u);
    // A value of 0 matches whatever registration the tournament still has, here the one with 30.
    // Together with the removal of 20 that makes the two broadcasts counted below.
    ASSERT_TRUE(Send({381, {Num(3), Num(0)}}));
    EXPECT_EQ(MsCliGetTournamentRegistration(3), 0u);
    EXPECT_EQ(HeardCount(UI_MSG_PARTY_BATTLES_CHANGED), 2u);
    // Removing a tournament removes its registration, as 381 would.
    ASSERT_TRUE(Register(380, 3, 40));
    HeardList().clear();
    ASSERT_TRUE(Send({377, {Num(3)}}));
    EXPECT_EQ(MsCliGetTournamentRegistration(3), 0u);
    EXPECT_EQ(HeardCount(UI_MSG_PARTY_BATTLES_CHANGED), 1u);
}

TEST_F(MsCliTournTest, ResultRowsFillTheRoundTheyPrecede) {
    ASSERT_TRUE(Schedule(3, 2, 0));
    // The rows wait until a 384 says which tournament and round they belong to. Names are cut to
    // 31 units and tags to 4.
    ASSERT_TRUE(Row(7, u"A team name longer than thirty-one units", u"ABCDE", 0xFFFF));
    ASSERT_TRUE(Row(8));
    ASSERT_TRUE(Round(3, 2, 5));
    EXPECT_EQ(s_rounds, (std::vector<std::pair<u32, u32>>{{3, 2}}));
    ASSERT_EQ(MsCliGetTournamentRowCount(3, 2), 2u);
    const MsCliTournResultRow* first = MsCliGetTournamentRow(3, 2, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, 7u);
    EXPECT_EQ(std::u16string(first->teamName), u"A team name longer than thirty-");
    EXPECT_EQ(std::u16string(first->teamTag), u"ABCD");
    // The stat is read as a signed 16-bit number, so 0xFFFF becomes -1.
    EXPECT_EQ(first->stat[1], -1);
    EXPECT_EQ(first->stat[6], 6);
    EXPECT_EQ(first->stat[17], 17);
    // Ranks follow the order in which the rows came, starting at 1.
    EXPECT_EQ(first->rank, 1u);
    EXPECT_EQ(MsCliGetTournamentRow(3, 2, 1)->rank, 2u);
    EXPECT_EQ(MsCliGetTournamentRow(3, 2, 2), nullptr);
    EXPECT_EQ(MsCliGetTournamentRowCount(3, 1), 0u) << "the rounds below stay empty";

    // Rows for a tournament no longer scheduled go with its 384.
    ASSERT_TRUE(Row(9));
    // The 384 for the unknown tournament 99 uses up the waiting row, so the next 384 finds none
    // and round 0 stays empty. Only the round of tournament 3 is announced, which brings the total
    // to two.
    ASSERT_TRUE(Round(99, 0, 0));
    ASSERT_TRUE(Round(3, 0, 0));
    EXPECT_EQ(MsCliGetTournamentRowCount(3, 0), 0u);
    EXPECT_EQ(s_rounds.size(), 2u);
    ASSERT_TRUE(Send({378, {Num(3)}}));
    EXPECT_EQ(MsCliGetTournamentRowCount(3, 2), 0u) << "378 frees the rounds";
    ASSERT_NE(MsCliGetTournament(3), nullptr);
}

TEST_F(MsCliTournTest, TheRoundGetterAsksAtMostEveryTwoSecondsAndForgetsStaleness) {
    ASSERT_TRUE(Schedule(3, 2, 0));
    EXPECT_EQ(MsCliGetTournamentRound(3, 1), nullptr);
    std::vector<loopsrv::Msg> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 157u);
    EXPECT_EQ(sent[0].fields[0].num, 3u);
    EXPECT_EQ(sent[0].fields[1].num, 1u);
    EXPECT_EQ(sent[0].fields[2].num, 0u) << "no round yet";
    // The first request went out at time 0, so at 1999 ms it still holds back another.
    TimeAdvanceVirtual(1999);
    MsCliGetTournamentRound(3, 1);
    EXPECT_TRUE(Sent().empty()) << "an unanswered request holds back the next one too";
    EXPECT_EQ(MsCliGetTournamentRound(99, 1), nullptr);
    EXPECT_EQ(MsCliGetTournamentRound(3, kMsCliTournRounds), nullptr);
    EXPECT_TRUE(Sent().empty()) << "nothing is asked of a tournament the table lacks, or past the rounds";
    ASSERT_TRUE(Round(3, 1, 6));
    // The steps build on each other. The round arrives at 1999 ms. At 3998 it is returned; at
    // 3999, a full 2000 ms after it came, it is asked for again and null is returned. That request
    // stamps the round, so at 5998 it is returned although no answer came. At 67998 it is more
    // than a minute old, and the request carries 0 in place of its stale byte 6.
    struct Step {
        u32 advance;
        bool returned;
        s32 staleSent;  // -1: nothing sent
    } steps[] = {
        {1999, true, -1},   // fetched less than 2 s ago
        {1, false, 6},      // asked again, with the round's stale byte; the request stamps it
        {1999, true, -1},
        {62000, false, 0},  // a minute without data
    };
    for (const Step& s : steps) {
        TimeAdvanceVirtual(s.advance);
        EXPECT_EQ(MsCliGetTournamentRound(3, 1) != nullptr, s.returned) << s.advance;
        sent = Sent();
        ASSERT_EQ(sent.size(), s.staleSent < 0 ? 0u : 1u) << s.advance;
        // A negative value means nothing was sent, so there is no message to look into.
        if (s.staleSent >= 0) {
            EXPECT_EQ(sent[0].fields[2].num, u32(s.staleSent)) << s.advance;
        }
    }
}

TEST_F(MsCliTournTest, TheNoticeShowsTheNextTournamentThatConcernsThePlayer) {
    struct Case {
        u32 map, state, kind, noticeKind;
        NoticeSeen want;
    } cases[] = {
        {kMapArena, 1, 1, 1, {59884, 4, 3, 30}},
        {kMapArena, 2, 1, 2, {63053, 4, 3, 30}},
        {kMapArena, 2, 4, 2, {61782, 5, 3, 30}},
        {kMapHall, 0, 4, 3, {59901, 4, 3, 30}},
        {kMapHall, 1, 4, 3, {}},    // state 1 only in arenas: the shown notice goes
        {kMapArena, 0, 4, 3, {}},   // state 0 only in halls
        {kMapArena, 2, 2, 1, {}},   // a registration kind without notices
        {kMapArena, 2, 1, 4, {}},   // a notice kind without a text
        {kMapPlain, 2, 1, 1, {}},   // another map type
    };
    // Each case refills the schedule, so the previous tournament is gone. s_notice is not cleared
    // in between: the first empty case passes only if a broadcast takes the shown notice away.
    for (const Case& c : cases) {
        ASSERT_TRUE(Enter(1, c.map));
        ASSERT_TRUE(Send({374, {}}));
        ASSERT_TRUE(Schedule(3, c.state, c.noticeKind));
        ASSERT_TRUE(Register(380, 3, 10, c.kind));
        ASSERT_TRUE(Send({375, {}}));
        EXPECT_EQ(s_notice, c.want) << c.map << " " << c.state << " " << c.kind << " " << c.noticeKind;
    }
    // The nearest start wins; one already begun shows 0 seconds.
    ASSERT_TRUE(Enter(1, kMapArena));
    ASSERT_TRUE(Send({374, {}}));
    ASSERT_TRUE(Schedule(3, 2, 1, 50));
    // Tournament 4 began 20 seconds ago and so comes before 3, which starts in 50. Its seconds
    // left stop at 0 instead of going negative.
    ASSERT_TRUE(Schedule(4, 2, 1, -20));
    ASSERT_TRUE(Register(380, 3, 10, 1));
    ASSERT_TRUE(Register(380, 4, 10, 1));
    ASSERT_TRUE(Send({375, {}}));
    EXPECT_EQ(s_notice, (NoticeSeen{59884, 4, 4, 0}));
    // A record naming no text (word 1 is 0) cannot be shown and is passed over.
    std::vector<Field> f = {Num(5), Num(2), Num(0)};
    // Word 3 is 40 and word 6 is 0: this one began 40 seconds ago and would come before tournament
    // 4 if it could be shown.
    for (u32 w = 2; w <= 21; ++w) f.push_back(Num(w == 3 ? 40 : w == 6 ? 0 : w == 21 ? 1 : w));
    ASSERT_TRUE(Send({376, f}));
    ASSERT_TRUE(Register(380, 5, 10, 1));
    EXPECT_EQ(s_notice, (NoticeSeen{59884, 4, 4, 0}));
}

// A notice of kind 2 for a registration that is not the player's own speaks
// of the party once the party is in state 3 or the server's value says so,
// with the leader's icon for a leader in a party state; each party message
// that changes them brings the notice up to date.
TEST_F(MsCliTournTest, TheNoticeFollowsThePartyStateAndTheServersValue) {
    ASSERT_TRUE(Enter(1, kMapArena));
    ASSERT_TRUE(Send({374, {}}));
    ASSERT_TRUE(Schedule(3, 2, 2));
    // Kind 4 is the registration that gives text 61782 and icon 5 as long as the party does not
    // count.
    ASSERT_TRUE(Register(380, 3, 10, 4));
    ASSERT_TRUE(Send({375, {}}));
    ASSERT_EQ(s_notice, (NoticeSeen{61782, 5, 3, 30}));
    // The steps build on each other, so their order matters. The server's value 1 is enough by
    // itself, while 2 is not: after the last 447 the party text stays only because the party is in
    // state 3, and it goes when the last 475 sets state 0.
    struct Step {
        loopsrv::Msg msg;
        u32 text, icon;
    } steps[] = {
        {{447, {Num(1)}}, 59885, 4},                    // the server's value; no party state
        {{460, {Num(1)}}, 59885, 4},                    // leader: no new notice of its own
        {{475, {Num(1), Num(0), Text(u"")}}, 59885, 6},  // a party state, led by the player
        {{447, {Num(0)}}, 61782, 5},                    // state 1 alone does not count
        {{475, {Num(3), Num(0), Text(u"")}}, 59885, 6},
        {{460, {Num(0)}}, 59885, 6},
        {{447, {Num(2)}}, 59885, 4},                    // not the leader any more
        {{475, {Num(0), Num(0), Text(u"")}}, 61782, 5},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(Send(s.msg));
        // Tournament and seconds stay the same throughout, since no step moves the clock or the
        // schedule.
        EXPECT_EQ(s_notice, (NoticeSeen{s.text, s.icon, 3, 30})) << s.msg.code;
    }
}

TEST_F(MsCliTournTest, BattleEntriesFollowTheSchedule) {
    // One tournament in state 0 and one in state 2. An entry of kind 2 needs only a scheduled
    // tournament, so 5 hides it; kind 6 shows with 3, which is in state 0, but not with 4.
    ASSERT_TRUE(Schedule(3, 0, 0));
    ASSERT_TRUE(Schedule(4, 2, 0));
    struct Entry {
        u32 kind, tournament;
        bool visible;
    } entries[] = {
        {1, 0, true}, {2, 5, false}, {2, 3, true},  {6, 0, false},
        {6, 3, true}, {6, 4, false}, {7, 4, true},  {8, 3, false},
    };
    std::vector<u32> want;
    for (u32 i = 0; i < std::size(entries); ++i) {
        const Entry& e = entries[i];
        // The position in the table is also the entry's index, so the visible indices can be
        // compared with want: 0, 2, 4 and 6.
        ASSERT_TRUE(Send({439, {Num(i), Num(e.kind), Text(u"Arena"), Num(1), Num(2), Num(e.tournament)}}));
        if (e.visible) want.push_back(i);
    }
    std::vector<u32> visible;
    // The cursor starts at 0 and is moved on by each call until null ends the walk.
    u32 cursor = 0;
    while (const PartyBattleEntry* e = PyCliNextVisibleBattleEntry(&cursor)) visible.push_back(e->index);
    EXPECT_EQ(visible, want);
}

TEST_F(MsCliTournTest, ScheduleBreachesAreDroppedWithOneLine) {
    ASSERT_TRUE(Tourn(376, 3, 1));
    struct Case {
        std::function<bool(MsCliTournTest*)> act;
        const char* what;
    } cases[] = {
        {[](auto* t) { return t->Send({375, {}}); }, "375 outside a refill"},
        {[](auto* t) { return t->Send({377, {Num(5)}}); }, "377 for an absent tournament"},
        {[](auto* t) { return t->Send({378, {Num(5)}}); }, "378 for an absent tournament"},
        {[](auto* t) { return t->Tourn(379, 5, 1); }, "379 for an absent tournament"},
        {[](auto* t) { return t->Tourn(376, kMsCliTournIds, 1); }, "an id past the limit"},
        {[](auto* t) { return t->Row(1) && t->Round(3, kMsCliTournRounds, 0); }, "a round past the limit"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that a line from one breach is not counted for the next.
        LogCapture log;
        ASSERT_TRUE(c.act(this)) << c.what;
        EXPECT_EQ(log.Count("dropped"), 1u) << c.what;
    }
    // None of the breaches added a tournament or removed tournament 3.
    EXPECT_EQ(MsCliGetTournamentCount(), 1u);
    // The first 374 is in order and only opens the refill; the capture starts after it, and the
    // second one is the breach.
    ASSERT_TRUE(Send({374, {}}));
    LogCapture log;
    ASSERT_TRUE(Send({374, {}}));
    EXPECT_EQ(log.Count("dropped"), 1u) << "374 during a refill";
    // Values start at 1 because 0 is the value that matches any registration in a 381. The table
    // fills without a line and the one after it is refused.
    for (u32 i = 0; i < kMsCliTournRegistrations; ++i) ASSERT_TRUE(Register(380, 3, i + 1));
    ASSERT_TRUE(Register(380, 3, 5000));
    EXPECT_EQ(log.Count("too many registrations"), 1u);
    // No 384 comes in between, so the rows pile up to the limit. The single line also shows that
    // the row sent before the refused round above is no longer waiting; with it the limit would be
    // passed twice.
    for (u32 i = 0; i < kMsCliTournPendingRows; ++i) ASSERT_TRUE(Row(i));
    ASSERT_TRUE(Row(5000));
    EXPECT_EQ(log.Count("too many result rows"), 1u);
}

}  // namespace
