/*
 * Tests the profile store, which keeps sections of keys whose values are numbered lists of
 * strings, by feeding it text and by calling its setters. The fixture gives its tests an empty
 * profile and a log reader; Merge parses text, Get looks up one value, and Text and Reread write
 * the profile out and parse it again. Many checks compare what comes back from that round trip,
 * because the writer has to quote or leave out whatever the parser would read differently.
 * Warnings are checked by draining the log, so the order of calls to Log matters.
 */
#include "base/rtl/Profile.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::u16string>;

// Each test owns one profile handle and one log reader. A test that closes the profile early must
// set the member to null, or TearDown would close the same handle twice.
class Profile : public testing::Test {
protected:
    void SetUp() override {
        profile = ProfileCreate();
        log = LogQueueOpenReader(0);
    }
    void TearDown() override {
        HandleClose(profile);
        LogQueueCloseReader(log);
    }

    // Parses text that follows the mark.
    void Merge(HProfile into, const std::u16string& body) {
        // ProfileMergeText ignores text that lacks the U+FEFF mark, so it is put in front here;
        // the size passed does not count the terminator.
        std::u16string text = u"\uFEFF" + body;
        ProfileMergeText(into, text.c_str(), u32(text.size()));
    }
    void Merge(const std::u16string& body) { Merge(profile, body); }

    std::u16string Get(const char16_t* section, const char16_t* key, u32 index = 0,
                       HProfile from = nullptr) {
        // The default doubles as a marker for a missing value. A stored empty value reads as the
        // default too, so Get can't tell the two apart.
        const char16_t* v = ProfileGetString(from ? from : profile, section, key, u"<none>", index);
        return v;
    }
    std::u16string Text(HProfile of = nullptr) {
        TArray<char16_t> out;
        ProfileWriteText(of ? of : profile, &out);
        // The writer leaves a terminator that is counted in the array, so Ptr() can be read as a C
        // string below.
        EXPECT_EQ(out[out.Count() - 1], 0);
        return std::u16string(out.Ptr());
    }
    // A new profile read from the text this one writes.
    HProfile Reread() {
        TArray<char16_t> text;
        ProfileWriteText(profile, &text);
        HProfile again = ProfileCreate();
        // The count includes the terminator here, unlike in Merge, so the parser must cope with a
        // zero at the end.
        ProfileMergeText(again, text.Ptr(), text.Count());
        return again;
    }
    // Reading moves this reader past the messages, so a second call returns just what was logged
    // since the first.
    Strings Log() {
        Strings lines;
        u32 level;
        while (const char16_t* t = LogQueueRead(log, &level)) lines.push_back(t);
        return lines;
    }
    Strings Sections(HProfile of = nullptr) {
        Strings names;
        HProfSectionEnum e = ProfileSectionEnumCreate(of ? of : profile);
        while (const char16_t* n = ProfileSectionEnumNext(e)) names.push_back(n);
        HandleClose(e);
        return names;
    }
    Strings Keys(const char16_t* section) {
        Strings names;
        HProfKeyEnum e = ProfileKeyEnumCreate(profile, section);
        while (const char16_t* n = ProfileKeyEnumNext(e)) names.push_back(n);
        HandleClose(e);
        return names;
    }

    HProfile profile = nullptr;
    LogQueueReader* log = nullptr;
};

}  // namespace

TEST_F(Profile, KeysBeforeAnySectionBelongToTheEmptyName) {
    Merge(u"a=1");
    EXPECT_EQ(Sections(), Strings{u""});
    EXPECT_EQ(Keys(u""), Strings{u"a"});
    EXPECT_EQ(Get(u"", u"a"), u"1");
    // The unnamed section gets an explicit [] header when written, and a blank line follows each
    // section.
    EXPECT_EQ(Text(), u"\uFEFF[]\r\na=1\r\n\r\n");
}

