// The quest list: groups by place and flags in kind order, flagged entries
// first, groups that come and go with their remembered open state, and the
// selection key.

#include "QuestFixture.h"

#include <algorithm>

#include "engine/controls/CtlBtn.h"

namespace kvtest {
namespace {

class QuestListTest : public QuestFixture {
protected:
    std::vector<u32> GroupOf(u32 quest) {
        std::vector<u32> keys;
        for (const Group& g : Groups())
            if (std::count(g.quests.begin(), g.quests.end(), quest)) keys.push_back(g.key);
        return keys;
    }
    void Toggle(u32 group) {
        Do([&] { CtlBtnClick(FrameGetChild(FrameGetChild(group, kQuestGroupHeader), 0)); });
    }
};

TEST_F(QuestListTest, QuestsGroupByPlaceAndFlagsInKindOrder) {
    Enter();
    Quest(1, 0, 1);
    Quest(2, 0, 1);
    Quest(3, 0x10, 2);  // the current map's, whatever its place
    Quest(4, 0x20, 2);
    Quest(5, 0x40, 2);
    Quest(6, 0, 2);
    Objective(1, 1);
    ASSERT_NE(Open(), 0u);
    const std::vector<Group> groups = Groups();
    ASSERT_EQ(groups.size(), 5u);
    std::vector<u32> kinds;
    for (const Group& g : groups) kinds.push_back(g.kind);
    EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end()));
    EXPECT_EQ(groups[0].kind, kQuestGroupCurrentMap);
    EXPECT_EQ(groups[1].kind, kQuestGroupPrimary);
    EXPECT_EQ(groups[2].kind, kQuestGroupPlace2);
    EXPECT_EQ(GroupOf(1), GroupOf(2));
    EXPECT_NE(GroupOf(1), GroupOf(6));
    EXPECT_NE(GroupOf(5), GroupOf(6));  // one place, two kinds
    std::vector<u32> current = groups[0].quests;
    std::sort(current.begin(), current.end());
    EXPECT_EQ(current, (std::vector<u32>{3, ~0u}));
    EXPECT_EQ(groups[1].quests, std::vector<u32>{4});
}

// A quest the server names with nothing (or with text the client drops) is
// still listed, under the empty text.
TEST_F(QuestListTest, AQuestWithoutANameIsListedAndDrawsNothing) {
    Enter();
    Do([&] { ChCliQuestAdd(20, 0, Place(1), nullptr, nullptr, kNoMap); });
    Do([&] { ChCliQuestAdd(21, 0, Place(1), u"plain", nullptr, kNoMap); });
    ASSERT_NE(Open(), 0u);
    EXPECT_EQ(GroupOf(20), GroupOf(21));
    EXPECT_EQ(GroupOf(20).size(), 1u);
}

TEST_F(QuestListTest, AFlaggedEntrySortsFirstWhateverItsName) {
    Enter();
    Quest(10, 0, 3, 9001);
    Quest(11, 0, 3, 9002);
    Quest(12, 0x04, 3, 9003);
    ASSERT_NE(Open(), 0u);
    const std::vector<Group> groups = Groups();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].quests.size(), 3u);
    EXPECT_EQ(groups[0].quests[0], 12u);
}

TEST_F(QuestListTest, AGroupComesBackWithItsRememberedOpenState) {
    Enter();
    Quest(20, 0, 4);
    Quest(21, 0, 5);
    ASSERT_NE(Open(), 0u);
    std::vector<Group> groups = Groups();
    ASSERT_EQ(groups.size(), 2u);
    const u32 closed = GroupOf(20).at(0);
    for (const Group& g : groups) {
        EXPECT_TRUE(g.open);
        if (g.key == closed) Toggle(g.frame);
    }
    for (const Group& g : Groups()) EXPECT_EQ(g.open, g.key != closed) << g.key;

    // The last quest of the group goes, and so does the group.
    Do([] { ChCliQuestRemove(20); });
    ASSERT_EQ(Groups().size(), 1u);
    Quest(22, 0, 4);
    for (const Group& g : Groups()) {
        if (std::count(g.quests.begin(), g.quests.end(), 22u)) {
            EXPECT_FALSE(g.open);
        }
    }

    // A new log.
    Close();
    ASSERT_EQ(Log(), 0u);
    ASSERT_NE(Open(), 0u);
    groups = Groups();
    ASSERT_EQ(groups.size(), 2u);
    for (const Group& g : groups) EXPECT_EQ(g.open, std::count(g.quests.begin(), g.quests.end(), 22u) == 0);
}

TEST_F(QuestListTest, AQuestThatChangesItsGroupStaysInTheOldOneUntilRemoved) {
    Enter();
    Quest(30, 0, 6);
    ASSERT_NE(Open(), 0u);
    Quest(30, 0x20, 6);
    EXPECT_EQ(GroupOf(30).size(), 2u);
    EXPECT_EQ(Selected(), (QuestKey{kQuestKeyQuest, 30}));
    Do([] { ChCliQuestRemove(30); });
    EXPECT_TRUE(Groups().empty());
}

TEST_F(QuestListTest, SelectionKeysAndWhatTheListRefuses) {
    Enter();
    ASSERT_NE(Open(), 0u);
    EXPECT_EQ(Selected(), kQuestNoKey);
    // Keys the list holds no entry for: an id past the list's ids, a kind
    // without entries, a quest the store does not know.
    for (QuestKey key : {QuestKey{kQuestKeyQuest, 0x80000000u}, kQuestNoKey, QuestKey{kQuestKeyQuest, 77}}) {
        Do([&] { FrameSendMessage(List(), QUEST_LIST_MSG_ADD, uintptr_t(&key), 0); });
        Select(key);
    }
    EXPECT_TRUE(Groups().empty());
    EXPECT_EQ(Selected(), kQuestNoKey);

    Quest(40, 0, 7);
    Quest(41, 0x20, 7);
    EXPECT_EQ(Selected(), (QuestKey{kQuestKeyQuest, 41}));
    Select(QuestKey{kQuestKeyQuest, 40});
    EXPECT_EQ(Selected(), (QuestKey{kQuestKeyQuest, 40}));
    Select(kQuestNoKey);
    EXPECT_EQ(Selected(), kQuestNoKey);
}

TEST(QuestGroupState, RemembersAtMostItsLimitOfTitles) {
    QuestGroupStateClear();
    std::vector<std::u16string> titles;
    for (u32 i = 0; i <= kQuestGroupStateLimit; ++i) titles.push_back(u"t" + std::u16string(1, char16_t(0x100 + i)));
    for (u32 i = 0; i < kQuestGroupStateLimit; ++i) EXPECT_EQ(QuestGroupStateFind(titles[i].c_str()), 1u);
    QuestGroupStateSet(titles[0].c_str(), 0);
    QuestGroupStateSet(titles.back().c_str(), 0);
    EXPECT_EQ(QuestGroupStateCount(), kQuestGroupStateLimit);
    EXPECT_EQ(QuestGroupStateFind(titles[0].c_str()), 0u);
    EXPECT_EQ(QuestGroupStateFind(titles.back().c_str()), 1u);  // not stored: open
    QuestGroupStateClear();
}

}  // namespace
}  // namespace kvtest
