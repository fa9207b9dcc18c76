// The world's script: rows refused with their line, fields evaluated against
// the world and the request, and the world connection that plays it (its
// entry rows, its answers, the chat's echo).

#include "loopsrv/LsContent.h"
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
            {"a table with a word", "table\tcost\t1,x\n", "expected table NAME VALUE"},
            {"a place without its radius", "near 1,2\t75\t1\n", "near X,Y,RADIUS"},
            {"a place of no size", "near 1,2,0\t75\t1\n", "near X,Y,RADIUS"},
            {"a place at an unknown name", "near $east,2,5\t75\t1\n", "unknown name $east"},
            {"a place's let of an undeclared number", "near 1,2,5\tlet\tsilver\t1\n", "undeclared $silver"},
            {"an entry's map that is no number", "entry map=x\t75\t1\n", "entry map=MAP"},
            {"an entry of another kind", "entry once\t75\t1\n", "entry map=MAP"},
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
            "entry\t150\t0\tw:\t0\tw:\t0\tw:\t0\tw:\t1\tw:7\n"
            "entry\t81\t2\t0\tt:100110\tt:8\tt:32511+1\t0\n"
            "table\tcost\t5,7,9\n"
            "on 16\tlet\tgold\t$gold-$cost[$2]\n"
            "on 84\tlet\tgold\t$gold-$1\n"
            "on 84\t324\t$agent\t$gold\n"
            "on 120 2=5\t335\t$agent\t$0\t$1\t$2\n"
            "on 120\t89\t$player\t$name\n";
    WorldScript s;
    std::string error;
    const WorldScenario w = TestWorld();
    ASSERT_TRUE(ScriptParse("s.tsv", text, kIds, w, &s, &error)) << error;
    ASSERT_EQ(s.entry.size(), 5u);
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
    // An array of no words.
    ASSERT_TRUE(ScriptEval(s.entry[3], w, nullptr, &vars, &m, &error)) << error;
    EXPECT_TRUE(m.fields[1].bytes.empty());
    EXPECT_EQ(m.fields[9].bytes, (std::vector<u8>{7, 0, 0, 0}));
    // Texts by id: one value word below 0x7F00, the higher part first above.
    ASSERT_TRUE(ScriptEval(s.entry[4], w, nullptr, &vars, &m, &error)) << error;
    EXPECT_EQ(m.fields[2].text, (std::u16string{0x8103, 0x0B0E}));
    EXPECT_EQ(m.fields[3].text, std::u16string{0x108});
    EXPECT_EQ(m.fields[4].text, (std::u16string{0x8101, 0x100}));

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
    // A table's element by a request's field; past its end, none.
    const Msg raise{16, {Num(30), Num(1), Num(2)}}, past{16, {Num(30), Num(1), Num(3)}};
    ASSERT_EQ(ScriptAnswersTo(s, raise).size(), 1u);
    ASSERT_TRUE(ScriptEval(*ScriptAnswersTo(s, raise)[0], w, &raise, &vars, &m, &error)) << error;
    EXPECT_EQ(vars["gold"], 49u);
    EXPECT_FALSE(ScriptEval(*ScriptAnswersTo(s, past)[0], w, &past, &vars, &m, &error));
    EXPECT_NE(error.find("no such element"), std::string::npos) << error;
    // A request shorter than the row reads is refused, not read past.
    const Msg shortMove{120, {Num(7)}};
    EXPECT_FALSE(ScriptEval(*ScriptAnswersTo(s, move)[0], w, &shortMove, &vars, &m, &error));
    EXPECT_NE(error.find("no field 1"), std::string::npos) << error;
}

// $profession is the playing character's, from its appearance word: a table
// indexed by it gives each profession its own value.
TEST(LsScript, TheProfessionIsThePlayingCharacters) {
    const std::string text =
            "table\tcoat\t0,33,37\n"
            "entry\t162\t14\t$agent\t0\t$coat[$profession]\n";
    for (u32 profession : {0u, 1u, 2u}) {
        WorldScenario w = TestWorld();
        Appearance look;
        look.profession = profession;
        look.face = 31;  // fields beside it stay out of it
        look.hairStyle = 63;
        w.appearance = AppearancePack(look);
        WorldScript s;
        std::string error;
        ASSERT_TRUE(ScriptParse("s.tsv", text, kIds, w, &s, &error)) << error;
        std::map<std::string, u32> vars = s.vars;
        Msg m;
        ASSERT_TRUE(ScriptEval(s.entry.at(0), w, nullptr, &vars, &m, &error)) << error;
        EXPECT_EQ(m.fields.at(3).num, (std::vector<u32>{0, 33, 37}[profession])) << profession;
    }
    // A profession the table does not reach is refused when the script is
    // loaded, not sent as something else.
    WorldScenario w = TestWorld();
    Appearance look;
    look.profession = 3;
    w.appearance = AppearancePack(look);
    WorldScript s;
    std::string error;
    EXPECT_FALSE(ScriptParse("s.tsv", text, kIds, w, &s, &error));
    EXPECT_NE(error.find("no such element"), std::string::npos) << error;
}

