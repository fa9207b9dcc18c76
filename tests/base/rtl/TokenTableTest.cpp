/*
 * Tests a keyword table that is built once from pairs of word and value and then searched in two
 * ways: by whole word, or for a keyword at a text cursor. Both searches ignore ASCII case, and a
 * miss writes TOKEN_NOT_FOUND to the value.
 */
#include "base/rtl/TokenTable.h"

#include <gtest/gtest.h>

TEST(TokenTable, WholeWordsMatchIgnoringAsciiCase) {
    const TokenPair pairs[] = {{u"col", 1}, {u"color", 2}, {u"c", 3}};
    TokenTable table;
    TokenTableInit(&table, 3, pairs);
    EXPECT_EQ(table.shortest, 1u);
    EXPECT_EQ(table.entries.Count(), 8u);  // 2 x 3 rounded up to a power of two
    EXPECT_EQ(table.mask, 7u);

    u32 value = 0;
    EXPECT_TRUE(TokenTableFind(&table, u"COLOR", &value));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(TokenTableFind(&table, u"Col", &value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(TokenTableFind(&table, u"c", &value));
    EXPECT_EQ(value, 3u);
    // In turn a mere prefix, a keyword with a letter too many, the empty string, an unknown word,
    // and a word whose first letter is not ASCII and so must not count as c.
    for (const char16_t* miss : {u"colo", u"colors", u"", u"x", u"\u00E7ol"}) {
        value = 0;
        EXPECT_FALSE(TokenTableFind(&table, miss, &value));
        EXPECT_EQ(value, TOKEN_NOT_FOUND);
    }

    // A table that was never initialised finds nothing instead of failing.
    TokenTable empty;
    EXPECT_FALSE(TokenTableFind(&empty, u"col", &value));
}

TEST(TokenTable, MatchTakesAKeywordAtTheCursor) {
    const TokenPair pairs[] = {{u"width", 10}, {u"height", 11}, {u"hi", 12}, {u"w", 13}};
    TokenTable table;
    TokenTableInit(&table, 4, pairs);
    EXPECT_EQ(table.entries.Count(), 8u);  // 8 is already a power of two

    const char16_t* text = u"HEIGHT=4";
    const char16_t* cursor = text;
    u32 value = 0;
    EXPECT_TRUE(TokenTableMatch(&table, &cursor, &value));
    EXPECT_EQ(value, 11u);
    EXPECT_EQ(cursor, text + 6);

    // No word boundary is needed: "hi" is taken and the cursor stops at the d.
    cursor = u"hid";
    EXPECT_TRUE(TokenTableMatch(&table, &cursor, &value));
    EXPECT_EQ(value, 12u);
    EXPECT_EQ(*cursor, u'd');

    // The text starts two keywords but completes neither, so the cursor must not move.
    const char16_t* short_ = u"h";
    cursor = short_;
    EXPECT_FALSE(TokenTableMatch(&table, &cursor, &value));
    EXPECT_EQ(value, TOKEN_NOT_FOUND);
    EXPECT_EQ(cursor, short_);

    // Keywords hash over their common first unit only, so a prefix meets the
    // other keywords of its chain in table order.
    cursor = u"widths";
    EXPECT_TRUE(TokenTableMatch(&table, &cursor, &value));
    EXPECT_TRUE(value == 10u || value == 13u);
}

TEST(TokenTable, EveryKeywordOfALargeTableIsFound) {
    static char16_t words[300][8];
    TokenPair pairs[300];
    for (u32 i = 0; i < 300; ++i) {
        words[i][0] = u'k';
        // Writes three decimal digits from the right, so 123 becomes "k123".
        for (u32 d = 0, v = i; d < 3; ++d, v /= 10) words[i][3 - d] = char16_t(u'0' + v % 10);
        words[i][4] = 0;
        pairs[i] = {words[i], i * 7};
    }
    TokenTable table;
    TokenTableInit(&table, 300, pairs);
    // Twice 300 is 600, and the next power of two is 1024.
    EXPECT_EQ(table.entries.Count(), 1024u);
    for (u32 i = 0; i < 300; ++i) {
        char16_t upper[8] = {u'K', words[i][1], words[i][2], words[i][3], 0};
        u32 value = 0;
        ASSERT_TRUE(TokenTableFind(&table, upper, &value)) << i;
        EXPECT_EQ(value, i * 7);
    }
}

TEST(TokenTableDeathTest, NoKeywordsOrAnEmptyKeywordIsFatal) {
    TokenTable table;
    const TokenPair pairs[] = {{u"a", 1}, {u"", 2}};
    EXPECT_DEATH(TokenTableInit(&table, 0, pairs), "TokenTable.cpp");
    EXPECT_DEATH(TokenTableInit(&table, 2, pairs), "TokenTable.cpp");
}
