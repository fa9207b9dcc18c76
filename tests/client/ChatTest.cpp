// Chat: lines and the comm channel, the chat entry's memory, the chat log with
// its dumps and alert, and the chat filter. Server messages go through the
// message connection as bytes; posted events as their payloads.

#include "client/CommCli.h"
#include "client/CtApi.h"
#include "client/CtChatEdit.h"
#include "client/CtChatLog.h"
#include "client/CtFilter.h"
#include "client/FriendApi.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/ExeFile.h"
#include "base/rtl/OsStr.h"
#include "platform/system/OsPath.h"
#include "text/TextApi.h"

#include "CliKit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace kvtest;
using loopsrv::Num;

// Tests chat from the sent line to the log on disk, with the outside world replaced by recorders.
// Messages for the comm channel go in through Send, while posted events are built byte by byte and
// handed to CtChatLogHandlePosted by Post. What comes out is caught by Listen, the service table
// and the sound hook, which append to static lists that SetUp empties for each test. The clock and
// the channel flags are plain variables, so a test moves time or hides a channel by assignment.
// Dump tests add a temporary directory.
struct ChatHeard {
    u32 kind;
    std::vector<u16> text;
};

std::vector<ChatHeard>& Lines() {
    static std::vector<ChatHeard> lines;
    return lines;
}
std::vector<std::vector<u16>>& NameLists() {
    static std::vector<std::vector<u16>> lists;
    return lists;
}
std::vector<std::u16string>& Forwarded() {
    static std::vector<std::u16string> f;
    return f;
}
std::vector<u32>& Logins() {
    static std::vector<u32> l;
    return l;
}
std::vector<std::u16string>& Sounds() {
    static std::vector<std::u16string> s;
    return s;
}
// Milliseconds; a test adds to it to let time pass, so the alert interval can be tried without
// waiting.
u32 s_now = 1000;
u32 s_flags[16] = {};

std::vector<u16> Coded(const u16* c) {
    return std::vector<u16>(c, TextEnd(c));
}

// Texts and name lists are copied out during the broadcast, because the payload pointers belong to
// the sender. Other codes are ignored.
void Listen(u32 code, uintptr_t first, uintptr_t) {
    if (code == UI_MSG_CHAT_LINE) {
        const auto* l = reinterpret_cast<const CommCliChatLine*>(first);
        Lines().push_back({l->kind, Coded(l->text)});
    } else if (code == UI_MSG_CHAT_NAMES_CHANGED) {
        const auto* n = reinterpret_cast<const CtChatNames*>(first);
        NameLists().emplace_back(n->data, n->data + n->count);
    }
}

// The first entry records a line to be passed on and answers 0; the second records the portal
// number of a login request.
const CommCliServices kServices = {
    [](const char16_t* t) {
        Forwarded().push_back(t);
        return s32(0);
    },
    [](u32 portal) { Logins().push_back(portal); },
};

