#include "base/rtl/Heap.h"
#include "base/rtl/Str.h"

#include <gtest/gtest.h>

#include <string>

TEST(Str, BoundedCopyAndAppend) {
    char16_t w[4] = {u'x', u'x', u'x', u'x'};
    StrCopyW(w, u"abc", 0);  // size 0 writes nothing
    EXPECT_EQ(w[0], u'x');
    StrCopyW(w, u"abc", 1);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], u'x');
    EXPECT_EQ(StrCopyCountW(w, u"abcdef", 4), 3u);
    EXPECT_EQ(std::u16string(w), u"abc");
    StrCopyLowerW(w, u"AbÇ", 4);
    EXPECT_EQ(std::u16string(w), u"abÇ");  // A-Z only

    char a[8];
    StrCopyA(a, "abc", sizeof(a));
    StrCatA(a, "defgh", sizeof(a));
    EXPECT_STREQ(a, "abcdefg");
    StrCatA(a, "z", sizeof(a));
    EXPECT_STREQ(a, "abcdefg");
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    StrCatA(unterminated, "x", sizeof(unterminated));  // cut at size - 1
    EXPECT_STREQ(unterminated, "abc");
    char16_t cat[6] = u"ab";
    StrCatW(cat, u"cdef", 6);
    EXPECT_EQ(std::u16string(cat), u"abcde");

    EXPECT_EQ(StrLenW(u"héllo"), 5u);
    EXPECT_EQ(StrSizeW(u"héllo"), 12u);
    EXPECT_EQ(StrSizeA("abc"), 4u);
}

TEST(Str, DuplicatesAndSetCopy) {
    char* d = StrDupA("name");
    EXPECT_STREQ(d, "name");
    EXPECT_GE(MemSize(d), 5u);
    MemFree(d);
    char16_t* owner = nullptr;
    StrSetCopy(owner, u"first");
    EXPECT_EQ(std::u16string(owner), u"first");
    StrSetCopy(owner, owner + 1);  // from its own text
    EXPECT_EQ(std::u16string(owner), u"irst");
    StrSetCopy(owner, nullptr);
    EXPECT_EQ(owner, nullptr);
}

TEST(Str, CompareSignedAndUnsigned) {
    struct Case {
        const char* a;
        const char* b;
        u32 max;
        int cmp, cmpI;
    } cases[] = {
        {"\xE9", "a", STR_NO_LIMIT, -1, -1},  // signed bytes: 0xE9 before 'a'
        {"abc", "abd", STR_NO_LIMIT, -1, -1},
        {"ABC", "abc", STR_NO_LIMIT, -1, 0},
        {"abcx", "abcy", 3, 0, 0},
        {"ab", "abc", STR_NO_LIMIT, -1, -1},
        {"b", "A", STR_NO_LIMIT, 1, 1},
        {"", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrCmpA(c.a, c.b, c.max), c.cmp) << c.a << " " << c.b;
        EXPECT_EQ(StrCmpIA(c.a, c.b, c.max), c.cmpI) << c.a << " " << c.b;
    }
    EXPECT_EQ(StrCmpW(u"\u00E9", u"a"), 1);  // unsigned units: U+00E9 after 'a'
    EXPECT_EQ(StrCmpIW(u"ABC", u"abd"), -1);
    EXPECT_EQ(StrCmpIW(u"ABC", u"abc"), 0);
    EXPECT_EQ(StrCmpW(u"ABC", u"abc"), -1);
}

