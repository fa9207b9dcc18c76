// Name rules and chat text, with a small ideograph class table of the test's
// own (the real one comes with the game's data).

#include "base/rtl/Char.h"
#include "net/gc/GmName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the name, address, region and chat checks on fixed inputs and compares the returned code,
// the flags and the text written back, where a refused character shows as '#'. The class table is
// loaded once, before the first test, and the ideograph cases rest on its 32 filled entries. The
// script-rule cases go through Name, which passes the caller's flags in and gathers the three
// results; the other tests call the functions directly with buffers of their own.
class GmNameTest : public ::testing::Test {
protected:
    // GoogleTest calls this once for the suite. Entries count from U+4E00, one class byte each, so
    // entry 17 is U+4E11 and holds 0x14, while everything from entry 32 on stays 0.
    static void SetUpTestSuite() {
        std::vector<u8> table(CHAR_CJK_CLASS_TABLE_SIZE, 0);
        for (u32 i = 0; i < 16; ++i) table[i] = 0x40;       // U+4E00..U+4E0F: type 0
        for (u32 i = 16; i < 32; ++i) table[i] = 0x10 | 4;  // U+4E10..U+4E1F: types 1 and 3
        ASSERT_TRUE(CharLoadCjkClassTable(table.data(), u32(table.size())));
    }
    struct Out {
        u32 flags;
        std::u16string text;
        u32 remaining;
    };
    // The flags word works both ways: it goes in with the caller's permissions and comes back with
    // the findings. "John" as type 2 with kGmNameOneWord returns 0, so the permission bit does not
    // show up in the result.
    static Out Name(const std::u16string& in, u32 type, u32 caller = 0) {
        char16_t out[64];
        Out o{caller, {}, 0};
        GmCheckName(out, in.c_str(), 64, type, &o.flags, &o.remaining);
        o.text = out;
        return o;
    }
};

TEST_F(GmNameTest, NormalizingJoinsWordsWithOneSpaceAndCapitalisesThem) {
    // The name is rewritten in place, so it has to be a writable array and not a pointer to a
    // literal.
    char16_t name[] = u"  jOHN   sMITH\t";
    EXPECT_EQ(GmNameNormalize(name), 0u);
    EXPECT_EQ(std::u16string(name), u"John Smith");
    char16_t one[] = u" x ";
    // Being too short is only reported; the text is still trimmed and capitalised.
    EXPECT_EQ(GmNameNormalize(one), kGmNameTooShort);
    EXPECT_EQ(std::u16string(one), u"X");
}

TEST_F(GmNameTest, AddressesNeedTheirPartsAndAllowedCharacters) {
    struct Case {
        const char16_t* in;
        u32 flags;
        u32 result;
        const char16_t* out;
    };
    // The flags column relaxes one rule at a time: "jo@example" is too short by itself and passes
    // with kGmMailNoDot. A missing part leaves the text as it was, while a wrong character, such
    // as a second '@' or the second of two dots, is replaced where it stands.
    const Case cases[] = {
        {u"jo.doe@example.com", 0, 0, u"jo.doe@example.com"},
        {u"Jo+tag@Example.com", 0, 0, u"jo+tag@example.com"},
        {u"@example.com", 0, kGmNameTooShort, u"@example.com"},
        {u"jo!e@example.com", 0, kGmNameBadChar, u"jo#e@example.com"},
        {u"jo@example", 0, kGmNameTooShort, u"jo@example"},
        {u"jo@example", kGmMailNoDot, 0, u"jo@example"},
        {u"jo@example.", 0, kGmNameBadChar, u"jo@example#"},
        {u"jo@ex@ample.com", 0, kGmNameBadChar, u"jo@ex#ample.com"},
        {u"jo@ex+ample.com", 0, kGmNameBadChar, u"jo@ex#ample.com"},
        {u"jo..e@example.com", 0, kGmNameBadChar, u"jo.#e@example.com"},
        {u"jo\\example.com", kGmMailBackslash, 0, u"jo\\example.com"},
    };
    for (const Case& c : cases) {
        char16_t out[64];
        // The label is the first three units of the input, so a new case needs at least three
        // characters.
        EXPECT_EQ(GmNameCheck(out, c.in, 64, c.flags), c.result) << std::string(c.in, c.in + 3);
        EXPECT_EQ(std::u16string(out), c.out);
    }
    // An input that fills the buffer without its end.
    char16_t out[8];
    // Eight units hold seven characters and the end, so the copy must stop early and still be
    // terminated.
    EXPECT_EQ(GmNameCheck(out, u"abcdefghij@x.com", 8, 0), kGmNameNoEnd);
    EXPECT_EQ(out[7], 0);
}

