#pragma once
// Bit-packed records: values are packed least significant bit first. The first
// value written takes the low bits of the first byte and a value that does not
// end on a byte boundary goes on in the low bits of the next byte.
//
// Also the driver that carries a stored record through its version upgraders.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

struct BitReader {
    u32 error;       // set once a read ran past the end
    u32 bits;        // buffered bits (0..64)
    u64 accumulator; // buffered bits, the next one lowest
    const u8* next;  // next unread byte
    const u8* start;
    const u8* end;
};

// The data must outlive the reader (an array must not grow meanwhile).
void BitReaderInit(BitReader* reader, const void* data, u32 length);
void BitReaderInitArray(BitReader* reader, const TArray<u8>& bytes);
void BitReaderClear(BitReader* reader);
// The next n (0..32) bits. Bits past the end read as 0 and set the error flag.
u32 BitReaderRead(BitReader* reader, u32 n);
// Bytes taken from the data so far (those holding bits read or buffered).
u32 BitReaderBytesConsumed(const BitReader* reader);
bool BitReaderAtEnd(const BitReader* reader);
bool BitReaderError(const BitReader* reader);

struct BitWriter {
    u32 bits;          // buffered bits; whole bytes go to the array at once
    u64 accumulator;
    TArray<u8>* out;
};

void BitWriterInit(BitWriter* writer, TArray<u8>* out);
void BitWriterClear(BitWriter* writer);
// Appends the low n (0..32) bits of value; value must fit in n bits.
void BitWriterWrite(BitWriter* writer, u32 n, u32 value);
// Appends the last 1..7 buffered bits as one byte (upper bits zero); nothing
// when no bits are buffered.
void BitWriterFlush(BitWriter* writer);

// Turns data of version v into version v + 1 in out (emptied before the call);
// non-zero on success.
using VersionUpgradeProc = int (*)(u32 size, const void* data, void* context, TArray<u8>* out);

// Runs upgraders[from] .. upgraders[to - 1] in turn, stopping at a missing or
// failing one; out receives the data of the version reached, which is returned.
// data must not lie in out.
u32 VersionUpgradeChain(u32 size, const void* data, u32 from, u32 to,
                        const VersionUpgradeProc* upgraders, void* context, TArray<u8>* out);
