// The local world as the content set describes it: the world file, its
// guild, creation and script load against the set's own index and accounts, and
// what the script gives the character is what every window needs.

#include "loopsrv/LsCodec.h"
#include "loopsrv/LsContent.h"
#include "loopsrv/LsScript.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

loopsrv::WorldSetting LoadTheWorld() {
    loopsrv::LoginScenario login;
    std::string error;
    loopsrv::WorldSetting world;
    EXPECT_TRUE(loopsrv::AccountsLoad(std::string(KV_CONTENT_SOURCE) + "/server/accounts.ini", &login, &error)) << error;
    EXPECT_TRUE(loopsrv::WorldLoad(std::string(KV_CONTENT_SOURCE) + "/server/world.ini", login,
                                   std::string(KV_CONTENT_SET) + "/content-index.tsv", &world, &error))
            << error;
    return world;
}

// What the world's script sends in answer to a request, its numbers kept in vars.
std::vector<loopsrv::Msg> Answer(const loopsrv::WorldSetting& world, std::map<std::string, u32>* vars,
                                 const loopsrv::Msg& request) {
    std::vector<loopsrv::Msg> out;
    for (const loopsrv::ScriptRow* row : loopsrv::ScriptAnswersTo(world.script, request)) {
        loopsrv::Msg m;
        std::string error;
        EXPECT_TRUE(loopsrv::ScriptEval(*row, world.world, &request, vars, &m, &error)) << error;
        if (m.code) out.push_back(m);
    }
    return out;
}

TEST(KcWorld, TheContentsWorldLoadsWholeWithItsGuildAndScript) {
    const loopsrv::WorldSetting world = LoadTheWorld();
    if (::testing::Test::HasFailure()) return;
    EXPECT_TRUE(world.world.enabled);
    EXPECT_TRUE(world.guild.enabled);
    EXPECT_FALSE(world.guild.members.empty());
    // Creation dresses its preview in seven items of the set.
    EXPECT_TRUE(world.creation.enabled);
    ASSERT_EQ(world.creation.items.size(), 7u);
    for (const loopsrv::CreationItem& item : world.creation.items) EXPECT_NE(item.file, 0u);
    // The entry holds the inventory, the bags, gold in both places, items
    // placed, the professions, known skills and the bar.
    std::set<u32> codes;
    for (const loopsrv::ScriptRow& row : world.script.entry) codes.insert(row.code);
    for (u32 code : {328u, 323u, 355u, 357u, 322u, 324u, 325u, 185u, 223u, 220u, 57u, 74u, 81u, 150u, 245u, 248u})
        EXPECT_TRUE(codes.count(code)) << "the world's entry sends " << code;
    EXPECT_FALSE(world.script.answers.empty());
    // The town's people and the items come with the map's manifest.
    EXPECT_GE(world.script.files.size(), 8u);
}

// The attribute points: each raise costs the rank's price, each lowering
// gives it back, and every answer ends with the change taken as done.
TEST(KcWorld, TheWorldsAttributePointsPayForRaisesAndComeBackOnLowering) {
    using loopsrv::Num;
    const loopsrv::WorldSetting world = LoadTheWorld();
    if (::testing::Test::HasFailure()) return;
    std::map<std::string, u32> vars = world.script.vars;
    const u32 agent = world.world.agent, attribute = 17;
    struct Step {
        u32 code, change, rank, points;
    } steps[] = {{16, 1, 1, 29}, {16, 2, 2, 27}, {16, 3, 3, 24}, {14, 4, 2, 27}, {16, 5, 3, 24}};
    for (const Step& s : steps) {
        const std::vector<loopsrv::Msg> got = Answer(world, &vars, {s.code, {Num(agent), Num(s.change), Num(attribute)}});
        ASSERT_EQ(got.size(), 3u) << s.change;
        EXPECT_EQ(got[0].code, 61u);
        EXPECT_EQ(got[0].fields[1].num, attribute);
        EXPECT_EQ(got[0].fields[2].num, s.rank) << s.change;
        EXPECT_EQ(got[1].code, 58u);
        EXPECT_EQ(got[1].fields[1].num, s.points) << s.change;
        EXPECT_EQ(got[2].code, 56u);
        EXPECT_EQ(got[2].fields[1].num, s.change);
    }
    // Another attribute keeps its own rank.
    const std::vector<loopsrv::Msg> other = Answer(world, &vars, {16, {Num(agent), Num(6), Num(21)}});
    ASSERT_EQ(other.size(), 3u);
    EXPECT_EQ(other[0].fields[2].num, 1u);
    EXPECT_EQ(other[1].fields[1].num, 23u);
}

