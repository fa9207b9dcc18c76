/*
 * Writes bit fields into a byte array and reads them back, then runs a record through a chain of
 * version upgrade steps. No field widths are stored in the bytes, so a reader must ask for the
 * same widths in the same order as the writes. Bits of an unfinished byte reach the array only on
 * a flush, which is why the tests flush before they read. Each upgrade step adds its own tag byte,
 * so the final bytes show which steps ran and in what order.
 */
#include "base/rtl/BitIo.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<u8> Bytes(const TArray<u8>& a) { return std::vector<u8>(a.begin(), a.end()); }

}  // namespace

TEST(BitIo, ValuesArePackedLowBitsFirst) {
    TArray<u8> out;
    BitWriter w;
    BitWriterInit(&w, &out);
    BitWriterWrite(&w, 3, 5);
    EXPECT_EQ(out.Count(), 0u);
    // The second field starts at bit 3: 5 + (1 << 3) = 0x0D.
    BitWriterWrite(&w, 5, 1);
    EXPECT_EQ(Bytes(out), (std::vector<u8>{0x0D}));  // completed bytes go out at once
    BitWriterFlush(&w);
    EXPECT_EQ(out.Count(), 1u);  // nothing buffered: nothing appended

    BitReader r;
    BitReaderInitArray(&r, out);
    EXPECT_EQ(BitReaderRead(&r, 3), 5u);
    EXPECT_EQ(BitReaderRead(&r, 5), 1u);
    EXPECT_TRUE(BitReaderAtEnd(&r));
    EXPECT_FALSE(BitReaderError(&r));

    // 12 bits: the upper four land in the low nibble of the flushed byte.
    out.SetCount(0);
    // The writer is reused without a new init, which works because the earlier fields ended on a
    // byte boundary and left no bits to mix in.
    BitWriterWrite(&w, 12, 0xABC);
    BitWriterFlush(&w);
    EXPECT_EQ(Bytes(out), (std::vector<u8>{0xBC, 0x0A}));
}

TEST(BitIo, RandomFieldsRoundTrip) {
    std::mt19937 rng(7);
    std::vector<std::pair<u32, u32>> fields;
    TArray<u8> out;
    BitWriter w;
    BitWriterInit(&w, &out);
    u32 totalBits = 0;
    for (int i = 0; i < 2000; ++i) {
        u32 n = rng() % 33;
        // A 32-bit shift of a 32-bit one is undefined, so the full width goes unmasked. Other
        // values are cut to n bits because the writer dies on a value that does not fit.
        u32 v = n == 32 ? u32(rng()) : u32(rng()) & ((1u << n) - 1);
        fields.emplace_back(n, v);
        BitWriterWrite(&w, n, v);
        totalBits += n;
    }
    BitWriterFlush(&w);
    ASSERT_EQ(out.Count(), (totalBits + 7) / 8);

    BitReader r;
    BitReaderInit(&r, out.Ptr(), out.Count());
    u32 readBits = 0;
    for (auto [n, v] : fields) {
        ASSERT_EQ(BitReaderRead(&r, n), v);
        readBits += n;
        // A byte counts as consumed once its first bit is read: after 9 bits the count is 2.
        ASSERT_EQ(BitReaderBytesConsumed(&r), (readBits + 7) / 8);
    }
    EXPECT_FALSE(BitReaderError(&r));
    // The outer remainder turns 8 into 0 when the fields end on a byte boundary; 13 bits leave 3
    // of padding.
    u32 padding = (8 - totalBits % 8) % 8;
    EXPECT_EQ(BitReaderRead(&r, padding), 0u);
    EXPECT_TRUE(BitReaderAtEnd(&r));
    EXPECT_FALSE(BitReaderError(&r));
}

