// The guild client through the guild channel's bytes: guild records, the own
// guild, the requests and their gates, the alliance, invitations, roster and
// event log, and the server messages it drops.

#include "client/GuCliApi.h"

#include "CliKit.h"

#include <functional>

namespace {

using namespace kvtest;
using loopsrv::Bytes;
using loopsrv::Num;
using loopsrv::Text;

using Words = std::vector<u32>;

// One broadcast the listener heard, with the few words of its payload that the tests compare. They
// are copied out, so a note holds no pointer into the message.
struct Note {
    u32 code;
    Words words;
};

// Function-local static, because the listener is a plain function with no object to write to.
// SetUp clears it between tests.
std::vector<Note>& Notes() {
    static std::vector<Note> notes;
    return notes;
}

// Picks the payload type by code. A code not listed is still noted, with no words, so that Heard
// can count it.
void GuildListener(u32 code, uintptr_t first, uintptr_t) {
    const auto* w = reinterpret_cast<const u32*>(first);
    Note n{code, {}};
    switch (code) {
        case UI_MSG_ALLIANCE_MEMBER_ADDED: n.words = {reinterpret_cast<const GuildAllianceRecord*>(first)->guildIndex}; break;
        case UI_MSG_GUILD_INVITE_ADDED: n.words = {reinterpret_cast<const GuildInvitation*>(first)->slot}; break;
        case UI_MSG_GUILD_MEMBER_ADDED: n.words = {reinterpret_cast<const GuildRosterEntry*>(first)->slot}; break;
        // Keeps the lengths of text and author, so an announcement that is empty in both reads as
        // {0, 0}.
        case UI_MSG_GUILD_BULLETIN: {
            const auto* b = reinterpret_cast<const GuCliBulletin*>(first);
            n.words = {u32(std::u16string(b->text).size()), u32(std::u16string(b->author).size())};
            break;
        }
        case UI_MSG_GUILD_REQUEST_RESULT:
        case UI_MSG_GUILD_THIRD_CHANGED:
        case UI_MSG_GUILD_STATUS_CHANGED: n.words = {w[0], w[1]}; break;
        case UI_MSG_ALLIANCE_MEMBER_REMOVED:
        case UI_MSG_GUILD_INVITE_REMOVED:
        case UI_MSG_GUILD_MEMBER_REMOVED:
        case UI_MSG_GUILD_RECORD:
        case UI_MSG_GUILD_RECORD_LONG:
        case UI_MSG_GUILD_MEMBER_TYPE: n.words = {w[0]}; break;
        default: break;
    }
    Notes().push_back(n);
}

// All 16 bytes are equal, so comparing key[0] is enough to tell whose key it is.
loopsrv::Field Key(u8 b) {
    return Bytes(std::vector<u8>(16, b));
}

// The members are public because the fault table's lambdas call Record, Invite and Member through
// a GuCliTest pointer, which protected access would refuse from inside a test's derived class.
class GuCliTest : public CliTest {
public:
    void SetUp() override {
        CliTest::SetUp();
        Notes().clear();
        CliSetBroadcastHooksForTest(GuildListener);
    }
    // The own guild is cleared before the base class takes the client down.
    // EveryFaultIsDroppedWithOneLine also calls this pair by hand for each case, so SetUp must
    // work again after it.
    void TearDown() override {
        if (table) GuCliClearOwnGuild();
        CliTest::TearDown();
    }
    // The short record of guild `index` with key bytes `key`.
    bool Record(u32 index, u8 key, u32 status = 50, u32 third = 3, u32 fourth = 10) {
        // After the status come the seven tabard words 1, 2, 3, 4, 5, 600, 7, then the third and
        // fourth values. The defaults give status 50, which shows a tabard.
        return Send({292, {Num(index), Key(key), Text(u"Order"), Text(u"ORD"), Num(status), Num(1), Num(2), Num(3),
                           Num(4), Num(5), Num(600), Num(7), Num(third), Num(fourth), Num(0)}});
    }
    bool LongRecord(u32 index, u8 key) {
        // Compared with the short record it has one more word between status and tabard, and 11,
        // 12, 13 after the fourth value. The 13 is what GuCliGetGuildFirstValue reads back.
        return Send({293, {Num(index), Key(key), Text(u"Order"), Text(u"ORD"), Num(30), Num(2), Num(1), Num(2), Num(3),
                           Num(4), Num(5), Num(600), Num(7), Num(3), Num(10), Num(11), Num(12), Num(13), Num(2)}});
    }
    // The record has to come first, since a 284 for a guild without one is dropped. Notes and sent
    // messages are then emptied so that a test sees only what it causes itself.
    void OwnGuild(u32 index, u8 key, u32 type) {
        ASSERT_TRUE(Record(index, key));
        ASSERT_TRUE(Send({284, {Num(index), Key(key), Num(type)}}));
        Notes().clear();
        Sent();
    }
    // Returns copies in the order heard and leaves Notes untouched, so the same broadcasts can be
    // asked for again.
    std::vector<Note> Heard(u32 code) {
        std::vector<Note> out;
        for (const Note& n : Notes())
            if (n.code == code) out.push_back(n);
        return out;
    }
    // Names and values are the same for every invitation; only the key tells two of them apart.
    bool Invite(u8 key, u32 kind) {
        return Send({295, {Key(key), Text(u"Order"), Text(u"ORD"), Text(u"Aria"), Num(1), Num(2), Num(kind)}});
    }
    bool Member(const std::u16string& name, u32 online, u32 kind) {
        return Send({299, {Text(name), Text(u""), Text(u""), Text(u"hello"), Num(0), Num(1), Num(online), Num(3),
                           Num(kind)}});
    }
};

TEST_F(GuCliTest, RecordsShortAndLong) {
    ASSERT_TRUE(LongRecord(4, 0xA1));
    EXPECT_EQ(GuCliGetGuildSixthValue(4), 2u);
    EXPECT_EQ(*GuCliGetGuildFirstValue(4), 13u);
    EXPECT_EQ(GuCliGetGuildTableSize(), 4u) << "flag bit 1 marks the index";
    // Same index and same key: the short record has no sixth or first value, so those of the long
    // record must stay at 2 and 13.
    ASSERT_TRUE(Record(4, 0xA1));
    EXPECT_EQ(GuCliGetGuildSixthValue(4), 2u) << "the same guild keeps its values";
    EXPECT_EQ(*GuCliGetGuildFirstValue(4), 13u);
    // The same index under another key is another guild, so nothing may carry over: the values
    // fall back to 7 and 0.
    ASSERT_TRUE(Record(4, 0xB2));
    EXPECT_EQ(GuCliGetGuildSixthValue(4), 7u) << "another guild in that slot";
    EXPECT_EQ(*GuCliGetGuildFirstValue(4), 0u);
    // Index 9 was never recorded and answers with the defaults: 7 here, and 4 and 0 for the third
    // and fourth values.
    EXPECT_EQ(GuCliGetGuildSixthValue(9), 7u);
    u32 third, fourth;
    GuCliGetGuildThirdFourth(9, &third, &fourth);
    EXPECT_EQ((Words{third, fourth}), (Words{4, 0}));
    EXPECT_EQ(std::u16string(GuCliGetGuildTag(4)), u"ORD");
    const u32* tabard = GuCliGetGuildTabard(4);
    ASSERT_NE(tabard, nullptr);
    EXPECT_EQ((Words(tabard, tabard + 7)), (Words{1, 2, 3, 4, 5, 600, 7}));
    ASSERT_TRUE(Record(5, 0xC3, 19));
    EXPECT_EQ(GuCliGetGuildTabard(5), nullptr) << "status 19";
    EXPECT_EQ(Heard(UI_MSG_GUILD_RECORD_LONG).size(), 1u);
    // The three short records are the two for index 4 and the one for index 5.
    EXPECT_EQ(Heard(UI_MSG_GUILD_RECORD).size(), 3u);
}

TEST_F(GuCliTest, OwnGuildHallsAndValues) {
    OwnGuild(4, 0xA1, 5);
    EXPECT_EQ(GuCliGetOwnGuildIndex(), 4u);
    EXPECT_EQ(GuCliGetGuildValue(0), 50u) << "index 0 reads the own guild";
    ASSERT_TRUE(Send({306, {Num(33)}}));
    EXPECT_EQ(GuCliGetHallMap(), 33u);
    // Status 39 overrides the hall map 33 set just before, and 877 is reported instead.
    ASSERT_TRUE(Send({298, {Num(4), Num(39)}}));
    EXPECT_EQ(GuCliGetHallMap(), 877u) << "status 39";
    ASSERT_TRUE(Send({294, {Num(4), Num(6), Num(20)}}));
    EXPECT_EQ(Heard(UI_MSG_GUILD_THIRD_CHANGED).back().words, (Words{6, 20}));
    // The halls arrive out of order, and only map 20 is of kind 1. Each must be found by its own
    // map number afterwards.
    for (u32 map : {50u, 20u, 35u})
        ASSERT_TRUE(Send({286, {Num(map), Num(1), Num(map == 20 ? 1 : 0), Num(2), Text(u"Hall"), Text(u"H"), Num(1),
                                Num(2), Num(3), Num(4), Num(5), Num(6), Num(7)}}));
    ASSERT_TRUE(Send({287, {Num(9), Num(8)}}));
    ASSERT_NE(GuCliFindGuildHall(35), nullptr);
    EXPECT_EQ(GuCliFindGuildHall(20)->kind, 1u);
    // 36 lies between the known maps 35 and 50, so a lookup that settled for a neighbour would
    // fail here.
    EXPECT_EQ(GuCliFindGuildHall(36), nullptr);
    EXPECT_EQ(GuCliGetHallValue(), 8u);
    // The connection value only rises, or goes back to 0.
    for (u32 v : {9u, 5u}) ASSERT_TRUE(Send({311, {Num(v)}}));
    EXPECT_EQ(GuCliGetConnectionValue(), 9u);
    ASSERT_TRUE(Send({311, {Num(0)}}));
    EXPECT_EQ(GuCliGetConnectionValue(), 0u);
    // The announcement: an empty one prints nothing and names no author.
    ASSERT_TRUE(Send({307, {Text(u"Meet at noon"), Text(u"Aria")}}));
    EXPECT_EQ(std::u16string(GuCliGetAnnouncementAuthor()), u"Aria");
    // The author "Aria" is sent along, yet both lengths must be 0: without a text the name is
    // dropped too.
    ASSERT_TRUE(Send({307, {Text(u""), Text(u"Aria")}}));
    EXPECT_EQ(Heard(UI_MSG_GUILD_BULLETIN).back().words, (Words{0, 0}));
    EXPECT_EQ(std::u16string(GuCliGetAnnouncementAuthor()), u"");
    // Clears the own guild: index and member type go back to 0, with one broadcast.
    ASSERT_TRUE(Send({285, {}}));
    EXPECT_EQ(GuCliGetOwnGuildIndex(), 0u);
    EXPECT_EQ(GuCliGetOwnMemberType(), 0u);
    EXPECT_EQ(Heard(UI_MSG_GUILD_CLEARED).size(), 1u);
}

TEST_F(GuCliTest, RequestGates) {
    // Member type 4 sits on the edge of the gates: enough for a rank up and the announcement, one
    // short for the requests that need 5.
    OwnGuild(4, 0xA1, 4);
    // When sent and result are both 0 the command must do nothing that can be seen, as when the
    // leading guild tries to leave its alliance.
    struct Step {
        const char* name;
        std::function<void()> command;
        u32 sent;    // 0: nothing
        u32 result;  // the local refusal's code, 0: none
    } steps[] = {
        {"type 5 needed", [] { GuCliNameRequestA(u"Bryn", 7); }, 0, kGuCliCodeTypeTooLow},
        {"exactly 5", [] { GuCliNameRequestB(u"Bryn", 7); }, 0, kGuCliCodeTypeTooLow},
        {"rank up at 4", [] { GuCliRankRequestUp(u"Bryn", 7); }, 188, 0},
        {"rank down needs 5", [] { GuCliRankRequestDown(u"Bryn", 7); }, 0, kGuCliCodeTypeTooLow},
        {"announcement at 4", [] { GuCliSetAnnouncement(u"Raid tonight", 7); }, 198, 0},
        {"no such invitation", [] { GuCliInviteReplyA(3, 7); }, 0, kGuCliCodeNoInvitation},
        {"plain", [] { GuCliPlainRequest(7); }, 195, 0},
        {"leave while leading", [] { GuCliAllianceLeave(7); }, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Notes().clear();
        s.command();
        // Taking the sent messages also empties them, so each step sees its own message alone.
        const std::vector<loopsrv::Msg> sent = Sent();
        if (s.sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].code, s.sent);
            EXPECT_EQ(sent[0].fields[0].num, 7u) << "the request id first";
        } else {
            EXPECT_TRUE(sent.empty());
        }
        const auto results = Heard(UI_MSG_GUILD_REQUEST_RESULT);
        if (s.result) {
            ASSERT_EQ(results.size(), 1u);
            // A local refusal arrives by the same broadcast as a server answer, with the caller's
            // request id 7 and a code, so a caller handles both alike.
            EXPECT_EQ(results[0].words, (Words{7, s.result}));
        } else {
            EXPECT_TRUE(results.empty());
        }
    }
    // The server's answer to a request: id and code must come through unchanged.
    ASSERT_TRUE(Send({310, {Num(7), Num(3)}}));
    EXPECT_EQ(Heard(UI_MSG_GUILD_REQUEST_RESULT).back().words, (Words{7, 3}));
}