TEST(Str, SearchAndCase) {
    const char16_t* s = u"path\\to\\file";
    EXPECT_EQ(StrChrW(s, u'\\'), s + 4);
    EXPECT_EQ(StrChrW(s, u'\\', 4), nullptr);
    EXPECT_EQ(StrChrW(s, 0), s + 12);  // the terminator is found
    EXPECT_EQ(StrRChrW(s, u'\\'), s + 7);
    EXPECT_EQ(StrRChrW(s, 0), nullptr);
    EXPECT_EQ(StrStrW(s, u"to"), s + 5);
    EXPECT_EQ(StrStrW(s, u""), s);
    EXPECT_EQ(StrStrW(s, u"TO"), nullptr);
    EXPECT_EQ(StrStrIW(s, u"TO\\F"), s + 5);
    const char* a = "Hello World";
    EXPECT_EQ(StrStrIA(a, "WORLD"), a + 6);
    EXPECT_EQ(StrStrA(a, "World!"), nullptr);
    EXPECT_EQ(StrChrA(a, 'o'), a + 4);
    EXPECT_EQ(StrRChrA(a, 'o'), a + 7);

    struct Lower {
        char16_t in, out;
    } lowers[] = {{u'A', u'a'}, {u'z', u'z'}, {0xC9, 0xE9}, {0xC0, 0xE0}, {0xD6, 0xF6},
                  {0xD7, 0xD7}, {0xD8, 0xD8}, {0xDD, 0xFD}, {0xDE, 0xDE}, {u'1', u'1'}};
    for (const Lower& l : lowers) EXPECT_EQ(StrCharLowerW(l.in), l.out) << int(l.in);
    char16_t text[] = u"ABCDÉ";
    StrLowerW(text, 3);
    EXPECT_EQ(std::u16string(text), u"abCDÉ");
}

