#include "base/rtl/Str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string A(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    StrVPrintfA(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

std::u16string W(const char16_t* format, ...) {
    char16_t buffer[256];
    va_list args;
    va_start(args, format);
    StrVPrintfW(buffer, 256, format, args);
    va_end(args);
    return buffer;
}

}  // namespace

TEST(StrFormat, BoundedOutput) {
    char buf[16] = "zzzzzzzzzzzzzzz";
    EXPECT_EQ(StrPrintfA(buf, 8, "%s", "0123456789"), 7u);
    EXPECT_STREQ(buf, "0123456");
    EXPECT_EQ(StrPrintfA(buf, 8, "%s", "01234567"), 7u);  // exactly full: still cut
    EXPECT_STREQ(buf, "0123456");
    EXPECT_EQ(StrPrintfA(buf, 8, "%s", "0123456"), 7u);
    EXPECT_STREQ(buf, "0123456");
    buf[0] = 'q';
    EXPECT_EQ(StrPrintfA(buf, 0, "%d", 5), 0u);
    EXPECT_EQ(buf[0], 'q');
    EXPECT_EQ(StrPrintfA(buf, 1, "%d", 5), 0u);
    EXPECT_EQ(buf[0], 0);

    char16_t w[4];
    EXPECT_EQ(StrPrintfW(w, 4, u"%s", u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(w), u"abc");
}

TEST(StrFormat, Integers) {
    struct Case {
        std::string got, expected;
    } cases[] = {
        {A("%d|%i", -5, 12), "-5|12"},
        {A("[%5d][%-5d][%05d]", 42, 42, -42), "[   42][42   ][-0042]"},
        {A("%+d % d %+d", 3, 3, -3), "+3  3 -3"},
        {A("%x %X %#x %#X %#o %o", 255, 255, 255, 255, 8, 0), "ff FF 0xff 0XFF 010 0"},
        {A("%.3d|%.0d|%5.3d", 7, 0, -7), "007|| -007"},
        {A("%u", 4294967295u), "4294967295"},
        {A("%lu %ld", 4000000000u, -7), "4000000000 -7"},  // l is 32 bits
        {A("%I64u %llx %lld", 18446744073709551615ull, 0x123456789ull, -9000000000ll),
         "18446744073709551615 123456789 -9000000000"},
        {A("%Iu %zu %Id", size_t(1) << 40, size_t(7), intptr_t(-3)), "1099511627776 7 -3"},
        {A("%hd %hu %hhu", 70000, 70000, 300), "4464 4464 44"},
        {A("%*d|%-*d|%.*d", 4, 1, 3, 2, 3, 3), "   1|2  |003"},
        {A("%*d|", -3, 1), "1  |"},
        {A("%d%%", 50), "50%"},
        {A("%d", -2147483647 - 1), "-2147483648"},
        // Flags the C library ignores or reads its own way.
        {A("%+u|% u|%+x|% o", 5u, 5u, 255u, 8u), "5|5|ff|10"},
        {A("%#.0o|%#o|%#.0x|%.0o|%#5o", 0u, 0u, 0u, 0u, 8u), "0|0|||  010"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(StrFormat, FloatsPointersAndOddSpecs) {
    EXPECT_EQ(A("%5.2f|%-8.3e|%g|%G", 3.14159, 1234.5, 0.0001, 1e20),
              " 3.14|1.234e+03|0.0001|1E+20");
    EXPECT_EQ(A("%.1f", 0.25), "0.2");  // exact IEEE rounding
    EXPECT_EQ(A("%08.3f", -1.5), "-001.500");
    EXPECT_EQ(A("%p", reinterpret_cast<void*>(0xABCDEF)), "0000000000ABCDEF");
    EXPECT_EQ(A("%p", nullptr), "0000000000000000");
    int count = 77;
    EXPECT_EQ(A("ab%ncd", &count), "abcd");
    EXPECT_EQ(count, 77);  // %n writes nothing
    EXPECT_EQ(A("%y|%"), "%y|%");
    EXPECT_EQ(W(u"%.2f %s", 2.5, u"x"), u"2.50 x");
}

TEST(StrFormat, StringsFollowTheProgramsMeaningOfSAndCapitalS) {
    // 8-bit forms: %s 8-bit, %S UTF-16 (as UTF-8).
    EXPECT_EQ(A("%s|%S|%hs|%ls|%ws", "narrow", u"wide", "h", u"l", u"w"), "narrow|wide|h|l|w");
    EXPECT_EQ(A("%S", u"\u00E9\u20AC\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(A("%S", u"a\xD800z"), "a\xEF\xBF\xBDz");  // a lone surrogate
    EXPECT_EQ(A("%.1S|%.2S", u"\u00E9", u"\u00E9"), "|\xC3\xA9");  // never half a character
    EXPECT_EQ(A("%c%C%c", 'x', u'\u00E9', 'y'), "x\xC3\xA9y");
    EXPECT_EQ(A("[%6s][%-6s][%.2s]", "abc", "abc", "abc"), "[   abc][abc   ][ab]");
    EXPECT_EQ(A("%s", static_cast<const char*>(nullptr)), "(null)");

    // UTF-16 forms: %s UTF-16, %S 8-bit (UTF-8).
    EXPECT_EQ(W(u"%s|%S|%hs|%ls", u"wide", "narrow", "h", u"l"), u"wide|narrow|h|l");
    EXPECT_EQ(W(u"%S", "\xC3\xA9\xF0\x9F\x98\x80"), u"\u00E9\U0001F600");
    EXPECT_EQ(W(u"%S", "a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");  // malformed bytes
    EXPECT_EQ(W(u"%c%C", u'\u00E9', 'x'), u"\u00E9x");
    EXPECT_EQ(W(u"[%5s][%-3S]", u"ab", "c"), u"[   ab][c  ]");
    EXPECT_EQ(W(u"%d:%04X", -12, 0xBEEFu), u"-12:BEEF");
}

// A precision bounds text that need not be terminated, whatever the widths of
// the argument and the output: the formatter reads no unit it does not print
// (in the sanitizer build a read past the heap block is caught).
TEST(StrFormat, APrecisionBoundsUnterminatedTextOfEitherWidth) {
    const char16_t wideUnits[] = {u'a', u'b', u'c'};
    const char narrowUnits[] = {'a', 'b', 'c'};
    char16_t* wide = new char16_t[3];
    char* narrow = new char[3];
    std::copy(wideUnits, wideUnits + 3, wide);
    std::copy(narrowUnits, narrowUnits + 3, narrow);
    EXPECT_EQ(A("%.3S|%.3ls|%.3s|%.2S", wide, wide, narrow, wide), "abc|abc|abc|ab");
    EXPECT_EQ(W(u"%.3S|%.3s|%.3hs", narrow, wide, narrow), u"abc|abc|abc");

    // The last unit starts a character that needs more room than is left.
    wide[2] = u'\xD83D';  // a high surrogate: its pair would be 4 bytes
    EXPECT_EQ(A("%.5S", wide), "ab");
    narrow[2] = '\xF0';  // a 4-byte lead: a surrogate pair
    EXPECT_EQ(W(u"%.3S", narrow), u"ab");
    delete[] wide;
    delete[] narrow;
}

TEST(StrFormat, AppendBuildsOneString) {
    TArray<char> a;
    StrAppendPrintfA(a, "%s", "ab");
    char* text = StrAppendPrintfA(a, "%s", "cd");
    EXPECT_STREQ(text, "abcd");
    EXPECT_EQ(a.Count(), 5u);

    // Longer than the first 128-unit window.
    std::string longText(300, 'x');
    StrAppendPrintfA(a, "%s!", longText.c_str());
    EXPECT_EQ(a.Count(), 5u + 301u);
    EXPECT_EQ(std::string(a.Ptr()), "abcd" + longText + "!");

    TArray<char16_t> w;
    StrAppendPrintfW(w, u"%d", 12);
    StrAppendPrintfW(w, u"-%S", "x");
    EXPECT_EQ(std::u16string(w.Ptr()), u"12-x");
    EXPECT_EQ(w.Count(), 5u);
}
