/*
 * Reads and writes values of up to 31 bits in a byte range. After TrnBitReaderInit has loaded the
 * window, the reader moves only through TrnBitSkip, which shifts the window and refills it;
 * aligning is a skip as well. The writer gathers bits in an accumulator and stores it when a value
 * no longer fits, so TrnBitFlush must end the writing or the last bits are lost.
 */
#include "terrain/TrnBitStore.h"

namespace {

u32 LoadBe32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

}  // namespace

void TrnBitReaderInit(TrnBitReader* reader, const u8* start, const u8* end) {
    KV_ASSERT(start <= end);
    reader->start = start;
    reader->end = end;
    reader->lowBits = 0;
    reader->low = 0;
    const size_t size = size_t(end - start);
    if (size >= 4) {
        reader->high = LoadBe32(start);
        reader->available = 32;
        reader->cursor = start + 4;
        return;
    }
    u32 w = 0;
    // Short data sits at the top of the word: the bytes AB CD give 0xABCD0000 with 16 bits
    // available.
    for (size_t i = 0; i < size; ++i) w |= u32(start[i]) << (24 - 8 * i);
    reader->high = w;
    reader->available = u32(8 * size);
    reader->cursor = end;
}

void TrnBitSkip(TrnBitReader* r, u32 n) {
    KV_ASSERT(n < 32);
    // A skip of 0 must stay out of here, as a shift by 32 is undefined.
    if (n > 0) {
        r->high = (r->high << n) | (r->low >> (32 - n));
        r->available -= n < r->available ? n : r->available;
    }
    if (r->lowBits >= n) {
        r->low = n ? r->low << n : r->low;
        r->lowBits -= n;
        r->available += n;
        return;
    }
    // low lacks m bits: they come from the next bytes.
    const u32 m = n - r->lowBits;
    const size_t left = size_t(r->end - r->cursor);
    if (left >= 4) {
        const u32 w = LoadBe32(r->cursor);
        // With n = 10 and lowBits = 4, m is 6: the top 6 bits of w complete high and the other 26
        // become low. m lies in 1..31, so both shifts are defined.
        r->high |= w >> (32 - m);
        r->low = w << m;
        r->lowBits = 32 - m;
        r->available += n;
        r->cursor += 4;
        return;
    }
    if (left > 0) {
        u32 w = 0;
        for (size_t i = 0; i < left; ++i) w |= u32(r->cursor[i]) << (24 - 8 * i);
        const u32 realBits = u32(8 * left);
        const u32 moved = m < realBits ? m : realBits;
        r->high |= w >> (32 - m);
        r->low = w << m;
        // With one byte left, lowBits = 4 and m = 6, 10 real bits enter high and 2 remain in low.
        r->available += r->lowBits + moved;
        r->lowBits = realBits - moved;
        r->cursor = r->end;
        return;
    }
    r->low = 0;
    r->available += r->lowBits;
    r->lowBits = 0;
}

void TrnBitAlign(TrnBitReader* reader) {
    if (reader->available == 0) return;
    // Whole bytes are loaded, so the unread bits modulo 8 are those left in the current byte: 61
    // unread gives a skip of 5.
    TrnBitSkip(reader, (reader->available + reader->lowBits) % 8);
}

u32 TrnBitBytesConsumed(const TrnBitReader* reader) {
    const u64 bits = 8 * u64(reader->cursor - reader->start) - reader->lowBits - reader->available;
    return u32((bits + 7) / 8);
}

void TrnBitWriterInit(TrnBitWriter* writer, u8* start, u8* limit) {
    KV_ASSERT(start <= limit);
    writer->cursor = start;
    writer->start = start;
    writer->limit = limit;
    writer->free = 32;
    writer->accumulator = 0;
}

void TrnBitWrite(TrnBitWriter* w, u32 n, u32 value) {
    KV_ASSERT(n < 32);
    KV_ASSERT(value < (u32(1) << n));
    if (n == 0) return;
    if (w->free >= n) {
        w->free -= n;
        w->accumulator |= value << w->free;
        return;
    }
    w->accumulator |= value >> (n - w->free);
    const size_t room = size_t(w->limit - w->cursor);
    const u32 k = room < 4 ? u32(room) : 4;
    for (u32 i = 0; i < k; ++i) *w->cursor++ = u8(w->accumulator >> (24 - 8 * i));
    if (k < 4) {
        // The limit is reached: whatever follows is dropped.
        w->free = 32;
        w->accumulator = 0;
        return;
    }
    // With free = 3 and n = 5, the top 3 bits went out above and the other 2 open the new
    // accumulator, leaving free = 30.
    w->free = w->free + 32 - n;
    w->accumulator = value << w->free;
}

void TrnBitFlush(TrnBitWriter* w) {
    while (w->free < 32 && w->cursor < w->limit) {
        *w->cursor++ = u8(w->accumulator >> 24);
        w->accumulator <<= 8;
        w->free += 8;
    }
    w->free = 32;
    w->accumulator = 0;
}
