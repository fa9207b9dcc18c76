// The in-game context's lifetime with the outer UI and its hooks, and the
// facade's rules: reading time, the kind-and-flags text, the map display
// type and who may be watched.

#include "../GameUi.h"

#include "client/ChCliQuest.h"
#include "const/ConstMission.h"
#include "engine/agent/AgApi.h"
#include "prefs/UiPrefMap.h"
#include "ui/game/guild/GuildWindow.h"
#include "ui/world/GmApi.h"
#include "ui/world/GmContext.h"
#include "ui/game/tournament/AtnContext.h"
#include "ui/world/GmPerson.h"

namespace kvtest {
namespace {

// Exercises the in-game context through a running UI and checks the facade's answers directly. The
// two plain tests call the facade without a world, while the fixture's tests start the UI first
// and feed it account keys, map rows, bit sets or server messages before asking again. Hook names
// gather in one shared list, which the fixture empties before each of its tests and the lifetime
// test empties again between stages. Overrides are installed for the whole process, so teardown
// has to undo them.
std::vector<std::string> s_hooks;

TEST(GmApiTest, ReadingTimeGrowsWithTheText) {
    EXPECT_FLOAT_EQ(GmApiReadingTime(u""), 1.0f);
    // The text has 19 characters, giving 1.0 + 19 * 0.075 = 2.425; one more character makes the
    // 2.5 of the next line.
    EXPECT_FLOAT_EQ(GmApiReadingTime(u"twenty characters.."), 1.0f + 19 * 0.075f);
    EXPECT_FLOAT_EQ(GmApiReadingTime(u"twenty characters..."), 2.5f);
}

TEST(GmApiTest, PreferenceValueMaps) {
    const UiPrefPair* pairs = nullptr;
    // Starts at a count that no map here has, so a call that leaves it unwritten fails the first
    // check.
    u32 count = 9;
    GmApiPrefValueMap(0, &pairs, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(pairs[0].value, 1u);
    EXPECT_EQ(pairs[0].code, 0u);
    EXPECT_EQ(pairs[1].value, 0u);
    EXPECT_EQ(pairs[1].code, 1u);
    // The skill list's numbers: group mode 3 is stored as 7.
    GmApiPrefValueMap(17, &pairs, &count);
    ASSERT_EQ(count, 8u);
    EXPECT_EQ(pairs[3].value, 3u);
    EXPECT_EQ(pairs[3].code, 7u);
    for (u32 index : {16u, 18u}) {
        GmApiPrefValueMap(index, &pairs, &count);
        ASSERT_EQ(count, 3u) << index;
        EXPECT_EQ(pairs[0].value, 2u) << index;
    }
    // The pointer still holds the previous map's pairs here, so the null check proves that an
    // index without a map clears it.
    GmApiPrefValueMap(5, &pairs, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(pairs, nullptr);
}

class GmContextTest : public GameUi {
protected:
    void SetUp() override {
        s_hooks.clear();
        // The recorder must be in place before the base SetUp, since starting the UI creates the
        // context and runs the creation hooks. The lambda captures nothing and can therefore be
        // passed as a plain function pointer, which is why the list lives at namespace scope.
        GmContextSetHooksForTest([](const char* hook) { s_hooks.push_back(hook); });
        GameUi::SetUp();
    }
    void TearDown() override {
        GameUi::TearDown();
        GmContextSetHooksForTest(nullptr);
        GmApiSetOwnerLookupForTest(nullptr);
        // These are the two maps whose rows TheMapDisplayType replaces; a test that replaces
        // another map's row must add it here.
        for (u32 map : {38u, 200u}) ConstMissionSetForTest(map, nullptr);
    }
    // Returns the recorded names from the first hook through the next occurrence of the last, both
    // included. The result is empty when either is missing or the last comes only before the
    // first. Comparing it with exactly two names also proves that no other hook ran between them.
    static std::vector<std::string> Hooks(const char* first, const char* last) {
        auto a = std::find(s_hooks.begin(), s_hooks.end(), first);
        auto b = std::find(a, s_hooks.end(), last);
        return b == s_hooks.end() ? std::vector<std::string>{} : std::vector<std::string>(a, b + 1);
    }
};

TEST_F(GmContextTest, TheUiMakesItRunsTheHooksInOrderAndAnotherAccountResetsIt) {
    ASSERT_EQ(GmContextExists(), 1u);
    EXPECT_EQ(Hooks("GmHelpGuideContextCreate", "ObContextCreate"),
              (std::vector<std::string>{"GmHelpGuideContextCreate", "ObContextCreate"}));
    EXPECT_EQ(GmPersonExists(), 1u) << "the person list comes with the context";
    EXPECT_EQ(AtnContextExists(), 1u) << "the tournament window's memory comes with the context";
    Do([] { GmPersonAdd(0, u"Mirela"); });
    AtnContextRound(7) = 3;
    EXPECT_EQ(GuildContextExists(), 1u) << "the guild windows' record comes with the context";
    GuildContextGet()->page = 2;
    GuildContextGet()->memberCollapsed = 1u << 3;
    GmContext* c = GmContextGet();
    c->worldMapZoom = 2.5f;
    c->battleGuideChoice = 3;
    c->battleGuideTextA = u"guide";
    c->commanderSlots[2] = 77;
    const u8 first[16] = {1}, second[16] = {2};
    Do([&] { UiContextSetKey(first); });
    // Setting the first key may already have reset the context, so both fields are written again.
    // Emptying the list then leaves only the repeated key's effect to be judged.
    c->worldMapZoom = 2.5f;
    c->battleGuideChoice = 3;
    s_hooks.clear();
    Do([&] { UiContextSetKey(first); });
    EXPECT_EQ(c->worldMapZoom, 2.5f) << "the same account keeps every field";
    EXPECT_EQ(c->battleGuideChoice, 3u);
    EXPECT_TRUE(s_hooks.empty());
    Do([&] { UiContextSetKey(second); });
    // The pointer taken before the key change is still read: a reset restores the defaults in
    // place, and the hooks below show neither a destroy nor a create.
    EXPECT_EQ(c->worldMapZoom, 1.0f);
    EXPECT_EQ(c->battleGuideChoice, 11u);
    EXPECT_TRUE(c->battleGuideTextA.empty());
    EXPECT_EQ(c->commanderSlots[2], 0u);
    EXPECT_EQ(s_hooks, (std::vector<std::string>{"GmHelpGuideContextReset", "ObContextReset"}));
    EXPECT_EQ(GmPersonCount(), 0u) << "another account clears the person list";
    EXPECT_EQ(AtnContextGet()->rounds.Count(), 0u) << "another account forgets the rounds looked at";
    EXPECT_EQ(GuildContextGet()->page, 0u) << "another account zeroes the guild record";
    EXPECT_EQ(GuildContextGet()->memberCollapsed, 0u);
    s_hooks.clear();
    Shutdown();
    EXPECT_EQ(GmContextExists(), 0u);
    EXPECT_EQ(s_hooks, (std::vector<std::string>{"GmHelpGuideContextDestroy", "ObContextDestroy"}));
    EXPECT_EQ(GmPersonExists(), 0u);
    EXPECT_EQ(AtnContextExists(), 0u);
    EXPECT_EQ(GuildContextExists(), 0u);
    GmContextDestroy();  // nothing more without a context
}

TEST_F(GmContextTest, TheMapDisplayType) {
    u32 row[kConstMissionWords] = {};
    row[3] = 7;
    ConstMissionSetForTest(38, row);
    EXPECT_EQ(GmApiMapDisplayType(38), 10u) << "bit sets shorter than 4 words";
    // Bits 20 to 22 of word 3 are bits 116 to 118 of the first set. With its four words present
    // the answer changes from 10 to 5, although the row's type is 7.
    const u32 b1[4] = {0, 0, 0, 0x700000};
    const u32 counts[5] = {4, 0, 0, 0, 0};
    const u32* const words[5] = {b1, nullptr, nullptr, nullptr, nullptr};
    Do([&] { ChCliMapStateSetAll(counts, words); });
    EXPECT_EQ(GmApiMapDisplayType(38), 5u);
    // Region 4 or 5 with flag 0x100 and an unlock bit not marked: 10 while
    // every condition holds, else the map type.
    u32 other[kConstMissionWords] = {};
    other[1] = 4;
    other[3] = 6;
    other[4] = 0x100;
    // Word 14 holds a bit number, not a mask: 5 is matched by 1u << 5 in the marked word below.
    other[14] = 5;
    ConstMissionSetForTest(200, other);
    EXPECT_EQ(GmApiMapDisplayType(200), 10u);
    // The unlock bit is a quest's: the fifth map-state set does not unlock it.
    const u32 marked[1] = {1u << 5};
    const u32 markedCounts[5] = {0, 0, 0, 0, 1};
    const u32* const markedWords[5] = {nullptr, nullptr, nullptr, nullptr, marked};
    Do([&] { ChCliMapStateSetAll(markedCounts, markedWords); });
    EXPECT_EQ(GmApiMapDisplayType(200), 10u);
    Do([&] { ChCliQuestSetCompleted(1, marked); });
    EXPECT_EQ(GmApiMapDisplayType(200), 6u) << "the quest that unlocks the map is done";
    // Takes the completed quest back, so the unlock condition holds again. From here each case
    // breaks a single condition and restores the one before: first the bit number, then the
    // region, then the flag.
    Do([&] { ChCliQuestSetCompleted(0, nullptr); });
    other[14] = 1440;
    ConstMissionSetForTest(200, other);
    EXPECT_EQ(GmApiMapDisplayType(200), 6u);
    other[14] = 5;
    other[1] = 3;
    ConstMissionSetForTest(200, other);
    EXPECT_EQ(GmApiMapDisplayType(200), 6u);
    other[1] = 5;
    other[4] = 0;
    ConstMissionSetForTest(200, other);
    EXPECT_EQ(GmApiMapDisplayType(200), 6u);
    EXPECT_EQ(GmApiMapDisplayType(877), 10u) << "a map id from the server past the table";
}

TEST_F(GmContextTest, WhoMayBeWatched) {
    EnterWorld(12, 0, 40);
    EXPECT_EQ(GmApiCanWatchPlayer(0), 0u);
    EXPECT_EQ(GmApiCanWatchPlayer(kPlayer), 1u) << "the own player";
    EXPECT_EQ(GmApiCanWatchPlayer(9), 0u) << "neither watched nor in the party";
    EXPECT_EQ(GmApiCanWatchAgent(0), 0u);
    EXPECT_EQ(GmApiCanWatchAgent(40), 1u) << "the own agent";
    EXPECT_EQ(GmApiCanWatchAgent(41), 0u);
    // An agent with an owner is judged by its player.
    GmApiSetOwnerLookupForTest([](u32 agent) { return agent == 41 ? u32(kPlayer) : 0u; });
    EXPECT_EQ(GmApiCanWatchAgent(41), 1u);
}

TEST_F(GmContextTest, PartyMembersMayBeWatchedWhileTheOwnAgentHasStateFlag0x10) {
    EnterWorld(12, 0, 40);
    // A party of the own player and player 9.
    ASSERT_TRUE(Recv(468, {loopsrv::Num(3)}));
    for (u32 player : {u32(kPlayer), 9u}) ASSERT_TRUE(Recv(461, {loopsrv::Num(3), loopsrv::Num(player), loopsrv::Num(1)}));
    ASSERT_TRUE(Recv(469, {loopsrv::Num(3)}));
    ASSERT_TRUE(Recv(436, {loopsrv::Num(3), loopsrv::Num(kPlayer)}));
    struct Case {
        u32 state, player, watch;
    };
    // Only bit 0x10 counts: 0x30 contains it and allows player 9, 0x20 does not. Player 8 is
    // outside the party and stays refused even with the bit set.
    const Case cases[] = {{0, 9, 0}, {0x10, 9, 1}, {0x10, 8, 0}, {0x20, 9, 0}, {0x30, 9, 1}};
    for (const Case& c : cases) {
        // The message replaces the agent's state instead of adding bits, otherwise the 0x20 case
        // would still carry 0x10 from the case before.
        ASSERT_TRUE(Recv(49, {loopsrv::Num(40), loopsrv::Num(c.state)}));
        EXPECT_EQ(GmApiCanWatchPlayer(c.player), c.watch) << "state " << c.state << ", player " << c.player;
    }
}

TEST_F(GmContextTest, AnObserverMayWatchEveryone) {
    EnterWorld(12, 1, 40, 1);
    // Player 0 is refused even to an observer, while player 9 and agent 41, refused in
    // WhoMayBeWatched, are now allowed.
    EXPECT_EQ(GmApiCanWatchPlayer(0), 0u);
    EXPECT_EQ(GmApiCanWatchPlayer(9), 1u);
    EXPECT_EQ(GmApiCanWatchAgent(41), 1u);
}

}  // namespace
}  // namespace kvtest