// A request's lists arrive as a count and their words: a condition and a
// field read the first word, and every condition of a row must hold.
TEST(LsScript, ConditionsAllHoldAndReadAListsFirstWord) {
    const std::string text =
            "on 84 0=1 8=301\t339\t$agent\t$1\n"
            "on 81 0=13\t354\t0\t$3\n";
    WorldScript s;
    std::string error;
    const WorldScenario w = TestWorld();
    ASSERT_TRUE(ScriptParse("s.tsv", text, kIds, w, &s, &error)) << error;
    const auto words = [](std::vector<u32> v) {
        std::vector<u8> b;
        for (u32 x : v)
            for (u32 k = 0; k < 4; ++k) b.push_back(u8(x >> (8 * k)));
        return Bytes(b);
    };
    // 84 {kind, price, count, items, count, amounts, value, count, items, count, amounts}
    const auto buy = [&](u32 kind, u32 item) {
        return Msg{84, {Num(kind), Num(42), Num(0), Bytes({}), Num(0), Bytes({}), Num(0), Num(1), words({item}), Num(1),
                        Bytes({1})}};
    };
    struct Case {
        Msg request;
        size_t rows;
    } cases[] = {
            {buy(1, 301), 1},
            {buy(1, 302), 0},
            {buy(12, 301), 0},
            {Msg{84, {Num(1), Num(42)}}, 0},  // too short for the second condition
    };
    for (const Case& c : cases) EXPECT_EQ(ScriptAnswersTo(s, c.request).size(), c.rows) << MsgText(c.request);
    // 81 {kind, price, count, items, value, count, items}: the sold item.
    const Msg sale{81, {Num(13), Num(0), Num(2), words({122, 123}), Num(40), Num(0), Bytes({})}};
    ASSERT_EQ(ScriptAnswersTo(s, sale).size(), 1u);
    std::map<std::string, u32> vars = s.vars;
    Msg m;
    ASSERT_TRUE(ScriptEval(*ScriptAnswersTo(s, sale)[0], w, &sale, &vars, &m, &error)) << error;
    EXPECT_EQ(m.fields[1].num, 122u);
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
                "entry map=1\t75\t9\n"
                "entry map=12\t75\t8\n"
                "on 120\t335\t$agent\t$0\t$1\t$2\n"
                "near $spawnx-200,$spawny,30\t75\t4\n"
                "near $spawnx-200,$spawny,30\t324\t$agent\t5\n"
                "near $spawnx-200,$spawny+100,30\t75\t5\n"
                "near $spawnx-200,$spawny+200,30\t75\t6\n";
        ASSERT_TRUE(ScriptParse("s.tsv", text, kIds, config_.world, &config_.script, &error)) << error;
        server_ = ServerStart(config_, &error);
        ASSERT_NE(server_, nullptr) << error;
    }
    void TearDown() override { ServerStop(server_); }
    // -> the codes after the own character's entry (401) until n came.
    std::vector<Msg> IntoTheWorld(size_t n) { return IntoTheWorld(game_, n); }
    std::vector<Msg> IntoTheWorld(Peer& game, size_t n) {
        EXPECT_TRUE(game.Connect(ServerPort(server_)));
        const u8 account[16] = {1}, play[16] = {2};
        std::vector<u8> hello = Peer::GameHello(account, play);
        LePut32(&hello[12], config_.world.token);
        LePut32(&hello[16], config_.world.mapId);
        EXPECT_TRUE(game.SendRaw(hello));
        game.UseGameTables();
        EXPECT_TRUE(game.SendKey(config_.keys.keyBlock));
        EXPECT_TRUE(game.ReadKey(kWait));
        EXPECT_TRUE(game.Send({151, {Bytes(std::vector<u8>(16, 0))}}));
        std::vector<Msg> got;
        bool live = false;
        Msg m;
        // The world's clock ticks on: a bounded count of messages, not a wait.
        for (u32 seen = 0; got.size() < n && seen < kMostMessages && game.Recv(kWait, &m); ++seen) {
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

// Entry rows of another map are left out.
TEST_F(LsScriptServerTest, TheEntryRowsFollowTheOwnAgentAndRequestsAreAnswered) {
    const std::vector<Msg> entry = IntoTheWorld(3);
    ASSERT_EQ(entry.size(), 3u);
    EXPECT_EQ(entry[0].code, 328u);
    EXPECT_EQ(entry[1].code, 324u);
    EXPECT_EQ(entry[1].fields[1].num, 100u);
    EXPECT_EQ(entry[2].code, 75u);
    EXPECT_EQ(entry[2].fields[0].num, 8u) << "the row of this map, not of map 1";
    const std::vector<Msg> moved = Answers({120, {Num(9), Num(41), Num(3)}}, 1);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].code, 335u);
    EXPECT_EQ(moved[0].fields[0].num, 30u);
    EXPECT_EQ(moved[0].fields[1].num, 9u);
    EXPECT_EQ(moved[0].fields[3].num, 3u);
}

