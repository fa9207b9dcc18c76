// The local world as the content set describes it: the world file, its
// guild, creation and script load against the set's own index and accounts, and
// what the script gives the character is what every window needs.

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

}  // namespace