TEST_F(GuCliTest, ALeadingGuildHidesTheOwnEntryUntilItLeaves) {
    OwnGuild(4, 0xA1, 5);
    // Without other members the own guild counts as its own alliance and leads it.
    EXPECT_EQ(GuCliGetAlliance(), 4u);
    EXPECT_EQ(GuCliIsAllianceLeader(), 1u);
    // Guilds 6 and 8 need records before they can join, because a 282 for an unknown index is only
    // logged. Their fourth values, 7 and 5, matter for the range below.
    ASSERT_TRUE(Record(6, 0xB2, 50, 3, 7));
    ASSERT_TRUE(Record(8, 0xC3, 50, 3, 5));
    ASSERT_TRUE(Send({282, {Num(8), Key(0xC3), Num(2), Num(0)}}));
    // Guild 8 at rank 2 didn't take the lead; guild 6 at rank 3 does, and the own entry
    // disappears.
    ASSERT_TRUE(Send({282, {Num(6), Key(0xB2), Num(3), Num(0)}}));
    EXPECT_EQ(Heard(UI_MSG_ALLIANCE_MEMBER_REMOVED).back().words, (Words{4})) << "the own entry is hidden";
    EXPECT_EQ(GuCliGetAlliance(), 6u);
    EXPECT_EQ(GuCliIsAllianceLeader(), 0u);
    EXPECT_EQ(GuCliIsGuildInAlliance(6), 1u);
    u32 first, second;
    GuCliGetAllianceRange(&first, &second);
    // 12 is 7 + 5 from guilds 6 and 8. The 10 of the hidden own guild is not part of it.
    EXPECT_EQ((Words{first, second}), (Words{3, 12}));
    const GuildAllianceRecord* r = GuCliNextAllianceMember(nullptr);
    ASSERT_NE(r, nullptr);
    // Guild 6 is first although 8 joined before it, so the walk doesn't follow arrival. Null
    // starts the walk, and the last record leads to the next.
    EXPECT_EQ(r->guildIndex, 6u);
    EXPECT_EQ(GuCliNextAllianceMember(r)->guildIndex, 8u);
    Notes().clear();
    // Removal names the guild by key, not by index. Once the leader is gone the own guild leads
    // again, even though guild 8 was not removed.
    ASSERT_TRUE(Send({283, {Key(0xB2)}}));
    EXPECT_EQ(Heard(UI_MSG_ALLIANCE_MEMBER_REMOVED).back().words, (Words{6}));
    EXPECT_EQ(Heard(UI_MSG_ALLIANCE_MEMBER_ADDED).back().words, (Words{4})) << "shown again";
    EXPECT_EQ(GuCliGetAlliance(), 4u);
    EXPECT_EQ(GuCliIsGuildInAlliance(6), 0u);
    // An unknown guild index is only logged.
    LogCapture log;
    ASSERT_TRUE(Send({282, {Num(30), Key(0xD4), Num(1), Num(0)}}));
    EXPECT_EQ(log.Count("Guild: 30 Rank: 1"), 1u);
}

