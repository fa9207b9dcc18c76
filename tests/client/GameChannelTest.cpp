// The game channel from the wire: every server row is handled with the
// connection left open, the notices carry their payloads, chat lines take
// the pending coded text, the senders fill their records, and the player's
// commands check the state before they send.

#include "client/ChCliBase.h"
#include "client/ChCliCmd.h"
#include "client/ChCliSkillMsg.h"
#include "client/ChCliSkillState.h"
#include "client/ChCliValues.h"
#include "client/CharData.h"
#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "client/CommCli.h"
#include "client/FriendApi.h"
#include "client/ItCliApi.h"
#include "engine/agent/AgAgent.h"
#include "engine/agent/AgStore.h"
#include "text/TextApi.h"

#include "EvKit.h"
#include "MsgKit.h"

#include <functional>
#include <set>

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// Feeds server messages through the test connection and checks the notices, the stored state and
// the messages sent back. Listen writes each broadcast here as one string, the low 16 bits of its
// code, a colon and then the payload, and GameChannelTest::NotesOf picks them out by code. The
// text of a chat line goes to LastChat instead, unit by unit. Both are function statics, cleared
// by SetUp, and the table tests call TearDown and SetUp between cases to start each one fresh.
std::vector<std::string>& Notes() {
    static std::vector<std::string> n;
    return n;
}

std::string Narrow(const char16_t* t) {
    if (!t) return "null";
    std::string s;
    for (; *t; ++t) s += *t < 0x80 ? char(*t) : '?';
    return s;
}

// Puts a space before each value once something has been written. An empty last value therefore
// leaves a trailing space, and an empty first one leaves no gap: "5" and "" give "5 ", while ""
// and "5" give "5".
template <class... T>
std::string Join(T... v) {
    std::string s;
    ((s += (s.empty() ? "" : " ") + std::string(v)), ...);
    return s;
}

std::string N(u32 v) {
    return std::to_string(v);
}

// For fields where the sign matters: 0xFFFFFFFF reads as -1 here and as 4294967295 through N.
std::string Sn(s32 v) {
    return std::to_string(v);
}

// Keeps the units whole, up to but without the ending zero, so coded texts can be compared
// exactly. A null text gives an empty list.
std::vector<u16> Words(const u16* c) {
    std::vector<u16> w;
    for (; c && *c; ++c) w.push_back(*c);
    return w;
}

// Holds the text of the latest UI_MSG_CHAT_LINE, replaced by each new one.
std::vector<u16>& LastChat() {
    static std::vector<u16> w;
    return w;
}

// One line per notice, its payload spelled out.
void Listen(u32 code, uintptr_t first, uintptr_t) {
    const void* p = reinterpret_cast<const void*>(first);
    // NotesOf builds its prefix the same way, from the low 16 bits of the code, and the two must
    // stay alike or lookups find nothing.
    std::string s = N(code & 0xFFFF) + ":";
    // The first four words of a record, or null when the notice comes without one.
    auto rec = [](const u32* r) { return r ? Join(N(r[0]), N(r[1]), N(r[2]), N(r[3])) : std::string("null"); };
    switch (code) {
        case UI_MSG_NOTICE_TEXT: {
            const auto* n = static_cast<const CharMsgTitledText*>(p);
            s += Join(Narrow(n->title), Narrow(n->text), N(n->value1), Sn(s32(n->duration)), N(n->value2));
            break;
        }
        case UI_MSG_SERVER_RECORD_79:
        case UI_MSG_SERVER_RECORD_109: {
            const auto* n = static_cast<const CharMsgValueRecord*>(p);
            s += Join(N(n->zero), N(n->present), rec(n->record));
            break;
        }
        case UI_MSG_SERVER_RECORD_152: {
            const auto* n = static_cast<const CharMsgFlaggedRecord*>(p);
            s += Join(N(n->present), rec(n->record), N(n->flags2), N(n->flags1));
            break;
        }
        case UI_MSG_SERVER_PAIR: {
            const auto* n = static_cast<const s32*>(p);
            s += Join(Sn(n[0]), Sn(n[1]), Sn(n[2]));
            break;
        }
        case UI_MSG_SERVER_PAIRS: {
            const auto* n = static_cast<const CharMsgPairs*>(p);
            s += Join(N(n->count), n->count ? Sn(n->pairs[0]) + "," + Sn(n->pairs[1]) : "");
            // The pairs are read just when the count says there is one; with a count of 0 the
            // pointer is left alone.
            break;
        }
        case UI_MSG_LIST_SHOW: {
            const auto* n = static_cast<const CharMsgList*>(p);
            // A record is 8 words long. With 3 records the index is 8 * 2 + 3 = 19, word 3 of the
            // last one, which shows that the whole list arrived in order.
            s += Join(Narrow(n->text), N(n->count), N(n->kind), n->count ? N(n->records[8 * (n->count - 1) + 3]) : "");
            break;
        }
        case UI_MSG_SERVER_ENTRIES: {
            const auto* n = static_cast<const CharMsgEntries*>(p);
            s += Join(N(n->value), N(n->count));
            for (u32 i = 0; i < n->count; ++i) {
                // Entries lie 30 words apart, and six words of each are enough to tell whether the
                // message fields went to their places.
                const u32* e = n->entries + 30 * i;
                s += " [" + Join(N(e[0]), N(e[2]), N(e[3]), N(e[5]), N(e[6]), N(e[8])) + "]";
            }
            break;
        }
        case UI_MSG_SERVER_TIMED: {
            const auto* n = static_cast<const CharMsgTimed*>(p);
            s += Join(N(n->flags), Narrow(n->tag), N(n->value1), N(n->milliseconds), N(n->value2));
            break;
        }
        case UI_MSG_SERVER_VALUE_108: {
            const auto* n = static_cast<const CharMsgScaled*>(p);
            // std::to_string writes six decimals, so 2.000000 is cut to "2.0".
            s += Join(N(n->value), std::to_string(n->scaled).substr(0, 3));
            break;
        }
        case UI_MSG_DIALOG_OPEN: {
            const auto* n = static_cast<const CharMsgDialog*>(p);
            s += Join(N(n->one), N(n->agent), Narrow(n->text));
            break;
        }
        case UI_MSG_SERVER_NAMED_TEXT: {
            const auto* n = static_cast<const CharMsgNamedText*>(p);
            s += Join(N(n->value), Narrow(n->name), Narrow(n->text), N(n->kind));
            break;
        }
        case UI_MSG_SERVER_NAME_255:
        case UI_MSG_SERVER_TEXT_167: {
            const auto* n = static_cast<const CharMsgValueText*>(p);
            s += Join(N(n->value), Narrow(n->text));
            break;
        }
        case UI_MSG_SERVER_NOTICE_53: s += Narrow(static_cast<const char16_t*>(p)); break;
        case UI_MSG_DIALOG_TEXT: {
            const auto* n = static_cast<const CharMsgKindText*>(p);
            s += Join(N(n->kind), Narrow(n->text), N(n->value1), N(n->value2));
            break;
        }
        case UI_MSG_SERVER_TEXTS_194: {
            const auto* n = static_cast<const CharMsgTwoTexts*>(p);
            s += Join(N(n->value1), Narrow(n->text1), N(n->value2), Narrow(n->text2), N(n->value3));
            break;
        }
        case UI_MSG_OFFER_SHOW_2: {
            const auto* n = static_cast<const CharMsgOffer2*>(p);
            s += Join(N(n->value), N(n->count));
            break;
        }
        case UI_MSG_AGENT_KIND_0:
        case UI_MSG_SERVER_VALUE_71: {
            const auto* n = static_cast<const u32*>(p);
            s += Join(N(n[0]), N(n[1]), N(n[2]));
            break;
        }
        case UI_MSG_AGENT_PAIR:
        case UI_MSG_SERVER_VALUE_70: {
            const auto* n = static_cast<const u32*>(p);
            s += Join(N(n[0]), N(n[1]));
            break;
        }
        case UI_MSG_CHAT_LINE: {
            const auto* n = static_cast<const CommCliChatLine*>(p);
            s += N(n->kind);
            // Kept in full units, because Narrow would turn different coded units into the same
            // question mark.
            LastChat() = Words(n->text);
            break;
        }
        case UI_MSG_CHAT_PLAYER: {
            const auto* n = static_cast<const CharMsgChatPlayer*>(p);
            s += Join(N(n->channel), N(n->player));
            break;
        }
        case UI_MSG_CHAT_NAMED: {
            const auto* n = static_cast<const CharMsgChatNamed*>(p);
            s += Join(N(n->channel), Narrow(n->sender), Narrow(n->tag));
            break;
        }
        // Any other notice leaves just its code and the colon, so NotesOf returns an empty string
        // for it. That is enough to count it.
        default: break;
    }
    Notes().push_back(s);
}

