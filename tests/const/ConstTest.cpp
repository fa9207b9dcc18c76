// The constant tables: embedded texts, string files, key names, times and
// rotations, countries, fonts and manifests.

#include "const/ConstCountry.h"
#include "const/ConstFont.h"
#include "const/ConstKey.h"
#include "const/ConstManifest.h"
#include "const/ConstMission.h"
#include "const/ConstText.h"
#include "const/ConstTime.h"
#include "const/ConstTxtEmb.h"
#include "const/ConstWorld.h"
#include "platform/input/OsInput.h"
#include "platform/storage/File.h"
#include "base/rtl/Time.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"

#include <gtest/gtest.h>

#include <set>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Copies a coded text up to and including its terminating 0, so that two texts compare by content
// and not by address. The word is pushed before it is tested: an empty text gives {0}, never an
// empty vector.
std::vector<u16> Words(const u16* coded) {
    std::vector<u16> w;
    do w.push_back(*coded);
    while (*coded++);
    return w;
}

}  // namespace

TEST(ConstTxtEmb, VariantByCodePageAndLocale) {
    // In this style the death test starts the test program afresh for the dying statement, which
    // avoids forking a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        u32 codePage, locale, variant;
    } cases[] = {
        {1, 2, 2}, {1, 5, 5}, {1, 1, 0}, {1, 6, 0}, {2, 1, 1}, {2, 2, 0}, {3, 6, 6}, {4, 7, 7},
        {5, 8, 8}, {6, 9, 9}, {7, 10, 10}, {7, 9, 0}, {0, 3, 0}, {8, 3, 0},
    };
    // The variant is the locale itself when the locale goes with the code page, and 0 otherwise:
    // locale 9 gives 9 under code page 6 but 0 under code page 7.
    for (const Case& c : cases) EXPECT_EQ(ConstTxtEmbPickVariant(c.codePage, c.locale), c.variant);
    EXPECT_STREQ(ConstTxtEmbGet(13), "OK");
    EXPECT_STREQ(ConstTxtEmbGet(38), "");
    EXPECT_NE(std::string(ConstTxtEmbGet(10)).find("%S"), std::string::npos);
    // The second argument is a pattern the dying process has to print to its error output, so a
    // crash for another reason does not pass.
    EXPECT_DEATH(ConstTxtEmbGet(62), "ConstTxtEmb");
}

TEST(ConstText, EveryLanguageNamesTheEnglishFiles) {
    for (u32 language : {0u, 5u, 17u}) {
        const char16_t* const* files = ConstTextGetFiles(language);
        EXPECT_EQ(FileNameToId(files[0]), 14000u);
        EXPECT_EQ(FileNameToId(files[kConstTextFiles - 1]), 14098u);
    }
    const u32* bits = ConstTextGetEncryptedIds();
    u32 marked = 0;
    // Merging the words with OR lets one comparison with 0 show that no id is marked in any of
    // them.
    for (u32 i = 0; i < kConstTextEncryptedWords; ++i) marked |= bits[i];
    EXPECT_EQ(marked, 0u);
}

TEST(ConstKey, NamesOfKeysAndButtons) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The next check expects the letter A for key 65, which holds only if the platform maps the
    // key to that character, so the test stops here if it does not.
    ASSERT_EQ(OsInputKeyToChar(65), u32(u'A'));
    EXPECT_EQ(Words(ConstKeyGetName(65)), Words(TextFormat(8, {TextStr(7, u"A")})));
    // F2: the F keys' one text with its number.
    EXPECT_EQ(Words(ConstKeyGetName(33)), Words(TextFormat(99122, {TextNum(1, 2)})));
    EXPECT_EQ(Words(ConstKeyGetName(9)), Words(TextGet(99104))) << "Escape";
    EXPECT_EQ(Words(ConstKeyGetName(166)), Words(TextFormat(99231, {TextNum(1, 3)}))) << "the third skill slot";
    EXPECT_EQ(Words(ConstKeyGetName(173)), Words(TextGet(99216))) << "move forward";
    // The heroes' skills: one text with the slot and the hero.
    const auto idOf = [](const u16* coded) { return TextReadValue(&coded); };
    // The shared text's id is read from the first name, so the loop proves that the 24 names use
    // one text without fixing its number here.
    const u32 heroSkill = idOf(ConstKeyGetName(229));
    for (u32 code = 229; code <= 252; ++code) {
        // Eight codes to a hero: code 237 gives row 1, and so slot 237 - 228 - 8 = 1 of hero 2.
        const u32 row = (code - 229) / 8;
        EXPECT_EQ(Words(ConstKeyGetName(code)),
                  Words(TextFormat(heroSkill, {TextNum(1, code - 228 - 8 * row), TextNum(2, row + 1)})))
            << code;
    }
    // The second name of 130 is the text of action 129 with the number 2 filled in.
    EXPECT_EQ(Words(ConstKeyGetName2(130)), Words(TextFormat(idOf(ConstKeyGetName(129)), {TextNum(1, 2)})));
    // Every action the key page lists has a name of its own: none is the
    // empty text, and no two read alike.
    std::set<std::vector<u16>> names;
    for (u32 code = kConstKeyButtonFirst; code <= kConstKeyButtonLast; ++code) {
        EXPECT_NE(idOf(ConstKeyGetName(code)), kTextNone) << code << " has a name";
        // Whole texts are compared rather than ids, because names such as the heroes' skills share
        // an id and differ in their numbers alone. The insert reports false for a text already in
        // the set.
        EXPECT_TRUE(names.insert(Words(ConstKeyGetName(code))).second) << code << " has a name of its own";
    }
    // The content's default map: a key performs its action; an unbound key
    // keeps its own code.
    const u32* map = ConstKeyGetDefaultMap();
    // Two keys may share an action, as W and 31 do here. The digits run in step with the skill
    // slots: 1 gives 164, the first slot, and 8 gives 171, the eighth.
    const std::pair<u32, u32> bound[] = {{'W', 173}, {31, 173}, {'S', 172}, {'A', 162}, {'D', 163}, {'Q', 145},
                                         {'E', 146}, {20, 136}, {9, 135}, {'1', 164}, {'8', 171}, {22, 149}};
    for (const auto& [key, action] : bound) EXPECT_EQ(map[key], action) << key;
    EXPECT_EQ(map[25], 25u) << "Insert";
    EXPECT_EQ(map[116], 116u);
    EXPECT_DEATH(ConstKeyGetName(117), "ConstKey");
    EXPECT_DEATH(ConstKeyGetName2(5), "ConstKey");
    TextResetBuffers();
}

