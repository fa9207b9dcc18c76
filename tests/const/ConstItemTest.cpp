// The item, colour, account and guild tables.

#include "const/ConstAccount.h"
#include "const/ConstColor.h"
#include "const/ConstGuild.h"
#include "const/ConstItem.h"
#include "const/ConstItemColor.h"
#include "const/ConstItemPvp.h"
#include "const/ConstStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>

namespace {

// The bytes are chosen so that each channel's scale shows in its float: (0 - 128) / 255 for the
// first, 128 / 64 = 2 for the second, 64 / 256 of a full circle for the third, 32 / 64 for the
// fourth and 255 / 128 for the fifth.
TEST(ConstItemTest, AColourRecordDecodesToItsFiveFloats) {
    const ConstColorRecord r{{0, 128, 64, 32, 255}};
    float f[5];
    ConstItemDecodeColor(r, f);
    EXPECT_FLOAT_EQ(f[0], -128.0f / 255.0f);
    EXPECT_FLOAT_EQ(f[1], 2.0f);
    EXPECT_FLOAT_EQ(f[2], std::numbers::pi_v<float> / 2.0f);
    EXPECT_FLOAT_EQ(f[3], 0.5f);
    EXPECT_FLOAT_EQ(f[4], 510.0f / 256.0f);
}

// Packing is lossy, as 8 + 6 + 8 + 5 + 5 bits share one 32-bit word, so the unpacked floats are
// compared with those decoded straight from the record. The records of all 0 and all 255 test the
// ends of the ranges.
TEST(ConstItemTest, APackedRecordUnpacksToItsColourWithinOneStep) {
    // Each channel's step: its range over its bit count {8, 6, 8, 5, 5}.
    const float steps[5] = {1.0f / 255, 4.0f / 63, 2 * std::numbers::pi_v<float> / 255, 4.0f / 31, 2.0f / 31};
    const ConstColorRecord records[] = {{{0, 0, 0, 0, 0}}, {{255, 255, 255, 255, 255}}, {{128, 64, 100, 64, 128}}};
    for (const ConstColorRecord& r : records) {
        float want[5], got[5];
        ConstItemDecodeColor(r, want);
        ConstItemColorUnpack(ConstItemColorPack(r), got);
        // Half a step is the largest error of rounding to the nearest level; a pack that truncated
        // could be off by almost a whole one. The extra 1e-5 leaves room for float rounding.
        for (u32 i = 0; i < 5; ++i) EXPECT_NEAR(got[i], want[i], steps[i] / 2 + 1e-5f) << int(r.b[0]) << " " << i;
    }
}

TEST(ConstItemTest, TwoDyesMix) {
    // Dye 2: pure red at full saturation and half lightness; dye 3: pure blue.
    const ConstColorRecord red{{100, 60, 0, 70, 128}}, blue{{200, 80, 170, 70, 128}};
    // The mixer looks dyes up by number in a shared table, so both records have to be set before
    // the first mix.
    ConstItemSetDyeRecordForTest(2, 1, &red);
    ConstItemSetDyeRecordForTest(3, 1, &blue);
    ConstColorRecord mixed;
    // Each hex digit of the first argument is a dye, the lowest digit first: 0x32 is dye 2, then
    // dye 3.
    ConstItemColorMix(0x32, 1, &mixed);
    EXPECT_EQ(mixed.b[0], 150);     // the mean of b0
    EXPECT_EQ(mixed.b[1], 10 + 70);  // 10 + the mean of b1
    // Red and blue average to a purple: hue 5/6 of the circle.
    EXPECT_NEAR(mixed.b[2], 213, 1);
    EXPECT_NEAR(mixed.b[3], 70, 1);  // (1 + 0.1) x 63.75
    // Averaging pure red and pure blue gives (0.5, 0, 0.5), whose lightness is (0.5 + 0) / 2 =
    // 0.25, or about 64 of 255. Both dyes went in at 128, so a plain mean of the bytes would fail
    // here.
    EXPECT_NEAR(mixed.b[4], 64, 1);
    // A larger material counts as 1; more than four dyes mix the first four.
    ConstColorRecord again;
    ConstItemColorMix(0x32, 77, &again);
    EXPECT_EQ(std::memcmp(&again, &mixed, 5), 0);
    // The low four of these seven digits are 0x2232, so this mix and the next have to agree byte
    // for byte.
    ConstItemColorMix(0x3232232, 1, &again);
    ConstColorRecord four;
    ConstItemColorMix(0x2232, 1, &four);
    EXPECT_EQ(std::memcmp(&again, &four, 5), 0);
    // A dye of 0 gives the packed colour.
    float a[5], b[5];
    // The dyed flag is set, yet with no dye to mix the result has to equal a plain unpack of the
    // same word.
    ConstItemColorResolve(0x12345678, kConstItemColorDyed, 0, 1, a);
    ConstItemColorUnpack(0x12345678, b);
    for (u32 i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(a[i], b[i]);
    // Passing null takes the test records out again, so that later tests do not see them.
    ConstItemSetDyeRecordForTest(2, 1, nullptr);
    ConstItemSetDyeRecordForTest(3, 1, nullptr);
}

TEST(ConstItemTest, TeamsAccountsStoresAndGuilds) {
    u32 c7 = 0, c9 = 0;
    ConstColorGetTeam(&c7, 7);
    ConstColorGetTeam(&c9, 9);
    EXPECT_EQ(c9, c7);
    EXPECT_EQ(ConstColorGetTeamName(9), 2180u);
    EXPECT_EQ(ConstColorGetTeamName(1), 2174u);
    const struct {
        u32 kind, text;
    } kinds[] = {{1, 2073}, {2, 2074}, {44, 2074}, {45, 2075}, {4, 2077}, {5, 2076}, {36, 78987}, {6, 100267}};
    for (const auto& k : kinds) EXPECT_EQ(ConstAccountGetKindText(k.kind), k.text) << k.kind;
    EXPECT_EQ(ConstAccountGetRowText(7, 0), 57877u);
    EXPECT_EQ(ConstAccountGetRowText(7, 79), 82764u);
    EXPECT_EQ(ConstAccountGetRowText2(2, 81), 88083u);
    EXPECT_EQ(ConstStoreGetCount(2, 4), 4u);
    EXPECT_EQ(ConstStoreGetCount(1, 4), 1u);
    u32 rows = 0;
    for (u32 g = 0; g < ConstStoreGetGroupCount(); ++g) rows += ConstStoreGetGroup(g).count;
    // The groups together hold as many rows as the store table, so a row missing from the groups
    // or filed twice would change the sum.
    EXPECT_EQ(rows, kConstStoreCount);
    u32 cost, second;
    ConstGuildGetServiceCost(3, &cost, &second);
    EXPECT_EQ(cost, 50000u);
    EXPECT_EQ(ConstGuildGetValue(40), ConstGuildGetValue(0));
    float pair[5];
    ConstColorResolve(0x1F, pair);
    u32 split[2];
    ConstColorSplitPair(0x1F, split);
    // Packing has to undo the split, so the pair survives the round trip whatever the two halves
    // are.
    EXPECT_EQ(ConstColorPackPair(split[0], split[1]), 0x1Fu);
}

// The rows our content tables author, and the none values of the rows they leave out.
TEST(ConstItemTest, ContentRowsComeFromTheContentTables) {
    const ConstItemPvpRow* item = ConstItemPvpGet(0);
    EXPECT_EQ(item->modelFileId, 14600u);
    EXPECT_EQ(item->name, 100231u);
    ASSERT_EQ(item->modifierCount, 1u);
    EXPECT_EQ(item->modifiers[0], 0x20B00400u);
    EXPECT_EQ(ConstItemPvpGet(339)->modelFileId, 0u);
    const ConstItemPvpUnlock* unlock = ConstItemPvpGetUnlock(0);
    EXPECT_EQ(unlock->modelFileId, 14601u);
    ASSERT_EQ(unlock->modifierCount, 3u);
    EXPECT_EQ(unlock->modifiers[2], 0x21600200u);
    // A row the content leaves out still carries its own index as its number, with no modifiers to
    // read.
    EXPECT_EQ(ConstItemPvpGetUnlock(389)->number, 389u);
    EXPECT_EQ(ConstItemPvpGetUnlock(389)->modifierCount, 0u);

    const ConstItemBookRow* book = ConstItemGetBookRow(0);
    EXPECT_EQ(book->book, 0u);
    EXPECT_EQ(book->value1, 0u) << "pages that turn";
    // A book's pages are the half-open run from first to end, so four pages make first[3] the last
    // one that may be read.
    ASSERT_EQ(book->end - book->first, 4);
    EXPECT_EQ(book->first[1].page, 1u);
    EXPECT_EQ(book->first[3].number, 29u);
    EXPECT_EQ(book->first[3].fileId, 281696u);
    EXPECT_EQ(ConstItemGetBookRow(22)->text, 76972u);
    EXPECT_EQ(ConstItemGetBookRow(12)->first[8].number, 27978u);
    EXPECT_EQ(ConstItemGetBookRow(7)->first[12].number, 0xFFFFFFFFu) << "a page without an item";
    EXPECT_EQ(ConstItemGetBookRow(7)->first[12].fileId, 332841u);
    for (u32 empty : {5u, 16u, 19u}) {
        EXPECT_EQ(ConstItemGetBookRow(empty)->book, kConstItemNoBook) << empty;
        EXPECT_EQ(ConstItemGetBookRow(empty)->value1, 4u) << empty;
        // With first equal to end, a loop over the pages of an empty book does nothing and needs
        // no special case.
        EXPECT_EQ(ConstItemGetBookRow(empty)->first, ConstItemGetBookRow(empty)->end) << empty;
    }

    // The services crafter's two products; a seam's row gives way to the built one again.
    const ConstItemModelRow* blade = ConstItemGetModelRow(100);
    EXPECT_EQ(blade->cost, 300u);
    EXPECT_EQ(blade->cost2, 0u);
    ASSERT_EQ(blade->materialCount, 1u);
    EXPECT_EQ(blade->materials[0].material, 5u);
    EXPECT_EQ(blade->materials[0].amount, 4u);
    EXPECT_EQ(ConstItemGetModelRow(101)->cost2, 2u);
    EXPECT_EQ(ConstItemGetModelRow(99)->cost, 0u);
    // The row points to its materials instead of holding them, so this array has to live as long
    // as the row is in use.
    const ConstItemMaterial other[1] = {{7, 1, 0, 0}};
    const ConstItemModelRow seam{0, 9, 0, 1, other};
    ConstItemSetModelRowForTest(100, &seam);
    EXPECT_EQ(ConstItemGetModelRow(100)->cost, 9u);
    ConstItemSetModelRowForTest(100, nullptr);
    EXPECT_EQ(ConstItemGetModelRow(100)->cost, 300u);

    EXPECT_EQ(ConstStoreGet(1)->name, 100235u);
    EXPECT_EQ(ConstStoreGet(1)->count, 8u);
    EXPECT_EQ(ConstStoreGet(99)->name, 100267u);
    ASSERT_EQ(ConstStoreGetGroupCount(), 2u);  // types 0 and 1
    EXPECT_EQ(ConstStoreGetGroup(1).count, 1u);
    // A group lists pointers into the store table, so the very same row is expected here, not an
    // equal copy.
    EXPECT_EQ(ConstStoreGetGroup(1).first[0], ConstStoreGet(1));

    EXPECT_EQ(ConstItemColorGetPreset(1)->b[4], 255);
    // A missing preset is null rather than a row of none values, so callers have to test the
    // pointer before reading it.
    EXPECT_EQ(ConstItemColorGetPreset(8), nullptr);

    // Every cell holds a run of two colours; the base set's run starts at entry 2.
    u32 count = 0;
    EXPECT_EQ(ConstColorSkinGet(3, 1, 10, &count), ConstColorSkinGetEntry(2));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ConstColorHairGet(0, 0, 0, &count), ConstColorHairGetEntry(0));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ConstColorHairGetEntry(0)->b[0] & 1, 1);
}

}  // namespace
