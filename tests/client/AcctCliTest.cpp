// The account client through its channel: features, the hero, PvP and skill
// unlock records, the full refresh of the PvP table, and the messages it
// refuses.

#include "client/AcctCliApi.h"
#include "client/AcctCliMsgTables.h"
#include "client/MsCliApi.h"

#include "CliKit.h"

namespace {

using namespace kvtest;
using loopsrv::Field;
using loopsrv::Num;
using loopsrv::Text;

// What the account notifications carried, read during their broadcast.
struct AcctHeard {
    std::u16string notice;
    AcctCliPvpChanged pvp{};
    // The payload of the latest feature or hero notification.
    std::vector<u32> words;
};

AcctHeard& Acct() {
    // Lives as long as the program, so SetUp has to clear it for each test.
    static AcctHeard heard;
    return heard;
}

void AcctListener(u32 code, uintptr_t first, uintptr_t second) {
    RecordBroadcast(code, first, second);
    // A feature notification carries three words and a hero one four. The fifth field of the hero
    // message is not among them: it only says whether to stay silent.
    const u32 n = code == UI_MSG_ACCT_FEATURE ? 3 : code == UI_MSG_ACCT_HERO_ADDED ? 4 : 0;
    if (n) Acct().words.assign(reinterpret_cast<const u32*>(first), reinterpret_cast<const u32*>(first) + n);
    if (code == UI_MSG_ACCT_NOTICE) Acct().notice = reinterpret_cast<const char16_t*>(first);
    // Copies the pointers and not the strings behind them, so later checks only compare name and
    // text with null.
    if (code == UI_MSG_ACCT_PVP_CHANGED) Acct().pvp = *reinterpret_cast<const AcctCliPvpChanged*>(first);
}

// A count and its array of 32-bit words.
std::vector<Field> WordArray(std::vector<u32> words) {
    // The count sent ahead of the bytes is in words, not bytes.
    std::vector<u8> b(4 * words.size());
    std::memcpy(b.data(), words.data(), b.size());
    return {Num(u32(words.size())), loopsrv::Bytes(b)};
}

// Sends account messages by number and reads the client's state back through its getters. The
// helpers return what Send returns, so a test can tell a row that was dropped from a connection
// that was closed.
class AcctCliTest : public CliTest {
public:
    void SetUp() override {
        CliTest::SetUp();
        Acct() = AcctHeard{};
        CliSetBroadcastHooksForTest(AcctListener);
    }
    static std::vector<Field> Values(u32 n, u32 first = 100) {
        // A count followed by that many consecutive numbers: n = 3 and first = 300 give 3, 300,
        // 301, 302.
        std::vector<Field> f{Num(n)};
        for (u32 i = 0; i < n; ++i) f.push_back(Num(first + i));
        return f;
    }
    // Message 27 changes the live table at once. A non-zero silent flag stores the row without a
    // notification.
    bool SetPvp(u32 row, u32 silent, u32 n, u32 first = 100) {
        std::vector<Field> f{Num(row), Num(silent)};
        for (const Field& v : Values(n, first)) f.push_back(v);
        return Send({27, f});
    }
    // Message 28 adds a row to a refresh that stays apart from the live table until message 29
    // commits it.
    bool AddPending(u32 row, u32 n, u32 first = 100) {
        std::vector<Field> f{Num(row)};
        for (const Field& v : Values(n, first)) f.push_back(v);
        return Send({28, f});
    }
    static std::vector<u32> PvpValues(u32 row) {
        std::vector<u32> v;
        AcctCliGetPvpUnlockValues(row, &v);
        return v;
    }
    static std::vector<u32> Heroes() {
        std::vector<u32> v;
        AcctCliGetHeroUnlockBits(&v);
        return v;
    }
};

TEST_F(AcctCliTest, FeaturesStaySortedAndEachChangeNotifies) {
    // The keys arrive out of order on purpose, and each one must still be found afterwards. The
    // fields are key, total and used.
    for (u32 key : {7u, 2u, 5u}) ASSERT_TRUE(Send({17, {Num(key), Num(key * 10), Num(1)}}));
    for (u32 key : {2u, 5u, 7u}) {
        EXPECT_EQ(AcctCliGetFeatureValue(key), key * 10) << key;
        // What is left is the total less the used part: key 7 has 70 and 1, so 69.
        EXPECT_EQ(AcctCliHasFeature(key), key * 10 - 1) << key;
    }
    // 3 less 5 would wrap around in unsigned arithmetic, so the answer has to be held at 0.
    ASSERT_TRUE(Send({17, {Num(5), Num(3), Num(5)}}));
    EXPECT_EQ(Acct().words, (std::vector<u32>{5, 3, 5}));
    EXPECT_EQ(HeardCount(UI_MSG_ACCT_FEATURE), 4u) << "key 5 again notifies again";
    EXPECT_EQ(AcctCliHasFeature(5), 0u) << "used above total";
    EXPECT_EQ(AcctCliGetFeatureValue(5), 3u);
    EXPECT_EQ(AcctCliGetFeatureValue(6), 0u);
    EXPECT_EQ(AcctCliHasFeature(6), 0u);
    // Leaving the map drops the features but keeps the unlocks.
    ASSERT_TRUE(Send({30, {Num(12), Num(1)}}));
    AcctCliReset();
    EXPECT_EQ(AcctCliGetFeatureValue(7), 0u);
    std::vector<u32> skills;
    AcctCliGetSkillUnlockBits(&skills);
    EXPECT_EQ(skills, std::vector<u32>{1u << 12});
}

TEST_F(AcctCliTest, HeroAndSkillSetsGrowShrinkAndNotify) {
    ASSERT_TRUE(Send({25, {Num(40), Num(1), Num(2), Num(3), Num(0)}}));
    // Bit 40 is bit 8 of word 1, so the set grows to two words with the first one empty.
    EXPECT_EQ(Heroes(), (std::vector<u32>{0, 1u << 8}));
    ASSERT_EQ(HeardCount(UI_MSG_ACCT_HERO_ADDED), 1u);
    EXPECT_EQ(Acct().words, (std::vector<u32>{40, 1, 2, 3}));
    ASSERT_TRUE(Send({18, {Num(40)}}));
    EXPECT_EQ(Heroes().size(), 1u) << "clearing bit 40 leaves one word";
    ASSERT_TRUE(Send({18, {Num(200)}}));
    EXPECT_EQ(HeardCount(UI_MSG_ACCT_HERO_CLEARED), 2u) << "a bit whose word does not exist still notifies";
    ASSERT_TRUE(Send({25, {Num(3), Num(0), Num(0), Num(0), Num(1)}}));
    EXPECT_EQ(HeardCount(UI_MSG_ACCT_HERO_ADDED), 1u) << "silent";
    // The zero word at the end is dropped on replacement, as it is after clearing a bit.
    ASSERT_TRUE(Send({26, WordArray({5, 0})}));
    EXPECT_EQ(Heroes(), std::vector<u32>{5});
    EXPECT_EQ(HeardCount(UI_MSG_ACCT_HEROES_REPLACED), 1u);

    ASSERT_TRUE(Send({30, {Num(4000), Num(0)}}));
    std::vector<u32> skills;
    AcctCliGetSkillUnlockBits(&skills);
    // 4000 / 32 is 125, so the bit lies in the 126th word, as its bit 0.
    ASSERT_EQ(skills.size(), 126u);
    EXPECT_EQ(skills.back(), 1u << (4000 % 32));
    ASSERT_TRUE(Send({20, {Num(4000)}}));
    ASSERT_TRUE(Send({31, WordArray({1, 2, 3})}));
    AcctCliGetSkillUnlockBits(&skills);
    EXPECT_EQ(skills, (std::vector<u32>{1, 2, 3}));
    EXPECT_EQ(HeardCount(UI_MSG_ACCT_SKILL_ADDED), 1u);
    EXPECT_EQ(HeardCount(UI_MSG_ACCT_SKILL_CLEARED), 1u);
    EXPECT_EQ(HeardCount(UI_MSG_ACCT_SKILLS_REPLACED), 1u);
}

TEST_F(AcctCliTest, PvpRowsKeepTheirLatestValues) {
    ASSERT_TRUE(SetPvp(12, 0, 2, 100));
    // A row that keeps its count is overwritten where it lies, while the change to three values
    // further down needs new room in the pool.
    ASSERT_TRUE(SetPvp(12, 0, 2, 200));
    EXPECT_EQ(PvpValues(12), (std::vector<u32>{200, 201})) << "same count: in place";
    ASSERT_TRUE(SetPvp(12, 0, 3, 300));
    EXPECT_EQ(PvpValues(12), (std::vector<u32>{300, 301, 302}));
    std::vector<u32> bits;
    AcctCliGetPvpUnlockBits(&bits);
    EXPECT_EQ(bits, std::vector<u32>{1u << 12});
    ASSERT_TRUE(SetPvp(3, 1, 0));
    EXPECT_TRUE(PvpValues(3).empty()) << "a repeat count of 0 adds the row with no values";
    // The three changes of row 12 count, and the silent row 3 does not.
    EXPECT_EQ(HeardCount(UI_MSG_ACCT_PVP_CHANGED), 3u) << "silent rows are not announced";
    // The row's description by the item client: the empty unlock row's name,
    // and no text for values that name no modifier.
    EXPECT_EQ(Acct().pvp.row, 12u);
    EXPECT_NE(Acct().pvp.name, nullptr);
    EXPECT_EQ(Acct().pvp.text, nullptr);
    EXPECT_EQ(Acct().pvp.modelFileId, 0u);
    ASSERT_TRUE(Send({19, {Num(12)}}));
    EXPECT_TRUE(PvpValues(12).empty());
    ASSERT_TRUE(Send({19, {Num(12)}}));
    EXPECT_EQ(HeardCount(UI_MSG_ACCT_PVP_REMOVED), 1u) << "a row that is not set is not removed twice";
}

TEST_F(AcctCliTest, ChangedRowsDoNotGrowThePoolWithoutLimit) {
    ASSERT_TRUE(SetPvp(7, 1, 4));
    for (u32 n = 1; n <= 60; ++n) {
        // Switching between one and two values makes each change after the first alter the count,
        // so the row can never be rewritten in place and its old values are left behind in the
        // pool.
        ASSERT_TRUE(SetPvp(12, 1, n % 2 ? 1 : 2, n));
        const u32 used = 4 + (n % 2 ? 1 : 2);
        // The live values are the four of row 7 and the one or two of row 12. The pool may reach
        // twice that, so after an even step with 6 live values it holds at most 12.
        EXPECT_LE(AcctCliUnlockPoolSize(), 2 * used) << "after change " << n;
    }
    EXPECT_EQ(PvpValues(7), (std::vector<u32>{100, 101, 102, 103}));
    EXPECT_EQ(PvpValues(12), (std::vector<u32>{60, 61}));
}

TEST_F(AcctCliTest, AFullRefreshReplacesTheTableOnCommit) {
    ASSERT_TRUE(SetPvp(5, 1, 2));
    // Rows set one at a time do not make the table ready: only a commit does.
    EXPECT_EQ(AcctCliIsUnlockTableReady(), 0u);
    ASSERT_TRUE(AddPending(2, 1, 20));
    // 64 values are the most one row can carry, since a 65th breaks the framing.
    ASSERT_TRUE(AddPending(9, 64, 900));
    EXPECT_EQ(PvpValues(5).size(), 2u) << "the refresh waits for its commit";
    ASSERT_TRUE(Send({29, {}}));
    // Row 5 was not part of the refresh, so the commit removes it.
    EXPECT_TRUE(PvpValues(5).empty());
    EXPECT_EQ(PvpValues(2), std::vector<u32>{20});
    EXPECT_EQ(PvpValues(9).size(), 64u);
    EXPECT_EQ(AcctCliIsUnlockTableReady(), 1u);
    // A commit with no refresh before it empties the table and stays ready.
    ASSERT_TRUE(Send({29, {}}));
    std::vector<u32> bits;
    AcctCliGetPvpUnlockBits(&bits);
    EXPECT_TRUE(bits.empty());
    EXPECT_EQ(AcctCliIsUnlockTableReady(), 1u);
    EXPECT_EQ(HeardCount(UI_MSG_ACCT_PVP_COMMITTED), 2u);
}

TEST_F(AcctCliTest, SixtyFiveValuesBreakTheFramingAndCloseTheConnection) {
    std::vector<Field> f{Num(9)};
    for (const Field& v : Values(65)) f.push_back(v);
    std::vector<u8> bytes;
    // The message is encoded here and fed as raw bytes, because the refusal has to come from the
    // client's own framing.
    ASSERT_TRUE(loopsrv::Encode(*loopsrv::TableFind(out, 28), {28, f}, &bytes, true));
    EXPECT_FALSE(feed.Feed(bytes));
}

// A notice with the server's own words closes its literal with a word below 32.
TEST_F(AcctCliTest, CodedNoticesArriveAsSent) {
    // The coded words in front and the closing word 1 are part of the notice. None of them is 0,
    // so the listener's copy of a zero-terminated string takes them all.
    const std::u16string coded = u"\x0108\x0107" u"Gift ready\x0001";
    ASSERT_TRUE(Send({24, {Text(coded)}}));
    EXPECT_EQ(Acct().notice, coded);
}

TEST_F(AcctCliTest, UnusableRowsAreLoggedAndDropped) {
    // Row 5 in the live table and row 10 in the pending refresh are the witnesses: no bad row
    // below may change either of them.
    ASSERT_TRUE(SetPvp(5, 1, 2));
    ASSERT_TRUE(AddPending(10, 1));
    struct Case {
        const char* name;
        std::function<bool(AcctCliTest*)> send;
        const char* line;
    } cases[] = {
        {"message 27 past the unlock rows", [](AcctCliTest* t) { return t->SetPvp(390, 0, 1); }, "row 390 is past"},
        {"message 28 past the unlock rows", [](AcctCliTest* t) { return t->AddPending(500, 1); }, "row 500 is past"},
        {"message 28 out of order", [](AcctCliTest* t) { return t->AddPending(4, 1); }, "does not follow row 10"},
        {"message 28 twice", [](AcctCliTest* t) { return t->AddPending(10, 2); }, "does not follow row 10"},
    };
    for (const Case& c : cases) {
        // A new capture and an empty broadcast list for each case, so that the counts belong to
        // that case alone.
        LogCapture log;
        HeardList().clear();
        EXPECT_TRUE(c.send(this)) << c.name << ": the connection stays open";
        EXPECT_EQ(log.Count(c.line), 1u) << c.name;
        EXPECT_TRUE(HeardList().empty()) << c.name;
        EXPECT_EQ(PvpValues(5), (std::vector<u32>{100, 101})) << c.name;
        // A dropped row must not move the mark against which the order of the next row is checked.
        EXPECT_EQ(AcctCliUnlockLastPending(), 10u) << c.name;
    }
    ASSERT_TRUE(Send({29, {}}));
    // One value and not two, so the second message for row 10 left no trace.
    EXPECT_EQ(PvpValues(10), std::vector<u32>{100}) << "the refresh before the bad rows stands";
    EXPECT_TRUE(Send({17, {Num(1), Num(2), Num(0)}})) << "the next good message";
}

}  // namespace
