#include "base/rtl/Array.h"
#include "base/rtl/Heap.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Array, GrowCapacityRules) {
    struct Case {
        u32 current, wanted, granularity, expected, granularityAfter;
    } cases[] = {
        {0, 5, 16, 5, 16},        // first storage is exactly what is wanted
        {0, 1000, 16, 1000, 16},
        {20, 21, 16, 36, 16},     // past the step: grows by the step
        {10, 11, 16, 20, 16},     // below the step: doubles
        {36, 60, 16, 64, 16},     // beyond one step: rounded up to the step
        {36, 100, 16, 100, 16},   // at least double: exactly what is wanted
        {256, 257, 16, 288, 32},  // sixteen steps reached: the step doubles
        {100, 101, 21, 121, 21},
    };
    for (const Case& c : cases) {
        u32 g = c.granularity;
        EXPECT_EQ(ArrayGrowCapacity(c.wanted, c.current, g), c.expected)
            << c.current << " -> " << c.wanted;
        EXPECT_EQ(g, c.granularityAfter);
    }
}

TEST(Array, AppendingOneByOneFollowsThePolicy) {
    TArray<u32> a;
    std::vector<u32> capacities;
    for (u32 i = 0; i < 600; ++i) {
        a.Add(i);
        if (capacities.empty() || capacities.back() != a.Capacity()) capacities.push_back(a.Capacity());
    }
    std::vector<u32> expected = {1, 2, 4, 8, 16};
    for (u32 c = 32; c <= 256; c += 16) expected.push_back(c);
    for (u32 c = 288; c <= 512; c += 32) expected.push_back(c);
    expected.push_back(576);
    expected.push_back(640);
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(a.Granularity(), 64u);
    for (u32 i = 0; i < 600; ++i) ASSERT_EQ(a[i], i);
}

TEST(Array, CountCapacityAndCopies) {
    TArray<u16> a(8);
    a.SetCountZeroed(5);
    for (u16 v : a) EXPECT_EQ(v, 0);
    for (u32 i = 0; i < 5; ++i) a[i] = u16(i + 1);
    a.Truncate(3);
    EXPECT_EQ(a.Count(), 3u);
    a.SetCapacity(2);  // keeps min(count, capacity)
    EXPECT_EQ(a.Capacity(), 2u);
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_EQ(a[1], 2);
    a.Add(a[0]);  // an element of the array itself, appended while it grows
    EXPECT_EQ(a[2], 1);

    TArray<u16> b(a);
    EXPECT_EQ(b.Capacity(), b.Count());
    EXPECT_EQ(b.Granularity(), 8u);
    EXPECT_EQ(b.Count(), 3u);
    EXPECT_EQ(b.Pop(), 1);
    EXPECT_EQ(a.Count(), 3u);

    TArray<u16> r;
    for (u16 i = 0; i < 6; ++i) r.Add(i);
    r.MoveRange(1, 0, 4);  // overlapping
    EXPECT_EQ((std::vector<u16>(r.begin(), r.end())), (std::vector<u16>{0, 0, 1, 2, 3, 5}));
    r.SetCapacity(0);
    EXPECT_EQ(r.Ptr(), nullptr);
    EXPECT_EQ(r.Count(), 0u);
}

TEST(Array, StorageFirstTriesInPlace) {
    void* block = MemAlloc(1, 0, __FILE_NAME__, __LINE__);
    size_t usable = MemSize(block);
    EXPECT_EQ(ArrayRealloc(block, usable), block);
    void* moved = ArrayRealloc(block, usable + 4096);
    EXPECT_NE(moved, block);  // a new block; the caller frees the old one
    MemFree(block);
    MemFree(moved);
    EXPECT_EQ(ArrayRealloc(nullptr, 0), nullptr);
}

TEST(ArrayDeathTest, PreconditionsAreFatal) {
    TArray<int> a;
    a.Add(1);
    EXPECT_DEATH(a[1], "Array.h");
    EXPECT_DEATH(a.Truncate(2), "Array.h");
    EXPECT_DEATH(a.MoveRange(0, 1, 1), "Array.h");
    TArray<int> empty;
    EXPECT_DEATH(empty.Pop(), "Array.h");
}

