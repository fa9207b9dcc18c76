// Sequences: the alternatives table and its index, the variant letters and
// ids handed to the models, picking one of several sequences, lengths and
// event times, and the attachment-point lookup.

#include "AvKit.h"

#include "base/rtl/Random.h"
#include "net/LogCapture.h"

#include <set>

using namespace avtest;

namespace {

// Checks how sequence ids are turned into other ids and into places within a model. The table
// tests need no fixture: they compare lookups, letter codes and generated pairs with fixed numbers
// and with the table itself. The model tests build small models with chosen sequence keys or
// attachment points and query those, including missing sequences and points.
TEST(AvSeq, LookupGivesTheAlternativesOfAKnownId) {
    struct Case {
        // A which of 0 gives the id back even when the table does not know it; 1 and 2 ask for the
        // alternatives, with kAvSeqNone where there is none.
        u32 id, which, expect;
    } cases[] = {
        {0x34D2901F, 1, 0x337C96C1}, {0x34D2901F, 2, 0x3712868A}, {0x33E47BF0, 1, kAvSeqNone},
        {0x12345678, 1, kAvSeqNone}, {0x12345678, 2, kAvSeqNone}, {0x12345678, 0, 0x12345678},
        {0x365BE353, 2, 0x337428C9}, {0x337C96C1, 0, 0x337C96C1},
    };
    for (const Case& c : cases) EXPECT_EQ(AvSeqLookup(c.id, c.which), c.expect) << std::hex << c.id << " " << c.which;
    // Every row is found through the index.
    for (const AgentSequenceRow& row : AgentSequenceTable) {
        EXPECT_EQ(AvSeqLookup(row.id, 1), row.first) << std::hex << row.id;
        EXPECT_EQ(AvSeqLookup(row.id, 2), row.second) << std::hex << row.id;
    }
}

TEST(AvSeq, VariantLettersAndIds) {
    const std::pair<char16_t, s32> codes[] = {{u'b', 1},  {u'h', 7},  {u'w', 20}, {u's', 17},
                                              {u'u', 19}, {u't', 18}, {u'p', 14}, {u'd', 3}, {0, -97}};
    // The codes are not plain alphabet positions: b, d and h match their distance from a, p to u
    // come out one lower, and w gives 20 instead of 22. The zero character gives 0 - 97 = -97.
    for (auto [c, code] : codes) EXPECT_EQ(AvSeqLetterCode(c), code) << char(c);
    // The arithmetic wraps at 32 bits; for this id and letter it ends at 0x80318B58.
    EXPECT_EQ(AvSeqVariantId(0x337C96C1, u'b'), u32(0x337C96C1u * 23u + 1u - 0x20000000u));
    u32 rows = 0;
    for (const AgentSequenceRow& row : AgentSequenceTable) rows += row.variantTarget != kAvSeqNone;
    static u32 pairs[kAvSeqRows * 9][2];
    // Rows without a variant target are skipped and the others give nine pairs, so a buffer of
    // nine per row is large enough. Entries 0 and 8 belong to the same id, with letter b and with
    // no letter.
    const u32 n = AvSeqVariantPairs(pairs, kAvSeqRows * 9);
    EXPECT_EQ(n, rows * 9);
    EXPECT_EQ(pairs[0][0], AvSeqVariantId(0x337C96C1, u'b'));
    EXPECT_EQ(pairs[0][1], 0x9F04883Fu);
    EXPECT_EQ(pairs[8][0], AvSeqVariantId(0x337C96C1, 0));
}

TEST(AvSeq, RegisteringTwiceRegistersOnce) {
    AvSeqRegisterVariants();
    AvSeqRegisterVariants();  // the models accept the table once: a second hand-over would be fatal
    SUCCEED();
}

// An empty fixture with its own name, because googletest does not allow TEST and TEST_F in one
// suite.
class AvSeqModelTest : public AvTest {};

TEST_F(AvSeqModelTest, FindIndexPicksAmongSequencesOfOneId) {
    std::vector<u32> keys;
    for (u32 k = 1; k <= 10; ++k) keys.push_back(k);
    keys.insert(keys.end(), {50, 50, 50, 60});
    const HModel m = MakeModel(0x910, 20, 100, 0, keys);
    // Keys 1 to 10 fill places 0 to 9, so id 50 sits at 10, 11 and 12. Variants count from 1 and
    // wrap around: (5 - 1) mod 3 = 1 gives place 11.
    EXPECT_EQ(AvSeqFindIndex(m, 50, 5), 11);
    EXPECT_EQ(AvSeqFindIndex(m, 50, 1), 10);
    EXPECT_EQ(AvSeqFindIndex(m, 50, 3), 12);
    EXPECT_EQ(AvSeqFindIndex(m, 60, 0), 13);
    EXPECT_EQ(AvSeqFindIndex(m, 99, 1), -1);
    RandomMwc gen;  // the test clock's table has no generator of its own
    RandomMwcSeed(&gen, 1, 2);
    PropSet(kPropSlotRandom, &gen);
    std::set<s32> picked;
    for (int k = 0; k < 40; ++k) picked.insert(AvSeqFindIndex(m, 50, 0));
    // The generator is a local of this test, so the slot must let go of it before the test
    // returns.
    PropSet(kPropSlotRandom, nullptr);
    EXPECT_EQ(picked, (std::set<s32>{10, 11, 12})) << "variant 0 draws among the three";
    EXPECT_FLOAT_EQ(AvSeqLength(m, -1), 1.0f);
    EXPECT_GT(AvSeqLength(m, 10), 0.0f);
    EXPECT_EQ(AvSeqEventTime(m, -1, 1), __builtin_inff());
    EXPECT_EQ(AvSeqEventTime(m, 10, 1), __builtin_inff()) << "no events";
}

TEST_F(AvSeqModelTest, AttachPointsCountedAgainstTheModels) {
    kvtest::LogCapture log;
    const HModel m = MakeModel(0x911, 20, 100, 0, {}, 2);
    ASSERT_TRUE(ModelIsReady(m)) << (log.Lines().empty() ? "" : log.Lines().back());
    Vec3 one;
    EXPECT_EQ(AvGetAttachPoint(m, 101, &one), 1);
    EXPECT_EQ(AvGetAttachPoint(m, 555, &one), 0);
    EXPECT_EQ(one.x, 0.0f);
    // Filled with 7 so that a partial write would show: the call delivers the full number asked
    // for or leaves the array alone.
    Vec3 out[2] = {{7, 7, 7}, {7, 7, 7}};
    EXPECT_EQ(AvGetAttachPoints(m, 100, 2, out), 0) << "one position of point 100, two asked";
    EXPECT_EQ(out[0].x, 7.0f) << "untouched";
    EXPECT_EQ(AvGetAttachPoints(m, 100, 1, out), 1);
}

}  // namespace
