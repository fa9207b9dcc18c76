// The world's script: rows refused with their line, fields evaluated against
// the world and the request, and the world connection that plays it (its
// entry rows, its answers, the chat's echo).

#include "loopsrv/LsPeer.h"
#include "loopsrv/LsScript.h"
#include "loopsrv/LsServer.h"

#include "base/rtl/ByteLe.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace loopsrv;

namespace {

constexpr u32 kWait = 5000;  // generous: the machine is shared
constexpr u32 kMostMessages = 400;

WorldScenario TestWorld() {
    WorldScenario w;
    w.enabled = true;
    w.mapId = 12;
    w.spawn[0] = 100;
    w.spawn[1] = -20;
    w.player = 3;
    w.agent = 30;
    w.name = u"Ada Fern";
    return w;
}

const std::map<std::string, u32> kIds = {{"BladeModel", 14630}};

TEST(LsScript, ABadRowIsRefusedWithItsLine) {
    struct Case {
        const char* what;
        std::string text;
        std::string says;
    } cases[] = {
            {"a code the server does not send", "# x\nentry\t9999\t1\n", "'9999' is no message"},
            {"a request the client does not send", "on 9999\t335\t1\t2\t3\t4\n", "code the client sends"},
            {"fields that do not fit", "entry\t324\t$agent\n", "do not fit message 324"},
            {"an unknown symbol", "entry\t355\t1\t@NoModel\t2\t0\t0\t1\t0\t0\t0\n", "no content file NoModel"},
            {"an unknown name", "entry\t324\t$agent\t$silver\n", "unknown name $silver"},
            {"a let of an undeclared number", "on 120\tlet\tsilver\t1\n", "undeclared $silver"},
            {"a let at entry", "var\tgold\t1\nentry\tlet\tgold\t2\n", "let answers a request"},
            {"a bad condition", "on 120 0-1\t335\t1\t2\t3\t4\n", "FIELD=VALUE"},
            {"a negative count", "entry\t324\t$agent\t5-6\n", "no 32-bit count"},
            {"an odd byte", "entry\t320\tx:ABC\t1\n", "odd count"},
    };
    for (const Case& c : cases) {
        WorldScript s;
        std::string error;
        EXPECT_FALSE(ScriptParse("s.tsv", c.text, kIds, TestWorld(), &s, &error)) << c.what;
        EXPECT_EQ(error.rfind("s.tsv:", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

TEST(LsScript, FieldsTakeTheWorldsTheRequestsAndTheScriptsValues) {
    const std::string text =
            "var\tgold\t100\n"
            "entry\t355\t7\t@BladeModel\t2\t0\t0\t1\t0\t0x400000\t40\n"
            "entry\t357\t7\t0\t1\tn:Ash [1]\t1\t0x25B00200\n"
            "entry\t220\t$agent\t2\tw:1,10\t2\tw:0,0\t1\n"
            "on 84\tlet\tgold\t$gold-$1\n"
            "on 84\t324\t$agent\t$gold\n"
            "on 120 2=5\t335\t$agent\t$0\t$1\t$2\n"
            "on 120\t89\t$player\t$name\n";
    WorldScript s;
    std::string error;
    const WorldScenario w = TestWorld();
    ASSERT_TRUE(ScriptParse("s.tsv", text, kIds, w, &s, &error)) << error;
    ASSERT_EQ(s.entry.size(), 3u);
    std::map<std::string, u32> vars = s.vars;
    Msg m;
    ASSERT_TRUE(ScriptEval(s.entry[0], w, nullptr, &vars, &m, &error)) << error;
    EXPECT_EQ(m.fields[1].num, 14630u) << "the symbol's file id";
    EXPECT_EQ(m.fields[7].num, 0x400000u);
    ASSERT_TRUE(ScriptEval(s.entry[1], w, nullptr, &vars, &m, &error)) << error;
    // Text 8 with a text parameter, its brackets escaped.
    const std::u16string coded = {0x108, 0x107, u'A', u's', u'h', u' ', u'\\', u'[', u'1', u'\\', u']', 1};
    EXPECT_EQ(m.fields[3].text, coded);
    ASSERT_TRUE(ScriptEval(s.entry[2], w, nullptr, &vars, &m, &error)) << error;
    EXPECT_EQ(m.fields[0].num, 30u);
    EXPECT_EQ(m.fields[2].bytes, (std::vector<u8>{1, 0, 0, 0, 10, 0, 0, 0}));

    // A purchase of 42 (84 {?, 42}): the gold goes down, then is sent.
    const Msg buy{84, {Num(1), Num(42)}};
    const std::vector<const ScriptRow*> rows = ScriptAnswersTo(s, buy);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(ScriptEval(*rows[0], w, &buy, &vars, &m, &error)) << error;
    EXPECT_EQ(m.code, 0u) << "a let sends nothing";
    EXPECT_EQ(vars["gold"], 58u);
    ASSERT_TRUE(ScriptEval(*rows[1], w, &buy, &vars, &m, &error)) << error;
    EXPECT_EQ(m.fields[1].num, 58u);
    // The condition picks its rows; the request's fields pass as they came.
    const Msg move{120, {Num(7), Num(41), Num(5)}}, other{120, {Num(7), Num(41), Num(6)}};
    EXPECT_EQ(ScriptAnswersTo(s, move).size(), 2u);
    EXPECT_EQ(ScriptAnswersTo(s, other).size(), 1u);
    ASSERT_TRUE(ScriptEval(*ScriptAnswersTo(s, move)[0], w, &move, &vars, &m, &error)) << error;
    EXPECT_EQ(m.code, 335u);
    EXPECT_EQ(m.fields[3].num, 5u);
    ASSERT_TRUE(ScriptEval(*ScriptAnswersTo(s, other)[0], w, &other, &vars, &m, &error)) << error;
    EXPECT_EQ(m.fields[1].text, u"Ada Fern");
    // A request shorter than the row reads is refused, not read past.
    const Msg shortMove{120, {Num(7)}};
    EXPECT_FALSE(ScriptEval(*ScriptAnswersTo(s, move)[0], w, &shortMove, &vars, &m, &error));
    EXPECT_NE(error.find("no field 1"), std::string::npos) << error;
}

// The world connection plays the script once the map is live, and answers
// with it; the player's chat lines come back on their channels.
class LsScriptServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(KeysLoad(std::string(KV_TEST_DATA) + "/loopsrv", &config_.keys, &error)) << error;
        config_.world = TestWorld();
        const std::string text =
                "var\tgold\t100\n"
                "entry\t328\t$agent\t0\n"
                "entry\t324\t$agent\t$gold\n"
                "on 120\t335\t$agent\t$0\t$1\t$2\n";
        ASSERT_TRUE(ScriptParse("s.tsv", text, kIds, config_.world, &config_.script, &error)) << error;
        server_ = ServerStart(config_, &error);
        ASSERT_NE(server_, nullptr) << error;
    }
    void TearDown() override { ServerStop(server_); }
    // -> the codes after the own character's entry (401) until n came.
    std::vector<Msg> IntoTheWorld(size_t n) {
        EXPECT_TRUE(game_.Connect(ServerPort(server_)));
        const u8 account[16] = {1}, play[16] = {2};
        std::vector<u8> hello = Peer::GameHello(account, play);
        LePut32(&hello[12], config_.world.token);
        LePut32(&hello[16], config_.world.mapId);
        EXPECT_TRUE(game_.SendRaw(hello));
        game_.UseGameTables();
        EXPECT_TRUE(game_.SendKey(config_.keys.keyBlock));
        EXPECT_TRUE(game_.ReadKey(kWait));
        EXPECT_TRUE(game_.Send({151, {Bytes(std::vector<u8>(16, 0))}}));
        std::vector<Msg> got;
        bool live = false;
        Msg m;
        // The world's clock ticks on: a bounded count of messages, not a wait.
        for (u32 seen = 0; got.size() < n && seen < kMostMessages && game_.Recv(kWait, &m); ++seen) {
            if (m.code == 401) live = true;
            else if (live && m.code != 32) got.push_back(m);
        }
        return got;
    }
    std::vector<Msg> Answers(const Msg& request, size_t n) {
        EXPECT_TRUE(game_.Send(request));
        std::vector<Msg> got;
        Msg m;
        for (u32 seen = 0; got.size() < n && seen < kMostMessages && game_.Recv(kWait, &m); ++seen)
            if (m.code != 32) got.push_back(m);
        return got;
    }
    Config config_;
    Server* server_ = nullptr;
    Peer game_;
};

TEST_F(LsScriptServerTest, TheEntryRowsFollowTheOwnAgentAndRequestsAreAnswered) {
    const std::vector<Msg> entry = IntoTheWorld(2);
    ASSERT_EQ(entry.size(), 2u);
    EXPECT_EQ(entry[0].code, 328u);
    EXPECT_EQ(entry[1].code, 324u);
    EXPECT_EQ(entry[1].fields[1].num, 100u);
    const std::vector<Msg> moved = Answers({120, {Num(9), Num(41), Num(3)}}, 1);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].code, 335u);
    EXPECT_EQ(moved[0].fields[0].num, 30u);
    EXPECT_EQ(moved[0].fields[1].num, 9u);
    EXPECT_EQ(moved[0].fields[3].num, 3u);
}

TEST_F(LsScriptServerTest, ChatLinesComeBackOnTheirChannelAndAWhisperIsAnswered) {
    ASSERT_EQ(IntoTheWorld(2).size(), 2u);
    struct Case {
        std::u16string line;
        u32 channel;
        std::u16string sender, text;
    } cases[] = {
            {u"!hello all", 3, u"Ada Fern", u"hello all"},  {u"@[guild]", 9, u"Ada Fern", u"\\[guild\\]"},
            {u"#team", 11, u"Ada Fern", u"team"},           {u"$trade", 12, u"Ada Fern", u"trade"},
            {u"%alliance", 0, u"Ada Fern", u"alliance"},    {u"\"Iris,psst", 14, u"Iris", u"I heard you: psst"},
    };
    for (const Case& c : cases) {
        const std::vector<Msg> got = Answers({106, {Text(c.line), Num(0)}}, 2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].code, 94u);
        EXPECT_EQ(got[0].fields[0].text, u"\x108\x107" + c.text + u"\x01");
        EXPECT_EQ(got[1].code, 97u);
        EXPECT_EQ(got[1].fields[0].num, c.channel);
        EXPECT_EQ(got[1].fields[1].text, c.sender);
    }
    // A command is no line: nothing comes back before the next line's echo.
    Answers({106, {Text(u"/dance"), Num(0)}}, 0);
    const std::vector<Msg> next = Answers({106, {Text(u"#x"), Num(0)}}, 2);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[1].fields[0].num, 11u);
}

}  // namespace