class ChatTest : public CliTest {
protected:
    // The hooks go in before the log and the entry are created, so both start with the test's
    // clock, sound and flags. The lists are emptied after that, so nothing raised during creation
    // counts in a test.
    void SetUp() override {
        CliTest::SetUp();
        CliSetBroadcastHooksForTest(Listen);
        CommCliSetHooksForTest(&kServices);
        CommCliResetHistory();
        CtChatLogSetClockForTest([] { return s_now; });
        CtChatLogSetSoundForTest([](const char16_t* name, u32 flags) {
            EXPECT_EQ(flags, 0x40u);
            Sounds().push_back(name);
        });
        // Flags past the sixteenth read as 0, so an index such as 83 from CtChatLogGetChannel
        // stays inside the array.
        CtChatLogSetFlagReader([](u32 i) { return i < 16 ? s_flags[i] : 0u; });
        CtChatLogCreate();
        CtChatEditInit();
        Lines().clear();
        NameLists().clear();
        Forwarded().clear();
        Logins().clear();
        Sounds().clear();
        s_now = 1000;
        std::fill(std::begin(s_flags), std::end(s_flags), 0u);
    }
    void TearDown() override {
        CtChatEditShutdown();  // empties the completion names while they are kept
        CtChatEditDisableNames();
        CtChatEditSetOwnNameForTest(nullptr);
        CtChatLogDestroy();
        CtChatLogSetFlagReader(nullptr);
        CtChatLogSetSoundForTest(nullptr);
        CtChatLogSetClockForTest(nullptr);
        CtChatLogSetUserDirForTest(nullptr);
        CtFilterSetWordsForTest(nullptr);
        CommCliSetHooksForTest(nullptr);
        CommCliResetHistory();
        CliTest::TearDown();
    }
    // Lays out the payload of event 45: four zero bytes, the sender in a fixed 40 bytes, then the
    // text with its zero unit. Units are stored low byte first. A sender longer than 20 units is
    // cut, and one of exactly 20 has no zero after it.
    static std::vector<u8> PrivateMessage(const std::u16string& sender, const std::u16string& text) {
        std::vector<u8> p(4 + 40, 0);
        for (size_t i = 0; i < sender.size() && i < 20; ++i) p[4 + 2 * i] = u8(sender[i]), p[5 + 2 * i] = u8(sender[i] >> 8);
        for (char16_t c : text) p.push_back(u8(c)), p.push_back(u8(c >> 8));
        p.push_back(0), p.push_back(0);
        return p;
    }
    // Lays out the payload of event 46: code at 0, value at 4, name at 8 and text at 1032. Each
    // string has 1024 bytes, so it must stay below 512 units to keep its terminating zero and not
    // run past its place.
    static std::vector<u8> ChatResult(u32 code, u32 value, const std::u16string& name, const std::u16string& text) {
        std::vector<u8> p(8 + 2048, 0);
        std::memcpy(p.data(), &code, 4);
        std::memcpy(p.data() + 4, &value, 4);
        for (size_t i = 0; i < name.size(); ++i) p[8 + 2 * i] = u8(name[i]), p[9 + 2 * i] = u8(name[i] >> 8);
        for (size_t i = 0; i < text.size(); ++i) p[1032 + 2 * i] = u8(text[i]), p[1033 + 2 * i] = u8(text[i] >> 8);
        return p;
    }
    static void Post(u32 code, const std::vector<u8>& p) { CtChatLogHandlePosted(code, p.data(), u32(p.size())); }
    static std::vector<u16> Text(u32 id, TextParams params) { return Coded(TextFormat(id, params)); }
};

// ---- Chat lines and the comm channel ----

TEST_F(ChatTest, ALongLineIsKeptWholeAndSentCut) {
    // The server gets the first 137 units, but the history keeps all 200. Message 266 names slot 0
    // of that history, and the forwarded line is the whole one.
    const std::u16string line(200, u'w');
    CommCliSendText(line.c_str(), 7);
    const std::vector<loopsrv::Msg> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 106u);
    EXPECT_EQ(sent[0].fields[0].text, line.substr(0, 137));
    EXPECT_EQ(sent[0].fields[1].num, 7u);
    EXPECT_TRUE(Send({266, {Num(0)}}));
    ASSERT_EQ(Forwarded().size(), 1u);
    EXPECT_EQ(Forwarded()[0], line);
}

TEST_F(ChatTest, TheSeventeenthLineTakesSlotZero) {
    for (int i = 1; i <= 17; ++i) CommCliSendText((u"line " + std::u16string(1, char16_t(u'a' + i))).c_str(), 0);
    EXPECT_TRUE(Send({266, {Num(0)}}));
    // Slot numbers 16 and 0xFFFFFFFF lie outside the history and are dropped without closing the
    // connection, which leaves one forwarded line.
    EXPECT_TRUE(Send({266, {Num(16)}}));
    EXPECT_TRUE(Send({266, {Num(0xFFFFFFFF)}}));
    ASSERT_EQ(Forwarded().size(), 1u);
    EXPECT_EQ(Forwarded()[0], u"line r");
    CommCliResetHistory();
    CommCliSendText(u"again", 0);
    EXPECT_TRUE(Send({266, {Num(3)}}));  // never used since the reset
    EXPECT_TRUE(Send({266, {Num(0)}}));
    ASSERT_EQ(Forwarded().size(), 2u);
    EXPECT_EQ(Forwarded()[1], u"again");
    Attempt(0);  // connected: in game
    ASSERT_EQ(MsCliIsInGame(), 1u);
    // Leaving the map empties the history, so slot 0 forwards nothing and the count stays at 2.
    // Without the reset an old line could be passed on under a number the server has begun to use
    // again.
    MsCliLeaveMap();  // the server starts counting again too
    EXPECT_TRUE(Send({266, {Num(0)}}));
    EXPECT_EQ(Forwarded().size(), 2u);
}

