// The character summary: its short forms, its update rules and the
// professions line.

#include <gtest/gtest.h>

#include "base/rtl/ByteLe.h"
#include "const/ConstChar.h"
#include "text/TextApi.h"
#include "ui/pregame/UiChSummary.h"

namespace kvtest {
namespace {

// Checks the character summary without any frame. Raw bytes go through CharSummaryUnpack,
// CharSummaryUpdate fills a summary and returns 1 when something changed, and CharSummaryPack
// turns it into bytes that must unpack to the same values. The professions line is compared with
// text the test builds from the same name ids.
TEST(UiChSummaryTest, ShortForms) {
    CharSummary s;
    u32 outdated = 7;
    // The first four bytes are the appearance, lowest byte first. The 9s turn up in none of the
    // checked fields; the chapter comes out as 1.
    const u8 eight[8] = {0x44, 0x33, 0x22, 0x11, 9, 9, 9, 9};
    EXPECT_EQ(CharSummaryUnpack(&s, 8, eight, &outdated), 1u);
    EXPECT_EQ(outdated, 0u);
    EXPECT_EQ(s.appearance, 0x11223344u);
    EXPECT_EQ(s.chapter, 1u);
    EXPECT_EQ(s.items.Count(), 0u);
    EXPECT_EQ(s.mapId, 0u);
    EXPECT_EQ(s.tag, kCharSummaryTag);
    // A single zero byte is a valid form, and it clears the appearance left by the unpack before
    // it. A single 1 or no bytes at all are refused.
    const u8 zero[1] = {0};
    EXPECT_EQ(CharSummaryUnpack(&s, 1, zero, nullptr), 1u);
    EXPECT_EQ(s.appearance, 0u);
    const u8 one[1] = {1};
    EXPECT_EQ(CharSummaryUnpack(&s, 1, one, nullptr), 0u);
    EXPECT_EQ(CharSummaryUnpack(&s, 0, nullptr, nullptr), 0u);
}

TEST(UiChSummaryTest, PackThenUnpackKeepsEveryField) {
    CharSummary s;
    const u32 key[4] = {1, 2, 3, 4}, ids[2] = {500, 501}, variants[2] = {7, 8}, dyes[2] = {3, 4};
    // Appearance, chapter, map, tag, secondary and display number all differ, so two swapped
    // fields would show.
    EXPECT_EQ(CharSummaryUpdate(&s, 0, 1, 300, 0xABCD, key, 0x1234, 3, 2, ids, variants, dyes, 5, 17, 1), 1u);
    TArray<u8> bytes;
    CharSummaryPack(&s, &bytes);
    // Each item adds five bytes to a fixed 37, so two items give 47.
    EXPECT_EQ(bytes.Count(), 37u + 5 * 2);
    CharSummary back;
    u32 outdated = 1;
    ASSERT_EQ(CharSummaryUnpack(&back, bytes.Count(), bytes.Ptr(), &outdated), 1u);
    EXPECT_EQ(outdated, 0u);
    EXPECT_EQ(back.appearance, 0x1234u);
    EXPECT_EQ(back.chapter, 3u);
    EXPECT_EQ(back.mapId, 300u);
    EXPECT_EQ(back.tag, 0xABCDu);
    EXPECT_EQ(CharSummaryInGuildHall(&back), 1u);
    EXPECT_EQ(back.secondary, 5u);
    EXPECT_EQ(back.displayNumber, 17u);
    EXPECT_EQ(back.extraFlag, 1u);
    u32 id, variant, dye;
    EXPECT_EQ(CharSummaryGetItem(&back, 1, &id, &variant, &dye), 1u);
    EXPECT_EQ(id, 501u);
    // Index 2 is past the two items. The id still holds 501 from the call before, so the zero sum
    // below needs the failed call to clear its outputs.
    EXPECT_EQ(CharSummaryGetItem(&back, 2, &id, &variant, &dye), 0u);
    EXPECT_EQ(id + variant + dye, 0u);
}

// The calls build on one summary, so each result depends on what the call before stored. Chapter 0
// in the second call matches the stored 0 and reports no change; appearance 10 after 9 then does.
TEST(UiChSummaryTest, UpdateReportsChangesAndTheKindFlagDropsChapterOne) {
    CharSummary s;
    const u32 key[4] = {};
    EXPECT_EQ(CharSummaryUpdate(&s, 1, 0, 0, 0, key, 9, 1, 0, nullptr, nullptr, nullptr, 0, 0, 0), 1u);
    EXPECT_EQ(s.chapter, 0u) << "a kind flag with chapter 1 stores chapter 0";
    EXPECT_EQ(CharSummaryUpdate(&s, 1, 0, 0, 0, key, 9, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(CharSummaryUpdate(&s, 1, 0, 0, 0, key, 10, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0), 1u);
    // Without the location flag the map is not compared nor stored.
    EXPECT_EQ(CharSummaryUpdate(&s, 1, 0, 50, 0, key, 10, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(s.mapId, 0u);
    // A map id from the server past the table is stored as given, never looked up.
    EXPECT_EQ(CharSummaryUpdate(&s, 1, 1, 900, 0, key, 10, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0), 1u);
    EXPECT_EQ(s.mapId, 900u);
    EXPECT_FALSE(CharSummaryHasMap(s.mapId));
}

// Copies the units up to the closing zero, so two coded texts compare by content and not by
// pointer.
std::vector<u16> Coded(const u16* c) {
    std::vector<u16> out;
    for (; *c; ++c) out.push_back(*c);
    return out;
}

TEST(UiChSummaryTest, ProfessionsLine) {
    TextBuffer out, want;
    CharSummaryProfessionsText(3, 0, 0, &out);
    TextBufferSet(&want, ConstCharGetProfessionName(3));
    EXPECT_EQ(Coded(out.Ptr()), Coded(want.Ptr())) << "the primary profession's name alone";
    CharSummaryProfessionsText(0, 0, 0, &out);
    // This 3 is a text id passed straight in; the 3 above was a profession, turned into a text id
    // by ConstCharGetProfessionName. The out of range case below compares against this same text.
    TextBufferSet(&want, 3);
    EXPECT_EQ(Coded(out.Ptr()), Coded(want.Ptr()));
    CharSummaryProfessionsText(12, 11, 0, &out);
    EXPECT_EQ(Coded(out.Ptr()), Coded(want.Ptr())) << "out of range counts as none";
    CharSummaryProfessionsText(3, 5, 0, &out);
    TextBuffer a, b;
    TextBufferSet(&a, ConstCharGetProfessionName(3));
    TextBufferSet(&b, ConstCharGetProfessionName(5));
    // With two valid professions, text 767 joins the names, the primary under 10 and the secondary
    // under 11.
    TextBufferSetFormat(&want, 767, {TextCoded(10, a.Ptr()), TextCoded(11, b.Ptr())});
    EXPECT_EQ(Coded(out.Ptr()), Coded(want.Ptr()));
}

}  // namespace
}  // namespace kvtest