// A once row is sent at the first map a character enters after it was
// chosen to play; a travel on, or a map entered again, goes without it.
TEST_F(LsScriptServerTest, AOnceRowComesAtTheFirstEntryOfEachPlay) {
    const std::string text =
            "entry\t328\t$agent\t0\n"
            "once\t53\t\"Welcome\"\n"
            "entry\t324\t$agent\t7\n";
    WorldScript script;
    std::string error;
    ASSERT_TRUE(ScriptParse("s.tsv", text, kIds, config_.world, &script, &error)) << error;
    ServerSetWorldScript(server_, script);
    const auto codes = [](const std::vector<Msg>& got) {
        std::vector<u32> out;
        for (const Msg& m : got) out.push_back(m.code);
        return out;
    };
    // As character select does it: the play request on the authentication role.
    const auto play = [&] {
        Peer auth;
        ASSERT_TRUE(auth.Connect(ServerPort(server_)));
        ASSERT_TRUE(auth.SendRaw(Peer::AuthHello()));
        ASSERT_TRUE(auth.SendKey(config_.keys.keyBlock));
        ASSERT_TRUE(auth.ReadKey(kWait));
        ASSERT_TRUE(auth.Send({0x0A, {Num(7), Text(config_.world.name)}}));
        Msg m;
        for (u32 seen = 0; seen < kMostMessages && auth.Recv(kWait, &m) && m.code != 0x03; ++seen) {
        }
        ASSERT_EQ(m.code, 0x03u);
    };
    const std::vector<u32> first = {328, 53, 324}, again = {328, 324};
    EXPECT_EQ(codes(IntoTheWorld(2 + 1)), first) << "a world entered without a play request";
    Peer travelled;
    EXPECT_EQ(codes(IntoTheWorld(travelled, 2)), again);
    play();
    Peer played;
    EXPECT_EQ(codes(IntoTheWorld(played, 3)), first);
    Peer travelledAgain;
    EXPECT_EQ(codes(IntoTheWorld(travelledAgain, 2)), again);
}

// A travel to another map the world plays sends the client to this server
// again; the connection whose hello names that map is served its map file
// and its instance type.
TEST_F(LsScriptServerTest, ATravelComesBackHereAndTheNextConnectionPlaysThatMap) {
    constexpr u32 kOtherMap = 1, kOtherFile = 0x5150, kExplorable = 1;
    config_.world.travel = {{kOtherMap, kOtherFile, kExplorable}};
    ServerSetWorldScenario(server_, config_.world);
    ASSERT_EQ(IntoTheWorld(3).size(), 3u);
    // 184 {map, region, district, language, flag}
    const std::vector<Msg> sent = Answers({184, {Num(kOtherMap), Num(0), Num(0), Num(0), Num(0)}}, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 423u);
    EXPECT_EQ(sent[0].fields[0].bytes[4], 127u) << "this server's address";
    EXPECT_EQ(sent[0].fields[1].num, config_.world.token);
    EXPECT_EQ(sent[0].fields[3].num, kOtherMap);
    Peer next;
    ASSERT_TRUE(next.Connect(ServerPort(server_)));
    const u8 account[16] = {1}, play[16] = {2};
    std::vector<u8> hello = Peer::GameHello(account, play);
    LePut32(&hello[12], config_.world.token);
    LePut32(&hello[16], kOtherMap);
    ASSERT_TRUE(next.SendRaw(hello));
    next.UseGameTables();
    ASSERT_TRUE(next.SendKey(config_.keys.keyBlock));
    ASSERT_TRUE(next.ReadKey(kWait));
    ASSERT_TRUE(next.Send({0x0B, {Num(40)}}));
    Msg m;
    for (u32 seen = 0; seen < kMostMessages && next.Recv(kWait, &m) && m.code != 412; ++seen) {
    }
    ASSERT_EQ(m.code, 412u);
    EXPECT_EQ(m.fields[1].num, kOtherMap);
    EXPECT_EQ(m.fields[2].num, kExplorable);
    ASSERT_TRUE(next.Send({142, {}}));
    for (u32 seen = 0; seen < kMostMessages && next.Recv(kWait, &m) && m.code != 408; ++seen) {
    }
    ASSERT_EQ(m.code, 408u);
    EXPECT_EQ(m.fields[0].num, kOtherFile);
    // A map the world does not play is no travel.
    const size_t before = ServerEvents(server_).size();
    EXPECT_TRUE(game_.Send({184, {Num(5), Num(0), Num(0), Num(0), Num(0)}}));
    Match bad;
    bad.kind = EventKind::Bad;
    bad.from = u32(before);
    Event e;
    ASSERT_TRUE(ServerWait(server_, bad, kWait, &e));
    EXPECT_NE(e.text.find("does not play"), std::string::npos) << e.text;
}