TEST_F(Profile, LinesAreParsedByTheFormatsRules) {
    Merge(u"; leading comment\r\n"
          u"[Main]\r\n"
          u"k = x , y ,z\r\n"
          u"q=\"a,b;c\" , plain\r\n"
          u"semi=1;c\r\n"
          u"comment=1 ;c\r\n"
          u"tab=2\t;c\r\n"
          u"  spaced key  =  v  \r\n"
          u"gap=a,,b\r\n"
          u"trailing=a,\r\n"
          u"empty=\r\n"
          u"no equals sign\r\n"
          u"edges=\" a \",\"\"\r\n"
          u"multi=\"one\r\ntwo\"\r\n"
          u"q2=a\"b,c\"d\r\n"
          u"[Other] x=1\r\n"
          u"[Unclosed\r\n"
          u"last=end");
    EXPECT_EQ(Sections(), (Strings{u"Main", u"Other", u"Unclosed"}));
    EXPECT_EQ(Keys(u"Main"), (Strings{u"k", u"q", u"semi", u"comment", u"tab", u"spaced key",
                                      u"gap", u"trailing", u"empty", u"edges", u"multi", u"q2"}));
    // A semicolon starts a comment when a blank or tab comes before it: 1;c is kept whole, but 1
    // ;c gives 1. Quotes protect commas, semicolons and edge blanks, may open in mid value
    // (a"b,c"d gives ab,cd) and may span lines, where CR LF becomes LF. Empty values between
    // commas keep their place in the list, so in a,,b the b has index 2. Section and key names
    // match without regard to case.
    struct {
        const char16_t* section;
        const char16_t* key;
        u32 index;
        std::u16string value;
    } cases[] = {
        {u"Main", u"k", 0, u"x"},          {u"Main", u"k", 1, u"y"},
        {u"Main", u"k", 2, u"z"},          {u"Main", u"k", 3, u"<none>"},
        {u"Main", u"q", 0, u"a,b;c"},      {u"Main", u"q", 1, u"plain"},
        {u"Main", u"semi", 0, u"1;c"},     {u"Main", u"comment", 0, u"1"},
        {u"Main", u"tab", 0, u"2"},        {u"Main", u"spaced key", 0, u"v"},
        {u"Main", u"gap", 0, u"a"},        {u"Main", u"gap", 1, u"<none>"},  // empty
        {u"Main", u"gap", 2, u"b"},        {u"Main", u"trailing", 1, u"<none>"},
        {u"Main", u"empty", 0, u"<none>"}, {u"Main", u"edges", 0, u" a "},
        {u"Main", u"edges", 1, u"<none>"}, {u"Main", u"multi", 0, u"one\ntwo"},
        {u"Main", u"q2", 0, u"ab,cd"},     {u"MAIN", u"K", 1, u"y"},
        {u"Other", u"x", 0, u"1"},         {u"Unclosed", u"last", 0, u"end"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get(c.section, c.key, c.index), c.value) << "occurrence " << c.index;
    // The text after "]" begins a new item.
    EXPECT_EQ(Keys(u"Other"), Strings{u"x"});
}

TEST_F(Profile, TextWithoutTheMarkIsIgnored) {
    const std::u16string text = u"[S]\r\na=1";
    ProfileMergeText(profile, text.c_str(), u32(text.size()));
    EXPECT_EQ(Sections(), Strings{});
    EXPECT_EQ(Log(), Strings{u"Profile: Invalid unicode file"});
    ProfileMergeText(profile, u"", 0);
    EXPECT_EQ(Log(), Strings{u"Profile: Invalid unicode file"});
}

TEST_F(Profile, LaterTextMergesIntoEarlierSections) {
    Merge(u"[S]\r\na=1,2\r\nb=x\r\n[T]\r\nc=3");
    // Names that differ in case merge and keep their first spelling. A=one replaces occurrence 0
    // of a and leaves the 2 at occurrence 1.
    Merge(u"[s]\r\nA=one\r\nnew=4\r\n");
    EXPECT_EQ(Sections(), (Strings{u"S", u"T"}));
    EXPECT_EQ(Keys(u"S"), (Strings{u"a", u"b", u"new"}));
    EXPECT_EQ(Get(u"S", u"a", 0), u"one");
    EXPECT_EQ(Get(u"S", u"a", 1), u"2");  // other occurrences stay
    EXPECT_EQ(Get(u"S", u"new"), u"4");
}

TEST_F(Profile, NumbersParseWithWarnings) {
    Merge(u"[N]\r\ni=12abc\r\nbad=abc\r\nhex=0x10\r\noct=010\r\nneg=-7 \r\nf=2.5\r\nempty=");
    // Digits at the start are used and the rest draws a warning, so 12abc gives 12; with no digits
    // at all the caller's default is returned.
    EXPECT_EQ(ProfileGetInt(profile, u"N", u"i", -1, 0), 12);
    EXPECT_EQ(Log(), Strings{u"The profile string [N]:i:'12abc' contains trailing non-whitespace "
                             u"characters."});
    EXPECT_EQ(ProfileGetInt(profile, u"N", u"bad", -1, 0), -1);
    EXPECT_EQ(Log(), Strings{u"The profile string [N]:bad:'abc' is not a valid integer."});
    EXPECT_EQ(ProfileGetUInt(profile, u"N", u"bad", 5, 0), 5u);
    EXPECT_EQ(ProfileGetFloat(profile, u"N", u"bad", 1.5f, 0), 1.5f);
    EXPECT_EQ(Log(), (Strings{u"The profile string [N]:bad:'abc' is not a valid unsigned integer.",
                              u"The profile string [N]:bad:'abc' is not a valid float."}));
    // The prefix picks the base: 0x10 is 16 and 010 is 8. These reads, and those of empty or
    // missing values, must log nothing, which is checked once after the last of them.
    EXPECT_EQ(ProfileGetInt(profile, u"N", u"hex", 0, 0), 16);
    EXPECT_EQ(ProfileGetInt(profile, u"N", u"oct", 0, 0), 8);
    EXPECT_EQ(ProfileGetInt(profile, u"N", u"neg", 0, 0), -7);
    EXPECT_EQ(ProfileGetUInt(profile, u"N", u"hex", 0, 0), 16u);
    EXPECT_EQ(ProfileGetFloat(profile, u"N", u"f", 0, 0), 2.5f);
    EXPECT_EQ(ProfileGetInt(profile, u"N", u"empty", 9, 0), 9);
    EXPECT_EQ(ProfileGetInt(profile, u"N", u"missing", 9, 0), 9);
    EXPECT_EQ(ProfileGetInt(profile, u"Missing", u"i", 9, 0), 9);
    EXPECT_EQ(Log(), Strings{});

    // The value is above the signed maximum of 2147483647. Setting occurrence 1 first leaves
    // occurrence 0 as an empty gap that reads as the default.
    ProfileSetUInt(profile, u"N", u"u", 4000000000u, 1);
    EXPECT_EQ(Get(u"N", u"u", 1), u"4000000000");
    EXPECT_EQ(Get(u"N", u"u", 0), u"<none>");
    EXPECT_EQ(ProfileGetUInt(profile, u"N", u"u", 0, 1), 4000000000u);
}

TEST_F(Profile, SettersCreateAndTheWriterListsInOrder) {
    ProfileSetString(profile, u"B", u"x", u"1", 0);
    ProfileSetString(profile, u"A", u"y", u"2", 2);
    ProfileSetString(profile, u"b", u"X", u"3", 1);
    ProfileSetString(profile, u"A", u"z", u"", 0);
    // Setting b and X reaches the existing B and x, so 3 joins that list as occurrence 1.
    // Occurrence 2 of y is written behind two commas for the gaps at 0 and 1.
    EXPECT_EQ(Text(), u"\uFEFF[B]\r\nx=1,3\r\n\r\n[A]\r\ny=,,2\r\nz=\r\n\r\n");
    // Appending to a string that holds text already.
    TArray<char16_t> out;
    StrAppendPrintfW(out, u"head");
    ProfileWriteText(profile, &out);
    EXPECT_EQ(std::u16string(out.Ptr()).substr(0, 6), u"head\uFEFF[");
}

// Values that hold separators, comment marks, line breaks or edge blanks are
// quoted so that they read back unchanged and never make keys of their own.
TEST_F(Profile, WrittenValuesReadBackUnchanged) {
    // All fifteen values go into one key as occurrences 0 to 14, so a value quoted wrongly would
    // shift or swallow those behind it, and the key named after shows whether one spilled onto the
    // next line.
    const std::u16string values[] = {
        u"plain",        u"a,b",         u"a;b",          u"a ;b",         u"; lead",
        u" lead",        u"trail ",      u"\ttab\t",      u"line\nbreak",  u"x\n[Evil]\nk=1",
        u"=",            u"[x]",         u"\u00E9\u4E2D", u"a = b",        u"x,\n;y ",
    };
    u32 i = 0;
    for (const auto& v : values) ProfileSetString(profile, u"Q", u"k", v.c_str(), i++);
    ProfileSetString(profile, u"Q", u"after", u"ok", 0);
    HProfile again = Reread();
    EXPECT_EQ(Sections(again), Strings{u"Q"});
    i = 0;
    for (const auto& v : values) EXPECT_EQ(Get(u"Q", u"k", i++, again), v);
    EXPECT_EQ(Get(u"Q", u"after", 0, again), u"ok");
    EXPECT_EQ(Text(again), Text());
    HandleClose(again);
}

// Found by fuzzing: a section without keys ended the written text early.
TEST_F(Profile, SectionsWithoutKeysAreWrittenToo) {
    // The text ends inside the quotes of q, yet its value is stored, and the writer closes the
    // quotes. U+0085 is not trimmed as a blank and stays part of the key.
    Merge(u"[Main]\r[MZin]\r\nk\u0085= x . y ,z\r\nq=\"a,");
    ProfileSetString(profile, u"Last", u"k", u"v", 0);
    EXPECT_EQ(Text(), u"\uFEFF[Main]\r\n\r\n[MZin]\r\nk\u0085=x . y,z\r\nq=\"a,\"\r\n\r\n"
                      u"[Last]\r\nk=v\r\n\r\n");
    HProfile again = Reread();
    EXPECT_EQ(Sections(again), (Strings{u"Main", u"MZin", u"Last"}));
    EXPECT_EQ(Get(u"MZin", u"k\u0085", 1, again), u"z");
    EXPECT_EQ(Get(u"MZin", u"q", 0, again), u"a,");
    EXPECT_EQ(Get(u"Last", u"k", 0, again), u"v");
    HandleClose(again);
}

// Found by fuzzing: empty values at the end of a list are written, but an empty
// last value is not stored when read, so each pass drops one; they read as
// missing either way.
TEST_F(Profile, TrailingEmptyValuesReadAsMissing) {
    Merge(u"[n]\r\n x =;if= Gx  ,,,,, ;\r;cin");
    // Five commas before the comment make a sixth value that is empty and not stored, so the five
    // stored ones are written with four commas. The semicolon directly after the equals sign
    // starts no comment.
    EXPECT_EQ(Text(), u"\uFEFF[n]\r\nx=\";if= Gx\",,,,\r\n\r\n");
    HProfile again = Reread();
    EXPECT_EQ(Get(u"n", u"x", 0, again), u";if= Gx");
    for (u32 i = 1; i < 6; ++i) EXPECT_EQ(Get(u"n", u"x", i, again), u"<none>");
    HandleClose(again);
}

TEST_F(Profile, UnstorableCharactersAreLeftOutRatherThanInjected) {
    // The format stores no double quote and drops CR inside quotes.
    ProfileSetString(profile, u"Q", u"quote", u"a\"\r\n[Evil]\r\nk=1", 0);
    ProfileSetString(profile, u"Q", u"after", u"ok", 0);
    HProfile again = Reread();
    EXPECT_EQ(Sections(again), Strings{u"Q"});
    // The quote and both CRs are dropped while the LFs stay inside the written quotes, so [Evil]
    // remains text and opens no section.
    EXPECT_EQ(Get(u"Q", u"quote", 0, again), u"a\n[Evil]\nk=1");
    EXPECT_EQ(Get(u"Q", u"after", 0, again), u"ok");
    HandleClose(again);
}

// Found by fuzzing: a key named ";#" (after "]" on a section line) was written
// at the start of a line, where it reads as a comment that ends inside its own
// quoted value, so the rest of the value was read as a key line.
TEST_F(Profile, NamesThatWouldNotReadBackAreLeftOut) {
    Merge(u"[];#=k\"\" ,$\u00CEn\"\u00DD\r\nk&=;Mn];#=k\"\" ,$\u00CEn\"\u00DD\r\nk&=;=");
    EXPECT_EQ(Keys(u""), (Strings{u";#", u"k&"}));
    ProfileSetString(profile, u"S", u"ok", u"1", 0);
    // Six of these seven would read back as something else and are left out. The name a;b is
    // written, because its semicolon has no blank before it and starts no comment.
    const char16_t* keys[] = {u"[k", u"k=", u"a\r\nb", u" k", u"k\t", u"a ;b", u"a;b"};
    for (const char16_t* key : keys) ProfileSetString(profile, u"S", key, u"x\nk&=evil", 0);
    ProfileSetString(profile, u"a]b", u"k", u"v", 0);
    ProfileSetString(profile, u"a\nb", u"k", u"v", 0);
    Log();
    EXPECT_EQ(Text(), u"\uFEFF[]\r\nk&=\";=\"\r\n\r\n[S]\r\nok=1\r\na;b=\"x\nk&=evil\"\r\n\r\n");
    // One message for each name left out: the key ;#, six keys of S, and the two sections with a
    // bracket or a line break in their names.
    EXPECT_EQ(Log().size(), 9u);
    HProfile again = Reread();
    EXPECT_EQ(Get(u"", u"k&", 0, again), u";=");
    EXPECT_EQ(Sections(again), (Strings{u"", u"S"}));
    EXPECT_EQ(Keys(u"S").size(), 8u);  // the profile itself keeps them all
    HandleClose(again);
}

TEST_F(Profile, EnumeratorsKeepTheProfileAlive) {
    Merge(u"[One]\r\na=1\r\nb=2\r\n[Two]\r\n");
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, u"ONE");
    HProfKeyEnum none = ProfileKeyEnumCreate(profile, u"Three");
    // The enumerators hold the profile themselves, so the names they return stay valid after the
    // test's own handle is gone.
    HandleClose(profile);
    profile = nullptr;
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"One");
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"Two");
    EXPECT_EQ(ProfileSectionEnumNext(sections), nullptr);
    EXPECT_EQ(std::u16string(ProfileKeyEnumNext(keys)), u"a");
    EXPECT_EQ(std::u16string(ProfileKeyEnumNext(keys)), u"b");
    EXPECT_EQ(ProfileKeyEnumNext(keys), nullptr);
    EXPECT_EQ(ProfileKeyEnumNext(none), nullptr);
    HandleClose(sections);
    HandleClose(keys);
    HandleClose(none);
}

TEST(ProfileDeathTest, MisuseIsFatal) {
    HProfile profile = ProfileCreate();
    EXPECT_DEATH(ProfileGetString(profile, nullptr, u"k", nullptr, 0), "null profile");
    EXPECT_DEATH(ProfileGetString(profile, u"s", nullptr, nullptr, 0), "null profile");
    EXPECT_DEATH(ProfileSetString(profile, u"s", u"k", nullptr, 0), "null profile");
    EXPECT_DEATH(ProfileGetString(nullptr, u"s", u"k", nullptr, 0), "null profile handle");
    HProfSectionEnum e = ProfileSectionEnumCreate(profile);
    // A section enumerator is a live handle, yet it is refused both as a profile and as a key
    // enumerator, since the type is checked on use.
    EXPECT_DEATH(ProfileGetString(e, u"s", u"k", nullptr, 0), "handle of another type");
    EXPECT_DEATH(ProfileKeyEnumNext(e), "handle of another type");
    HandleClose(e);
    HandleClose(profile);
}