// An ignored name of the friends list, as the account server posts it.
void Ignore(const std::u16string& name) {
    // The result word at 0 stays zero for success, the type is at 4, and the two 40-byte names
    // start at 8 and 48. The name must not be longer than 20 units: a longer one would run into
    // the next field and then past the end.
    std::vector<u8> p(8 + 80);
    p[4] = 2;  // type 2: ignored
    // The same name goes into both fields, the display name and the account name, since ignoring
    // goes by the display name.
    for (u32 part = 0; part < 2; ++part)
        for (size_t i = 0; i < name.size(); ++i) {
            p[8 + 40 * part + 2 * i] = u8(name[i]);
            p[8 + 40 * part + 2 * i + 1] = u8(name[i] >> 8);
        }
    FriendHandlePosted(38, p.data(), u32(p.size()));
}

class GameChannelTest : public EvTest {
protected:
    // The base set-up comes first, then the listener, and the lists are cleared after that, so a
    // test sees none of the notices of an earlier one.
    void SetUp() override {
        EvTest::SetUp();
        CliSetBroadcastHooksForTest(Listen);
        Notes().clear();
        LastChat().clear();
        FriendInit();
    }
    void TearDown() override {
        FriendReset();
        EvTest::TearDown();
    }

public:
    // The own player 5 with agent 40, which the player controls.
    void EnterWithAgent() {
        // A failed assertion leaves just this helper, not the test that called it.
        ASSERT_TRUE(Enter(5, kMapPlain));
        ASSERT_TRUE(Spawn(40, kChCliPlayerBase + 5));
        ASSERT_NE(BaseGetControlled(), nullptr);
        // Takes the messages sent while entering, so a test counts just those it causes itself.
        Sent();
    }
    // The agent may be 0, which makes a player known by name and appearance without giving it an
    // agent.
    bool Player(u32 player, u32 agent, u32 appearance, const std::u16string& name) {
        return Send({90, {Num(player), Num(agent), Num(appearance), Num(0), Num(0), Num(0), Text(name)}});
    }
    // One piece of chat text. Pieces are held until a line message such as 95, 97 or 98 uses them
    // up.
    bool Chunk(const std::u16string& text) { return Send({94, {Text(text)}}); }
    // Returns the payloads of one notice in the order they came. The colon is part of the prefix,
    // so code 7 does not also match 71.
    std::vector<std::string> NotesOf(u32 code) {
        std::vector<std::string> out;
        const std::string prefix = N(code & 0xFFFF) + ":";
        for (const std::string& n : Notes())
            if (n.rfind(prefix, 0) == 0) out.push_back(n.substr(prefix.size()));
        return out;
    }
};

