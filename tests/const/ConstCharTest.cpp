// The character, skill and attribute tables: given values, the skill bar
// rules, the scaling of description numbers and the sealed deck.

#include "const/ConstAttrib.h"
#include "const/ConstChar.h"
#include "const/ConstHero.h"
#include "const/ConstItemOutfit.h"
#include "const/ConstMission.h"
#include "const/ConstSealedDeck.h"
#include "const/ConstSkill.h"
#include "const/ConstTitle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace kvtest {
namespace {

// The getters share one signature, so a single loop can check many tables, each at one or two
// indexes. The results are plain numbers, not strings.
TEST(ConstChar, TextTables) {
    struct Case {
        u32 (*get)(u32);
        u32 index, want;
    } cases[] = {
        {ConstCharGetProfessionName, 0, 2040},   {ConstCharGetProfessionName, 10, 31549},
        {ConstCharGetProfessionText2, 8, 2057},  {ConstCharGetProfessionText2, 9, 31553},
        {ConstCharGetProfessionText3, 10, 34524}, {ConstCharGetProfessionChapter, 7, 2},
        {ConstCharGetProfessionChapter, 9, 3},   {ConstCharGetAllegianceName, 3, 95122},
        {ConstCharGetText9, 8, 24984},           {ConstCharGetTextA, 13, 2009},
        {ConstCharGetTextB, 11, 2018},           {ConstCharGetTextC, 0, 2039},
        {ConstCharGetTextD, 11, 2403},           {ConstCharGetTextE, 2, 33635},
        {ConstCharGetSlotCode, 7, 35},           {ConstCharGetFaceLimit, 4, 28},
    };
    for (const Case& c : cases) EXPECT_EQ(c.get(c.index), c.want) << "index " << c.index;
    // The first character sits in the lowest byte, so this value reads "nonc" from the top byte
    // down. The upper three bytes have to spell "non" while the lowest may differ, as the next
    // line shows with "nonn"; the third value reads "cnon" and fails.
    EXPECT_EQ(ConstCharIsNonCode('c' | 'n' << 8 | 'o' << 16 | 'n' << 24), 1u);
    EXPECT_EQ(ConstCharIsNonCode('n' | 'n' << 8 | 'o' << 16 | 'n' << 24), 1u);
    EXPECT_EQ(ConstCharIsNonCode('n' | 'o' << 8 | 'n' << 16 | 'c' << 24), 0u) << "stored little-endian";
}

// The first argument is the field and the fourth the profession. Index 3 of set 2 becomes 14, so
// that set begins at 11 for profession 2; in set 0 the value is the index itself.
TEST(ConstChar, AppearanceValuesSplitBackIntoTheirSets) {
    // Set 2 of the face field begins at the built-in offset of the profession.
    EXPECT_EQ(ConstCharAppearanceToValue(1, 3, 2, 2, 0), 14u);
    EXPECT_EQ(ConstCharAppearanceToValue(1, 3, 0, 2, 0), 3u) << "the base set keeps the index";
    // Both start at 9, a value that no check expects, so a 0 afterwards proves that the call wrote
    // it.
    u32 index = 9, set = 9;
    ConstCharAppearanceSplit(1, 40, 2, 0, &index, &set);
    EXPECT_EQ(index, 0u) << "32 or more counts as 0";
    EXPECT_EQ(set, 0u);
    ConstCharAppearanceSplit(1, 0, 2, 0, &index, &set);
    EXPECT_EQ(set, 0u);
    EXPECT_EQ(ConstCharGetAppearanceCount(3, 0, 1, 0), 0u) << "only fields 0, 1, 2 and 7 have choices";
}

// The value runs in a straight line from rank 0 to rank 15. Rank 7 between 5 and 20 gives 5 + 15 *
// 7 / 15 = 12, and rank 1 between 0 and 10 gives 0.67, which becomes 1. Rank 8 between 0 and -30
// would be -16, but negative results end at 0.
TEST(ConstSkill, ScaleValue) {
    struct Case {
        u32 rank;
        s32 rank0, rank15, want;
    } cases[] = {
        {15, 10, 40, 40}, {0, 10, 40, 10}, {15, 10, 0, 0}, {1, 0, 10, 1}, {8, 0, -30, 0}, {7, 5, 20, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstSkillScaleValue(c.rank, c.rank0, c.rank15), c.want) << c.rank << " " << c.rank0 << " " << c.rank15;
    // The return type is signed because -1 stands for a type without a row.
    EXPECT_EQ(ConstSkillGetTypeRow(18), -1);
    EXPECT_EQ(ConstSkillGetTypeRow(13), 40);
    EXPECT_EQ(ConstSkillIsSpecialType(16), 1u);
    EXPECT_EQ(ConstSkillIsSpecialType(4), 0u);
}

TEST(ConstSkill, NoneRowsAndTestRows) {
    const ConstSkillRow* none = ConstSkillGet(3409);
    // The count is one past the last valid id, so as a counterpart it means that there is none.
    EXPECT_EQ(none->counterpart, kConstSkillCount);
    EXPECT_EQ(none->effects[5], kSkillNoEffect);
    EXPECT_EQ(none->name, 100267u);
    ConstSkillRow r = *none;
    r.availability = 1;
    ConstSkillSetForTest(3409, &r);
    EXPECT_EQ(ConstSkillGet(3409)->availability, 1u);
    // Passing null takes the test row away and brings the built one back. The tables are shared by
    // the whole process, so a row left in place would reach later tests.
    ConstSkillSetForTest(3409, nullptr);
    EXPECT_EQ(ConstSkillGet(3409)->availability, 0u);
}

// Changes rows of the global skill table for one test. Set remembers each id it touched, and
// TearDown restores exactly those.
class SkillBarTest : public ::testing::Test {
protected:
    // Starts from the row in force and replaces only the flags and the title, so the other values
    // stay valid. Without a title argument the row takes no part in title conflicts.
    void Set(u32 id, u32 flags, u32 title = kSkillNoTitle) {
        ConstSkillRow r = *ConstSkillGet(id);
        r.flags = flags;
        r.title = u8(title);
        ConstSkillSetForTest(id, &r);
        ids.push_back(id);
    }
    void TearDown() override {
        for (u32 id : ids) ConstSkillSetForTest(id, nullptr);
    }
    std::vector<u32> ids;
};

TEST_F(SkillBarTest, Conflicts) {
    Set(3000, 0);
    Set(3001, kSkillFlagRepeatable);
    Set(3002, kSkillFlagOnePerBar);
    Set(3003, kSkillFlagOnePerBar);
    Set(3004, 0, 5);
    Set(3005, 0, 6);
    Set(3006, kSkillFlagTwoPerBar);
    Set(3007, kSkillFlagTwoPerBar);
    // Slot 7 is empty, so most cases add a skill there. Slot 2 holds 3002, which is why 3003
    // clashes from slot 7 but not when it replaces that skill. The result is a set of bits, and
    // the rows are chosen so that at most one is set at a time.
    const u32 bar[8] = {3000, 3001, 3002, 3005, 3007, 3007, 3007, 0};
    struct Case {
        u32 skill, slot, want;
    } cases[] = {
        {3000, 7, 0x01},  // the bar holds it already
        {3001, 7, 0x00},  // flag 0x10 lets it stand twice
        {3003, 7, 0x04},  // two skills of flag 0x4
        {3003, 2, 0x00},  // ... unless it takes that slot
        {3004, 7, 0x08},  // titles 5 and 6
        {3006, 7, 0x10},  // the third flag-0x80000 slot found from the top
    };
    for (const Case& c : cases) EXPECT_EQ(ConstSkillBarConflicts(c.skill, c.slot, bar), c.want) << c.skill;
}

TEST(ConstAttrib, PrimaryAttributesAndTheWalkByProfession) {
    // Each pair is an attribute and the profession it is primary for, so both lookups are checked
    // from one list.
    const u32 primary[][2] = {{0, 5}, {6, 4}, {12, 6}, {16, 3}, {17, 1}, {23, 2}, {35, 7}, {36, 8}, {40, 9}, {44, 10}};
    for (const auto& p : primary) {
        EXPECT_EQ(ConstAttribIsPrimary(p[0]), 1u);
        EXPECT_EQ(ConstAttribGetProfession(p[0]), p[1]);
    }
    EXPECT_EQ(ConstAttribIsPrimary(1), 0u);
    EXPECT_EQ(ConstAttribGetProfession(27), kConstAttribNoProfession);
    EXPECT_EQ(ConstAttribGetProfession(48), kConstAttribNoProfession);
    for (u32 profession = 1; profession <= 11; ++profession) {
        std::vector<u32> walked;
        // The cursor has to start at 0 for each profession, because ConstAttribNext keeps its
        // place there between calls. The walk ends when the count is returned in place of an
        // attribute.
        u32 cursor = 0;
        for (u32 a; (a = ConstAttribNext(profession, &cursor)) != kConstAttribCount;) walked.push_back(a);
        std::vector<u32> want;
        // A scan over the whole table gives the expected list independently of the cursor, so the
        // walk must neither skip nor repeat a row and must go in ascending order.
        for (u32 a = 0; a < kConstAttribCount; ++a)
            if (ConstAttribGetProfession(a) == profession) want.push_back(a);
        EXPECT_EQ(walked, want) << "profession " << profession;
    }
    u32 cursor = 0;
    EXPECT_EQ(ConstAttribNext(12, &cursor), kConstAttribCount) << "a profession without rows";
}

// Where number is checked it equals the row's index (37 for the hero, 20 for the title), so a
// table shifted by a row would show up here.
TEST(ConstHeroTitle, GivenRows) {
    EXPECT_EQ(ConstHeroGet(0)->price, 0u);
    EXPECT_EQ(ConstHeroGet(0)->name, 100267u);
    EXPECT_EQ(ConstHeroGet(16)->price, 999999u);
    EXPECT_EQ(ConstHeroGet(17)->price, 7777u);
    EXPECT_EQ(ConstHeroGet(37)->price, 10000u);
    EXPECT_EQ(ConstHeroGet(37)->number, 37u);
    EXPECT_EQ(ConstHeroGet(5)->value, 157942u);
    EXPECT_EQ(ConstTitleGet(0)->name, 16419u);
    EXPECT_EQ(ConstTitleGet(47)->name, 88535u);
    EXPECT_EQ(ConstTitleGet(20)->number, 20u);
}

// The content's own rows: hero figures, starting outfits and the chapter
// outposts; a chapter word from outside the sets gives no outfit.
TEST(ConstHeroTitle, ContentRowsOfFiguresOutfitsAndOutposts) {
    EXPECT_EQ(ConstHeroGet(3)->model, 14500u);
    EXPECT_EQ(ConstHeroGet(3)->geometry, 14501u);
    EXPECT_EQ(ConstHeroGet(4)->model, 0u) << "a hero without a figure";
    // Preset to 9 so that the 0 expected below must come from the call. The lookups with nullptr
    // show that this output is optional.
    u32 value = 9;
    EXPECT_EQ(ConstItemGetOutfitItem(1, 3, 0, &value), 41u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(ConstItemGetOutfitItem(5, 10, 3, nullptr), 72u);
    EXPECT_EQ(ConstItemGetOutfitItem(1, 3, 5, nullptr), 0u) << "no piece at part 5";
    EXPECT_EQ(ConstItemGetOutfitItem(0, 3, 0, &value), 0u);
    EXPECT_EQ(ConstItemGetOutfitItem(9, 3, 0, nullptr), 0u);
    EXPECT_EQ(ConstMissionGetChapterOutpost(1), 0u);
    // The mission count stands for no outpost, while the 0 returned for chapter 1 is a real
    // mission.
    EXPECT_EQ(ConstMissionGetChapterOutpost(2), kConstMissionCount);
    ConstMissionSetChapterOutpostForTest(1, 2);
    EXPECT_EQ(ConstMissionGetChapterOutpost(1), 2u);
    // The count also serves to remove the override, so chapter 1 falls back from 2 to its built
    // value.
    ConstMissionSetChapterOutpostForTest(1, kConstMissionCount);
    EXPECT_EQ(ConstMissionGetChapterOutpost(1), 0u) << "the built outpost again";
}

class SealedDeckTest : public ::testing::Test {
protected:
    // Profession p's first table holds p*100+1..+10, its second p*100+51..+60.
    void SetUp() override {
        for (u32 p = 1; p <= 10; ++p)
            for (u32 t = 0; t < 2; ++t) {
                u32 skills[10];
                // For profession 3, the second table (t = 1) starts at 300 + 50 + 1 = 351 and ends
                // at 360, so an id tells which profession and table it was drawn from.
                for (u32 i = 0; i < 10; ++i) skills[i] = p * 100 + t * 50 + 1 + i;
                ConstSealedDeckSetTableForTest(p, t, skills, 10);
            }
    }
    // The tables are global, so the test's ids are withdrawn for all ten professions before
    // another test deals.
    void TearDown() override {
        for (u32 p = 1; p <= 10; ++p)
            for (u32 t = 0; t < 2; ++t) ConstSealedDeckSetTableForTest(p, t, nullptr, 0);
    }
};

// The deal depends only on its arguments, so equal seeds must give equal decks. At the seed 0 call
// the vector still holds the first deck; that it comes back empty shows that the output is
// replaced, not appended to.
TEST_F(SealedDeckTest, OneSeedDealsOneDeck) {
    std::vector<u32> a, b, c;
    ConstSealedDeckGenerate(12345, 0, 20, 0, &a);
    ConstSealedDeckGenerate(12345, 0, 20, 0, &b);
    ConstSealedDeckGenerate(54321, 0, 20, 0, &c);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    ConstSealedDeckGenerate(0, 0, 20, 0, &a);
    EXPECT_TRUE(a.empty()) << "seed 0 deals nothing";
}

TEST_F(SealedDeckTest, DeckOfEightDrawsSixAndTwoPerProfession) {
    // The deck is laid out in this order of professions, eight cards each, and not by ascending
    // number: profession 7 fills cards 0 to 7 and profession 5 cards 8 to 15.
    const u32 order[10] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
    // Nine skills are dealt outright, before the draws. They are shared out as two for profession
    // 2, none for 3 and 8, and one for each of the other seven: 2 + 7 = 9.
    const std::set<u32> guaranteed = {1, 446, 3068, 115, 40, 180, 814, 1584, 1506};
    const std::set<u32> groups = {779,  1024, 948,  1025, 1637, 1026, 782, 1023, 783,  84,   83,  85,  1351,
                                  805,  2205, 1745, 1253, 920,  923,  1249, 921, 1252, 1747, 1251, 1247, 1748,
                                  981,  2204, 963,  871,  982,  1266, 911,  780, 1988, 1021, 1987, 1022};
    std::vector<u32> deck;
    ConstSealedDeckGenerate(777, 0, 8, 0, &deck);
    // Ten professions of eight cards give 80, and the deal over all professions closes with two
    // more values, 0 and 2.
    ASSERT_EQ(deck.size(), 10u * 8 + 2);
    EXPECT_EQ(deck[80], 0u);
    EXPECT_EQ(deck[81], 2u);
    for (u32 i = 0; i < 10; ++i) {
        const u32 p = order[i];
        const std::vector<u32> chunk(deck.begin() + 8 * i, deck.begin() + 8 * i + 8);
        EXPECT_EQ(std::set<u32>(chunk.begin(), chunk.end()).size(), 8u) << "profession " << p << " drew a skill twice";
        u32 fromGuaranteed = 0;
        // The first six cards may come from the guaranteed skills, the groups or the profession's
        // first table; for profession 7 that table is 701 to 710.
        for (u32 k = 0; k < 6; ++k) {
            const u32 s = chunk[k];
            fromGuaranteed += guaranteed.count(s);
            EXPECT_TRUE(guaranteed.count(s) || groups.count(s) || (s > p * 100 && s <= p * 100 + 10))
                << "profession " << p << " first-table skill " << s;
        }
        EXPECT_EQ(fromGuaranteed, p == 2 ? 2u : (p == 3 || p == 8) ? 0u : 1u) << "profession " << p;
        // The last two cards must come from the second table, which for profession 4 is 451 to
        // 460.
        for (u32 k = 6; k < 8; ++k) EXPECT_TRUE(chunk[k] > p * 100 + 50 && chunk[k] <= p * 100 + 60) << p;
    }
    // With the second tables left out, a size of 8 yields the six first-table cards, and the
    // closing pair is absent too.
    ConstSealedDeckGenerate(777, 4, 8, 1, &deck);
    EXPECT_EQ(deck.size(), 6u) << "one profession, first tables only";
    EXPECT_EQ(deck[0], 115u);
    EXPECT_TRUE(std::count(deck.begin(), deck.end(), 84) + std::count(deck.begin(), deck.end(), 83) +
                    std::count(deck.begin(), deck.end(), 85) + std::count(deck.begin(), deck.end(), 1351) +
                    std::count(deck.begin(), deck.end(), 805) >= 1)
        << "one skill of group A goes straight in";
}

// HasSkill gets a seed and no deck, so it has to deal again with the same arguments. It takes no
// size either; its answers match a deck dealt with 20.
TEST_F(SealedDeckTest, HasSkillReplaysTheDeal) {
    std::vector<u32> deck;
    ConstSealedDeckGenerate(99, 1, 20, 0, &deck);
    for (u32 s : deck) EXPECT_EQ(ConstSealedDeckHasSkill(s, 99, 1, 0), 1u) << s;
    EXPECT_EQ(ConstSealedDeckHasSkill(3000, 99, 1, 0), 0u);
    // Seed 0 works the opposite way here: Generate deals nothing for it, while HasSkill accepts
    // the skill.
    EXPECT_EQ(ConstSealedDeckHasSkill(5, 0, 1, 0), 1u) << "seed 0";
    // 2 is in none of the test tables, but it is the value that closes a deck over all
    // professions, so it is found. 5 is in neither place.
    EXPECT_EQ(ConstSealedDeckHasSkill(2, 99, 0, 0), 1u);
    EXPECT_EQ(ConstSealedDeckHasSkill(5, 99, 0, 0), 0u);
    EXPECT_EQ(ConstSealedDeckIsSpecialSkill(830), 1u);
    EXPECT_EQ(ConstSealedDeckIsSkillSetB(726), 0u);
}

}  // namespace
}  // namespace kvtest
