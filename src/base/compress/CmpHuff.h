#pragma once
// Huffman codes of the compressed format. Codes are canonical in the usual
// order (by length, then symbol), then complemented within their length, so the
// first symbol of the shortest length gets the all-ones code. The decoder
// therefore looks codes up in the complement of the bit window.

#include "base/compress/CmpIo.h"

namespace ICmp {

struct DecodeTable {
    static constexpr u32 kMaxFastBits = 11;
    static constexpr u32 kLong = 1u << 30;  // fast entry: a code longer than fastBits
    static constexpr u32 kBad = 1u << 31;   // fast entry or result: no valid symbol

    // Codes longer than fastBits, one entry per length in use, shortest first.
    // A complemented window below `limit` (left-aligned) has a code of `length`.
    struct LongCodes {
        u64 limit;
        u32 first;   // smallest code of this length
        u32 length;
        u32 offset;  // position of its first symbol in `order`
        u32 valid;   // symbols of this length inside the alphabet
    };

    u32 fastBits = 0;
    u32 longCount = 0;
    // Indexed by the next fastBits complemented bits: symbol | length << 16,
    // or kLong, or kBad.
    u32 fast[1u << kMaxFastBits];
    LongCodes longs[kMaxCodeLength];
    u16 order[kMaxAlphabet];  // symbols of the alphabet in canonical order
};

// Reads one code table (a u16 symbol count, then the lengths as bytes of the
// fixed code) for an alphabet of `alphabet` symbols; a table may name symbols
// beyond it, which then decode as kBad. False when the table is corrupt.
bool ReadCodeTable(BitReader& reader, DecodeTable& table, u32 alphabet, u32 fastBits);

// Builds a table from the lengths of symbols 0..n-1 (n <= alphabet size of the
// table). False when the lengths are over-subscribed.
bool BuildDecodeTable(DecodeTable& table, const u8* lengths, u32 n, u32 fastBits);

// Resolves a fast entry of kLong or kBad against the reader's left-aligned
// bits: symbol | length << 16, or kBad.
u32 DecodeSlow(const DecodeTable& table, u64 bits, u32 entry);

// The reader must hold at least 32 bits (count >= 32). Returns the symbol, or
// kBad for a bit pattern without a code or a symbol outside the alphabet.
inline u32 DecodeSymbol(const DecodeTable& table, BitReader& reader) {
    u32 e = table.fast[(~reader.bits) >> (64 - table.fastBits)];
    if (e >= DecodeTable::kLong) {
        e = DecodeSlow(table, reader.bits, e);
        if (e & DecodeTable::kBad) return DecodeTable::kBad;
    }
    reader.Skip(e >> 16);
    return e & 0xFFFF;
}

// Compressor side.

// Huffman code lengths for the frequencies of symbols 0..n-1, at most 31 bits;
// unused symbols get 0, and a lone used symbol gets 0 too (the decoder gives it
// a code without bits).
void BuildCodeLengths(const u32* freq, u32 n, u8* lengths);

// Complemented canonical codes for the lengths.
void BuildCodes(const u8* lengths, u32 n, u32* codes);

// Writes the table: n = last used symbol + 1, then its lengths from symbol
// n - 1 down, runs of up to 8 equal lengths per byte of the fixed code.
void WriteCodeTable(BitWriter& writer, const u32* freq, const u8* lengths, u32 alphabet);

}  // namespace ICmp