TEST_F(GuCliTest, InvitationsRosterAndEvents) {
    OwnGuild(4, 0xA1, 5);
    // Keys 1 to 4 take slots 1 to 4, so removing key 3 below reports slot 3.
    for (u8 k = 1; k <= 4; ++k) ASSERT_TRUE(Invite(k, 0));
    ASSERT_TRUE(Send({296, {Key(3), Num(0)}}));
    EXPECT_EQ(Heard(UI_MSG_GUILD_INVITE_REMOVED).back().words, (Words{3}));
    ASSERT_TRUE(Invite(5, 1));
    ASSERT_TRUE(Invite(6, 1));
    EXPECT_EQ(GuCliGetInvitation(3)->key[0], 5u) << "the freed slot first";
    EXPECT_EQ(GuCliGetInvitation(5)->key[0], 6u) << "then the end";
    // The counters go by kind: four invitations of kind 0 less the removed one make 3, and keys 5
    // and 6 make 2 of kind 1.
    EXPECT_EQ(GuCliGetCounter(0), 3u);
    EXPECT_EQ(GuCliGetCounter(1), 2u);
    // The caller names slot 5, but the message carries the key found there, which is 6, behind the
    // request id.
    GuCliInviteReplyB(5, 9);
    const std::vector<loopsrv::Msg> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 191u);
    EXPECT_EQ(sent[0].fields[1].bytes[0], 6u);
    // Roster: a second entry of one name replaces the first.
    ASSERT_TRUE(Member(u"Aria", 1, 3));
    ASSERT_TRUE(Member(u"Bryn", 0, 4));
    ASSERT_TRUE(Member(u"Aria", 1, 5));
    EXPECT_EQ(Heard(UI_MSG_GUILD_MEMBER_REMOVED).size(), 1u);
    // Bryn was sent with online 0 and is counted all the same, and the replaced Aria is not
    // counted twice.
    EXPECT_EQ(GuCliGetRosterActiveCount(), 2u);
    // The cursor starts at 0 and is moved by each call; null ends the walk.
    u32 cursor = 0;
    std::vector<std::u16string> names;
    while (const GuildRosterEntry* e = GuCliNextRosterEntry(&cursor)) names.push_back(e->displayName);
    EXPECT_EQ(names.size(), 2u);
    // A change waits for a 302 that names a member.
    ASSERT_TRUE(Send({301, {Text(u"Ari")}}));
    ASSERT_TRUE(Send({302, {Text(u"Nobody")}}));
    ASSERT_TRUE(Send({302, {Text(u"Aria")}}));
    EXPECT_EQ(Heard(UI_MSG_GUILD_MEMBER_CHANGED).size(), 1u);
    ASSERT_TRUE(Send({300, {Text(u"Aria")}}));
    EXPECT_EQ(GuCliGetRosterActiveCount(), 1u);
    ASSERT_TRUE(Send({291, {Num(3), Text(u"Bryn joined")}}));
    ASSERT_NE(GuCliGetEvent(0), nullptr);
    EXPECT_EQ(std::u16string(GuCliGetEvent(0)->text), u"Bryn joined");
    // The server drops the own guild: invitations go too, the table stays.
    ASSERT_TRUE(Send({309, {}}));
    EXPECT_EQ(GuCliGetCounter(1), 0u);
    EXPECT_EQ(GuCliGetEvent(0), nullptr);
    EXPECT_NE(GuCliGetGuildName(4), nullptr);
}

