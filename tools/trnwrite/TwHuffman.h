#pragma once
// Length-limited canonical Huffman codes and the code-set form the terrain's
// height stream carries: an 8-bit field holding the count width k - 1, one
// k-bit count per code length 1..L, then the coded symbols in canonical order
// (by length, then by symbol value).

#include "base/rtl/Types.h"
#include "trnwrite/TwBits.h"

#include <vector>

namespace trnwrite {

// Code length per symbol (0: no code), none above maxLength. A symbol with a
// non-zero frequency always gets a code; a lone symbol gets length 1.
std::vector<u32> CodeLengths(const std::vector<u32>& frequencies, u32 maxLength);

struct Code {
    u32 code = 0;
    u32 length = 0;  // 0: the symbol has no code
};

// The canonical codes of the lengths, as the reader assigns them.
std::vector<Code> CanonicalCodes(const std::vector<u32>& lengths, u32 maxLength);

// Malformed sets for tests: each field, when set, replaces what the writer
// would write.
struct CodeSetFaults {
    s32 countWidth = -1;  // k; written as k - 1 in 8 bits (k of 32 or more stops the set there)
    s32 countLength = -1;  // this length's count becomes countValue
    u32 countValue = 0;
    s32 symbolIndex = -1;  // the symbol at this position in the list becomes symbolValue
    u32 symbolValue = 0;
    s32 symbolsKept = -1;  // only this many symbols are written
};

void WriteCodeSet(BitWriter& out, const std::vector<u32>& lengths, u32 maxLength,
                  const CodeSetFaults* faults = nullptr);

inline void WriteSymbol(BitWriter& out, const std::vector<Code>& codes, u32 symbol) {
    out.Put(codes[symbol].length, codes[symbol].code);
}

}  // namespace trnwrite