TEST_F(ChatTest, ChatResultsShowTheirTexts) {
    struct Case {
        u32 code;
        std::vector<std::vector<u16>> shown;
        const char16_t* recent;
        u32 logins;
    };
    // Code 118 shows a line of its own before the message text, 123 asks for a login and shows
    // nothing, and 99 is ignored. Code 23 shows a text but does not remember the name, unlike 2
    // and 118.
    const Case cases[] = {
        {2, {Text(1646, {TextNum(1, 5), TextStr(7, u"Mira"), TextStr(8, u"hi")})}, u"Mira", 0},
        {118,
         {Text(1917, {TextStr(7, u"Mira")}), Text(1646, {TextNum(1, 5), TextStr(7, u"Mira"), TextStr(8, u"hi")})},
         u"Mira",
         0},
        {123, {}, nullptr, 1},
        {99, {}, nullptr, 0},
        {23, {Text(501, {TextNum(1, 5), TextStr(7, u"Mira"), TextStr(8, u"hi")})}, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Restarting the entry forgets the recent name, so a name left by the case before cannot
        // pass for this one's.
        CtChatEditShutdown();
        CtChatEditInit();
        Lines().clear();
        Logins().clear();
        Post(46, ChatResult(c.code, 5, u"Mira", u"hi"));
        ASSERT_EQ(Lines().size(), c.shown.size()) << c.code;
        for (size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_EQ(Lines()[i].kind, 10u) << c.code;
            EXPECT_EQ(Lines()[i].text, c.shown[i]) << c.code;
        }
        const char16_t* recent = CtChatEditGetRecentName();
        // A null name is written as \"-\", so a missing name and a found one compare as plain
        // strings.
        EXPECT_EQ(recent ? std::u16string(recent) : u"-", c.recent ? std::u16string(c.recent) : u"-") << c.code;
        EXPECT_EQ(Logins().size(), c.logins) << c.code;
    }
}

TEST_F(ChatTest, PlayerNumbersInALineBecomeNames) {
    ASSERT_TRUE(Send({89, {Num(5), loopsrv::Text(u"Aria")}}));
    // Parameter 13 carries a player number. The line shown has the coded name of player 5 as
    // parameter 10 in its place, so the name must be known before the text arrives.
    CommCliShowText(3, TextFormat(1645, {TextNum(13, 5)}));
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].kind, 3u);
    EXPECT_EQ(Lines()[0].text, Text(1645, {TextCoded(10, ChCliGetPlayerName(5))}));
}

TEST_F(ChatTest, RecordCountsAndStoredRecords) {
    const u32 counts[] = {29, 30};
    for (u32 count : counts) {
        Lines().clear();
        Post(50, std::vector<u8>{u8(count), 0, 0, 0});
        // A count of 29 gives one line; from 30 on, as tried here at the limit, a second line with
        // text 1926 follows.
        ASSERT_EQ(Lines().size(), count == 29 ? 1u : 2u);
        EXPECT_EQ(Lines()[0].text, Text(1892, {TextNum(1, count)}));
        if (count == 30) {
            EXPECT_EQ(Lines()[1].text, Text(1926, {}));
        }
    }
    Lines().clear();
    Post(48, std::vector<u8>(16, 0xAB));  // no such record kept
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ChatTest, APrivateMessageBecomesALineOfKind14AndSoundsOnce) {
    Post(45, PrivateMessage(u"Mira Tal", u"hello there"));
    // One minute is less than the quiet time of three, so the second message makes a line but no
    // sound.
    s_now += 60000;
    Post(45, PrivateMessage(u"Mira Tal", u"again"));
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[0].kind, 14u);
    EXPECT_EQ(Lines()[0].text, Text(1645, {TextStr(7, u"Mira Tal"), TextStr(8, u"hello there")}));
    ASSERT_EQ(Sounds().size(), 1u);
    char16_t alert[4];
    // The expected sound is the file name built from the same number, since the hook receives
    // names and not numbers.
    FileIdToName(152357, alert);
    EXPECT_EQ(Sounds()[0], alert);
    EXPECT_EQ(std::u16string(CtChatEditGetRecentName()), u"Mira Tal");
}