TEST_F(GameChannelTest, EveryServerRowIsHandledWithTheConnectionOpen) {
    std::set<u32> seen;
    for (const GcMsgFormat& f : loopsrv::GameRecvFormats()) {
        // The first word of a format is the message number, and the message built from the format
        // carries the least it allows.
        const u32 id = f.words[0];
        if (id < 50 || id > 255) continue;
        SCOPED_TRACE(id);
        seen.insert(id);
        ASSERT_TRUE(Send(MinimalMsg(f)));
    }
    // A message with a visible effect after all the others: the flags would not become 2 if one of
    // them had closed the connection.
    ASSERT_TRUE(Send({92, {Num(2)}}));
    EXPECT_EQ(ChCliGetContextFlags(), 2u);
    // Both directions are checked: of the 206 numbers from 50 to 255, seven must have no format
    // and the other 199 must have been sent. A format added or lost in the table shows up here.
    for (u32 id = 50; id <= 255; ++id) {
        const bool unlisted = id == 80 || id == 86 || id == 128 || id == 143 || (id >= 186 && id <= 188);
        EXPECT_EQ(seen.count(id), unlisted ? 0u : 1u) << id;
    }
}

TEST_F(GameChannelTest, NoticesCarryTheirPayloads) {
    struct Case {
        const char* name;
        // Sent in order, so a case can build up state first, such as three 154 records before the
        // 153 that shows them.
        std::vector<loopsrv::Msg> msgs;
        u32 code;
        std::string heard;
    };
    // Coded texts (string 8 with a text parameter) keep their structure
    // words, the parameter's end 1 among them.
    const std::u16string hi = u"\x0108\x0107Hi\x0001", t = u"\x0108\x0107T\x0001", list = u"\x0108\x0107list\x0001";
    // Some numbers worked through: 148 splits 0xFFFF0001 into the low half 1 and the high half -1.
    // 147 splits 0x8000FFFF into -1 and -32768. 108 turns 10 into 2.0, a fifth, and passes the 7
    // along unscaled. In 149 the second message for agent 4 replaces the value of the first, so
    // the last notice reads 4 and 3.
    const Case cases[] = {
        {"62 without a title", {{62, {Text(u""), Text(hi), Num(3), Num(9)}}}, UI_MSG_NOTICE_TEXT,
         "null ??Hi\x01" " 3 -1 9"},
        {"62 without a text", {{62, {Text(t), Text(u""), Num(0), Num(0)}}}, UI_MSG_NOTICE_TEXT,
         "??T\x01" " null 0 -1 0"},
        {"79 all zero", {{79, {Num(0), Num(0), Num(0)}}}, UI_MSG_SERVER_RECORD_79, "0 0 null"},
        {"79 with values", {{79, {Num(1), Num(2), Num(3)}}}, UI_MSG_SERVER_RECORD_79, "0 1 4 1 3 2"},
        {"109 all zero", {{109, {Num(0), Num(0), Num(0)}}}, UI_MSG_SERVER_RECORD_109, "0 0 null"},
        {"152 looks at values 1 and 3 only", {{152, {Num(7), Num(6), Num(0), Num(5), Num(0)}}},
         UI_MSG_SERVER_RECORD_152, "0 null 2 3"},
        {"152 with a value", {{152, {Num(0), Num(0), Num(1), Num(0), Num(2)}}}, UI_MSG_SERVER_RECORD_152,
         "1 4 1 2 0 0 0"},
        {"148 halves sign-extended", {{148, {Num(0xFFFF0001), Num(7)}}}, UI_MSG_SERVER_PAIR, "1 -1 7"},
        {"147 pairs", {{147, {Num(1), Num(2), Num(1), WordsField({0x8000FFFF})}}}, UI_MSG_SERVER_PAIRS,
         "1 -1,-32768"},
        {"153 after three 154",
         {{154, {Num(1), Num(1), Num(1), Num(1)}},
          {154, {Num(1), Num(2), Num(2), Num(2)}},
          {154, {Num(1), Num(3), Num(3), Num(33)}},
          {153, {Num(4), Text(list)}}},
         UI_MSG_LIST_SHOW, "??list\x01" " 3 4 33"},
        {"121 without entries", {{121, {Num(6), Num(0)}}}, UI_MSG_SERVER_ENTRIES, "6 0"},
        {"121 with two entries",
         {{121, {Num(6), Num(2), Num(9), Num(1), Num(2), Num(3), Num(1), Num(8), Num(4), Num(5), Num(6), Num(0)}}},
         UI_MSG_SERVER_ENTRIES, "6 2 [9 20 1 2 3 2] [8 20 4 5 6 0]"},
        {"123 in milliseconds with a coded text",
         {{123, {Num(0x0FFFFFFF), Text(u"\x0108\x0107t\x0001"), Num(2), Num(3), Num(4)}}}, UI_MSG_SERVER_TIMED,
         "268435455 ??t\x01 3 2500 4"},
        {"108 scaled by a fifth", {{108, {Num(10), Num(7)}}}, UI_MSG_SERVER_VALUE_108, "7 2.0"},
        {"132 kind 0", {{132, {Num(3), Num(0), Num(3)}}}, UI_MSG_AGENT_KIND_0, "3 1 2"},
        {"132 kind 4", {{132, {Num(3), Num(4), Num(0)}}}, UI_MSG_AGENT_KIND_3 + 1, ""},
        {"71", {{71, {Num(1), Num(2), Num(3)}}}, UI_MSG_SERVER_VALUE_71, "1 2 3"},
        // Coded texts (string 8 with a text parameter) keep their structure
        // words as sent, the parameter's end 1 among them.
        {"160 with a coded name and line",
         {{160, {Num(1), Text(u"\x0108\x0107Nm\x0001"), Num(2), Text(u"\x0108\x0107tx\x0001")}}},
         UI_MSG_SERVER_NAMED_TEXT, "1 ??Nm\x01 ??tx\x01 2"},
        {"127 a coded answer", {{127, {Num(3), Text(u"\x0108\x0107Go\x0001"), Num(4), Num(5)}}},
         UI_MSG_DIALOG_TEXT, "3 ??Go\x01 4 5"},
        {"167 coded speech", {{167, {Num(6), Text(u"\x0108\x0107Hey\x0001")}}}, UI_MSG_SERVER_TEXT_167,
         "6 ??Hey\x01"},
        {"194 the sides' coded texts",
         {{194, {Num(1), Num(2), Num(3), Text(u"\x0108\x0107Red\x0001"), Text(u"\x0108\x0107" u"Blue\x0001")}}},
         UI_MSG_SERVER_TEXTS_194, "1 ??Red\x01 2 ??Blue\x01 3"},
        {"255", {{255, {Text(u"Who"), Num(4)}}}, UI_MSG_SERVER_NAME_255, "4 Who"},
        {"53 a coded announcement", {{53, {Text(u"\x0108\x0107" u"a\nb\x0001")}}}, UI_MSG_SERVER_NOTICE_53,
         "??a\nb\x01"},
        {"149 sets the pair of the agent",
         {{149, {Num(4), Num(1)}}, {149, {Num(5), Num(2)}}, {149, {Num(4), Num(3)}}},
         UI_MSG_AGENT_PAIR, "4 3"},
        {"dialog text of 129 with 130",
         {{129, {Text(u"\x0108\x0107he")}}, {129, {Text(u"llo\x0001")}}, {130, {Num(9)}}}, UI_MSG_DIALOG_OPEN,
         "1 9 ??hello\x01"},
        {"130 without text", {{130, {Num(9)}}}, UI_MSG_DIALOG_OPEN, "1 9 null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is restarted by hand, because the framework does it just once per test and
        // state from one case would reach the next.
        TearDown();
        SetUp();
        for (const loopsrv::Msg& m : c.msgs) ASSERT_TRUE(Send(m));
        // Just the latest notice with this code is compared, since the messages that prepare a
        // case may raise the same one.
        const auto heard = NotesOf(c.code);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), c.heard);
    }
    EXPECT_EQ(CharMsgCollectedCount(), 0u);
    EXPECT_EQ(CharMsgPendingDialogUnits(), 0u);
}

