/*
 * Tests text conversion between UTF-16 and UTF-8 or legacy code pages, then path spelling,
 * atomics, system messages, error numbers and processor detection. The converters share one
 * contract: the size includes the terminator, the result does not, and size 0 only measures. What
 * does not fit is dropped by whole characters, except that a path is refused outright. The ANSI
 * calls follow one process-wide code page, so a test that changes it holds a guard that puts it
 * back.
 */
#include "base/rtl/OsStr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::u16string Wide(const char16_t* s) { return std::u16string(s); }

// Restores the process-wide code page after a test changes it.
struct CodePageGuard {
    // Read when the guard is constructed, so the guard has to be declared before the code page is
    // changed. The destructor also runs when a failed ASSERT leaves the test early.
    u32 saved = OsGetAnsiCodePage();
    ~CodePageGuard() { OsSetAnsiCodePage(saved); }
};

}  // namespace

TEST(OsStr, TooSmallOutputIsCutAndTerminated) {
    char out[8];
    // The filler makes a missing terminator visible. Size 8 leaves room for 7 characters and the
    // zero.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(7, OsStrToAnsi(out, u"abcdefghij", 8));
    EXPECT_STREQ("abcdefg", out);

    char16_t wide[4];
    EXPECT_EQ(3, OsStrFromAnsi(wide, "abcdefghij", 4));
    EXPECT_EQ(Wide(u"abc"), Wide(wide));
}

TEST(OsStr, SizeZeroMeasuresWithoutWriting) {
    EXPECT_EQ(10, OsStrToAnsi(nullptr, u"abcdefghij", 0));
    EXPECT_EQ(3, OsStrToUtf8(nullptr, u"\u20ac", 0));  // euro sign: 3 bytes
    // The four bytes encode U+1F600, which takes two UTF-16 units.
    EXPECT_EQ(2, OsStrFromUtf8(nullptr, "\xF0\x9F\x98\x80", 0));  // one pair
    char one = 'x';
    // Size 0 leaves even a non-null buffer alone, so not so much as a terminator is stored.
    EXPECT_EQ(5, OsStrToAnsi(&one, u"hello", 0));
    EXPECT_EQ('x', one);
}

TEST(OsStr, BadSizesAreFatal) {
    char out[4];
    char16_t wide[4];
    // A negative size is fatal, and so is a null output with a non-zero size; null is accepted
    // only for measuring.
    EXPECT_DEATH(OsStrToAnsi(out, u"a", -1), "OsStr");
    EXPECT_DEATH(OsStrFromAnsi(wide, "a", -1), "OsStr");
    EXPECT_DEATH(OsStrToAnsi(nullptr, u"a", 4), "OsStr");
}

TEST(OsStr, Utf8KeepsWholeCharacters) {
    // One byte of the size goes to the terminator. At size 3 the text aé has 2 bytes of room: a
    // takes one, é needs two, and the result is 1. A lone surrogate becomes U+FFFD, three bytes in
    // UTF-8, so x, the mark and y make 5.
    struct Case {
        const char16_t* in;
        s32 size;
        const char* out;
        s32 result;
    };
    const Case cases[] = {
        {u"a\u00e9", 4, "a\xC3\xA9", 3},
        {u"a\u00e9", 3, "a", 1},                     // the 2-byte letter no longer fits
        {u"\U0001F600", 5, "\xF0\x9F\x98\x80", 4},   // a pair is one 4-byte character
        {u"\U0001F600", 4, "", 0},
        {u"x\xD800y", 8, "x\xEF\xBF\xBDy", 5},       // lone surrogate
        {u"", 1, "", 0},
    };
    for (const Case& c : cases) {
        char out[16];
        EXPECT_EQ(c.result, OsStrToUtf8(out, c.in, c.size)) << c.out;
        EXPECT_STREQ(c.out, out);
    }
}

TEST(OsStr, Utf8DecodingReplacesMalformedInput) {
    // In these cases each bad byte gets its own U+FFFD, so the three bytes of an encoded surrogate
    // give three marks and a sequence cut after two bytes gives two.
    struct Case {
        const char* in;
        std::u16string out;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", u"caf\u00e9"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"a\xFFz", u"a\uFFFDz"},                  // never valid
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xE2\x82", u"\uFFFD\uFFFD"},            // cut at the end
    };
    for (const Case& c : cases) {
        char16_t out[16];
        OsStrFromUtf8(out, c.in, 16);
        EXPECT_EQ(c.out, Wide(out)) << c.in;
    }
    // A pair that does not fit whole is dropped whole.
    char16_t out[3];
    // Size 3 leaves two units. After the a only one is free, and half a pair would be a lone
    // surrogate.
    EXPECT_EQ(1, OsStrFromUtf8(out, "a\xF0\x9F\x98\x80", 3));
    EXPECT_EQ(Wide(u"a"), Wide(out));
}