TEST_F(ChatTest, TheAlertSoundsAgainAfterThreeQuietMinutes) {
    struct Case {
        // The gap is counted from the sender noted before: 179999 ms is still too short, and
        // 180000 ms sounds again.
        u32 gapMs;
        size_t sounds;
    } cases[] = {{120000, 1}, {179999, 1}, {180000, 2}};
    for (const Case& c : cases) {
        // Creating the log anew clears the memory of the last alert, so the first sender of each
        // case sounds whatever the case before left behind.
        CtChatLogCreate();
        Sounds().clear();
        CtChatLogNoteSender(u"Ann");
        s_now += c.gapMs;
        CtChatLogNoteSender(u"Ann");
        EXPECT_EQ(Sounds().size(), c.sounds) << c.gapMs;
    }
}

// Server values the chat cannot use: logged and dropped, nothing shown, the
// connection open.
TEST_F(ChatTest, ViolationsAreLoggedAndDropped) {
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* line;                 // the log line, or null when none is due
        std::vector<std::vector<u16>> shown;
    };
    const std::u16string longText(300, u'z');
    // Control units are removed from names and texts, but a newline stays. The literal is split
    // after \\x07 because a hexadecimal escape would take the following b as another digit. A
    // private message needs 44 bytes before its text, so one of 30 bytes is dropped, whereas one
    // cut inside its text is shown as far as it goes.
    const Case cases[] = {
        {"a text that is not a coded string",
         [] { CommCliShowText(10, reinterpret_cast<const u16*>(u"plain")); }, "not a coded string", {}},
        {"control units in a private message",
         [] { Post(45, PrivateMessage(u"Mi\x01ra", u"a\x07" u"b\nc\x1b")); }, nullptr,
         {Text(1645, {TextStr(7, u"Mira"), TextStr(8, u"ab\nc")})}},
        {"control units in a chat result",
         [] { Post(46, ChatResult(2, 1, u"N\x02m", u"t\x03")); }, nullptr,
         {Text(1646, {TextNum(1, 1), TextStr(7, u"Nm"), TextStr(8, u"t")})}},
        {"a private message shorter than its sender",
         [] { Post(45, std::vector<u8>(30, 0x41)); }, "private message of 30 bytes dropped", {}},
        {"a private message without terminator",
         [] {
             // The payload has 44 + 6 + 2 = 52 bytes. Cut to 49 it holds five bytes of text, which
             // make two whole units, \"xy\"; the odd byte is left out.
             std::vector<u8> p = PrivateMessage(u"Bo", u"xyz");
             p.resize(p.size() - 3);  // the zero and half of the last unit gone
             Post(45, p);
         },
         nullptr, {Text(1645, {TextStr(7, u"Bo"), TextStr(8, u"xy")})}},
        {"a chat result cut after its code", [] { Post(46, std::vector<u8>{2, 0, 0, 0}); },
         "chat result of 4 bytes dropped", {}},
        {"a chat result cut inside its name",
         [] {
             std::vector<u8> p = ChatResult(2, 4, u"Kay", u"");
             // Five bytes of the name remain: \"Ka\" and half of the next unit, which is left out.
             // The text lies wholly behind the cut and counts as empty.
             p.resize(8 + 5);
             Post(46, p);
         },
         nullptr, {Text(1646, {TextNum(1, 4), TextStr(7, u"Ka"), TextStr(8, u"")})}},
        {"a record count without its word", [] { Post(50, std::vector<u8>{1, 2}); }, "record count of 2 bytes", {}},
        {"a stored-record event without its key", [] { Post(48, std::vector<u8>(15, 0)); },
         "stored-record event of 15 bytes", {}},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps log lines from earlier cases out of the count.
        LogCapture log;
        Lines().clear();
        c.act();
        if (c.line) {
            // A case with a null line makes no claim about the log, whatever was written there.
            EXPECT_EQ(log.Count(c.line), 1u) << c.name;
        }
        ASSERT_EQ(Lines().size(), c.shown.size()) << c.name;
        for (size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(Lines()[i].text, c.shown[i]) << c.name;
    }
    EXPECT_TRUE(Send({266, {Num(1)}}));  // the connection still takes messages
}