// An observe request for a match the world plays sends the client here
// again; the next connection for that map plays it as an observer, and a
// travel there afterwards is no observer's.
TEST_F(LsScriptServerTest, AnObserveRequestSendsTheClientToItsMatchAsAnObserver) {
    constexpr u32 kMatchMap = 1, kMatchFile = 0x5151, kGame = 7;
    config_.world.travel = {{kMatchMap, kMatchFile, 1}};
    config_.world.observe = {{kGame, kMatchMap}};
    ServerSetWorldScenario(server_, config_.world);
    ASSERT_EQ(IntoTheWorld(3).size(), 3u);
    const std::vector<Msg> sent = Answers({148, {Num(kGame)}}, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 423u);
    EXPECT_EQ(sent[0].fields[3].num, kMatchMap);
    // 412 {player, map, instance, district, region, observer} on a new
    // connection for the map.
    const auto observer = [&] {
        Peer next;
        EXPECT_TRUE(next.Connect(ServerPort(server_)));
        const u8 account[16] = {1}, play[16] = {2};
        std::vector<u8> hello = Peer::GameHello(account, play);
        LePut32(&hello[12], config_.world.token);
        LePut32(&hello[16], kMatchMap);
        EXPECT_TRUE(next.SendRaw(hello));
        next.UseGameTables();
        EXPECT_TRUE(next.SendKey(config_.keys.keyBlock));
        EXPECT_TRUE(next.ReadKey(kWait));
        EXPECT_TRUE(next.Send({0x0B, {Num(40)}}));
        Msg m;
        for (u32 seen = 0; seen < kMostMessages && next.Recv(kWait, &m) && m.code != 412; ++seen) {
        }
        EXPECT_EQ(m.code, 412u);
        return m.code == 412 ? m.fields.at(5).num : ~0u;
    };
    EXPECT_EQ(observer(), 1u);
    EXPECT_EQ(observer(), 0u) << "only the connection the request sent";
}

// A place is reached where the character is reported to stand or to walk
// to, once a connection.
TEST_F(LsScriptServerTest, APlaceAnswersTheFirstPositionReportedWithinIt) {
    ASSERT_EQ(IntoTheWorld(3).size(), 3u);
    const auto at = [](float x, float y) {
        std::vector<u8> b(8);
        std::memcpy(b.data(), &x, 4);
        std::memcpy(b.data() + 4, &y, 4);
        return Bytes(b);
    };
    // The places: 30 around (-100, -20), (-100, 80) and (-100, 180).
    const Msg far[] = {{78, {at(-60, -20), Num(0)}}, {69, {at(-100, 30), Num(0)}}, {68, {at(-130.5f, -20), Num(0), at(1, 0), Num(0)}}};
    const struct {
        Msg report;
        u32 quest;  // the 75 it brings
    } inside[] = {{{78, {at(-80, -10), Num(0)}}, 4},
                  {{69, {at(-100, 85), Num(0)}}, 5},
                  {{68, {at(-100, 170), Num(0), at(1, 0), Num(0)}}, 6}};
    // The rows of the next answer show what the reports before it reached.
    const Msg probe{120, {Num(9), Num(41), Num(3)}};
    const auto reachedNothing = [&](const Msg& report) {
        game_.Send(report);
        const std::vector<Msg> got = Answers(probe, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, 335u) << "nothing reached by " << report.code;
    };
    for (const Msg& report : far) reachedNothing(report);
    for (const auto& c : inside) {
        // A place's rows in order: the first place also pays.
        const size_t n = c.quest == 4 ? 2 : 1;
        const std::vector<Msg> reached = Answers(c.report, n);
        ASSERT_EQ(reached.size(), n) << c.report.code;
        EXPECT_EQ(reached[0].code, 75u);
        EXPECT_EQ(reached[0].fields[0].num, c.quest);
        if (n == 2) {
            EXPECT_EQ(reached[1].code, 324u);
        }
    }
    for (const auto& c : inside) reachedNothing(c.report);
}

TEST_F(LsScriptServerTest, ChatLinesComeBackOnTheirChannelAndAWhisperIsAnswered) {
    ASSERT_EQ(IntoTheWorld(3).size(), 3u);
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
