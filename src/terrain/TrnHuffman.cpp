/*
 * Reads canonical Huffman code sets from a bit stream and decodes symbols with them. A code set is
 * initialized with its limits, filled by TrnHuffmanReadCodeSet, and then turned into a decoder,
 * which keeps a pointer to the set and so must not outlive it. The stream gives only the number of
 * codes per length and the symbols in code order; the codes themselves follow from those.
 */
#include "terrain/TrnHuffman.h"

#include "base/rtl/Mem.h"
#include "base/rtl/RtlMath.h"

void TrnHuffmanCodeSetInit(TrnHuffmanCodeSet* set, u32 symbolCount, u32 maxLength) {
    KV_ASSERT(symbolCount >= 2);
    KV_ASSERT(maxLength >= 1 && maxLength <= TRN_HUFFMAN_MAX_LENGTH);
    set->symbolCount = symbolCount;
    set->maxLength = maxLength;
    set->codeCount = 0;
    // Indexed by code length from 1 to maxLength, hence one slot more; slot 0 stays zero.
    set->counts.SetCountZeroed(maxLength + 1);
    set->symbols.Destroy();
}

void TrnHuffmanCodeSetDestroy(TrnHuffmanCodeSet* set) {
    set->counts.Destroy();
    set->symbols.Destroy();
    set->codeCount = 0;
}

u32 TrnHuffmanReadCodeSet(TrnHuffmanCodeSet* set, TrnBitReader* reader, u32 widthBits) {
    set->symbols.Destroy();
    set->codeCount = 0;
    const u32 maxLength = set->maxLength;
    const u32 countWidth = TrnBitRead(reader, widthBits) + 1;
    if (countWidth >= 32) return 0;

    // Counts are checked against the code space in 64 bits: a count of up to
    // 31 bits times 2^(L - len) and their sum cannot wrap.
    const u64 space = u64(1) << maxLength;
    u64 used = 0;
    u64 codeCount = 0;
    set->counts[0] = 0;
    for (u32 len = 1; len <= maxLength; ++len) {
        const u32 count = TrnBitRead(reader, countWidth);
        set->counts[len] = count;
        codeCount += count;
        // A code of length len uses up 2^(maxLength - len) of the space. With maxLength 3 and
        // counts 1, 1, 2 that is 4 + 2 + 2 = 8, exactly full.
        used += u64(count) << (maxLength - len);
    }
    if (reader->available == 0) return 0;
    if (used > space || codeCount > set->symbolCount) return 0;
    set->codeCount = u32(codeCount);
    if (codeCount == 0) return 1;

    set->symbols.SetCount(set->codeCount);
    // Bits enough for the largest symbol: 20 symbols give high bit 4 of 19, so 5 bits. These can
    // also spell 20 to 31, which the range test refuses.
    const u32 symbolBits = MathHighBit(set->symbolCount - 1) + 1;
    TArray<u8> seen;
    seen.SetCountZeroed(set->symbolCount);
    for (u32 i = 0; i < set->codeCount; ++i) {
        const u32 symbol = TrnBitRead(reader, symbolBits);
        if (symbol >= set->symbolCount || seen[symbol]) {
            set->symbols.Destroy();
            set->codeCount = 0;
            return 0;
        }
        seen[symbol] = 1;
        set->symbols[i] = symbol;
    }
    return 1;
}

void TrnHuffmanDecoderBuild(TrnHuffmanDecoder* d, const TrnHuffmanCodeSet* set) {
    d->set = set;
    d->codes.SetCount(set->codeCount);
    const u32 maxLength = set->maxLength;
    // Codes count upward within a length and gain a zero bit at the next: one code of length 1 and
    // two of length 2 become 0, 10 and 11.
    u32 code = 0;
    u32 index = 0;
    for (u32 len = 1; len <= maxLength; ++len) {
        const u32 count = set->counts[len];
        if (count == 0) {
            // Marks a length without codes, which the decoder has to skip.
            d->lastCode[len] = 0xFFFFFFFFu;
            d->firstIndex[len] = d->firstCode[len] = 0;
        } else {
            d->firstIndex[len] = index;
            d->firstCode[len] = code;
            for (u32 i = 0; i < count; ++i, ++index, ++code)
                d->codes[index] = {set->symbols[index], code, len};
            d->lastCode[len] = code - 1;
        }
        code <<= 1;
    }

    MemZero(d->fastLength, sizeof d->fastLength);
    MemZero(d->fastSymbol, sizeof d->fastSymbol);
    for (u32 i = 0; i < set->codeCount; ++i) {
        const TrnHuffmanCode& c = d->codes[i];
        if (c.length > 8) break;  // codes are in length order
        // A short code fills every table slot that starts with it: 101 covers 160 to 191. Slots
        // left at length 0 send the decoder down the slow path.
        const u32 first = c.code << (8 - c.length);
        const u32 span = u32(1) << (8 - c.length);
        for (u32 t = first; t < first + span; ++t) {
            d->fastSymbol[t] = c.symbol;
            d->fastLength[t] = u8(c.length);
        }
    }
}

void TrnHuffmanDecoderDestroy(TrnHuffmanDecoder* decoder) {
    decoder->codes.Destroy();
    decoder->set = nullptr;
}

u32 TrnHuffmanDecode(const TrnHuffmanDecoder* d, TrnBitReader* reader) {
    const u32 t = reader->high >> 24;
    const u32 fast = d->fastLength[t];
    if (fast != 0) {
        TrnBitSkip(reader, fast);
        return d->fastSymbol[t];
    }
    TrnBitSkip(reader, 8);
    u32 code = t;
    const u32 maxLength = d->set->maxLength;
    // No code of up to 8 bits matched, so one bit is added at a time. Since shorter codes are
    // ruled out, the first length whose last code is not below the value is the right one, and the
    // distance from its first code picks the symbol.
    for (u32 len = 9; len <= maxLength; ++len) {
        code = 2 * code + TrnBitRead(reader, 1);
        if (d->lastCode[len] != 0xFFFFFFFFu && code <= d->lastCode[len])
            return d->set->symbols[d->firstIndex[len] + code - d->firstCode[len]];
    }
    return t;
}