TEST_F(GameChannelTest, ADialogTextThatIsNotCodedOpensNothing) {
    // The second text has the coded opening but no end 1. Its literal is written in two pieces
    // because the c of "cut" is a hexadecimal digit and would otherwise be read as part of the
    // escape before it.
    for (const char16_t* text : {u"hello", u"\x0108\x0107" u"cut off"}) {
        Notes().clear();
        LogCapture log;
        ASSERT_TRUE(Send({129, {Text(text)}}));
        ASSERT_TRUE(Send({130, {Num(9)}}));
        EXPECT_TRUE(NotesOf(UI_MSG_DIALOG_OPEN).empty());
        EXPECT_EQ(log.Count("not coded"), 1u);
        // A refused text is used up all the same, so it cannot end up in front of the next dialog.
        EXPECT_EQ(CharMsgPendingDialogUnits(), 0u);
    }
}

// A pair updated over and over stays one pair: the list never fills up with
// one agent's updates, and a new agent still finds room after them.
TEST_F(GameChannelTest, AnAgentPairUpdatedManyTimesStaysOnePair) {
    // 2000 is well past the 1024 pairs the list can hold, so a list that added one per update
    // would be full before the end. The last value sent is 1999.
    for (u32 i = 0; i < 2000; ++i) ASSERT_TRUE(Send({149, {Num(4), Num(i)}}));
    EXPECT_EQ(CharMsgAgentPairCount(), 1u);
    ASSERT_TRUE(Send({149, {Num(5), Num(77)}}));
    EXPECT_EQ(CharMsgAgentPairCount(), 2u);
    const u32* four = ChCliFindAgentPair(4);
    const u32* five = ChCliFindAgentPair(5);
    ASSERT_TRUE(four && five);
    EXPECT_EQ(*four, 1999u);
    EXPECT_EQ(*five, 77u);
}

TEST_F(GameChannelTest, ListsAndStoredValues) {
    for (u32 i = 0; i < 3; ++i) ASSERT_TRUE(Send({154, {Num(1), Num(i), Num(0), Num(0)}}));
    // 153 closes the list: the three records collected from 154 go with its notice and the count
    // falls back to 0.
    ASSERT_TRUE(Send({153, {Num(0), Text(u"")}}));
    EXPECT_EQ(CharMsgCollectedCount(), 0u);
    ASSERT_TRUE(Send({149, {Num(4), Num(1)}}));
    ASSERT_TRUE(Send({149, {Num(4), Num(2)}}));
    EXPECT_EQ(CharMsgAgentPairCount(), 1u) << "an update changes the agent's pair in place";
    ASSERT_TRUE(Send({149, {Num(5), Num(2)}}));
    ASSERT_TRUE(Send({250, {Num(4)}}));
    EXPECT_EQ(CharMsgAgentPairCount(), 1u) << "the agent's pair goes, the other's stays";
    ASSERT_TRUE(Send({113, {Num(7)}}));
    ASSERT_TRUE(Send({125, {Num(8)}}));
    ASSERT_TRUE(Send({126, {Num(9)}}));
    // The sum 7 + 8 + 9 checks that the three messages keep separate values; had they shared one
    // place, it would be 27.
    EXPECT_EQ(CharMsgGetValue(113) + CharMsgGetValue(125) + CharMsgGetValue(126), 24u);
    ChCliReset();
    EXPECT_EQ(CharMsgAgentPairCount() + CharMsgGetValue(113), 0u);
}

// What the user interface reads back of the stored values, sets and pairs.
std::string StoredGetters(u32 agent) {
    std::string s = N(ChCliGetValue113()) + " " + N(ChCliGetValue125()) + " |";
    // The loop ends at the first 0, so a 0 returned from this walk means the end of the set.
    u32 cursor = 0;
    while (const u32 v = ChCliNextSortedValue(&cursor)) s += " " + N(v);
    const u32* pair = ChCliFindAgentPair(agent);
    s += " | " + (pair ? N(*pair) : std::string("null"));
    cursor = 0;
    // Starts at 7 and 7 so that an untouched result would add up to 14. The expected 0 shows that
    // a step finding nothing clears both words.
    uintptr_t entry[2] = {7, 7};
    const u32 more = ChCliNextPairEntry(&cursor, entry);
    return s + " | " + N(more) + " " + N(u32(entry[0] + entry[1])) + " " + N(cursor);
}

