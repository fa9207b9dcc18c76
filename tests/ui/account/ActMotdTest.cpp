// The message of the day: which sections of the file a language and region
// see, the yearly windows and the weekly rotations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Profile.h"
#include "base/rtl/Time.h"
#include "ui/account/ActMotd.h"

namespace {

// Each section tests one rule. ChatFilter sections are left out whatever the case of their name,
// and an unknown flag such as LangKlingon hides its section even from English players. All flags
// under exact must match, while one under partial is enough; AsiaOrEnglish therefore needs English
// together with Korea or Japan.
constexpr char16_t kFile[] =
    u"\xFEFF"
    u"[ChatFilter]\nexact=\nheader=filter one\n"
    u"[chatfilter]\nheader=filter two\n"
    u"[All]\nexact=\npartial=\nheader=All\ntext=For everybody\n"
    u"[German]\nexact=LangGerman LocEurope\nheader=German\n"
    u"[Unknown]\nexact=LangEnglish LangKlingon\nheader=Unknown\n"
    u"[AsiaOrEnglish]\nexact=LangEnglish\npartial=LocKorea\tLocJPN\nheader=AsiaOrEnglish\n";

// Runs the file through the collector and returns the headers in file order. The profile is closed
// before the items are used, so they must not depend on it.
std::vector<std::u16string> Headers(u32 language, s32 region) {
    const HProfile profile = ProfileCreate();
    // The length leaves out the array's terminating zero.
    ProfileMergeText(profile, kFile, u32(std::size(kFile) - 1));
    std::vector<ActMotdItem> items;
    ActMotdCollectFile(profile, ActMotdMask(language, region), &items);
    HandleClose(profile);
    std::vector<std::u16string> out;
    for (const ActMotdItem& i : items) {
        // Entries from the file carry their header as text, which this id marks; the calendar
        // entries further down use real text ids.
        EXPECT_EQ(i.headerId, kActMotdLiteral);
        out.push_back(i.header);
    }
    return out;
}

TEST(ActMotd, SectionsShowToTheLanguageAndRegionTheirFlagsName) {
    using V = std::vector<std::u16string>;
    struct Case {
        const char* what;
        u32 language;
        s32 region;
        V headers;
    };
    const Case cases[] = {
        {"German in Europe", 3, 2, {u"All", u"German"}},
        {"German elsewhere", 3, 0, {u"All"}},
        {"English in Europe", 0, 2, {u"All"}},
        {"English in Korea: one partial flag is enough", 0, 1, {u"All", u"AsiaOrEnglish"}},
        {"English in Japan", 0, 4, {u"All", u"AsiaOrEnglish"}},
        {"no region yet counts as region 0", 0, -1, {u"All"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Headers(c.language, c.region), c.headers) << c.what;
}

TEST(ActMotd, FlagTokensAndTheirBits) {
    struct Case {
        const char16_t* text;
        bool ok;
        u32 bits;
    };
    // A language sets the bit of its number, a region the bit 16 places higher: German is 3 and
    // Europe 2, so 0x8 | 0x40000 = 0x40008. Case and repeated tokens make no difference, but a
    // token has to match in full.
    const Case cases[] = {
        {u"", true, 0},
        {u"  \t ", true, 0},
        {u"LangGerman LocEurope", true, 0x40008},
        {u"langgerman\tLOCCHN", true, 0x400008},
        {u"LangRussian LangGerman LangGerman", true, 0x408},
        {u"LangGermanX", false, 0},
    };
    for (const Case& c : cases) {
        u32 bits = ~0u;
        std::u16string unknown;
        EXPECT_EQ(ActMotdParseFlags(c.text, &bits, &unknown), c.ok);
        // The bits are compared only on success; on failure the token that was not recognised is
        // what counts.
        if (c.ok) EXPECT_EQ(bits, c.bits);
        else EXPECT_EQ(unknown, u"LangGermanX");
    }
    EXPECT_EQ(ActMotdMask(10, 6), 0x400u | 0x400000u);
}

// Turns a date into the seconds that the calendar works with. File time counts 100 ns steps from
// 1601, so dividing by 10000000 gives seconds; the subtracted 12622780800 is 146097 days, or 400
// years, which moves the start to 1 January 2001.
u32 At(u32 year, u32 month, u32 day, u32 hour, u32 minute = 0, u32 second = 0) {
    OsTimeFields f{year, month, 0, day, hour, minute, second};
    return u32(OsTimeFieldsToFileTime(&f) / 10000000u - 12622780800u);
}

TEST(ActMotd, YearlyWindowsAreOpenOnlyStrictlyBetweenTheirEnds) {
    struct Case {
        const char* what;
        u32 when;
        std::vector<u32> headers;
    };
    // The first window runs from 24 January 20:00 to 7 February 20:00, and neither of these two
    // seconds belongs to it. Entry 99859 is open both on 20 December and on 1 January, so its
    // window has to work across the change of year.
    const Case cases[] = {
        {"the start second itself", At(2027, 1, 24, 20), {}},
        {"one second later", At(2027, 1, 24, 20, 0, 1), {99835}},
        {"the end second itself", At(2027, 2, 7, 20), {}},
        {"1 January: only the window of the new year", At(2027, 1, 1, 12), {99859}},
        {"mid December: the window into the next year", At(2027, 12, 20, 0), {99859}},
        {"two windows at once", At(2027, 4, 16, 0), {99841, 99843}},
        {"a quiet day", At(2027, 5, 20, 0), {}},
    };
    for (const Case& c : cases) {
        std::vector<ActMotdItem> items;
        ActMotdCollectCalendar(c.when, &items);
        std::vector<u32> headers;
        for (const ActMotdItem& i : items) headers.push_back(i.headerId);
        EXPECT_EQ(headers, c.headers) << c.what;
    }
}

TEST(ActMotd, EachRotationAddsTheEntryOfItsValue) {
    // The three calls add to the same vector without clearing it, so the expected ids follow the
    // order of the calls. Each entry gives a header id and a text id; the eight numbers are four
    // entries.
    std::vector<ActMotdItem> items;
    ActMotdCollectRotations(24, 28, &items);
    ActMotdCollectRotations(0, 92, &items);
    ActMotdCollectRotations(132, 7, &items);
    std::vector<u32> ids;
    for (const ActMotdItem& i : items) ids.push_back(i.headerId), ids.push_back(i.textId);
    EXPECT_EQ(ids, (std::vector<u32>{100075, 100076, 100057, 100058, 100067, 100068, 100083, 100084}));
}

}  // namespace