// ---- The chat entry ----

TEST_F(ChatTest, RecallWalksTheSentLines) {
    // With nothing sent yet there is no newer line, and the answer is null instead of an empty
    // text.
    EXPECT_EQ(CtChatEditRecallNewer(), nullptr);
    CtChatEditAddSent(u"one");
    CtChatEditAddSent(u"two");
    // Puts the cursor behind the newest line, so the first step to an older one gives \"two\".
    CtChatEditRecallReset();
    EXPECT_EQ(CtChatEditRecallNewer(), nullptr);
    EXPECT_EQ(std::u16string(CtChatEditRecallOlder()), u"two");
    EXPECT_EQ(std::u16string(CtChatEditRecallOlder()), u"one");
    EXPECT_EQ(CtChatEditRecallOlder(), nullptr);
    // The cursor stands between lines: turning back gives the last line again.
    EXPECT_EQ(std::u16string(CtChatEditRecallNewer()), u"one");
    EXPECT_EQ(std::u16string(CtChatEditRecallNewer()), u"two");
    EXPECT_EQ(CtChatEditRecallNewer(), nullptr);
    EXPECT_EQ(std::u16string(CtChatEditRecallOlder()), u"two");
    // Sending the recalled line unchanged stores nothing; typed twice, it is stored twice.
    CtChatEditAddSent(u"two");
    // The cursor had just recalled \"two\", so sending that text added nothing. After the reset no
    // line is recalled, and both copies of \"hello\" are kept.
    CtChatEditRecallReset();
    CtChatEditAddSent(u"hello");
    CtChatEditAddSent(u"hello");
    CtChatEditRecallReset();
    const char16_t* want[] = {u"hello", u"hello", u"two", u"one"};
    for (const char16_t* w : want) EXPECT_EQ(std::u16string(CtChatEditRecallOlder()), w);
    EXPECT_EQ(CtChatEditRecallOlder(), nullptr);
}

TEST_F(ChatTest, TheFiftyFirstLineDropsTheFirst) {
    for (int i = 1; i <= 51; ++i) CtChatEditAddSent(std::u16string(u"l" + std::u16string(1, char16_t(i + 32))).c_str());
    CtChatEditRecallReset();
    const char16_t* last = nullptr;
    int n = 0;
    while (const char16_t* t = CtChatEditRecallOlder()) last = t, ++n;
    EXPECT_EQ(n, 50);
    EXPECT_EQ(std::u16string(last), u"l\"");  // line 2
}

TEST_F(ChatTest, RecentNamesMatchOnTwentyCharacters) {
    CtChatEditEnableNames();
    CtChatEditAddRecentName(u"Alexandrina Windcall");
    CtChatEditAddRecentName(u"Bo");
    // The first 20 units equal those of the first name, so this counts as the same partner: it
    // moves to the front and keeps the text stored before. That leaves Bo as the least recent.
    CtChatEditAddRecentName(u"Alexandrina Windcaller");
    EXPECT_EQ(std::u16string(CtChatEditGetRecentName()), u"Alexandrina Windcall");
    for (int i = 0; i < 7; ++i) CtChatEditAddRecentName((u"P" + std::u16string(1, char16_t(u'0' + i))).c_str());
    // Nine partners: Bo, the least recent, made room.
    TArray<u16> names;
    CtChatEditRebuildNames();
    CtChatEditGetNames(&names);
    std::vector<u16> got(names.begin(), names.end());
    std::vector<u16> bo;
    TextBuffer b;
    TextEncodeId(&b, 8, {TextStr(7, u"Bo")});
    bo.assign(b.begin(), b.end());
    // The names come as one run of coded units, so Bo's absence is shown by searching for his
    // whole coded form.
    EXPECT_EQ(std::search(got.begin(), got.end(), bo.begin(), bo.end()), got.end());
}