TEST_F(GameChannelTest, GettersReadWhatTheMessagesStored) {
    // 107 stores 9, 3 and again 9, which reads back as 3 9: the set is sorted and holds a value
    // once. With 149 just the pair of agent 4 is asked for, so one stored for agent 5 reads as
    // null.
    const struct {
        std::vector<loopsrv::Msg> msgs;
        std::string read;
    } cases[] = {
        {{}, "0 0 | | null | 0 0 0"},
        {{{113, {Num(7)}}, {125, {Num(8)}}}, "7 8 | | null | 0 0 0"},
        {{{107, {Num(9)}}, {107, {Num(3)}}, {107, {Num(9)}}}, "0 0 | 3 9 | null | 0 0 0"},
        {{{149, {Num(4), Num(1)}}, {149, {Num(5), Num(2)}}, {149, {Num(4), Num(3)}}}, "0 0 | | 3 | 0 0 0"},
        {{{149, {Num(5), Num(2)}}}, "0 0 | | null | 0 0 0"},
        {{{149, {Num(4), Num(1)}}, {149, {Num(4), Num(2)}}, {250, {Num(4)}}}, "0 0 | | null | 0 0 0"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        for (const loopsrv::Msg& m : c.msgs) ASSERT_TRUE(Send(m));
        EXPECT_EQ(StoredGetters(4), c.read);
    }
}

// A main-hand bundle is the agent's mode value: the drop request goes only
// while one is carried. The view slots read the record's equipment words.
TEST_F(GameChannelTest, TheCarriedBundleIsTheModeValueAndTheDropGoesOnlyWithOne) {
    EnterWithAgent();
    // Item 30 is made a bundle and item 31 another type, so the cases differ by type and not by
    // whether something is held.
    EvItemTypes()[30] = kChCliItemTypeBundle;
    EvItemTypes()[31] = 2;
    // The bundle is taken up twice, with an ordinary item between, to show that the mode value
    // follows each change both ways and that no earlier bundle lingers.
    const struct {
        u32 mainHand, mode;
        std::vector<u32> sent;
    } cases[] = {{0, 0, {}}, {30, 30, {53}}, {31, 0, {}}, {30, 30, {53}}, {0, 0, {}}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Send({112, {Num(40), Num(0), Num(c.mainHand)}}));
        EXPECT_EQ(ChCliGetAgentModeValue(40), c.mode) << c.mainHand;
        // Clears the sent messages first, so that the list below holds just what the drop request
        // added.
        Sent();
        ChCliSendMsg53();
        EXPECT_EQ(SentCodes(), c.sent) << c.mainHand;
    }

    ASSERT_TRUE(Send({111, {Num(40), Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Num(8), Num(9)}}));
    // The words 1 to 9 were sent in order, so each number names its place in the message. View
    // slot 3 reads word 5, slot 4 word 7, slot 5 word 4 and slot 6 word 6; the other slots match
    // the order sent.
    const u32 itemOfViewSlot[] = {1, 2, 3, 5, 7, 4, 6, 8, 9};
    for (u32 view = 0; view < 9; ++view) EXPECT_EQ(ChCliGetAgentInfoWord(40, view), itemOfViewSlot[view]) << view;
    EXPECT_EQ(ChCliGetAgentInfoWord(99, 0), 0u) << "no such agent";
    EXPECT_EQ(ChCliGetAgentModeValue(99), 0u);
}

// Agent value 13 names the character an agent stands as; the primary form
// keeps its own. A value that names no character gives no record, logged.
TEST_F(GameChannelTest, AnAgentStandsAsTheCharacterValue13Names) {
    // Characters 1 and 2 get 10 and 20 as their second field, the one the tests below read back,
    // so the number tells whose record was returned.
    for (u32 npc : {1u, 2u})
        ASSERT_TRUE(Send({87, {Num(npc), Num(npc * 10), Num(2), Num(3), Num(4), Num(0), Num(6), Num(7), Text(u"N")}}));
    // Eight bytes make two model values, each low byte first: 7 and 8. They belong to character 1,
    // the one agent 6 is spawned as.
    ASSERT_TRUE(Send({88, {Num(1), Num(2), loopsrv::Bytes({7, 0, 0, 0, 8, 0, 0, 0})}}));
    ASSERT_TRUE(Spawn(6, kChCliNpcBase + 1));
    ASSERT_TRUE(Player(3, 7, 0, u"P"));
    ASSERT_TRUE(Spawn(7, kChCliPlayerBase + 3));

    // A missing record reads as 0, so a failed lookup gives a failed comparison and not a crash.
    const auto first = [](const u32* r) { return r ? r[0] : 0u; };
    EXPECT_EQ(first(ChCliGetCharRecord(6)), 10u);
    // After this, agent 6 reads as character 2, while the lookup by primary id still gives
    // character 1.
    ASSERT_TRUE(ValueEvent(13, 6, 0, kChCliNpcBase + 2));
    EXPECT_EQ(first(ChCliGetCharRecord(6)), 20u);
    EXPECT_EQ(first(ChCliGetCharRecordByPrimaryId(6)), 10u);
    {
        LogCapture log;
        // This value lies in no range that names a character, so the lookup must give null and not
        // fall back to the agent's own record.
        ASSERT_TRUE(ValueEvent(13, 6, 0, 0x12345));
        // Asked every frame, it is told once for the agent.
        for (u32 frame = 0; frame < 50; ++frame) EXPECT_EQ(ChCliGetCharRecord(6), nullptr);
        EXPECT_EQ(log.Count("stands as no character"), 1u);
    }
    EXPECT_EQ(first(ChCliGetCharRecordByPrimaryId(6)), 10u);

    // The model values of the agent's own non-player character, in order.
    u32 cursor = 0, value = 0;
    std::vector<u32> values;
    while (ChCliNextAgentModelValue(6, &cursor, &value)) values.push_back(value);
    EXPECT_EQ(values, (std::vector<u32>{7, 8}));
    // The call that ends the walk also sets the value to 0, so the last 8 does not stay behind.
    EXPECT_EQ(value, 0u);
    // The cursor is left at the end of the first walk, so it is set back before asking about agent
    // 7. Otherwise the 0 could come from the old position.
    cursor = 0;
    EXPECT_EQ(ChCliNextAgentModelValue(7, &cursor, &value), 0u) << "a player has none";
}