TEST(ConstTime, ClockDurationsAndUnits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const u64 midnight = TimeSeconds2001ToFileTime(0);
    const u64 noon = TimeSeconds2001ToFileTime(12 * 3600 + 5 * 60);
    // The hour goes in twice, on the 12-hour clock as field 1 and on the 24-hour clock as field 3.
    // Midnight is 12 and 0, noon 12 and 12, and field 11 names the half of the day.
    EXPECT_EQ(Words(ConstTimeFormatClock(midnight)),
              Words(TextFormat(1634, {TextNum(1, 12), TextStr(7, u"00"), TextNum(3, 0), TextCoded(11, TextGet(1632))})));
    EXPECT_EQ(Words(ConstTimeFormatClock(noon)),
              Words(TextFormat(1634, {TextNum(1, 12), TextStr(7, u"05"), TextNum(3, 12), TextCoded(11, TextGet(1633))})));
    // Below one hour the text has two fields, both padded to two digits, and a zero duration still
    // shows 00 and 00.
    EXPECT_EQ(Words(ConstTimeFormatDuration(0)), Words(TextFormat(31896, {TextStr(8, u"00"), TextStr(9, u"00")})));
    EXPECT_EQ(Words(ConstTimeFormatDuration(59 * 60 + 5)),
              Words(TextFormat(31896, {TextStr(8, u"59"), TextStr(9, u"05")})));
    // 3725 is 3600 + 2 x 60 + 5. From one hour on another text is used, whose hours are not
    // padded.
    EXPECT_EQ(Words(ConstTimeFormatDuration(3725)),
              Words(TextFormat(31895, {TextStr(7, u"1"), TextStr(8, u"02"), TextStr(9, u"05")})));
    EXPECT_EQ(Words(ConstTimeFormatLargestUnit(604800)),
              Words(TextFormat(1635, {TextNum(1, 1), TextCoded(10, TextGet(1640))})));
    // One second short of a week counts as 6 whole days: the unit is the largest that fits, and
    // the amount is rounded down.
    EXPECT_EQ(Words(ConstTimeFormatLargestUnit(604799)),
              Words(TextFormat(1635, {TextNum(1, 6), TextCoded(10, TextGet(1639))})));
    EXPECT_EQ(Words(ConstTimeFormatFileTime(1, midnight)),
              Words(TextFormat(1630, {TextNum(2, 1), TextNum(3, 1), TextNum(4, 2001)})));
    EXPECT_EQ(ConstTimeGetMonthName(12, 1), 1629u);
    // Months count from 1, so 0 stops the program instead of reading before the first name.
    EXPECT_DEATH(ConstTimeGetMonthName(0, 0), "ConstTime");
    TextResetBuffers();
}

