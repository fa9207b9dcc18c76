#pragma once
// Canonical Huffman codes as the height codec transmits them: per code length
// a count of codes, then the coded symbols in canonical order. Codes are
// assigned as in DEFLATE. Codes of up to 8 bits decode with one table lookup;
// longer ones cost one bit read per further length.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "terrain/TrnBitStore.h"

constexpr u32 TRN_HUFFMAN_MAX_LENGTH = 24;  // longest code length a set may allow

struct TrnHuffmanCodeSet {
    u32 symbolCount = 0;  // N: symbols 0 .. N-1
    u32 codeCount = 0;    // symbols that have a code
    u32 maxLength = 0;    // L
    TArray<u32> counts;   // L + 1 entries; counts[len] codes of length len
    TArray<u32> symbols;  // codeCount symbols, by length, then in stream order
};

struct TrnHuffmanCode {
    u32 symbol;
    u32 code;
    u32 length;
};

struct TrnHuffmanDecoder {
    const TrnHuffmanCodeSet* set = nullptr;
    TArray<TrnHuffmanCode> codes;  // one per coded symbol, in symbols order
    u32 firstIndex[TRN_HUFFMAN_MAX_LENGTH + 1];
    u32 firstCode[TRN_HUFFMAN_MAX_LENGTH + 1];
    u32 lastCode[TRN_HUFFMAN_MAX_LENGTH + 1];  // 0xFFFFFFFF: no code of that length
    u32 fastSymbol[256];
    u8 fastLength[256];  // 0: no code of 8 bits or fewer starts with this prefix
};

// symbolCount >= 2, 1 <= maxLength <= TRN_HUFFMAN_MAX_LENGTH.
void TrnHuffmanCodeSetInit(TrnHuffmanCodeSet* set, u32 symbolCount, u32 maxLength);
void TrnHuffmanCodeSetDestroy(TrnHuffmanCodeSet* set);

// Reads the count width (widthBits + 1 bits wide field, plus one), the counts
// and the symbols. 0 when the data ends inside the counts, or when the set is
// malformed: a count width of 32 or more, more codes than the code space of
// their lengths holds, more codes than symbols, a symbol out of range or a
// symbol given twice. Incomplete sets (no codes at all, one code) are valid.
u32 TrnHuffmanReadCodeSet(TrnHuffmanCodeSet* set, TrnBitReader* reader, u32 widthBits);

// The set must have been read successfully; the decoder keeps a pointer to it.
void TrnHuffmanDecoderBuild(TrnHuffmanDecoder* decoder, const TrnHuffmanCodeSet* set);
void TrnHuffmanDecoderDestroy(TrnHuffmanDecoder* decoder);

// The next symbol. Bits that match no code (corrupt data) give the 8-bit
// prefix itself, with the bits tried consumed.
u32 TrnHuffmanDecode(const TrnHuffmanDecoder* decoder, TrnBitReader* reader);