TEST_F(ChatTest, CompletionLeavesOutTheOwnNameAndSkipsEqualLists) {
    CtChatEditSetOwnNameForTest(u"Me Myself");
    CtChatEditEnableNames();
    EXPECT_TRUE(NameLists().empty());  // empty before and after
    CtChatEditAddRecentName(u"Me Myself");
    // The own name is left out of the list, which stays empty, and an unchanged list raises no
    // notice.
    EXPECT_TRUE(NameLists().empty());
    CtChatEditAddRecentName(u"Ann");
    ASSERT_EQ(NameLists().size(), 1u);
    TextBuffer b;
    TextEncodeId(&b, 8, {TextStr(7, u"Ann")});
    EXPECT_EQ(NameLists()[0], std::vector<u16>(b.begin(), b.end()));
    CtChatEditRebuildNames();
    // Posted event 44, like the direct call before it, builds the list again; since the result is
    // equal, the count of notices stays at 1.
    CtChatEditHandlePosted(44);
    EXPECT_EQ(NameLists().size(), 1u);
}

TEST_F(ChatTest, CompletionOffersFriendsNotKnownOffline) {
    CtChatEditSetOwnNameForTest(u"Me Myself");
    CtChatEditEnableNames();
    // Local entries start with status 1; status 0 is offline.
    FriendAdd(u"Pal", u"pal", 3);
    FriendAdd(u"Me Myself", u"me", 3);
    FriendAdd(u"Gone", u"gone", 4);
    FriendFindByName(u"gone")->status = 0;
    // Of the three friends Pal alone remains: \"Me Myself\" is the own name and \"Gone\" has
    // status 0. Changing the status by hand raises no rebuild, so it is asked for here.
    CtChatEditRebuildNames();
    TextBuffer b;
    TextEncodeId(&b, 8, {TextStr(7, u"Pal")});
    ASSERT_FALSE(NameLists().empty());
    EXPECT_EQ(NameLists().back(), std::vector<u16>(b.begin(), b.end()));
    // Friends are held outside the chat entry and are not cleared by TearDown, so they are removed
    // here.
    FriendReset();
}

TEST_F(ChatTest, SavedFieldsKeepTextAndValue) {
    TArray<char16_t> out;
    u32 value = 9;
    EXPECT_EQ(CtChatEditGetMessageField(&out, &value), 0u);
    // A field that was never set answers 0 and yields a lone terminating zero, so the output can
    // still be read as a string.
    EXPECT_EQ(out.Count(), 1u);
    CtChatEditSetRecipientField(u"Ann", 1);
    EXPECT_EQ(CtChatEditGetRecipientField(&out, &value), 1u);
    EXPECT_EQ(std::u16string(out.Ptr()), u"Ann");
}

TEST(CtApi, CopyUntilBracket) {
    struct Case {
        const char16_t* source;
        u32 size;
        const char16_t* want;
        char16_t stop;
    } cases[] = {
        {u"Mira Tal [GUILD]", 32, u"Mira Tal", u'['},
        {u"  (x)", 32, u"", u'('},
        {u"abcdef", 4, u"abc", 1},
        {u"Ann Bo", 32, u"Ann Bo", 0},
        {u"Ann\tBo (away)", 32, u"Ann\tBo", u'('},
        {u"x", 1, u"", 1},
    };
    for (const Case& c : cases) {
        char16_t out[32];
        EXPECT_EQ(CtCopyUntilBracket(out, c.source, c.size), c.stop);
        EXPECT_EQ(std::u16string(out), c.want);
    }
}

// ---- The chat log ----

