/*
 * Packs values of up to 32 bits into bytes, reads them back, and carries stored records through
 * their upgraders. Reader and writer share one scheme: a 64-bit accumulator holds the bits not yet
 * handed on, the oldest lowest, with fewer than 8 left between calls. A writer needs an array
 * before its first write and a flush after its last, or the final partial byte never reaches the
 * array.
 */
#include "base/rtl/BitIo.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"

void BitReaderInit(BitReader* reader, const void* data, u32 length) {
    KV_ASSERT(data || !length);
    const u8* bytes = static_cast<const u8*>(data);
    reader->error = 0;
    reader->bits = 0;
    reader->accumulator = 0;
    reader->next = bytes;
    reader->start = bytes;
    reader->end = bytes + length;
}

void BitReaderInitArray(BitReader* reader, const TArray<u8>& bytes) {
    BitReaderInit(reader, bytes.Ptr(), bytes.Count());
}

void BitReaderClear(BitReader* reader) {
    BitReaderInit(reader, nullptr, 0);
}

u32 BitReaderRead(BitReader* reader, u32 n) {
    KV_ASSERT(n <= 32);
    if (!n) return 0;
    // Bytes are taken only as the bits are needed, so the bytes consumed are
    // those the values read so far occupy.
    while (reader->bits < n && reader->next < reader->end) {
        reader->accumulator |= u64(*reader->next++) << reader->bits;
        reader->bits += 8;
    }
    // A short read returns this as it stands: with one byte 0xAB left and 12 bits asked for, the
    // result is 0x0AB. The buffer is then emptied, so later reads give 0, and the error flag stays
    // set until the next init.
    u64 value = reader->accumulator;
    if (reader->bits < n) {
        reader->error = 1;
        reader->accumulator = 0;
        reader->bits = 0;
        return u32(value);  // the missing upper bits are zero
    }
    reader->accumulator >>= n;
    reader->bits -= n;
    return u32(value & ((u64(1) << n) - 1));
}

u32 BitReaderBytesConsumed(const BitReader* reader) {
    return u32(reader->next - reader->start);
}

bool BitReaderAtEnd(const BitReader* reader) {
    // Unread padding counts as data: after 5 bits of a single byte, 3 are still buffered and this
    // is false.
    return !reader->bits && reader->next == reader->end;
}

bool BitReaderError(const BitReader* reader) {
    return reader->error != 0;
}

void BitWriterInit(BitWriter* writer, TArray<u8>* out) {
    writer->bits = 0;
    writer->accumulator = 0;
    writer->out = out;
}

void BitWriterClear(BitWriter* writer) {
    BitWriterInit(writer, nullptr);
}

void BitWriterWrite(BitWriter* writer, u32 n, u32 value) {
    KV_ASSERT(n <= 32);
    // A wider value would spill into the bits of the next one. Writing 5 in 3 bits and then 0x41
    // in 7 makes 0x20D: byte 0x0D goes out and 2 bits stay buffered.
    KV_ASSERT(n == 32 || (u64(value) >> n) == 0);
    KV_ASSERT(writer->out);
    KV_ASSERT(writer->bits + n <= 64);
    writer->accumulator |= u64(value) << writer->bits;
    writer->bits += n;
    while (writer->bits >= 8) {
        writer->out->Add(u8(writer->accumulator));
        writer->accumulator >>= 8;
        writer->bits -= 8;
    }
}

void BitWriterFlush(BitWriter* writer) {
    KV_ASSERT(writer->bits < 8);
    if (writer->bits) {
        KV_ASSERT(writer->out);
        writer->out->Add(u8(writer->accumulator));
    }
    writer->bits = 0;
    writer->accumulator = 0;
}

u32 VersionUpgradeChain(u32 size, const void* data, u32 from, u32 to,
                        const VersionUpgradeProc* upgraders, void* context, TArray<u8>* out) {
    KV_ASSERT(out && (data || !size));
    TArray<u8> scratch(256);
    const void* current = data;
    u32 currentSize = size;
    TArray<u8>* holder = nullptr;  // the array holding the current data, if any
    u32 version = from;
    for (; version < to; ++version) {
        VersionUpgradeProc upgrade = upgraders[version];
        if (!upgrade) break;
        // Never write over the data being upgraded: the outputs alternate.
        TArray<u8>* target = holder == out ? &scratch : out;
        target->SetCount(0);
        if (!upgrade(currentSize, current, context, target)) break;
        holder = target;
        current = target->Ptr();
        currentSize = target->Count();
    }
    // An even number of completed steps leaves the result in scratch, and no step at all leaves it
    // in the caller's data; both need this copy. A failed step was given the other array, so
    // current still describes the last good version.
    if (holder != out) {
        out->SetCount(currentSize);
        MemCopy(out->Ptr(), current, currentSize);
    }
    return version;
}