TEST(OsStr, LegacyCodePagesRoundTrip) {
    // Results count units of the output: the Korean text has 2 characters but 3 bytes. Its byte
    // string is written as two literals because the hex escape would otherwise swallow the letter
    // a as another digit.
    struct Case {
        u32 codePage;
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        {kOsCodePageWestern, u"caf\u00e9 \u20ac", "caf\xE9 \x80"},
        {kOsCodePageKorean, u"\uAC00a", "\xB0\xA1" "a"},
        {kOsCodePageJapanese, u"\u3042", "\x82\xA0"},
        {kOsCodePageSimplifiedChinese, u"\u4E2D", "\xD6\xD0"},
        {kOsCodePageTraditionalChinese, u"\u4E2D", "\xA4\xA4"},
    };
    for (const Case& c : cases) {
        char bytes[32];
        EXPECT_EQ(s32(c.bytes.size()), OsStrToCodePage(bytes, c.text.c_str(), 32, c.codePage));
        EXPECT_EQ(c.bytes, std::string(bytes)) << c.codePage;
        char16_t wide[32];
        EXPECT_EQ(s32(c.text.size()), OsStrFromCodePage(wide, c.bytes.c_str(), 32, c.codePage));
        EXPECT_EQ(c.text, Wide(wide)) << c.codePage;
    }
}

TEST(OsStr, LegacyCodePagesMarkWhatTheyCannotHold) {
    char bytes[16];
    // The Western page has no code for U+4E2D, so a question mark stands in and the rest goes on.
    EXPECT_EQ(3, OsStrToCodePage(bytes, u"a\u4E2Db", 16, kOsCodePageWestern));
    EXPECT_STREQ("a?b", bytes);
    // A double-byte character is never split by a short buffer.
    EXPECT_EQ(1, OsStrToCodePage(bytes, u"a\u3042", 3, kOsCodePageJapanese));
    EXPECT_STREQ("a", bytes);
    // A lead byte with nothing after it.
    char16_t wide[8];
    // The lone lead byte is not dropped but turned into U+FFFD.
    EXPECT_EQ(2, OsStrFromCodePage(wide, "a\x82", 8, kOsCodePageJapanese));
    EXPECT_EQ(Wide(u"a\uFFFD"), Wide(wide));
    // An unknown code page converts nothing.
    EXPECT_EQ(0, OsStrToCodePage(bytes, u"abc", 16, 12345));
    // The output is still terminated, so a caller that ignores the 0 reads an empty string.
    EXPECT_STREQ("", bytes);
}

TEST(OsStr, AnsiCodePageIsOneSetting) {
    CodePageGuard guard;
    // UTF-8 is the expected setting at the start, and therefore the one the guard restores.
    EXPECT_EQ(kOsCodePageUtf8, OsGetAnsiCodePage());
    char bytes[8];
    // The same letter takes two bytes in UTF-8 and one in the Western page, so the length alone
    // shows which page is in force.
    EXPECT_EQ(2, OsStrToAnsi(bytes, u"\u00e9", 8));
    ASSERT_TRUE(OsSetAnsiCodePage(kOsCodePageWestern));
    EXPECT_EQ(1, OsStrToAnsi(bytes, u"\u00e9", 8));
    EXPECT_STREQ("\xE9", bytes);
    char16_t wide[8];
    OsStrFromAnsi(wide, "\xE9", 8);
    EXPECT_EQ(Wide(u"\u00e9"), Wide(wide));
    // A refused page leaves the earlier setting in place.
    EXPECT_FALSE(OsSetAnsiCodePage(12345));
    EXPECT_EQ(kOsCodePageWestern, OsGetAnsiCodePage());
}

TEST(OsStr, PathsCrossTheLinuxBorder) {
    // A drive letter is dropped whatever its case: C:\games becomes /games, while c:rel has no
    // backslash after the colon and stays relative. Forward slashes are accepted on the program
    // side too, and other text becomes UTF-8.
    struct Case {
        const char16_t* program;
        const char* native;
    };
    const Case cases[] = {
        {u"C:\\games\\kv\\data.bin", "/games/kv/data.bin"},
        {u"c:rel\\file", "rel/file"},
        {u"\\home\\u\\x", "/home/u/x"},
        {u"a/b\\c", "a/b/c"},
        {u"\\\\srv\\share\\f", "//srv/share/f"},
        {u"d\u00e9j\u00e0", "d\xC3\xA9j\xC3\xA0"},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(s32(std::strlen(c.native)), OsPathToNative(out, c.program, 64));
        EXPECT_STREQ(c.native, out);
    }
    char small[5];
    // The path needs 7 bytes with its terminator. A cut path could name a different file, so the
    // result is 0 and an empty string.
    EXPECT_EQ(0, OsPathToNative(small, u"\\abcde", 5));  // never cut
    EXPECT_STREQ("", small);

    char16_t wide[32];
    EXPECT_EQ(9, OsPathFromNative(wide, "/home/u/x", 32));
    EXPECT_EQ(Wide(u"\\home\\u\\x"), Wide(wide));
    // Nine characters need size 10, and this direction refuses a short buffer as well.
    EXPECT_EQ(0, OsPathFromNative(wide, "/home/u/x", 9));
}