TEST_F(ChatTest, TheRingKeepsTheLast256Lines) {
    std::vector<std::vector<u16>> texts;
    // One line more than the ring holds: text 0 is overwritten, so the walk begins with text 1 and
    // gives 256 lines.
    for (u32 i = 0; i < 257; ++i) {
        texts.push_back(Coded(TextFormat(5, {TextNum(1, i)})));
        CtChatLogAddLine(texts.back().data(), i == 0 ? 1 : 2);
    }
    CtChatLogAddLine(texts[0].data(), 7);  // never stored
    u32 cursor = 0, kind = 0, n = 0;
    const u16* first = CtChatLogNextLine(&cursor, &kind);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Coded(first), texts[1]);
    // The count starts at 1 for the line already read, and the loop ends on the null that marks
    // the end of the walk.
    for (n = 1; CtChatLogNextLine(&cursor, &kind); ++n) {
    }
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(kind, 15u);
}

TEST_F(ChatTest, DumpsLeaveOutKind7AndHiddenChannels) {
    const std::vector<u16> a = Coded(TextFormat(5, {TextNum(1, 1)}));
    const std::vector<u16> b = Coded(TextFormat(5, {TextNum(1, 2)}));
    const std::vector<u16> c = Coded(TextFormat(5, {TextNum(1, 3)}));
    CtChatLogAddLine(a.data(), 7);
    CtChatLogAddLine(b.data(), 9);
    CtChatLogAddLine(c.data(), 1);
    struct Case {
        u32 flag7;
        std::vector<const std::vector<u16>*> lines;
    } cases[] = {{0, {&b, &c}}, {1, {&c}}};
    for (const Case& k : cases) {
        // Kind 9 belongs to channel 7, so setting that flag hides line b. Line a has kind 7 and is
        // missing from both dumps.
        s_flags[7] = k.flag7;
        TextBuffer got, want;
        EXPECT_EQ(CtChatLogBuildDump(&got), k.lines.size());
        for (const std::vector<u16>* l : k.lines) {
            TextBufferConcat(&want, l->data());
            // Every line in the dump is followed by two units of value 2, the last line included.
            TextBufferAppend(&want, 2);
            TextBufferAppend(&want, 2);
        }
        EXPECT_EQ(std::vector<u16>(got.begin(), got.end()), std::vector<u16>(want.begin(), want.end()));
    }
}

TEST_F(ChatTest, ChannelSwitches) {
    const u32 want[15] = {4, 9, 83, 8, 83, 83, 6, 83, 83, 7, 83, 9, 10, 83, 83};
    for (u32 k = 0; k < 15; ++k) EXPECT_EQ(CtChatLogGetChannel(k), want[k]) << k;
    s_flags[7] = 1;
    EXPECT_EQ(CtChatLogIsKindHidden(9), 1u);
    // Kind 14 maps to 83, whose flag the reader reports as 0, so it stays visible while flag 7
    // hides kind 9.
    EXPECT_EQ(CtChatLogIsKindHidden(14), 0u);
}

// The file layer writes behind the caller: wait until it has closed the file.
bool WaitClosed(const std::u16string& path) {
    // 15000 rounds of 2 ms give the file layer at least 30 seconds. The lock is held just for the
    // lookup, so the writer can go on between rounds.
    for (int i = 0; i < 15000; ++i) {
        ExeFileLock();
        const bool open = ExeFileTableFind(path.c_str()) != nullptr;
        ExeFileUnlock();
        if (!open) return true;
        ExeIoSleep(2);
    }
    return false;
}

// Gives each test its own temporary directory. dir is the native path used for checking with the
// standard library, and folder is the same place in the program's path form, as the chat log
// expects it. The ChatDumps folder is not created here, so a test can start without one.
class ChatDumpTest : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        // mkdtemp writes the final name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kvchatXXXXXX";
        dir = mkdtemp(tmpl);
        folder = Program(dir + "/ChatDumps");
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        ChatTest::TearDown();
    }
    static std::u16string Program(const std::string& native) {
        char16_t out[1024];
        OsPathFromNative(out, native.c_str(), 1024);
        return out;
    }
    void Touch(const char* name) {
        std::filesystem::create_directories(dir + "/ChatDumps");
        std::ofstream(dir + "/ChatDumps/" + name) << "x";
    }
    std::u16string Choose(u32* result) {
        char16_t path[260];
        *result = CtChatLogChooseDumpFile(folder.c_str(), path);
        return path;
    }
    std::string dir;
    std::u16string folder;
};

