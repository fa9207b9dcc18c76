/*
 * Canonical Huffman codes for both directions of the compressed format. On the decoding side
 * ReadCodeTable unpacks run-length bytes into code lengths, and Build turns those into a direct
 * look-up table plus a short list of the longer codes, which DecodeSlow searches. On the
 * compressing side BuildCodeLengths must run first, since BuildCodes and WriteCodeTable both work
 * from its lengths. The lengths themselves travel in a fixed code whose decoding and encoding
 * tables are each built once, at first use, from kTableByteLengths, so both ends agree.
 */
#include "base/compress/CmpHuff.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"

#include <algorithm>

namespace ICmp {

// Row r holds byte values 16r to 16r + 15. The code is complete.
const u8 kTableByteLengths[256] = {
    4,  10, 10, 7,  6,  6,  5,  4,  3,  3,  3,  4,  4,  7,  11, 15,  //
    15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  //
    6,  16, 13, 9,  8,  7,  7,  7,  6,  5,  5,  6,  6,  10, 13, 16,  //
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  //
    6,  16, 16, 10, 10, 10, 9,  8,  7,  7,  6,  8,  8,  11, 14, 16,  //
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  //
    9,  16, 16, 9,  11, 10, 10, 9,  9,  8,  8,  11, 11, 14, 16, 16,  //
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  //
    10, 16, 16, 12, 11, 11, 12, 10, 9,  9,  10, 11, 13, 15, 16, 16,  //
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  //
    9,  16, 16, 16, 11, 11, 12, 12, 10, 10, 11, 15, 15, 16, 16, 16,  //
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  //
    10, 16, 16, 16, 13, 16, 14, 12, 11, 10, 12, 16, 15, 16, 16, 16,  //
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  //
    5,  16, 16, 16, 13, 11, 13, 12, 9,  10, 15, 16, 14, 16, 16, 16,  //
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  //
};

namespace {

constexpr u32 kTableByteFastBits = 10;

// Shared core of the table builders: `counts` holds the number of codes of each
// length over all n symbols, `lengths` those of the symbols below the alphabet.
bool Build(DecodeTable& t, const u8* lengths, u32 alphabetUsed, const u32* counts,
           const u32* validCounts, u32 n, u32 fastBits) {
    KV_ASSERT(fastBits >= 1 && fastBits <= DecodeTable::kMaxFastBits);
    t.fastBits = fastBits;
    t.longCount = 0;
    const u32 fastSize = 1u << fastBits;

    u32 total = 0;
    u64 kraft = 0;
    // A code of length len covers 2^(32 - len) of the 2^32 windows. Three codes of length 1 would
    // need 3 * 2^31, more than there are, and are refused. A sum below 2^32 passes; the windows
    // left over decode as kBad.
    for (u32 len = 1; len <= kMaxCodeLength; ++len) {
        total += counts[len];
        kraft += u64(counts[len]) << (32 - len);
    }
    if (kraft > (u64(1) << 32)) return false;

    if (total == 0) {
        // No symbol has a length: the last one stands alone and costs no bits.
        u32 e = DecodeTable::kBad;
        // The entry has a zero length field, so decoding it skips no bits. If n reaches past the
        // alphabet, the lone symbol is outside it and every slot stays kBad.
        if (n > 0 && n - 1 < alphabetUsed) e = n - 1;
        std::fill(t.fast, t.fast + fastSize, e);
        return true;
    }
    std::fill(t.fast, t.fast + fastSize, DecodeTable::kBad);

    // Canonical codes in the usual order; the complement is taken at look-up.
    u32 first[kMaxCodeLength + 1];
    u32 offset[kMaxCodeLength + 1];
    first[1] = 0;
    offset[1] = 0;
    // Codes advance by counts but positions in `order` by validCounts: symbols beyond the alphabet
    // still use up code space, yet are not stored. Having the higher numbers, they take the last
    // codes of their length, so the first validCounts[len] codes are the usable ones.
    for (u32 len = 2; len <= kMaxCodeLength; ++len) {
        first[len] = (first[len - 1] + counts[len - 1]) << 1;
        offset[len] = offset[len - 1] + validCounts[len - 1];
    }

    u32 next[kMaxCodeLength + 1];
    for (u32 len = 1; len <= kMaxCodeLength; ++len) next[len] = offset[len];
    // Going through the symbols in increasing order keeps each length's part of `order` sorted by
    // symbol, as canonical codes require.
    for (u32 s = 0; s < alphabetUsed; ++s)
        if (lengths[s]) t.order[next[lengths[s]]++] = u16(s);

    for (u32 len = 1; len <= kMaxCodeLength; ++len) {
        if (!counts[len]) continue;
        if (len <= fastBits) {
            // A short code fills every slot that begins with it. With fastBits 10, code 2 of
            // length 3 takes slots 256 to 383. Codes of symbols beyond the alphabet are not
            // written, so their slots keep kBad.
            const u32 span = 1u << (fastBits - len);
            for (u32 j = 0; j < validCounts[len]; ++j) {
                u32 e = t.order[offset[len] + j] | (len << 16);
                std::fill_n(t.fast + ((first[len] + j) << (fastBits - len)), span, e);
            }
        } else {
            // Marks each fast slot that is a prefix of some code of this length. With fastBits 10,
            // six codes of length 12 from 4090 on give slots 1022 and 1023. Neighbouring long
            // lengths may share a slot, which does no harm as both write kLong.
            const u32 shift = len - fastBits;
            const u32 lo = first[len] >> shift;
            const u32 hi = (first[len] + counts[len] - 1) >> shift;
            for (u32 i = lo; i <= hi; ++i) t.fast[i] = DecodeTable::kLong;
            DecodeTable::LongCodes& l = t.longs[t.longCount++];
            // Needs 64 bits: the longest length of a complete code ends at exactly 2^32. It is
            // taken from counts, so a code beyond the alphabet is still recognised at its own
            // length and then turned down through `valid`.
            l.limit = u64(first[len] + counts[len]) << (32 - len);
            l.first = first[len];
            l.length = len;
            l.offset = offset[len];
            l.valid = validCounts[len];
        }
    }
    return true;
}

const DecodeTable& TableByteCode() {
    static const DecodeTable table = [] {
        DecodeTable t;
        bool ok = BuildDecodeTable(t, kTableByteLengths, 256, kTableByteFastBits);
        KV_ASSERT(ok);
        return t;
    }();
    return table;
}

}  // namespace

bool BuildDecodeTable(DecodeTable& table, const u8* lengths, u32 n, u32 fastBits) {
    KV_ASSERT(n <= kMaxAlphabet);
    u32 counts[kMaxCodeLength + 1] = {};
    for (u32 s = 0; s < n; ++s) {
        KV_ASSERT(lengths[s] <= kMaxCodeLength);
        counts[lengths[s]]++;
    }
    counts[0] = 0;
    // Every symbol lies inside the alphabet here, so the same counts serve as the valid ones.
    return Build(table, lengths, n, counts, counts, n, fastBits);
}

bool ReadCodeTable(BitReader& reader, DecodeTable& table, u32 alphabet, u32 fastBits) {
    KV_ASSERT(alphabet <= kMaxAlphabet);
    const DecodeTable& byteCode = TableByteCode();
    // n comes from the stream and may exceed the alphabet, so only the first `used` lengths are
    // stored, while Build still gets the full n and full counts to lay out the codes correctly.
    const u32 n = reader.Read(16);
    u8 lengths[kMaxAlphabet];
    const u32 used = std::min(n, alphabet);
    u32 counts[kMaxCodeLength + 1] = {};
    u32 validCounts[kMaxCodeLength + 1] = {};
    u32 remaining = n;
    while (remaining) {
        // DecodeSymbol relies on 32 bits being present. Past the end of the input the reader
        // supplies zeros, and the loop still ends because each byte covers at least one symbol.
        reader.Ensure(32);
        u32 b = DecodeSymbol(byteCode, reader);
        if (b & DecodeTable::kBad) return false;  // cannot happen: the code is complete
        // The low five bits are the length and the high three the run less one: 71 means three
        // symbols of length 7.
        const u32 len = b & 31;
        const u32 repeat = (b >> 5) + 1;
        if (repeat > remaining) return false;
        counts[len] += repeat;
        // Symbols remaining-1 down to remaining-repeat; those below the alphabet are kept.
        for (u32 s = remaining - repeat; s < remaining && s < used; ++s) {
            lengths[s] = u8(len);
            validCounts[len]++;
        }
        remaining -= repeat;
    }
    counts[0] = 0;
    validCounts[0] = 0;
    return Build(table, lengths, used, counts, validCounts, n, fastBits);
}

// Since `longs` runs from the shortest length up and canonical codes grow with length, the first
// limit above the window settles the length. With codes of length 12 starting at 4090, window
// 0xFFF80000 gives 4095 and so index 5. Running off the end means the bits belong to no code,
// which an incomplete set of lengths allows.
u32 DecodeSlow(const DecodeTable& table, u64 bits, u32 entry) {
    if (entry & DecodeTable::kBad) return DecodeTable::kBad;
    const u32 window = u32(~bits >> 32);
    for (u32 i = 0; i < table.longCount; ++i) {
        const DecodeTable::LongCodes& l = table.longs[i];
        if (u64(window) < l.limit) {
            u32 index = (window >> (32 - l.length)) - l.first;
            if (index >= l.valid) return DecodeTable::kBad;
            return table.order[l.offset + index] | (l.length << 16);
        }
    }
    return DecodeTable::kBad;
}

// Compressor side.

void BuildCodeLengths(const u32* freq, u32 n, u8* lengths) {
    MemZero(lengths, n);
    u16 sorted[kMaxAlphabet];
    u32 used = 0;
    for (u32 s = 0; s < n; ++s)
        if (freq[s]) sorted[used++] = u16(s);
    if (used < 2) return;
    // Stable, so equal frequencies stay in symbol order and the result does not depend on the
    // sort's implementation.
    std::stable_sort(sorted, sorted + used, [&](u16 a, u16 b) { return freq[a] < freq[b]; });

    // Two queues: the sorted leaves, and the internal nodes in the order made
    // (their weights never decrease). Nodes 0..used-1 are leaves.
    u64 weight[2 * kMaxAlphabet];
    u32 parent[2 * kMaxAlphabet];
    for (u32 i = 0; i < used; ++i) weight[i] = freq[sorted[i]];
    u32 leaf = 0;
    u32 inner = used;
    u32 made = used;
    // Takes the lighter of the two queue heads, and the leaf on a tie, which keeps the tree
    // shallow. For weights 1, 1, 2 the first two merge into a node of 2, which then joins the last
    // leaf: lengths 2, 2, 1.
    auto take = [&]() -> u32 {
        if (leaf < used && (inner == made || weight[leaf] <= weight[inner])) return leaf++;
        return inner++;
    };
    while (made < 2 * used - 1) {
        u32 a = take();
        u32 b = take();
        weight[made] = weight[a] + weight[b];
        parent[a] = made;
        parent[b] = made;
        ++made;
    }
    // Depths from the root down; internal nodes were made after their children.
    u32 depth[2 * kMaxAlphabet];
    depth[made - 1] = 0;
    // A parent has a higher index than its children, so its depth is already known when going
    // down.
    for (u32 i = made - 1; i-- > 0;) depth[i] = depth[parent[i]] + 1;

    u32 counts[64] = {};
    u32 overflow = 0;
    for (u32 i = 0; i < used; ++i) {
        u32 d = depth[i];
        if (d > kMaxCodeLength) {
            d = kMaxCodeLength;
            ++overflow;
        }
        counts[d]++;
    }
    // Too-long leaves were clamped; restore the Kraft sum by splitting a
    // shorter leaf for every two of them.
    while (overflow > 0) {
        u32 bits = kMaxCodeLength - 1;
        while (counts[bits] == 0) --bits;
        counts[bits]--;
        counts[bits + 1] += 2;
        counts[kMaxCodeLength]--;
        overflow = overflow >= 2 ? overflow - 2 : 0;
    }
    // The least frequent symbols get the longest codes.
    u32 i = 0;
    for (u32 len = kMaxCodeLength; len >= 1; --len)
        for (u32 c = counts[len]; c > 0; --c) lengths[sorted[i++]] = u8(len);
}

// Numbers the codes with the same recurrence as Build, which the decoder depends on. Lengths 1, 2,
// 2 give 0, 10, 11, complemented to 1, 01, 00. Lengths must not exceed kMaxCodeLength, as they
// index counts directly.
void BuildCodes(const u8* lengths, u32 n, u32* codes) {
    u32 counts[kMaxCodeLength + 1] = {};
    for (u32 s = 0; s < n; ++s) counts[lengths[s]]++;
    // Unused symbols must not count, or the first code of length 1 would be shifted.
    counts[0] = 0;
    u32 next[kMaxCodeLength + 1];
    u32 code = 0;
    for (u32 len = 1; len <= kMaxCodeLength; ++len) {
        code = (code + counts[len - 1]) << 1;
        next[len] = code;
    }
    for (u32 s = 0; s < n; ++s) {
        u32 len = lengths[s];
        codes[s] = len ? ~next[len]++ & ((u32(1) << len) - 1) : 0;
    }
}

namespace {

struct TableByteCodes {
    u32 codes[256];
};

const TableByteCodes& TableByteEncoder() {
    static const TableByteCodes table = [] {
        TableByteCodes t;
        BuildCodes(kTableByteLengths, 256, t.codes);
        return t;
    }();
    return table;
}

}  // namespace

void WriteCodeTable(BitWriter& writer, const u32* freq, const u8* lengths, u32 alphabet) {
    const TableByteCodes& enc = TableByteEncoder();
    // Judged by frequency, not length, because a lone used symbol has length 0. If only symbol 65
    // occurs, n is 66 and the decoder takes n - 1 as its symbol.
    u32 n = alphabet;
    while (n > 0 && freq[n - 1] == 0) --n;
    writer.Put(n, 16);
    u32 s = n;
    while (s > 0) {
        const u32 len = lengths[s - 1];
        // Capped at 8 so that run - 1 fits the three bits above the length.
        u32 run = 1;
        while (run < 8 && run < s && lengths[s - 1 - run] == len) ++run;
        const u32 b = len | ((run - 1) << 5);
        writer.Put(enc.codes[b], kTableByteLengths[b]);
        s -= run;
    }
}

}  // namespace ICmp
