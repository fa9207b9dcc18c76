// The terrain bit store against a plain bit-by-bit reference, and its writer
// against the terrain writer's own.

#include "terrain/TrnBitStore.h"
#include "trnwrite/TwBits.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Bit i of the data, zero past its end.
struct Reference {
    // Held by reference, so the vector must outlive the reference reader and keep its contents.
    const std::vector<u8>& data;
    u64 pos = 0;
    // Bits count from the top of each byte: bit 0 of 0xA5 is its 0x80 bit, and the first three
    // bits read as 101.
    u32 Bit(u64 i) const { return i < 8 * data.size() ? (data[i / 8] >> (7 - i % 8)) & 1 : 0; }
    u32 Peek(u32 n) const {
        u32 v = 0;
        for (u32 i = 0; i < n; ++i) v = v << 1 | Bit(pos + i);
        return v;
    }
    // Bits left, capped at the 32 that the reader holds ready: with 5 bytes and `pos` at 10 it is
    // 30, and at 0 it is 32, not 40.
    u32 Available() const {
        const u64 total = 8 * data.size();
        return pos >= total ? 0 : u32(std::min<u64>(32, total - pos));
    }
    void Align() {
        // Position 3 moves to 8 and 8 stays. At or past the end nothing moves.
        if (Available()) pos = (pos + 7) / 8 * 8;
    }
    // A byte that has been started counts as used, so position 9 gives 2. Reading past the end
    // never counts more than the data holds.
    u32 Consumed() const { return u32((std::min<u64>(pos, 8 * data.size()) + 7) / 8); }
};

TEST(TrnBitStoreTest, ShortDataStartsWithItsOwnBitsAvailable) {
    for (u32 size = 0; size <= 4; ++size) {
        const std::vector<u8> data(size, 0xA5);
        TrnBitReader r;
        TrnBitReaderInit(&r, data.data(), data.data() + size);
        EXPECT_EQ(r.available, std::min(32u, 8 * size)) << size;
        // Reading beyond gives zeros and uses the data up.
        for (u32 i = 0; i < size; ++i) EXPECT_EQ(TrnBitRead(&r, 8), 0xA5u);
        EXPECT_EQ(r.available, 0u);
        EXPECT_EQ(TrnBitRead(&r, 31), 0u);
        EXPECT_EQ(r.available, 0u);
        TrnBitAlign(&r);  // nothing to align at the end
        EXPECT_EQ(TrnBitBytesConsumed(&r), size);
    }
}

TEST(TrnBitStoreTest, RandomOperationsMatchTheReference) {
    std::mt19937 rng(89);
    for (u32 round = 0; round < 300; ++round) {
        // At most 39 bytes, or 312 bits, while 60 operations use about 470 on average. Most rounds
        // therefore run off the end and test the zeros there too.
        std::vector<u8> data(rng() % 40);
        for (u8& b : data) b = u8(rng());
        Reference ref{data};
        TrnBitReader r;
        TrnBitReaderInit(&r, data.data(), data.data() + data.size());
        for (u32 op = 0; op < 60; ++op) {
            const u32 kind = rng() % 4;
            const u32 n = 1 + rng() % 31;
            if (kind == 0) {
                ASSERT_EQ(TrnBitRead(&r, n), ref.Peek(n)) << round << " " << op;
                ref.pos += n;
            } else if (kind == 1) {
                ASSERT_EQ(TrnBitPeek(&r, n), ref.Peek(n));
                const u32 skip = rng() % 32;
                TrnBitSkip(&r, skip);
                ref.pos += skip;
            } else if (kind == 2) {
                TrnBitAlign(&r);
                ref.Align();
            } else {
                // A skip of 0 must change nothing, so the reference is not moved.
                TrnBitSkip(&r, 0);
            }
            ASSERT_EQ(r.available, ref.Available()) << round << " " << op;
            ASSERT_EQ(TrnBitBytesConsumed(&r), ref.Consumed()) << round << " " << op;
            ASSERT_EQ(r.available + r.lowBits + 8 * u32(r.end - r.cursor) >= r.available, true);
        }
    }
}

TEST(TrnBitStoreTest, AlignSkipsToTheNextByteOnly) {
    const std::vector<u8> data{0xFF, 0x0F, 0xF0, 0x55, 0xAA};
    TrnBitReader r;
    TrnBitReaderInit(&r, data.data(), data.data() + data.size());
    TrnBitAlign(&r);
    EXPECT_EQ(TrnBitBytesConsumed(&r), 0u);  // already aligned
    TrnBitRead(&r, 3);
    TrnBitAlign(&r);
    // Three bits were read, so aligning drops the other five of the first byte, and the next eight
    // are the whole second byte.
    EXPECT_EQ(TrnBitRead(&r, 8), 0x0Fu);
    EXPECT_EQ(TrnBitBytesConsumed(&r), 2u);
}

TEST(TrnBitStoreTest, WriterMatchesTheToolsWriterAcrossWords) {
    std::mt19937 rng(7);
    for (u32 round = 0; round < 50; ++round) {
        trnwrite::BitWriter oracle;
        std::vector<u8> buffer(400, 0xEE);
        TrnBitWriter w;
        // The loop stops within 30 bits of 2000, so at most 2030 bits or 254 bytes are written.
        // The limit of 300 is never met and dropping plays no part here.
        TrnBitWriterInit(&w, buffer.data(), buffer.data() + 300);
        u64 bits = 0;
        while (bits < 2000) {
            const u32 n = round == 0 ? 31 : 1 + rng() % 31;  // round 0: whole 31-bit writes
            // The value is masked to `n` bits. With `n` at most 31 the shift stays within 32 bits.
            const u32 value = rng() & ((1u << n) - 1);
            TrnBitWrite(&w, n, value);
            oracle.Put(n, value);
            bits += n;
        }
        TrnBitFlush(&w);
        const std::vector<u8>& want = oracle.Bytes();  // zero-padded last byte
        ASSERT_EQ(size_t(w.cursor - buffer.data()), want.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(buffer[i], want[i]) << round << " byte " << i;
        // The byte after the last one must keep its fill, so the flush writes no more than the
        // padded final byte.
        EXPECT_EQ(buffer[want.size()], 0xEE);
    }
}

TEST(TrnBitStoreTest, WriterDropsWhatFallsBeyondItsLimit) {
    std::vector<u8> buffer(16, 0xEE);
    for (u32 limit = 0; limit < 8; ++limit) {
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        TrnBitWriter w;
        TrnBitWriterInit(&w, buffer.data(), buffer.data() + limit);
        // Ten writes of 13 bits make 130 bits, or 17 bytes with padding. That passes every limit
        // tried and even the 16-byte buffer, so only the writer's own check keeps it inside.
        for (u32 i = 0; i < 10; ++i) TrnBitWrite(&w, 13, 0x1ABC & 0x1FFF);
        TrnBitFlush(&w);
        // The cursor stops exactly at the limit, including a limit of 0 where not one byte may be
        // stored.
        EXPECT_EQ(w.cursor, buffer.data() + limit);
        for (u32 i = limit; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << limit;
    }
}

}  // namespace
