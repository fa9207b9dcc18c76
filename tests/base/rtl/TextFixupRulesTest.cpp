/*
 * Checks a table of rules and the lookup that searches it by key, language and position. The table
 * has to stay in ascending unsigned key order, and where several rows share a key the lookup must
 * give the first one that fits the query. The cases name exact row numbers, so adding or moving a
 * row in the table means updating the numbers here.
 */
#include "base/rtl/TextFixupRules.h"

#include <gtest/gtest.h>

TEST(TextFixupRules, TableIsSortedByUnsignedKey) {
    for (u32 i = 1; i < kTextFixupRuleCount; ++i)
        EXPECT_LE(TextFixupRuleTable[i - 1].key, TextFixupRuleTable[i].key) << "row " << i;
    // The equal keys, where table order decides.
    for (u32 i : {3u, 12u, 13u, 14u, 21u, 22u, 40u})
        EXPECT_EQ(TextFixupRuleTable[i].key, TextFixupRuleTable[i + 1].key) << "row " << i;
    EXPECT_EQ(TextFixupRuleTable[0].key, 193050466u);
    EXPECT_EQ(TextFixupRuleTable[58].key, 4167578316u);
}

TEST(TextFixupRules, FindsTheFirstMatchingRow) {
    constexpr int kNone = -1;
    struct Case {
        u32 key, language, position;
        int row;
    };
    // Row is the expected index, or kNone for no match. Rows 12 to 15 share key 866511554, so
    // language and position choose among them: language 18 at position 0 gives row 12, language 0
    // at position 2 gives row 13, and language 1 at position 0 fits none.
    const Case cases[] = {
        {0, 0, 0, kNone},
        {0, 18, 2, kNone},
        {4294967295u, 18, 2, kNone},
        {4294967295u, 0, 1, kNone},
        {249582595, 18, 2, kNone},  // between rows 2 and 3
        {193050466, 0, 1, 0},
        {193050466, 0, 0, kNone},
        {0xDD141C82, 3, 1, 51},  // the form markers
        {0x92DA6168, 18, 2, 38},
        {0x92DA6168, 0, 0, kNone},
        {866511554, 3, 0, 15},
        {866511554, 18, 0, 12},
        {866511554, 1, 0, kNone},
        {866511554, 0, 1, kNone},
        {866511554, 0, 2, 13},
        {2612514483u, 3, 0, 40},
        {2612514483u, 3, 1, 41},
        {2612514483u, 0, 0, kNone},
        {2612514483u, 0, 1, 41},
        {3900393447u, 0, 0, 55},
        {3900393447u, 1, 1, 55},
        {3900393447u, 5, 2, 55},
        {3900393415u, 0, 0, 54},
        {3900393415u, 4, 2, 54},
        {3900393415u, 0, 1, kNone},
        {1201176704, 4, 1, 23},
        {1201176704, 0, 1, kNone},
        {4167578316u, 2, 0, 58},
        {4167578316u, 0, 0, kNone},
    };
    for (const Case& c : cases) {
        const TextFixupRule* found = TextFixupFindRule(c.key, c.language, c.position);
        // The lookup returns a pointer into the table itself, so the distance from its start is
        // the row number.
        const int row = found ? static_cast<int>(found - TextFixupRuleTable) : kNone;
        EXPECT_EQ(row, c.row) << c.key << " language " << c.language << " position " << c.position;
    }
    // Every row's own key finds a row at or before it with a wildcard query.
    for (u32 i = 0; i < kTextFixupRuleCount; ++i) {
        const TextFixupRule* found = TextFixupFindRule(TextFixupRuleTable[i].key, 18, 2);
        ASSERT_NE(found, nullptr);
        // An earlier row with the same key may answer first, as row 40 can for row 41, so the
        // bound is "at most i".
        EXPECT_LE(found - TextFixupRuleTable, static_cast<long>(i));
        EXPECT_EQ(found->key, TextFixupRuleTable[i].key);
    }
}