namespace {
TBitArray Bits(std::initializer_list<u32> words) {
    TBitArray set;
    for (u32 w : words) set.Add(w);
    return set;
}
}  // namespace

// A paged array keeps its elements where they are while it grows past its
// pages, and zeroes what it grows into, also memory it held before a truncation.
TEST(PagedArray, GrowsWithoutMovingAndZeroesWhatItGrowsInto) {
    TPagedArray<u32, 4> a;  // pages of 16
    for (u32 i = 0; i < 40; ++i) *a.New() = i * 3;
    const u32* first = &a[0];
    const u32* seventeenth = &a[16];
    a.SetCount(1000);
    EXPECT_EQ(&a[0], first);
    EXPECT_EQ(&a[16], seventeenth);
    for (u32 i = 0; i < 40; ++i) ASSERT_EQ(a[i], i * 3) << i;
    a.Truncate(5);
    a.SetCountZeroed(50);
    EXPECT_EQ(a.Count(), 50u);
    EXPECT_EQ(a[4], 12u);
    for (u32 i = 5; i < 50; ++i) ASSERT_EQ(a[i], 0u) << i;
}

TEST(BitArray, BytesOrAndFieldsDropTrailingZeroWords) {
    TBitArray set;
    const u8 bytes[6] = {0x01, 0x00, 0x00, 0x80, 0x00, 0x00};
    BitArraySetBytes(set, bytes, sizeof(bytes));
    ASSERT_EQ(set.Count(), 1u);  // the zero second word is dropped
    EXPECT_EQ(set[0], 0x80000001u);

    BitArrayOr(set, Bits({0, 0, 4}));
    EXPECT_EQ(set.Count(), 3u);
    EXPECT_TRUE(BitArrayGet(set, 66));
    EXPECT_FALSE(BitArrayGet(set, 500));

    // A field spanning words 1 and 2.
    BitArrayWriteField(set, 60, 8, 0xA5);
    EXPECT_EQ(set[1], 0x50000000u);
    EXPECT_EQ(set[2], 0xAu);
    // Clearing the last word's bits drops it (and the zero word before it).
    BitArrayWriteField(set, 60, 8, 0);
    EXPECT_EQ(set.Count(), 1u);
    BitArrayWriteField(set, 0, 32, 0);
    EXPECT_EQ(set.Count(), 0u);
}

TEST(BitArray, FindNextSetAndClear) {
    TBitArray set = Bits({0x0000000F, 0x00000000, 0xFFFFFFFF, 0x00010000});
    struct Case {
        bool clear;
        u32 word, mask;
        s32 expected;
    } cases[] = {
        {false, 0, 0xFFFFFFFF, 0},   {false, 0, 0xFFFFFFF0, 64}, {false, 1, 0xFFFFFFFF, 64},
        {false, 3, 0x0000FFFF, -1},  {false, 3, 0xFFFFFFFF, 112}, {false, 4, 0xFFFFFFFF, -1},
        {true, 0, 0xFFFFFFFF, 4},    {true, 2, 0xFFFFFFFF, 96},  {true, 0, 0x0000000F, 32},
    };
    for (const Case& c : cases) {
        s32 got = c.clear ? BitArrayFindNextClear(set, c.word, c.mask)
                          : BitArrayFindNext(set, c.word, c.mask);
        EXPECT_EQ(got, c.expected) << c.clear << " " << c.word << " " << std::hex << c.mask;
    }
    TBitArray full = Bits({0xFFFFFFFF});
    EXPECT_EQ(BitArrayFindNextClear(full, 0, 0xFFFFFFFF), -1);
}

TEST(BitArrayDeathTest, FieldValueMustFit) {
    TBitArray set;
    EXPECT_DEATH(BitArrayWriteField(set, 0, 4, 16), "Array.cpp");
}
