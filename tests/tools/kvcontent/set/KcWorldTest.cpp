// The local world as the content set describes it: the world file, its
// guild, creation and script load against the set's own index and accounts, and
// what the script gives the character is what every window needs.

#include "loopsrv/LsContent.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(KcWorld, TheContentsWorldLoadsWholeWithItsGuildAndScript) {
    loopsrv::LoginScenario login;
    std::string error;
    ASSERT_TRUE(loopsrv::AccountsLoad(std::string(KV_CONTENT_SOURCE) + "/server/accounts.ini", &login, &error)) << error;
    loopsrv::WorldSetting world;
    ASSERT_TRUE(loopsrv::WorldLoad(std::string(KV_CONTENT_SOURCE) + "/server/world.ini", login, std::string(KV_CONTENT_SET) + "/content-index.tsv",
                                   &world, &error))
            << error;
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
    for (u32 code : {328u, 323u, 355u, 357u, 322u, 324u, 325u, 185u, 223u, 220u})
        EXPECT_TRUE(codes.count(code)) << "the world's entry sends " << code;
    EXPECT_FALSE(world.script.answers.empty());
    // The town's people and the items come with the map's manifest.
    EXPECT_GE(world.script.files.size(), 8u);
}

}  // namespace