// The loader below is a lambda without captures, so it needs a place outside the test to leave its
// records.
std::vector<std::vector<u8>>& Loaded() {
    static std::vector<std::vector<u8>> records;
    return records;
}

TEST_F(GameChannelTest, ThePreferencesRecordGoesToTheLoaderUnlessEmpty) {
    Loaded().clear();
    CharMsgSetPrefsLoader([](u32 size, const void* record) {
        const u8* b = static_cast<const u8*>(record);
        // Copies the bytes during the call, so the check at the end does not rely on the message
        // buffer.
        Loaded().push_back(std::vector<u8>(b, b + size));
    });
    // A record of size 0 must not reach the loader, so just the three bytes of the next message
    // are expected.
    ASSERT_TRUE(Send({183, {Num(0), loopsrv::Bytes({})}}));
    ASSERT_TRUE(Send({183, {Num(3), loopsrv::Bytes({1, 2, 3})}}));
    // Taken out before the check, so the loader is gone whatever the comparison gives.
    CharMsgSetPrefsLoader(nullptr);
    EXPECT_EQ(Loaded(), (std::vector<std::vector<u8>>{{1, 2, 3}}));
}

TEST_F(GameChannelTest, OfferListsShowAndEmpty) {
    // 133 fills listA and 218 fills listB. 135 then shows them as one offer with the count they
    // share, 2, and empties both.
    ASSERT_TRUE(Send({133, {Num(2), WordsField({11, 12})}}));
    ASSERT_TRUE(Send({218, {Num(2), WordsField({21, 22})}}));
    ASSERT_TRUE(Send({135, {Num(3)}}));
    EXPECT_EQ(NotesOf(UI_MSG_OFFER_SHOW_2), std::vector<std::string>{"3 2"});
    EXPECT_TRUE(IChCliSkill::S().listA.empty());
    EXPECT_TRUE(IChCliSkill::S().listB.empty());
}

TEST_F(GameChannelTest, ChatLinesTakeThePendingCodedText) {
    ASSERT_TRUE(Enter(5, kMapPlain));
    // The form is packed into the appearance word, and a chat line by player message picks its
    // ending by it: text 11 for form 0, text 10 for form 1.
    const u32 human = CharDataPackField(kCharFieldForm, 0);
    const u32 other = CharDataPackField(kCharFieldForm, 1);
    ASSERT_TRUE(Player(7, 0, human, u"Ann"));
    ASSERT_TRUE(Player(8, 0, other, u"Bo"));
    ASSERT_TRUE(Player(9, 0, human, u"Cy"));
    // Players 7 and 9 have the same form, so being ignored is what sets Cy apart.
    Ignore(u"Cy");
    const std::u16string coded = CodedText(1000);
    // Points into the buffer of coded, which must outlive its use in the comparisons below.
    const u16* raw = reinterpret_cast<const u16*>(coded.c_str());

    struct Case {
        const char* name;
        std::u16string text;
        loopsrv::Msg line;
        // 0 means that no chat notice of any kind may come.
        u32 code;
        u32 appended;  // text id appended to a chat-log line, 0 none
        const char* log;
    };
    const Case cases[] = {
        {"95 of a player of form 0", coded, {95, {Num(7), Num(3)}}, UI_MSG_CHAT_LINE, 11, nullptr},
        {"95 of another form", coded, {95, {Num(8), Num(3)}}, UI_MSG_CHAT_LINE, 10, nullptr},
        {"98", coded, {98, {Num(7), Num(2)}}, UI_MSG_CHAT_PLAYER, 0, nullptr},
        {"97", coded, {97, {Num(1), Text(u"Dee"), Text(u"tg")}}, UI_MSG_CHAT_NAMED, 0, nullptr},
        {"invalid coded text", u"plain text", {95, {Num(7), Num(3)}}, 0, 0, kCharMsgInvalidCoded},
        {"ignored player (95)", coded, {95, {Num(9), Num(3)}}, 0, 0, nullptr},
        {"ignored player (98)", coded, {98, {Num(9), Num(3)}}, 0, 0, nullptr},
        {"ignored sender (97)", coded, {97, {Num(1), Text(u"Cy"), Text(u"")}}, 0, 0, nullptr},
        {"no pending text", u"", {96, {Num(3), Num(1), Text(u"")}}, 0, 0, "without its text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Notes().clear();
        LogCapture log;
        // An empty text means no 94 is sent at all, so the line message arrives with nothing
        // pending.
        if (!c.text.empty()) {
            ASSERT_TRUE(Chunk(c.text));
        }
        ASSERT_TRUE(Send(c.line));
        EXPECT_EQ(CharMsgPendingTextUnits(), 0u) << "the text is used whatever the outcome";
        u32 heard = 0;
        // Counts all four chat notices together, so a line that also came out on the wrong one
        // would be noticed.
        for (u32 code : {UI_MSG_CHAT_LINE, UI_MSG_CHAT_AGENT, UI_MSG_CHAT_NAMED, UI_MSG_CHAT_PLAYER})
            heard += u32(NotesOf(code).size());
        EXPECT_EQ(heard, c.code ? 1u : 0u);
        if (c.code) {
            EXPECT_EQ(NotesOf(c.code).size(), 1u);
        }
        if (c.appended) {
            // The text is compared in full units with the sent text plus its ending, which the
            // note itself does not hold.
            EXPECT_EQ(LastChat(), Words(TextAppend(raw, c.appended)));
        }
        if (c.log) {
            EXPECT_EQ(log.Count(c.log), 1u);
        }
    }
}

TEST_F(GameChannelTest, SendersCutTheirLists) {
    EnterWithAgent();
    // More values than either sender passes on: 17 stops at 16 and 99 at 8.
    const u32 values[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    CharMsgSend17(40, 20, values, values);
    CharMsgSend99(40, 12, values);
    // The first text has 34 letters and is cut to 31, the tag has 7 and is cut to 5.
    CharMsgSend61(1, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh", u"TAGLONG");
    CharMsgSend104(u"Vote", 5);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].fields[1].num, 16u);
    // 16 values of 4 bytes each; the count field and the bytes are cut together, so the two still
    // agree.
    EXPECT_EQ(sent[0].fields[2].bytes.size(), 64u);
    EXPECT_EQ(sent[0].fields[3].num, 16u);
    EXPECT_EQ(sent[1].fields[1].num, 8u);
    EXPECT_EQ(sent[2].fields[1].text.size(), 31u);
    EXPECT_EQ(sent[2].fields[2].text, u"TAGLO");
    EXPECT_EQ(sent[3].fields[0].text, u"Vote");
    EXPECT_EQ(sent[3].fields[1].num, 5u);
}

TEST_F(GameChannelTest, AVendorTransactionSendsQuantitiesOnlyWhenTheyDiffer) {
    EnterWithAgent();
    ItCliHasOwnInventory();
    // Items 3 and 4 are made with quantities of ten times their number, 30 and 40.
    for (u32 item : {3u, 4u}) {
        ASSERT_TRUE(Send({355, {Num(item), Num(77), Num(2), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}}));
        ASSERT_TRUE(Send({357, {Num(item), Num(0), Num(item * 10), Text(CodedText(3000)), Num(0)}}));
    }
    const u32 items[2] = {3, 4};
    // Equal to what the items hold, so the short message 81 is enough. In the other list just the
    // second item differs, 1 against 40, and that already calls for message 84 with a quantity for
    // each item.
    const u8 own[2] = {30, 40};
    const u8 fewer[2] = {30, 1};
    ChCliVendorTransact(1, 2, 2, items, own, 3, 1, items, nullptr);
    ChCliVendorTransact(1, 2, 2, items, fewer, 3, 1, items, nullptr);
    // Without a list, 1 per item is assumed. That differs from 30 and 40, so this also goes out as
    // 84.
    ChCliVendorTransact(1, 2, 2, items, nullptr, 3, 1, items, own);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].code, 81u);
    EXPECT_EQ(sent[1].code, 84u);
    EXPECT_EQ(sent[1].fields[5].bytes, (std::vector<u8>{30, 1}));
    EXPECT_EQ(sent[2].code, 84u);
    EXPECT_EQ(sent[2].fields[5].bytes, (std::vector<u8>{1, 1})) << "a missing list sends 1 per item";
}