TEST_F(GuCliTest, EveryFaultIsDroppedWithOneLine) {
    // Each case runs act once, expects its line exactly once in the log, and then asks unchanged
    // whether any state or broadcast came of it. A null line means the message is accepted and
    // nothing is counted.
    struct Case {
        const char* name;
        std::function<void(GuCliTest*)> act;
        const char* line;
        std::function<bool()> unchanged;
    };
    const Case cases[] = {
        {"own guild without a record", [](auto* t) { EXPECT_TRUE(t->Send({284, {Num(9), Key(1), Num(5)}})); },
         "Guild message 284 dropped", [] { return GuCliGetOwnGuildIndex() == 4; }},
        {"value of an unknown guild (290)", [](auto* t) { EXPECT_TRUE(t->Send({290, {Num(9), Num(1)}})); },
         "Guild message 290 dropped", [] { return Notes().empty(); }},
        {"value of an unknown guild (294)", [](auto* t) { EXPECT_TRUE(t->Send({294, {Num(9), Num(1), Num(1)}})); },
         "Guild message 294 dropped", [] { return Notes().empty(); }},
        {"value of an unknown guild (297)", [](auto* t) { EXPECT_TRUE(t->Send({297, {Num(9), Num(1)}})); },
         "Guild message 297 dropped", [] { return Notes().empty(); }},
        {"status of an unknown guild", [](auto* t) { EXPECT_TRUE(t->Send({298, {Num(9), Num(1)}})); },
         "Guild message 298 dropped", [] { return Notes().empty(); }},
        {"value of an unknown guild (308)", [](auto* t) { EXPECT_TRUE(t->Send({308, {Num(9), Num(1)}})); },
         "Guild message 308 dropped", [] { return Notes().empty(); }},
        {"a guild index past the limit",
         [](auto* t) { EXPECT_TRUE(t->Record(kGuCliMaxGuildIndex, 1)); }, "Guild message 292 dropped",
         [] { return GuCliGetGuildName(kGuCliMaxGuildIndex) == nullptr; }},
        {"a hall of kind 2",
         [](auto* t) {
             EXPECT_TRUE(t->Send({286, {Num(5), Num(1), Num(2), Num(2), Text(u"Hall"), Text(u"H"), Num(1), Num(2),
                                        Num(3), Num(4), Num(5), Num(6), Num(7)}}));
             // The 287 follows so that the hall is looked up in the same state as after a good
             // list, where it would be found.
             EXPECT_TRUE(t->Send({287, {Num(0), Num(0)}}));
         },
         "Guild message 286 dropped", [] { return GuCliFindGuildHall(5) == nullptr; }},
        {"an invitation of kind 3", [](auto* t) { EXPECT_TRUE(t->Invite(1, 3)); }, "Guild message 295 dropped",
         [] { return GuCliGetInvitation(1) == nullptr; }},
        {"a roster entry of kind 6", [](auto* t) { EXPECT_TRUE(t->Member(u"Aria", 1, 6)); },
         "Guild message 299 dropped", [] { return GuCliGetRosterEntry(1) == nullptr; }},
        {"a change applied without one",
         [](auto* t) {
             // The member exists, so the 302 can fail only because no 301 came before it.
             EXPECT_TRUE(t->Member(u"Aria", 1, 1));
             EXPECT_TRUE(t->Send({302, {Text(u"Aria")}}));
         },
         "Guild message 302 dropped", [] { return std::u16string(GuCliGetRosterEntry(1)->displayName) == u"Aria"; }},
        {"an event log that only grows",
         [](auto* t) {
             // The loop runs one past the limit: entries 0 to 1023 are kept, and the message for
             // 1024 is dropped with its line.
             for (u32 i = 0; i <= kGuCliMaxListEntries; ++i) EXPECT_TRUE(t->Send({291, {Num(i), Text(u"e")}}));
         },
         "1024 events already",
         [] { return GuCliGetEvent(kGuCliMaxListEntries - 1) && !GuCliGetEvent(kGuCliMaxListEntries); }},
        {"a hall map past the table", [](auto* t) { EXPECT_TRUE(t->Send({306, {Num(5000)}})); }, "kept as 877",
         [] { return GuCliGetHallMap() == 877; }},
        {"control units in a guild name",
         [](auto* t) {
             // The units 0x02 and 0x1F are taken out and the rest is kept, giving "AB" and "T".
             // The literal is split before B because B is a hex digit and would otherwise belong
             // to the escape.
             EXPECT_TRUE(t->Send({292, {Num(5), Key(9), Text(u"A\x02" u"B"), Text(u"T\x1f"), Num(1), Num(1), Num(2),
                                        Num(3), Num(4), Num(5), Num(6), Num(7), Num(1), Num(1), Num(0)}}));
         },
         nullptr,
         [] { return std::u16string(GuCliGetGuildName(5)) == u"AB" && std::u16string(GuCliGetGuildTag(5)) == u"T"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh client. The first TearDown here answers the framework's SetUp,
        // and the framework's TearDown answers the last SetUp.
        TearDown();
        SetUp();
        OwnGuild(4, 0xA1, 5);
        // Capture begins after the own guild is set up, so only the lines of act are counted.
        LogCapture log;
        c.act(this);
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1u);
        }
        EXPECT_TRUE(c.unchanged());
        // The own member type was 5, so reading 3 afterwards proves that the next message was
        // still handled. It comes after unchanged, which for some cases demands that no broadcast
        // was heard.
        ASSERT_TRUE(Send({289, {Num(3)}})) << "the connection stays open";
        EXPECT_EQ(GuCliGetOwnMemberType(), 3u);
    }
}

}  // namespace