TEST(OsStr, AtomicsReturnThePreviousValue) {
    s32 v = 5;
    // The value runs from 5 to 8 to -2 and is then replaced by 42; each call returns what was
    // there before it.
    EXPECT_EQ(5, OsAtomicAdd(&v, 3));
    EXPECT_EQ(8, OsAtomicAdd(&v, -10));
    EXPECT_EQ(-2, OsAtomicExchange(&v, 42));
    EXPECT_EQ(42, v);
}

TEST(OsStr, SystemMessageIsOneLine) {
    char16_t out[128];
    u32 n = OsFormatSystemMessage(kOsErrFileNotFound, 128, out);
    EXPECT_GT(n, 0u);
    EXPECT_EQ(Wide(u"No such file or directory"), Wide(out));
    for (u32 i = 0; i < n; ++i) EXPECT_NE(u'\n', out[i]);
    // Cut to the caller's size.
    EXPECT_EQ(4u, OsFormatSystemMessage(kOsErrFileNotFound, 5, out));
    EXPECT_EQ(Wide(u"No s"), Wide(out));
    // A number without a known message still gives text, with the number in decimal: 0xDEAD is
    // 57005.
    OsFormatSystemMessage(0xDEADu, 128, out);
    EXPECT_EQ(Wide(u"Unknown error 57005"), Wide(out));
    // Size 0 does not measure here, unlike in the converters; it is fatal.
    EXPECT_DEATH(OsFormatSystemMessage(2, 0, out), "OsStr");
}

TEST(OsStr, ErrnoMapsToProgramNumbers) {
    EXPECT_EQ(kOsErrFileNotFound, OsErrorFromErrno(ENOENT));
    EXPECT_EQ(kOsErrAlreadyExists, OsErrorFromErrno(EEXIST));
    EXPECT_EQ(kOsErrAccessDenied, OsErrorFromErrno(EACCES));
    EXPECT_EQ(kOsErrDiskFull, OsErrorFromErrno(ENOSPC));
    OsSetLastError(kOsErrDirNotEmpty);
    EXPECT_EQ(kOsErrDirNotEmpty, OsGetLastError());
}

// Feeds made-up register values to the decoding step, so the expected mask does not depend on the
// machine that runs the test.
TEST(OsCpu, FeatureMaskFollowsTheRegisters) {
    OsCpuRegisters regs{};
    regs.hasCpuid = true;
    regs.maxLeaf = 1;
    std::memcpy(regs.vendor, "AuthenticAMD", 12);
    regs.leaf1Eax = 0xABC6F2;  // signature keeps only the low 12 bits
    // In the order written, these are the CPUID bits for CMOV, MMX, SSE, SSE2 and TSC. Bit 0 of
    // ECX is SSE3, and bit 31 of the extended EDX is 3DNow!.
    regs.leaf1Edx = (1u << 15) | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 4);
    regs.leaf1Ecx = 1u << 0;
    regs.maxExtLeaf = 0x80000008u;
    regs.ext1Edx = 1u << 31;
    u16 mask = 0x8000;  // the caller's bits stay
    // The vendor fills all 12 bytes without a terminator, so it is compared with memcmp and must
    // not be used as a C string.
    char vendor[12];
    u32 sig = 0;
    OsCpuInfoFromRegisters(regs, &mask, vendor, &sig);
    EXPECT_EQ(0x6F2u, sig);
    EXPECT_EQ(0, std::memcmp(vendor, "AuthenticAMD", 12));
    EXPECT_EQ(u16(0x8000 | kOsCpu3DNow | kOsCpuCmov | kOsCpuMmx | kOsCpuSse | kOsCpuSse2 |
                  kOsCpuTsc | kOsCpuSse3),
              mask);

    // The 3DNow! bit counts only for that vendor.
    std::memcpy(regs.vendor, "GenuineIntel", 12);
    // Bits are only added to the mask, so it has to be cleared or the 3DNow! bit of the first call
    // would remain.
    mask = 0;
    OsCpuInfoFromRegisters(regs, &mask, vendor, &sig);
    EXPECT_FALSE(mask & kOsCpu3DNow);

    // Without CPUID: signature 0, vendor starts with four zeros, mask untouched.
    OsCpuRegisters none{};
    // The outputs start with stale values to tell cleared ones from untouched ones: sig goes from
    // 7 to 0, while mask keeps 0x55.
    std::memset(vendor, 'x', 12);
    mask = 0x55;
    sig = 7;
    OsCpuInfoFromRegisters(none, &mask, vendor, &sig);
    EXPECT_EQ(0u, sig);
    EXPECT_EQ(0x55, mask);
    EXPECT_EQ(0, std::memcmp(vendor, "\0\0\0\0", 4));
}

TEST(OsCpu, ThisProcessorHasSse2) {
    // Has to start at 0, since the call keeps bits that are already set.
    u16 mask = 0;
    char vendor[12];
    u32 sig;
    OsCpuInfo(&mask, vendor, &sig);
    EXPECT_TRUE(mask & kOsCpuSse2);  // every x86-64 processor has it
    EXPECT_NE(0u, sig);
}