TEST_F(ChatDumpTest, NumbersFollowTheLargestOrFillTheFirstGap) {
    struct Case {
        std::vector<const char*> present;
        const char16_t* want;
    } cases[] = {
        {{}, u"kv001.txt"},
        {{"kv001.txt", "kv005.txt"}, u"kv006.txt"},
        {{"kv999.txt", "kv001.txt"}, u"kv002.txt"},
        {{"kv001.txt", "kvabc.txt"}, u"kv002.txt"},
    };
    // While 999 is free the next number follows the largest, so gaps are passed over: 001 and 005
    // give 006. Once 999 is taken the first free number is used, here 002. A name without digits,
    // such as kvabc.txt, does not count.
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir + "/ChatDumps");
        for (const char* p : c.present) Touch(p);
        u32 result = 9;
        const std::u16string path = Choose(&result);
        EXPECT_EQ(result, 0u);
        // A name such as kv001.txt has nine characters, so the tail of the path is compared
        // without the temporary directory.
        EXPECT_EQ(path.substr(path.size() - 9), c.want);
    }
}

TEST_F(ChatDumpTest, EveryNumberUsedOrAPathTooLongFails) {
    for (int i = 1; i <= 999; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "kv%03d.txt", i);
        Touch(name);
    }
    u32 result = 0;
    Choose(&result);
    // Result 2 means that no number is free, in contrast to 1 for a path that does not fit.
    EXPECT_EQ(result, 2u);
    // The native path has 17 + 1 + 245 = 263 characters, more than the 260 units of the path
    // buffer even before a file name is added. The call has to fail before it creates the folder.
    const std::u16string deep = Program(dir + "/" + std::string(245, 'd'));
    char16_t path[260];
    EXPECT_EQ(CtChatLogChooseDumpFile(deep.c_str(), path), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + std::string(245, 'd')));
}

TEST_F(ChatDumpTest, ADumpIsUtf16WithCrLfAndAFinalZero) {
    const std::u16string path = Program(dir + "/ChatDumps/kv001.txt");
    std::filesystem::create_directories(dir + "/ChatDumps");
    ASSERT_EQ(CtChatLogWriteDump(path.c_str(), u"a\nb\u00e9"), 1u);
    // The write call returns before the data is on disk, so reading earlier could find a missing
    // or partial file.
    ASSERT_TRUE(WaitClosed(path));
    std::ifstream in(dir + "/ChatDumps/kv001.txt", std::ios::binary);
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two bytes per unit, low byte first and without a byte order mark. The newline has become a
    // carriage return and a line feed, and the terminating zero is written as well.
    const std::vector<u8> want = {'a', 0, '\r', 0, '\n', 0, 'b', 0, 0xE9, 0, 0, 0};
    EXPECT_EQ(bytes, want);
}

// ---- The chat filter ----

TEST_F(ChatTest, TheWordPassMasksTheFirstOccurrence) {
    const std::vector<std::u16string> words = {u"abc"};
    CtFilterSetWordsForTest(&words);
    struct Case {
        const char16_t* text;
        u32 level;
        const char16_t* want;
    } cases[] = {
        {u"xABCyabc", 1, u"x---yabc"},
        {u"xABCyabc", 0, u"xABCyabc"},
        {u"no match", 3, u"no match"},
    };
    for (const Case& c : cases) {
        // Masking keeps the length, so the output needs the text's length plus one. The question
        // marks would show up in the comparison if a unit or the terminating zero were not
        // written.
        std::u16string out(std::char_traits<char16_t>::length(c.text) + 1, u'?');
        CtFilterApply(c.text, c.level, out.data());
        EXPECT_EQ(std::u16string(out.c_str()), c.want);
    }
}

}  // namespace
