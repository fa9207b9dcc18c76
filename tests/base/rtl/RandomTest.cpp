/*
 * Checks two number generators against fixed expected values, then the functions that draw from
 * the generator of the current context. RandomMwc and RandomPm keep their state in a struct of the
 * caller, while RandomNext and RandomSeed find theirs through a Prop slot, so those tests create
 * and switch context tables. Exact values matter because a seed must give the same sequence again.
 */
#include "base/rtl/Random.h"

#include "base/rtl/Prop.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>

namespace {

TEST(Random, MwcFirstValuesAndZeroSeeds) {
    RandomMwc gen;
    // A multiply-with-carry state of zero would stay zero, so zero seeds are replaced by two fixed
    // non-zero ones.
    RandomMwcInit(&gen, 0, 0);
    EXPECT_EQ(gen.seedZ, 0x1F123BB5u);
    EXPECT_EQ(gen.seedW, 0x159A55E5u);
    EXPECT_EQ(RandomMwcNext(&gen), 0x30ED45A2u);
    EXPECT_EQ(RandomMwcNext(&gen), 0x8AF31F06u);
    EXPECT_EQ(RandomMwcNext(&gen), 0xF0696900u);

    RandomMwcSeed(&gen, 1, 2);
    EXPECT_EQ(RandomMwcNext(&gen), 0x20D24650u);
    EXPECT_EQ(RandomMwcNext(&gen), 0xA972D900u);
    RandomMwcReset(&gen);
    EXPECT_EQ(RandomMwcNext(&gen), 0x20D24650u) << "reset replays the sequence";
}

TEST(Random, MwcFloatIsTheValueTimesJustBelowTwoToTheMinus32) {
    RandomMwc gen;
    RandomMwcInit(&gen, 0, 0);
    const double scale = double(std::bit_cast<float>(0x2F7FFFFFu));
    EXPECT_EQ(RandomMwcFloat(&gen), float(0x30ED45A2u * scale));
    EXPECT_EQ(RandomMwcFloat(&gen), float(0x8AF31F06u * scale)) << "top bit set: unsigned";
    // With exactly 2^-32 as the factor, 0xFFFFFFFF would round up to 1.0f; the factor just below
    // it keeps the result under one.
    EXPECT_LT(float(0xFFFFFFFFu * scale), 1.0f);
}

TEST(Random, ParkMillerFirstValues) {
    // Seed 1 follows the minimal standard generator until the first negative
    // intermediate; the fix-up then adds 2^31, so the fifth value is one above it.
    RandomPm gen;
    RandomPmSeed(&gen, 1);
    // Seed 1 gives the multiplier 48271 (0xBC8F) first; its square less 2^31 - 1 is 182605794
    // (0xAE257E2), the second value.
    const u32 expect[] = {0xBC8F, 0xAE257E2, 0x4CF91F46, 0x7220517D, 0x7BE5F8F2, 0x18487DB2};
    for (u32 v : expect) EXPECT_EQ(RandomPmNext(&gen), v);

    RandomPmSeed(&gen, 0);
    EXPECT_EQ(gen.seed, 123459876u);
    EXPECT_EQ(RandomPmNext(&gen), 0xFC4C5F3u);
    EXPECT_EQ(RandomPmNext(&gen), 0x50491DF7u);
    RandomPmReset(&gen);
    EXPECT_EQ(RandomPmNext(&gen), 0xFC4C5F3u);

    RandomPmSeed(&gen, 1);
    EXPECT_EQ(RandomPmFloat(&gen), float(0xBC8F) / 2147483648.0f);
}

TEST(Random, RangesAndTheirEnds) {
    RandomPm pm;
    RandomPmSeed(&pm, 7);
    std::set<s32> pmSeen, threadSeen;
    // With ten outcomes, 2000 draws make it practically certain that each possible value turns up.
    for (int i = 0; i < 2000; ++i) {
        pmSeen.insert(RandomPmRange(&pm, 0, 9));
        threadSeen.insert(RandomRange(0, 9));
    }
    EXPECT_EQ(pmSeen, (std::set<s32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "high included";
    EXPECT_EQ(threadSeen, (std::set<s32>{0, 1, 2, 3, 4, 5, 6, 7, 8})) << "high excluded";
    for (int i = 0; i < 200; ++i) {
        const s32 v = RandomRange(-5, 5);
        EXPECT_GE(v, -5);
        EXPECT_LT(v, 5);
        const float f = RandomFloatRange(2.0f, 4.0f);
        EXPECT_GE(f, 2.0f);
        EXPECT_LT(f, 4.0f);
    }
}

TEST(Random, EachContextOwnsAGenerator) {
    PropContextTable* table = PropCreateContextTable(kPropInteractive);
    ASSERT_NE(table->slot[kPropSlotRandom], nullptr);
    PropSetContextTable(table);
    EXPECT_EQ(RandomNext(), 0x30ED45A2u) << "a new context's generator is seeded (0, 0)";
    RandomSeed(1, 2);
    EXPECT_EQ(RandomNext(), 0x20D24650u);
    PropSetContextTable(nullptr);
    PropDestroyContextTable(table);

    // Threads without a context draw from the default table's generator.
    ASSERT_NE(PropGet(kPropSlotRandom), nullptr);
    // Other tests may have drawn from this shared generator already, so it is reseeded before its
    // first value is checked.
    RandomSeed(0, 0);
    EXPECT_EQ(RandomNext(), 0x30ED45A2u);
}

TEST(RandomDeathTest, ContextWithoutGeneratorIsFatal) {
    // The empty slot of the current table is fatal; the draw does not fall back to the default
    // table.
    EXPECT_EXIT(
        {
            PropSetContextTable(PropCreateContextTable(kPropNoConstructors));
            RandomNext();
        },
        testing::ExitedWithCode(1), "Random.cpp");
}

}  // namespace