TEST_F(GameChannelTest, PositionReportsNeedAUnitOrAnotherPlane) {
    EnterWithAgent();
    ChCliSendPosition();
    // The first report goes out with no move before it, and the later ones are measured against
    // it.
    ASSERT_EQ(SentCodes(), std::vector<u32>{78});
    AgAgent* a = AgStoreFind(1, 40);
    ASSERT_NE(a, nullptr);
    // A step of 0.9 on both axes is about 1.27 in a straight line, and still nothing is sent: the
    // limit of one unit is held against each axis, not the distance.
    a->pos.x += 0.9f;
    a->pos.y += 0.9f;
    ChCliSendPosition();
    EXPECT_TRUE(Sent().empty());
    // The plane alone changes since the last try, and that is enough to send.
    a->pos.plane = 1;
    ChCliSendPosition();
    EXPECT_EQ(SentCodes(), std::vector<u32>{78});
}

TEST_F(GameChannelTest, CommandsCheckTheStateFirst) {
    EnterWithAgent();
    CChCliBase* own = BaseGetControlled();
    // The order matters: the codes expected further down are listed in the same order.
    const std::vector<std::function<void()>> stopFirst = {
        [] { ChCliActOnAgent58(3); },     [] { ChCliActOnAgent64(3, 1); }, [] { ChCliActOnAgent70(3, 1); },
        [] { ChCliActOnAgent80(3); },     [] { ChCliActOnAgent88(3, 1); }, [] { ChCliActOnAgent89(3, 1); },
    };
    // With the frozen flag set, each command must end before its first effect: it neither sends
    // nor stops the player.
    BaseSetStateFlags(own, kBaseStateFrozen);
    for (const auto& cmd : stopFirst) {
        HeardList().clear();
        Notes().clear();
        cmd();
        EXPECT_TRUE(Sent().empty());
        EXPECT_TRUE(NotesOf(UI_MSG_CONTROLLED_STOPPED).empty());
    }
    EXPECT_EQ(ChCliActOnAgent80(3), ~kBaseStateFrozen) << "the flags inverted";
    // The same commands with no flags set. The refused call just above raised no stop, so the six
    // stops counted below all come from this loop.
    BaseSetStateFlags(own, 0);
    for (const auto& cmd : stopFirst) cmd();
    EXPECT_EQ(SentCodes(), (std::vector<u32>{58, 64, 70, 80, 88, 89}));
    EXPECT_EQ(NotesOf(UI_MSG_CONTROLLED_STOPPED).size(), 6u) << "each stopped first";

    // The instance type: 0 here, so in-game commands answer it and out-of-game ones send.
    const MapPos p{1, 2, 0, 0};
    EXPECT_EQ(ChCliCommandMoveTo(40, &p), 0u);
    EXPECT_EQ(ChCliSendMsg36(37), 0u);
    // One code for two commands: the move, refused by the instance type, has sent nothing, and the
    // other has sent 36.
    EXPECT_EQ(SentCodes(), std::vector<u32>{36});

    ChCliSavePreferences(3, "abc");
    // One byte past 256. The record is dropped whole with a log line, not cut to fit, so just the
    // three bytes of "abc" are sent.
    std::vector<u8> big(257);
    LogCapture log;
    ChCliSavePreferences(u32(big.size()), big.data());
    EXPECT_EQ(log.Count("not saved"), 1u);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 76u);
    EXPECT_EQ(sent[0].fields[1].bytes, (std::vector<u8>{'a', 'b', 'c'}));
}