// The player reads dates and times on the local clock: 2001-01-01 00:05 UTC
// is 09:05 in Tokyo and still the last day of 2000 in Honolulu.
TEST(ConstTime, DatesAndClocksAreLocal) {
    const char* was = std::getenv("TZ");
    // The zone is copied because setenv may invalidate the string that getenv returned; after the
    // loop the old pointer serves as a flag and is not read through.
    const std::string saved = was ? was : "";
    const u64 t = TimeSeconds2001ToFileTime(5 * 60);
    struct Case {
        const char* zone;
        // The sign in a TZ string is the reverse of the usual offset: JST-9 is nine hours ahead of
        // UTC and HST10 ten behind. So 00:05 becomes 14:05 on 31 December 2000, a Sunday, which is
        // weekday 0.
        u32 hour, day, month, year, weekday;
    } cases[] = {{"UTC0", 0, 1, 1, 2001, 1}, {"JST-9", 9, 1, 1, 2001, 1}, {"HST10", 14, 31, 12, 2000, 0}};
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        // Makes the C library take up the zone just set before any time is formatted.
        tzset();
        // Hours 0 and 12 both read 12 on the 12-hour clock, hence the fallback; hour 14 reads 2.
        // The zones differ by whole hours, so the minutes stay 05.
        EXPECT_EQ(Words(ConstTimeFormatClock(t)),
                  Words(TextFormat(1634, {TextNum(1, c.hour % 12 ? c.hour % 12 : 12), TextStr(7, u"05"),
                                          TextNum(3, c.hour), TextCoded(11, TextGet(c.hour < 12 ? 1632 : 1633))})))
            << c.zone;
        EXPECT_EQ(Words(ConstTimeFormatFileTime(0, t)),
                  Words(TextFormat(61774, {TextNum(2, c.day), TextNum(3, c.month), TextNum(4, c.year)})))
            << c.zone;
        EXPECT_EQ(Words(ConstTimeFormatLongDate(t)),
                  Words(TextFormat(1631, {TextCoded(10, TextGet(ConstTimeGetWeekdayName(c.weekday, 0))),
                                          TextNum(2, c.day), TextCoded(12, TextGet(ConstTimeGetMonthName(c.month, 0))),
                                          TextNum(4, c.year)})))
            << c.zone;
    }
    // An unset TZ and an empty one mean different things to the C library, so a variable that was
    // not there is removed rather than set to the empty string.
    if (was) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    TextResetBuffers();
}

TEST(ConstTime, WeeklyRotations) {
    // Times here are in minutes: 7 x 24 x 60 = 10080 to a week.
    const u32 start = 222660, week = 10080;
    EXPECT_EQ(ConstRotationNineWeekAt(start), 12u);
    // The last minute of the first week still belongs to it; the rotation turns on the next one.
    EXPECT_EQ(ConstRotationSixWeekAt(start + week - 1), 28u);
    // Ten weeks on, both rotations have wrapped: 10 mod 9 leaves the second week of one and 10 mod
    // 6 the fifth of the other.
    EXPECT_EQ(ConstRotationNineWeekAt(start + 10 * week), 130u);
    EXPECT_EQ(ConstRotationSixWeekAt(start + 10 * week), 6u);
}

TEST(ConstTables, CountriesFontsMapsAndManifests) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(std::u16string(ConstCountryGetCode(0)), u"AF");
    EXPECT_EQ(std::u16string(ConstCountryGetCode(195)), u"ZW");
    // Past the last country both getters return null, where a font index past the end stops the
    // program.
    EXPECT_EQ(ConstCountryGetCode(196), nullptr);
    EXPECT_EQ(ConstCountryGetName(196), nullptr);

    const ConstFontRow* font = ConstFontGet(0);
    EXPECT_EQ(font->a, 14u);
    EXPECT_EQ(font->b, 12u);
    EXPECT_EQ(ConstFontGet(119)->group, 8u);
    EXPECT_EQ(ConstFontGet(119)->b, 16u);
    EXPECT_DEATH(ConstFontGet(120), "ConstFont");

    // The mission count, one more than the last valid index, stands for no mission, so it has to
    // be tested for before it is used as an index.
    EXPECT_EQ(ConstMissionGet(0)[15], kConstMissionCount);
    EXPECT_EQ(ConstMissionGet(876)[29], kTextNone);
    EXPECT_EQ(ConstMissionGetRegionRow(5)->maps[0], kConstMissionCount);
    EXPECT_EQ(ConstWorldMapGetTile(7, 0, 0), nullptr);
    EXPECT_DEATH(ConstWorldMapGetTile(1, 4, 0), "ConstWorldMap");

    for (u32 list = 0; list < kConstManifestLists; ++list) {
        u32 count = 0;
        const u32* ids = ConstManifestGet(list, &count);
        for (u32 i = 0; i < count; ++i) {
            EXPECT_LT(ids[i], ConstManifestGetIdLimit());
            if (i) {
                // Strictly rising ids rule out duplicates as well as disorder. The first id has no
                // predecessor, so the comparison starts at the second.
                EXPECT_LT(ids[i - 1], ids[i]);
            }
        }
    }
    const u32 mine[] = {5, 9};
    ConstManifestSetForTest(2, mine, 2);
    u32 count = 0;
    EXPECT_EQ(ConstManifestGet(2, &count)[1], 9u);
    ConstManifestSetForTest(2, nullptr, 0);
    // The count still holds what the call for the two test ids wrote, so a 0 shows that it is
    // written for an empty list too.
    ConstManifestGet(2, &count);
    EXPECT_EQ(count, 0u);
}