TEST(Str, Numbers) {
    struct Case {
        const char* text;
        s32 value;
        int consumed;
    } ints[] = {
        {"42", 42, 2},         {"  -17x", -17, 5},     {"0x1F", 31, 4},   {"010", 8, 3},
        {"0x", 0, 1},          {"abc", 0, 0},          {"+5", 5, 2},      {"99999999999", 0x7FFFFFFF, 11},
        {"-99999999999", -0x7FFFFFFF - 1, 12},         {"08", 0, 1},
    };
    for (const Case& c : ints) {
        const char* end = nullptr;
        EXPECT_EQ(StrToIntA(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.consumed) << c.text;
        std::u16string w(c.text, c.text + strlen(c.text));
        const char16_t* wend = nullptr;
        EXPECT_EQ(StrToIntW(w.c_str(), &wend), c.value) << c.text;
        EXPECT_EQ(wend - w.c_str(), c.consumed) << c.text;
    }
    const char16_t* end = nullptr;
    EXPECT_EQ(StrToUIntW(u"ff", &end, 16), 255u);
    EXPECT_EQ(StrToUIntW(u"0xFFFFFFFF", &end, 0), 0xFFFFFFFFu);
    EXPECT_EQ(StrToUIntW(u"4294967296", &end, 10), 0xFFFFFFFFu);
    EXPECT_EQ(StrToUIntW(u"-1", &end, 10), 0xFFFFFFFFu);
    EXPECT_EQ(StrToUIntA("123", nullptr, 10), 123u);
    const char16_t* f = u"2.5e3 m";
    EXPECT_EQ(StrToFloatW(f, &end), 2500.0);
    EXPECT_EQ(end, f + 5);
    const char16_t* g = u"-0.125\u00E9";
    EXPECT_EQ(StrToFloatW(g, &end), -0.125);
    EXPECT_EQ(end, g + 6);
}

TEST(Str, TokensWithQuotes) {
    const char16_t* cursor = u"  \"a b\" c";
    char16_t token[16];
    ASSERT_TRUE(StrTokenW(cursor, token, 16, u" \""));
    EXPECT_EQ(std::u16string(token), u"a b");
    ASSERT_TRUE(StrTokenW(cursor, token, 16, u" \""));
    EXPECT_EQ(std::u16string(token), u"c");
    EXPECT_FALSE(StrTokenW(cursor, token, 16, u" \""));

    // Without the quote in the set it is an ordinary unit; long tokens are cut.
    cursor = u"one,\"two\",,threefour";
    ASSERT_TRUE(StrTokenW(cursor, token, 16, u","));
    EXPECT_EQ(std::u16string(token), u"one");
    ASSERT_TRUE(StrTokenW(cursor, token, 16, u","));
    EXPECT_EQ(std::u16string(token), u"\"two\"");
    ASSERT_TRUE(StrTokenW(cursor, token, 6, u","));
    EXPECT_EQ(std::u16string(token), u"three");
    EXPECT_EQ(*cursor, 0);

    // An empty quoted token counts as found.
    cursor = u"\"\" x";
    ASSERT_TRUE(StrTokenW(cursor, token, 16, u" \""));
    EXPECT_EQ(token[0], 0);

    TArray<char16_t> array;
    cursor = u"  alpha beta";
    ASSERT_TRUE(StrTokenArrayW(cursor, array, u" "));
    EXPECT_EQ(std::u16string(array.Ptr()), u"alpha");
    EXPECT_EQ(array.Count(), 6u);
    array.SetCount(0);
    ASSERT_TRUE(StrTokenArrayW(cursor, array, u" "));
    EXPECT_EQ(std::u16string(array.Ptr()), u"beta");
}

TEST(StrDeathTest, TokenArrayMustBeEmpty) {
    TArray<char16_t> array;
    array.Add(u'x');
    const char16_t* cursor = u"a";
    EXPECT_DEATH(StrTokenArrayW(cursor, array, u" "), "Str.cpp");
}

TEST(Str, Utf8AndHex) {
    char out[16];
    EXPECT_EQ(StrToUtf8(out, u"\u00E9", 3), 2u);
    EXPECT_STREQ(out, "\xC3\xA9");
    EXPECT_EQ(StrToUtf8(out, u"\u00E9", 2), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(StrToUtf8(out, u"a\u20AC", 16), 4u);
    EXPECT_STREQ(out, "a\xE2\x82\xAC");
    // Surrogate halves are encoded one by one.
    EXPECT_EQ(StrToUtf8(out, u"\U0001F600", 16), 6u);
    EXPECT_STREQ(out, "\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(StrUtf8MaxSize(u"abc"), 10u);
    EXPECT_EQ(StrHexDigit(10), 'A');
    EXPECT_EQ(StrHexDigit(0x1F), 'F');
}

TEST(StrHash, SeedsSignedBytesAndCaseFolding) {
    EXPECT_EQ(StrHashW(u""), 0x325D1EAEu);
    EXPECT_EQ(StrHashA(""), 0x325D1EAEu);
    // One unit 'A' (0x41), worked by hand from the seeds and the table:
    // h = 0x41 ^ (0xE2C15C9D << 3) = 0x160AE4A9, a = 0x2170A28A + T[9] = 0x53544368,
    // result = 0x325D1EAE ^ (0x53544368 + 0x160AE4A9).
    EXPECT_EQ(StrHashW(u"A"), 0x325D1EAEu ^ (0x53544368u + 0x160AE4A9u));
    EXPECT_EQ(StrHashA("A"), StrHashW(u"A"));
    EXPECT_EQ(StrHashIW(u"abc"), StrHashW(u"ABC"));
    EXPECT_NE(StrHashW(u"abc"), StrHashW(u"ABC"));
    EXPECT_EQ(StrHashW(u"abcdef", 3), StrHashW(u"abc"));
    // A sign-extends bytes (0xE9 is taken as 0xFFFFFFE9); W takes units unsigned:
    // h = 0xE9F51B01, a = 0x47459F12 for the byte, other values for U+00E9.
    EXPECT_EQ(StrHashA("\xE9"), 0x325D1EAEu ^ (0x47459F12u + 0xE9F51B01u));
    EXPECT_EQ(StrHashA("\xE9"), 0x0367A4BDu);
    EXPECT_EQ(StrHashW(u"\u00E9"), 0x6F0D9DBDu);

    u32 key = 0x12345678;
    EXPECT_EQ(HashDwordKey(key), HashKeyFromBytes(&key, 4));
    EXPECT_EQ(HashKeyFromBytes(nullptr, 0), 0x325D1EAEu);
    EXPECT_NE(HashDwordKey(1), HashDwordKey(2));
}