// The quests answer their details, the second is abandoned, the first
// cannot be, and the guide's question gives the third.
TEST(KcWorld, TheWorldsQuestsAnswerTheirRequests) {
    using loopsrv::Num;
    const loopsrv::WorldSetting world = LoadTheWorld();
    if (::testing::Test::HasFailure()) return;
    std::map<std::string, u32> vars = world.script.vars;
    for (u32 quest : {1u, 2u, 3u}) {
        const std::vector<loopsrv::Msg> details = Answer(world, &vars, {20, {Num(quest)}});
        ASSERT_EQ(details.size(), 1u) << quest;
        EXPECT_EQ(details[0].code, 77u);
        EXPECT_EQ(details[0].fields[0].num, quest);
    }
    EXPECT_TRUE(Answer(world, &vars, {19, {Num(1)}}).empty()) << "the first cannot be abandoned";
    const std::vector<loopsrv::Msg> abandoned = Answer(world, &vars, {19, {Num(2)}});
    ASSERT_EQ(abandoned.size(), 1u);
    EXPECT_EQ(abandoned[0].code, 83u);
    bool given = false;
    for (const loopsrv::Msg& m : Answer(world, &vars, {66, {Num(73)}})) given |= m.code == 81 && m.fields[0].num == 3;
    EXPECT_TRUE(given);
}

// The town's services: each button of a townsperson's dialog opens its
// service's records, and each request its window builds is answered as the
// window waits for it. Requests carry their lists as the client sends them.
TEST(KcWorld, TheTownsServicesAnswerWhatTheirWindowsSend) {
    using loopsrv::Num;
    const loopsrv::WorldSetting world = LoadTheWorld();
    if (::testing::Test::HasFailure()) return;
    std::map<std::string, u32> vars = world.script.vars;
    const auto words = [](std::vector<u32> v) {
        std::vector<u8> b;
        for (u32 x : v)
            for (u32 k = 0; k < 4; ++k) b.push_back(u8(x >> (8 * k)));
        return loopsrv::Bytes(b);
    };
    const loopsrv::Field none = loopsrv::Bytes({});
    // 81 {kind, price, count, items, value, count, items}
    const auto whole = [&](u32 kind, u32 price, std::vector<u32> first, u32 value, std::vector<u32> second) {
        return loopsrv::Msg{81, {Num(kind), Num(price), Num(u32(first.size())), first.empty() ? none : words(first), Num(value),
                                 Num(u32(second.size())), second.empty() ? none : words(second)}};
    };
    // 83 {kind, flag, 0, count, items, 0, count, items}
    const auto quote = [&](u32 kind, u32 flag, std::vector<u32> first, std::vector<u32> second) {
        return loopsrv::Msg{83, {Num(kind), Num(flag), Num(0), Num(u32(first.size())), first.empty() ? none : words(first),
                                 Num(0), Num(u32(second.size())), second.empty() ? none : words(second)}};
    };
    const u32 gold = vars["gold"];
    struct Step {
        const char* what;
        loopsrv::Msg request;
        std::vector<u32> codes;  // the answer's messages in order
    } steps[] = {
            {"Mira's dialog", {64, {Num(202), Num(0)}}, {129, 130, 127}},
            {"Mira's pages", {66, {Num(4)}}, {198, 355, 357, 207, 207, 133, 251, 135}},
            {"the sell page's list prices", quote(13, 1, {122, 123}, {}), {133, 251, 135}},
            {"a quote to buy", quote(12, 0, {}, {306}), {249}},
            {"a quote to sell", quote(13, 0, {123}, {}), {249}},
            {"the dye bought", whole(12, 450, {}, 0, {306}), {322, 339, 206}},
            {"the dye sold", whole(13, 0, {123}, 60, {}), {354, 324, 206}},
            {"Odo's sword bought",
             {84, {Num(1), Num(60), Num(0), none, Num(0), none, Num(0), Num(1), words({303}), Num(1), loopsrv::Bytes({1})}},
             {322, 339, 206}},
            {"the crown refused",
             {84, {Num(1), Num(99999), Num(0), none, Num(0), none, Num(0), Num(1), words({304}), Num(1), loopsrv::Bytes({1})}},
             {200}},
            {"a sale to Odo", whole(11, 0, {120}, 17, {}), {354, 324, 206}},
            {"Wynn's dialog", {64, {Num(204), Num(0)}}, {129, 130, 127, 127}},
            {"Wynn's skills", {66, {Num(5)}}, {198, 133, 205}},
            {"a skill learned", {66, {Num(0x0A000000 + 300)}}, {222, 235, 206}},
            {"the unlock page", {66, {Num(9)}}, {198, 197}},
            {"a profession's skills", {66, {Num(0x10010000)}}, {133, 251, 227}},
            {"a skill unlocked", {66, {Num(0x10000000 + 11)}}, {206, 30}},
            {"Juno's dialog", {64, {Num(205), Num(0)}}, {129, 130, 127, 127, 127}},
            {"registration", {66, {Num(6)}}, {198, 197}},
            {"a guild registered", {61, {Num(100), loopsrv::Text(u"Moss Lanterns"), loopsrv::Text(u"ML")}}, {293, 284, 339, 206}},
            {"the guild's pages", {66, {Num(7)}}, {198, 202, 197, 203}},
            {"a service bought", {59, {Num(10000), Num(1), Num(0), none}}, {206}},
            {"a tabard accepted", {63, {Num(500), Num(1), Num(2), Num(3), Num(4), Num(5), Num(120), Num(77)}}, {293, 206}},
            {"faction donated", {60, {Num(0), Num(0), Num(5000)}}, {235, 206}},
            {"the account name window", {66, {Num(8)}}, {198, 197}},
            {"an account name", {85, {Num(0), loopsrv::Text(u"Test Two")}}, {206}},
            {"Sefa's dialog", {64, {Num(206), Num(0)}}, {129, 130, 127}},
            {"the stylist", {66, {Num(10)}}, {132}},
            {"a new look", {91, {Num(0x00300101)}}, {90, 192, 17}},
            {"the collector's list", {66, {Num(11)}}, {198, 355, 357, 355, 357, 133, 199}},
            {"the stones given", whole(2, 0, {121}, 0, {310}), {354, 322, 206}},
    };
    for (const Step& s : steps) {
        std::vector<u32> codes;
        for (const loopsrv::Msg& m : Answer(world, &vars, s.request)) codes.push_back(m.code);
        EXPECT_EQ(codes, s.codes) << s.what;
    }
    // The gold followed the deals: -450 +60 -60 +17 -100 (the registration).
    EXPECT_EQ(vars["gold"], gold - 450 + 60 - 60 + 17 - 100);
    EXPECT_EQ(vars["faction"], 0u);
}

