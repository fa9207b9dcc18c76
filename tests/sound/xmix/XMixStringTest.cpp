/*
 * Checks the string and memory helpers for exact results, so comparisons must return the byte
 * difference and not merely its sign. The first test carries one buffer from step to step, so its
 * calls depend on their order; the others work on small literals and a table.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_string.h"

namespace {

TEST(XMixString, CopiesAndAppendsWithinTheirLimits) {
    char d[16];
    std::memset(d, '#', sizeof(d));
    XMixStrCopyN(d, "abcdef", 3);  // no terminator after n characters
    EXPECT_EQ(std::string(d, 4), "abc#");
    XMixStrCopyN(d, "ab", 8);  // stops after the terminator
    EXPECT_STREQ(d, "ab");
    EXPECT_EQ(d[3], '#');

    XMixStrCatN(d, "xyz", 0);
    EXPECT_STREQ(d, "ab");
    XMixStrCatN(d, "xyz", 2);
    EXPECT_STREQ(d, "abxy");
    XMixStrCatN(d, "q", 5);
    EXPECT_STREQ(d, "abxyq");
    XMixStrCat(d, "12");
    // Seven characters and a terminator fill d[0] to d[7], so d + 8 is the first free byte and the
    // copy ends exactly at d[15].
    EXPECT_STREQ(XMixStrCopy(d + 8, d), "abxyq12");
    EXPECT_EQ(XMixStrLen(d), 7u);
}

TEST(XMixString, ComparesAsSignedBytes) {
    struct Case {
        const char* a;
        const char* b;
        u32 n;
        s32 cmp, cmpN, icmp;
    };
    // In the second row n is 2, so only "ab" is compared and cmpN is 0, while the full comparisons
    // reach 'c' - 'd' = -1.
    const Case cases[] = {
        {"abc", "abc", 3, 0, 0, 0},
        {"abc", "abd", 2, -1, 0, -1},
        {"ABC", "abc", 3, 'A' - 'a', 'A' - 'a', 0},
        {"a\x80", "a\x7f", 8, -128 - 127, -128 - 127, -128 - 127},
        {"x", "y", 0, -1, -1, -1},  // the first character always counts
        {"ab", "abc", 8, -'c', -'c', -'c'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XMixStrCmp(c.a, c.b), c.cmp) << c.a << " " << c.b;
        EXPECT_EQ(XMixStrCmpN(c.a, c.b, c.n), c.cmpN) << c.a << " " << c.b;
        EXPECT_EQ(XMixStrICmp(c.a, c.b), c.icmp) << c.a << " " << c.b;
    }
    EXPECT_EQ(XMixStrICmpN("HELLO", "help", 3), 0);
    EXPECT_EQ(XMixCharToLower('['), '[');
    EXPECT_EQ(XMixCharToLower('@'), '@');
    EXPECT_EQ(XMixCharToLower('Q'), 'q');
    EXPECT_EQ(XMixCharToLower(char(0xC4)), char(0xC4));
    // Memory compares as unsigned bytes, unlike the strings above: 0xff - 0x01 is 0xfe, where
    // signed bytes would give -2.
    EXPECT_EQ(XMixMemCmpN("\x01\xff", "\x01\x01", 2), 0xfe);
    EXPECT_EQ(XMixMemCmpN("ab", "ac", 1), 0);
}

TEST(XMixString, SearchesMovesDuplicatesAndSkips) {
    const char* text = "one two two";
    EXPECT_EQ(XMixStrStr(text, ""), text);
    EXPECT_EQ(XMixStrStr(text, "two"), text + 4);
    EXPECT_EQ(XMixStrStr(text, "twos"), nullptr);

    char buffer[] = "abcdef";
    // This needs copying from the end: going forwards would reread bytes already overwritten and
    // give "ababab".
    XMixMemMove(buffer + 2, buffer, 4);  // overlapping upwards
    EXPECT_STREQ(buffer, "ababcd");
    XMixMemMove(buffer, buffer + 2, 4);  // overlapping downwards
    EXPECT_STREQ(buffer, "abcdcd");

    char* copy = XMixStrDup("dup");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "dup");
    XMixMemFree(copy, "test", __LINE__, 0);

    EXPECT_STREQ(XMixSkipSpaces(" \t\nx "), "x ");
    EXPECT_STREQ(XMixSkipSpaces("\r x"), "\r x");
}

}  // namespace