TEST(BitIo, ReadingPastTheEndSetsTheFlagAndReadsZeros) {
    BitReader r;
    BitReaderInit(&r, nullptr, 0);
    EXPECT_EQ(BitReaderRead(&r, 0), 0u);
    EXPECT_FALSE(BitReaderError(&r));
    EXPECT_EQ(BitReaderRead(&r, 8), 0u);
    EXPECT_TRUE(BitReaderError(&r));

    const u8 data[] = {0xFF, 0x81};
    BitReaderInit(&r, data, 2);
    // Eight ones from 0xFF, then the low nibble of 0x81 above them: 0x0FF + 0x100.
    EXPECT_EQ(BitReaderRead(&r, 12), 0x1FFu);
    // Four bits remain: they are returned with zeros above them.
    EXPECT_EQ(BitReaderRead(&r, 8), 0x8u);
    EXPECT_TRUE(BitReaderError(&r));
    EXPECT_TRUE(BitReaderAtEnd(&r));
    EXPECT_EQ(BitReaderRead(&r, 32), 0u);
    EXPECT_EQ(BitReaderBytesConsumed(&r), 2u);
}

TEST(BitIoDeathTest, MisuseIsFatal) {
    TArray<u8> out;
    BitWriter w;
    BitWriterInit(&w, &out);
    EXPECT_DEATH(BitWriterWrite(&w, 3, 8), "BitIo.cpp");
    EXPECT_DEATH(BitWriterWrite(&w, 33, 0), "BitIo.cpp");
    BitWriterClear(&w);
    EXPECT_DEATH(BitWriterWrite(&w, 1, 1), "BitIo.cpp");
    BitReader r;
    BitReaderClear(&r);
    EXPECT_DEATH(BitReaderRead(&r, 33), "BitIo.cpp");
}

namespace {

// Version v appends the byte v; version 2 fails when the context says so.
int Append(u32 size, const void* data, void* context, TArray<u8>* out, u8 tag) {
    out->SetCount(size);
    MemCopy(out->Ptr(), data, size);
    out->Add(tag);
    // Failure is reported after the output is written, so a chain that kept a failed step's result
    // would show the tag 2.
    return !(tag == 2 && context);
}
int Up0(u32 s, const void* d, void* c, TArray<u8>* o) { return Append(s, d, c, o, 0); }
int Up1(u32 s, const void* d, void* c, TArray<u8>* o) { return Append(s, d, c, o, 1); }
int Up2(u32 s, const void* d, void* c, TArray<u8>* o) { return Append(s, d, c, o, 2); }
int Up3(u32 s, const void* d, void* c, TArray<u8>* o) { return Append(s, d, c, o, 3); }

}  // namespace

TEST(VersionUpgradeChain, RunsEachStepAndKeepsTheLastGoodData) {
    const u8 record[] = {0xAA};
    // The step at index v takes version v to v + 1, so going from 1 to 4 runs entries 1, 2 and 3.
    const VersionUpgradeProc all[] = {Up0, Up1, Up2, Up3};
    int fail = 1;
    struct Case {
        u32 from, to;
        void* context;
        u32 reached;
        std::vector<u8> data;
    } cases[] = {
        {0, 4, nullptr, 4, {0xAA, 0, 1, 2, 3}},  // even and odd step counts both
        {1, 4, nullptr, 4, {0xAA, 1, 2, 3}},     // end in the caller's array
        {0, 4, &fail, 2, {0xAA, 0, 1}},          // a failing step stops the chain
        {1, 3, &fail, 2, {0xAA, 1}},
        {3, 3, nullptr, 3, {0xAA}},              // nothing to do: the data is copied
    };
    for (const Case& c : cases) {
        TArray<u8> out;
        out.Add(0x55);  // stale contents are replaced
        // The result is the version that the data left in `out` has reached, not the one asked
        // for.
        EXPECT_EQ(VersionUpgradeChain(1, record, c.from, c.to, all, c.context, &out), c.reached);
        EXPECT_EQ(Bytes(out), c.data) << c.from << ".." << c.to;
    }
    // A missing step stops the chain as a failing one does: version 1 is reached and the tag 0 is
    // kept.
    const VersionUpgradeProc gap[] = {Up0, nullptr, Up2};
    TArray<u8> out;
    EXPECT_EQ(VersionUpgradeChain(1, record, 0, 3, gap, nullptr, &out), 1u);
    EXPECT_EQ(Bytes(out), (std::vector<u8>{0xAA, 0}));
}