TEST_F(GmNameTest, NamesFollowTheirScriptsRules) {
    // An ideograph weighs two in type 0: eight make 16, which is just allowed, and nine make 18,
    // which is too long.
    const std::u16string eight(8, char16_t(0x4E01)), nine(9, char16_t(0x4E01));
    struct Case {
        const char* what;
        std::u16string in;
        u32 type, caller, flags;
        std::u16string out;
    };
    // One input can raise two flags: U+4E11 lacks the bit of type 0 and is replaced, and what
    // remains is also too short. A trailing space is flagged as a bad character but stays in the
    // text without a '#'.
    const Case cases[] = {
        {"type 2, one word", u"John", 2, 0, kGmNameFlagNoSpace, u"John"},
        {"type 2, one word allowed", u"John", 2, kGmNameOneWord, 0, u"John"},
        {"type 2, two words", u"John Smith", 2, 0, 0, u"John Smith"},
        {"type 2, lower-case start", u"john Smith", 2, 0, kGmNameFlagBadChar, u"#ohn Smith"},
        {"type 2, capital inside", u"JoHn Smith", 2, 0, kGmNameFlagBadChar, u"Jo#n Smith"},
        {"type 2, capital inside allowed", u"JoHn Smith", 2, kGmNameFreeCase, 0, u"JoHn Smith"},
        {"type 2, digit", u"John Smith2", 2, 0, kGmNameFlagDigits, u"John Smith#"},
        {"type 2, trailing space", u"John Smith ", 2, 0, kGmNameFlagBadChar, u"John Smith "},
        {"type 2, too short", u"J", 2, kGmNameOneWord, kGmNameFlagShort, u"J"},
        {"type 4, Latin only", u"Kim Lee", 4, 0, kGmNameFlagNoLetter, u"Kim Lee"},
        {"type 4, Hangul", u"\uAC00\uAC01\uAC02", 4, 0, 0, u"\uAC00\uAC01\uAC02"},
        {"type 0, 8 ideographs", eight, 0, 0, 0, eight},
        {"type 0, 9 ideographs", nine, 0, 0, kGmNameFlagLong, nine},
        {"type 0, ideograph without its bit", u"\u4E11\u4E01", 0, 0, kGmNameFlagBadChar | kGmNameFlagShort,
         u"#\u4E01"},
        {"type 1, its own bit", u"\u4E11\u4E12", 1, 0, 0, u"\u4E11\u4E12"},
        {"type 0, space", u"\u4E01 \u4E02", 0, 0, kGmNameFlagSpaces, u"\u4E01#\u4E02"},
        {"type 3, kana and mark", u"\u30AB\u30FC\u30AB", 3, 0, 0, u"\u30AB\u30FC\u30AB"},
        {"type 3, mark first", u"\u30FC\u30AB\u30AB", 3, 0, kGmNameFlagBadChar, u"#\u30AB\u30AB"},
        {"empty", u"", 0, 0, kGmNameFlagShort | kGmNameFlagNoLetter, u""},
    };
    for (const Case& c : cases) {
        const Out o = Name(c.in, c.type, c.caller);
        EXPECT_EQ(o.flags, c.flags) << c.what;
        EXPECT_EQ(o.text, c.out) << c.what;
    }
    // The characters left count ideographs twice.
    EXPECT_EQ(Name(u"\u4E01\u4E02\u4E03", 0).remaining, 10u);
    // Ten characters with nine left put the limit of type 2 at 19, which is why the 26-character
    // name further down needs the long check.
    EXPECT_EQ(Name(u"John Smith", 2).remaining, 9u);
}

