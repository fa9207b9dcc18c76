/*
 * Checks an open-addressing set of u32 keys and the two functions that step through lists of
 * zero-terminated strings. IntSetInit takes a power of two, so 3 means 8 slots, and probing starts
 * at key & mask and moves on by one. Key 0 is refused on insert and reported as absent on lookup.
 * IntSetInsert stops the process when the table is full, while IntSetAddMany rebuilds it to stay
 * under two thirds full.
 */
#include "base/rtl/IdCache.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

TEST(IntSet, ProbesFromTheKeyItself) {
    IntSet set;
    IntSetInit(&set, 3);
    EXPECT_EQ(set.slots.Count(), 8u);
    EXPECT_EQ(set.mask, 7u);
    EXPECT_FALSE(IntSetContains(&set, 0x10));
    EXPECT_TRUE(IntSetInsert(&set, 0x10));
    // 0x10 & 7 and 0x18 & 7 are both 0, so the second key moves on to slot 1.
    EXPECT_TRUE(IntSetInsert(&set, 0x18));
    EXPECT_FALSE(IntSetInsert(&set, 0x18));
    EXPECT_EQ(set.slots[0], 0x10u);
    EXPECT_EQ(set.slots[1], 0x18u);
    EXPECT_EQ(set.count, 2u);
    EXPECT_TRUE(IntSetContains(&set, 0x18));
    // Starts at slot 0 too, passes both keys and stops at the empty slot 2.
    EXPECT_FALSE(IntSetContains(&set, 0x20));
    EXPECT_FALSE(IntSetContains(&set, 0));

    IntSetInit(&set, 0);
    EXPECT_EQ(set.slots.Count(), 1u);
    EXPECT_EQ(set.count, 0u);
}

TEST(IntSet, AddManyGrowsBeforeTwoThirds) {
    IntSet set;
    IntSetInit(&set, 2);  // 4 slots
    const u32 two[] = {5, 6};
    IntSetAddMany(&set, 2, two);  // 2 x 3 < 4 x 2: in place
    EXPECT_EQ(set.slots.Count(), 4u);
    const u32 one[] = {7};
    IntSetAddMany(&set, 1, one);  // 3 x 3 >= 8: rebuilt for 3 keys
    EXPECT_EQ(set.slots.Count(), 8u);
    EXPECT_EQ(set.count, 3u);

    std::mt19937 rng(3);
    std::set<u32> model{5, 6, 7};
    for (int round = 0; round < 20; ++round) {
        std::vector<u32> keys;
        // The + 1 keeps 0 out; repeats are welcome, as the model drops them too.
        for (int i = 0; i < 37; ++i) keys.push_back(rng() % 5000 + 1);
        IntSetAddMany(&set, u32(keys.size()), keys.data());
        model.insert(keys.begin(), keys.end());
        ASSERT_EQ(set.count, model.size());
        ASSERT_LT(u64(set.count) * 3, u64(set.slots.Count()) * 2);
    }
    // 5001 is above the largest key that can be drawn, so the range ends with a certain miss.
    for (u32 k = 1; k <= 5001; ++k) ASSERT_EQ(IntSetContains(&set, k), model.count(k) == 1) << k;
}

TEST(IntSetDeathTest, FullTableOrZeroKeyIsFatal) {
    IntSet set;
    IntSetInit(&set, 1);  // 2 slots
    IntSetInsert(&set, 1);
    IntSetInsert(&set, 2);
    EXPECT_FALSE(IntSetInsert(&set, 2));
    EXPECT_TRUE(IntSetContains(&set, 1));
    EXPECT_FALSE(IntSetContains(&set, 3));  // a full table still answers
    EXPECT_DEATH(IntSetInsert(&set, 3), "table is full");
    EXPECT_DEATH(IntSetInsert(&set, 0), "0 is not a key");
}

TEST(StrList, StringsComeInOrderUntilNoTerminatorRemains) {
    const char16_t block[] = {u'a', u'b', 0, 0, u'c', 0, u'd', u'e'};
    const char16_t* cursor = block;
    const char16_t* end = block + 8;
    std::vector<std::u16string> seen;
    while (const char16_t* s = StrListNextW(&cursor, end)) seen.push_back(s);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"ab", u"", u"c"}));
    EXPECT_EQ(cursor, block + 6);  // the unterminated tail is not taken

    const char narrow[] = "one\0two";  // with the literal's own terminator
    const char* at = narrow;
    // The end includes the literal's last zero; without it "two" would count as unterminated.
    EXPECT_STREQ(StrListNextA(&at, narrow + sizeof(narrow)), "one");
    EXPECT_STREQ(StrListNextA(&at, narrow + sizeof(narrow)), "two");
    EXPECT_EQ(StrListNextA(&at, narrow + sizeof(narrow)), nullptr);
    EXPECT_EQ(StrListNextA(&at, at), nullptr);
}