// The party's windows: the search's listing and join, the companions' hire
// and dismissal, the heroes added and taken out, the matches to observe.
// Each answer is what its window waits for, and each message fits its
// format as the client reads it.
TEST(KcWorld, ThePartyWindowsRequestsAreAnsweredWithMessagesThatFit) {
    using loopsrv::Num;
    const loopsrv::WorldSetting world = LoadTheWorld();
    if (::testing::Test::HasFailure()) return;
    std::map<std::string, u32> vars = world.script.vars;
    loopsrv::Table recv;
    std::string reason;
    ASSERT_TRUE(loopsrv::TableBuild(loopsrv::GameRecvFormats().data(), u32(loopsrv::GameRecvFormats().size()), 4096,
                                    &recv, &reason))
        << reason;
    struct Step {
        const char* what;
        loopsrv::Msg request;
        std::vector<u32> codes;  // the answer's messages in order
    } steps[] = {
            {"the own party listed", {177, {Num(1), loopsrv::Text(u"Room for two"), Num(0)}}, {479, 480}},
            {"the listing withdrawn", {178, {}}, {481, 480}},
            {"Bram's party joined from the search",
             {177, {Num(1), loopsrv::Text(u""), Num(1)}},
             {479, 480, 477, 478, 481, 468, 461, 461, 461, 469, 436, 482, 480}},
            {"Bram's party joined, listed", {179, {Num(1)}}, {477, 478, 481, 468, 461, 461, 461, 469, 436, 482, 480}},
            {"Dell hired", {166, {Num(220)}}, {449}},
            {"Dell dismissed", {176, {Num(220)}}, {450}},
            {"Ardal added", {36, {Num(1)}}, {115, 452}},
            {"Ardal taken out", {37, {Num(1)}}, {453, 118}},
            {"every hero taken out on leaving", {37, {Num(38)}}, {453, 453, 453}},
            {"the matches to observe", {150, {}}, {415, 415, 416}},
            {"the finished match refused", {148, {Num(2)}}, {442}},
    };
    for (const Step& s : steps) {
        std::vector<u32> codes;
        for (const loopsrv::Msg& m : Answer(world, &vars, s.request)) {
            codes.push_back(m.code);
            const GcMsgFormat* f = loopsrv::TableFind(recv, m.code);
            std::vector<u8> bytes;
            EXPECT_TRUE(f && loopsrv::Encode(*f, m, &bytes)) << s.what << ": " << loopsrv::MsgText(m);
        }
        EXPECT_EQ(codes, s.codes) << s.what;
    }
}

}  // namespace
