#pragma once
// Bit reader and writer under the terrain codecs. A byte range is one
// big-endian bit string: the most significant bit of the first byte comes
// first, and an n-bit value is stored most significant bit first.
//
// The reader keeps a 64-bit window (high, then low) refilled four bytes at a
// time. Past the end of the data zero bits enter the window; available tells
// real bits from them and is 0 exactly when the data is used up.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Types.h"

struct TrnBitReader {
    const u8* cursor;  // next byte not yet loaded into the window
    const u8* start;
    const u8* end;
    u32 available;  // real bits in high (32 while at least 32 remain)
    u32 lowBits;    // real bits in low
    u32 high;       // the next bit to read is bit 31
    u32 low;        // the bits after high, also from bit 31 down
};

struct TrnBitWriter {
    u8* cursor;  // next byte to store
    u8* start;
    u8* limit;    // one past the last byte that may be stored
    u32 free;     // bits of the accumulator not yet written (32 when empty)
    u32 accumulator;
};

void TrnBitReaderInit(TrnBitReader* reader, const u8* start, const u8* end);

// Refill after dropping n bits; the skip itself.
void TrnBitSkip(TrnBitReader* reader, u32 n);

// The next n bits (1..31) without dropping them.
inline u32 TrnBitPeek(const TrnBitReader* reader, u32 n) {
    KV_ASSERT(n >= 1 && n <= 31);
    return reader->high >> (32 - n);
}

inline u32 TrnBitRead(TrnBitReader* reader, u32 n) {
    KV_ASSERT(n >= 1 && n <= 31);
    const u32 value = reader->high >> (32 - n);
    TrnBitSkip(reader, n);
    return value;
}

// Moves to the next byte boundary of the data; nothing when the data is used up.
void TrnBitAlign(TrnBitReader* reader);

// Bytes that the bits read so far touch.
u32 TrnBitBytesConsumed(const TrnBitReader* reader);

void TrnBitWriterInit(TrnBitWriter* writer, u8* start, u8* limit);
// n <= 31 bits of value (value < 2^n). Bits that fall beyond the limit are dropped.
void TrnBitWrite(TrnBitWriter* writer, u32 n, u32 value);
// Stores the bytes that still hold written bits, the last one zero-padded.
void TrnBitFlush(TrnBitWriter* writer);