TEST_F(GameChannelTest, ValuesTheClientCannotUseAreLoggedAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(GameChannelTest*)> act;
        const char* line;
        // Run after act, to confirm that what was stored before the refused message is still as it
        // was.
        std::function<bool()> unchanged;
    };
    // 67 pieces of 121 units make 8107, which fits below 8192; one more would make 8228. The last
    // piece must be refused whole, leaving 8107 pending.
    const std::u16string chunk(121, u'\x0101');
    // The first assertion makes sure the buffer is filled as planned, so that the log line can
    // come just from the piece after it. The number picks which of the two buffers is read, 94 for
    // chat and otherwise the dialog.
    auto fill = [chunk](GameChannelTest* t, u32 id) {
        for (u32 i = 0; i < 67; ++i) ASSERT_TRUE(t->Send({id, {Text(chunk)}}));
        ASSERT_EQ(id == 94 ? CharMsgPendingTextUnits() : CharMsgPendingDialogUnits(), 67u * 121);
        ASSERT_TRUE(t->Send({id, {Text(chunk)}}));
    };
    const Case cases[] = {
        {"chat text past 8192 units", [fill](auto* t) { fill(t, 94); }, "would pass 8192 units",
         [] { return CharMsgPendingTextUnits() == 67u * 121; }},
        {"dialog text past 8192 units", [fill](auto* t) { fill(t, 129); }, "would pass 8192 units",
         [] { return CharMsgPendingDialogUnits() == 67u * 121; }},
        {"a collected record past 1024",
         [](auto* t) {
             // The bound is inclusive, so 1025 records are sent and the last one finds the list
             // full.
             for (u32 i = 0; i <= kCharMsgListMax; ++i) ASSERT_TRUE(t->Send({154, {Num(0), Num(i), Num(0), Num(0)}}));
         },
         "holds 1024 records", [] { return CharMsgCollectedCount() == kCharMsgListMax; }},
        {"an agent pair past 1024",
         [](auto* t) {
             // Each agent number is used once, because a repeated one would change its pair in
             // place and the list would never fill.
             for (u32 i = 0; i <= kCharMsgListMax; ++i) ASSERT_TRUE(t->Send({149, {Num(i + 1), Num(i)}}));
         },
         "holds 1024 pairs", [] { return CharMsgAgentPairCount() == kCharMsgListMax; }},
        {"offer lists of unequal count",
         [](auto* t) {
             ASSERT_TRUE(t->Send({133, {Num(2), WordsField({11, 12})}}));
             ASSERT_TRUE(t->Send({218, {Num(1), WordsField({21})}}));
             // Clears earlier notices, so an empty list afterwards means that 135 showed no offer.
             // Unlike a shown offer, the refused one leaves both lists as they were.
             Notes().clear();
             ASSERT_TRUE(t->Send({135, {Num(3)}}));
         },
         "differ in count",
         [] { return IChCliSkill::S().listA.size() == 2 && IChCliSkill::S().listB.size() == 1 && Notes().empty(); }},
        {"flag bit 28",
         [](auto* t) { ASSERT_TRUE(t->Send({123, {Num(0x10000000), Text(u""), Num(0), Num(0), Num(0)}})); },
         "flag bit 28", [] { return Notes().empty(); }},
        {"an unknown agent in 176", [](auto* t) { ASSERT_TRUE(t->Send({176, {Num(12), Num(3)}})); },
         "not a living agent", [] { return EvCalls().empty(); }},
        {"a non-living agent in 176",
         [](auto* t) {
             const float inf = __builtin_inff();
             // Places agent 12 as one that is not living. The 176 after it finds an agent and must
             // still be refused, which the case before, with no agent 12 at all, does not cover.
             ASSERT_TRUE(t->Send({34, {Num(12), Num(7), Num(4), Num(0), t->Point(0, 0), Num(0), t->Point(1, 0),
                                       Num(0), t->Float(100), t->Float(1), t->Float(10), Num(0), t->Float(0), Num(0),
                                       Num(0), Num(0), Num(0), t->Point(0, 0), t->Point(inf, inf), Num(0), Num(0),
                                       t->Point(inf, inf), Num(0)}}));
             ASSERT_TRUE(t->Send({176, {Num(12), Num(3)}}));
         },
         "not a living agent", [] { return EvCalls().empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Opened after the restart and before the act, so the count of 1 covers just this case.
        LogCapture log;
        c.act(this);
        EXPECT_EQ(log.Count(c.line), 1u);
        EXPECT_TRUE(c.unchanged());
        ASSERT_TRUE(Send({92, {Num(2)}})) << "the connection stays open";
        EXPECT_EQ(ChCliGetContextFlags(), 2u);
    }
}

TEST_F(GameChannelTest, ALivingAgentTakesItsCharacterFrom176) {
    ASSERT_TRUE(Enter(5, kMapPlain));
    ASSERT_TRUE(Spawn(12, kChCliNpcBase + 1));
    ASSERT_TRUE(Send({176, {Num(12), Num(3)}}));
    // The message carries the bare number 3, and the agent stores it as an id in the non-player
    // range.
    EXPECT_EQ(BaseFind(12)->characterId, kChCliNpcBase + 3);
    ASSERT_TRUE(Send({176, {Num(12), Num(0)}}));
    // 0 means no character, so the id becomes 0 and not the start of the range, and the view is
    // told to drop the character instead of setting one.
    EXPECT_EQ(BaseFind(12)->characterId, 0u);
    EXPECT_EQ(Views(), (std::vector<std::string>{"AvSetCharacterId 12 " + N(kChCliNpcBase + 3), "AvDropCharacterId 12"}));
}

}  // namespace
