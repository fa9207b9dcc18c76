/*
 * Checks the order of the rule table and the lookup that depends on it. The first test walks
 * neighbouring rows and pins the runs of equal keys; the second sends key, language and position
 * through TextFixupFindRule and turns the returned pointer into a row number, with -1 for no
 * match.
 */
#include "graphics/texture/GrTextFixup.h"

#include <gtest/gtest.h>

TEST(GrTextFixup, TableIsSortedByUnsignedKey) {
    // Keys above 2147483647 would be negative in a signed comparison and sort to the front, so the
    // order holds only for unsigned values.
    for (u32 i = 1; i < kTextFixupRuleCount; ++i)
        EXPECT_LE(TextFixupRuleTable[i - 1].key, TextFixupRuleTable[i].key) << "row " << i;
    // The equal keys, where table order decides.
    for (u32 i : {4u, 13u, 14u, 15u, 22u, 23u, 41u})
        EXPECT_EQ(TextFixupRuleTable[i].key, TextFixupRuleTable[i + 1].key) << "row " << i;
    EXPECT_EQ(TextFixupRuleTable[0].key, 74965018u);
    EXPECT_EQ(TextFixupRuleTable[58].key, 4167578316u);
}

TEST(GrTextFixup, FindsTheFirstMatchingRow) {
    constexpr int kNone = -1;
    struct Case {
        u32 key, language, position;
        int row;
    };
    // Key 866511554 fills rows 13 to 16, so the other two arguments decide: language 3 at position
    // 0 gives row 16, language 18 gives row 13, and language 1 gives none.
    const Case cases[] = {
        {0, 0, 0, kNone},
        {0, 18, 2, kNone},
        {4294967295u, 18, 2, kNone},
        {4294967295u, 0, 1, kNone},
        {249582595, 18, 2, kNone},  // between rows 3 and 4
        {74965018, 0, 1, 0},
        {74965018, 0, 0, kNone},
        {866511554, 3, 0, 16},
        {866511554, 18, 0, 13},
        {866511554, 1, 0, kNone},
        {866511554, 0, 1, kNone},
        {866511554, 0, 2, 14},
        {2612514483u, 3, 0, 41},
        {2612514483u, 3, 1, 42},
        {2612514483u, 0, 0, kNone},
        {2612514483u, 0, 1, 42},
        {3900393447u, 0, 0, 55},
        {3900393447u, 1, 1, 55},
        {3900393447u, 5, 2, 55},
        {3900393415u, 0, 0, 54},
        {3900393415u, 4, 2, 54},
        {3900393415u, 0, 1, kNone},
        {1201176704, 4, 1, 24},
        {1201176704, 0, 1, kNone},
        {4167578316u, 2, 0, 58},
        {4167578316u, 0, 0, kNone},
    };
    for (const Case& c : cases) {
        const TextFixupRule* found = TextFixupFindRule(c.key, c.language, c.position);
        const int row = found ? static_cast<int>(found - TextFixupRuleTable) : kNone;
        EXPECT_EQ(row, c.row) << c.key << " language " << c.language << " position " << c.position;
    }
    // Every row's own key finds a row at or before it with a wildcard query.
    for (u32 i = 0; i < kTextFixupRuleCount; ++i) {
        const TextFixupRule* found = TextFixupFindRule(TextFixupRuleTable[i].key, 18, 2);
        ASSERT_NE(found, nullptr);
        // Where keys repeat, an earlier row may win: the key of row 16 may be answered by row 13.
        EXPECT_LE(found - TextFixupRuleTable, static_cast<long>(i));
        EXPECT_EQ(found->key, TextFixupRuleTable[i].key);
    }
}