TEST_F(GmNameTest, ShortNamesCountEveryCharacterOnceAndLongNamesAllowMore) {
    char16_t out[64];
    // The word is cleared before each call because the checks also take permissions from it;
    // findings left from the last call would be read as such.
    u32 flags = 0, remaining = 0;
    EXPECT_EQ(GmCheckShortName(out, u"\u4E01\u4E02\u4E03\u4E04", 64, 0, &flags, &remaining), 0u);
    flags = 0;
    EXPECT_EQ(GmCheckShortName(out, u"Ab1", 64, 4, &flags, &remaining), kGmNameFlagDigits);
    // A Latin tag is one word: it needs no space (and may hold none).
    flags = 0;
    EXPECT_EQ(GmCheckShortName(out, u"IWLF", 64, 2, &flags, &remaining), 0u);
    flags = 0;
    EXPECT_EQ(GmCheckShortName(out, u"I WF", 64, 2, &flags, &remaining), kGmNameFlagSpaces);
    const std::u16string longName = u"Johnathan Maximilian Smith";  // 26 characters
    flags = 0;
    EXPECT_EQ(GmCheckName(out, longName.c_str(), 64, 2, &flags, &remaining), kGmNameFlagLong);
    flags = 0;
    EXPECT_EQ(GmCheckLongName(out, longName.c_str(), 64, 2, &flags, &remaining), 0u);
    u32 mn = 0, mx = 0;
    GmGetLongNameLimits(4, &mn, &mx);
    EXPECT_EQ(mx, 31u);
    GmGetNameLimits(5, &mn, &mx);
    // The types used in these tests are 0 to 4, so 5 stands for an unknown type and gets an upper
    // limit of 0.
    EXPECT_EQ(mx, 0u);
}

TEST_F(GmNameTest, RegionsOfferTheirTypesAndLanguages) {
    u32 count = 0;
    const u32* types = GmGetNameTypes(1, &count);
    // Stops the test on a wrong count, since the next line reads the returned array.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(types[0], 4u);
    EXPECT_EQ(GmGetDefaultNameType(9, &count), 2u);  // 7 and above read as 0
    // A language the region offers comes back unchanged and another one becomes 0: region 2 keeps
    // 9 but turns 1 into 0.
    EXPECT_EQ(GmCheckRegionLanguage(2, 9), 9u);
    EXPECT_EQ(GmCheckRegionLanguage(2, 1), 0u);
    struct Case {
        u32 region;
        s32 district;
        u32 matches;
    };
    // District -2 matches region 0 but not region 5. Region 5 takes its own number and refuses 6,
    // and 7 is refused as a district and as a region.
    for (const Case& c : {Case{0, -2, 1}, Case{5, -2, 0}, Case{0, 3, 1}, Case{5, 5, 1}, Case{5, 6, 0}, Case{0, 7, 0},
                          Case{7, 0, 0}}) {
        EXPECT_EQ(GmRegionMatches(c.region, c.district), c.matches) << c.region << " " << c.district;
    }
}

TEST_F(GmNameTest, ChatTextKeepsToTheRegionsCharacters) {
    struct Case {
        const char16_t* in;
        u32 region, allowAll, flags;
        const char16_t* out;
    };
    const Case cases[] = {
        {u"hello", 0, 0, 0, u"hello"},
        {u"hi \u4E01", 0, 0, 8, u"hi #"},
        {u"hi \u4E01", 0, 1, 0, u"hi \u4E01"},
        {u"hi \u4E11", 3, 0, 0, u"hi \u4E11"},
    };
    for (const Case& c : cases) {
        char16_t out[32];
        u32 flags = 0;
        // The return value only says that the text was refused; the reason is in the flags, so
        // both are compared.
        EXPECT_EQ(GmChatTextCheck(out, c.in, 32, c.region, c.allowAll, &flags), c.flags ? kGmChatRefused : 0u);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(std::u16string(out), c.out);
    }
    // Room for three characters and the end: the text is cut to "abc", and the cut itself counts
    // as a refusal with flag 1.
    char16_t out[4];
    u32 flags = 0;
    EXPECT_EQ(GmChatTextCheck(out, u"abcdef", 4, 0, 0, &flags), kGmChatRefused);
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(std::u16string(out), u"abc");
}

}  // namespace
