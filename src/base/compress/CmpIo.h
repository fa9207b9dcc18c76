#pragma once
// Bit I/O and the fixed tables of the compressed format. The stream is a
// sequence of little-endian u32 words whose bits are taken from the most
// significant bit down; fields are read most significant bit first.

#include "base/rtl/Types.h"

namespace ICmp {

constexpr u32 kModePlain = 0;
constexpr u32 kModeDelta = 1;

// Alphabets of the three codes of a block.
constexpr u32 kLiteralCount = 256;
constexpr u32 kLengthCodes = 29;
constexpr u32 kMainPlain = kLiteralCount + kLengthCodes;      // 285
constexpr u32 kMainDelta = kMainPlain + kLengthCodes;         // 314: plus reference copies
constexpr u32 kDistanceAlphabet = 32;                         // 0..29 used
constexpr u32 kDistanceCodes = 30;
constexpr u32 kPositionCodes = 62;                            // magnitude codes
constexpr u32 kPositionAlphabet = 2 * kPositionCodes;         // 124: code and sign
constexpr u32 kMaxAlphabet = kMainDelta;

constexpr u32 kBlockUnit = 4096;          // a block holds (k + 1) units of symbols
constexpr u32 kMaxCodeLength = 31;
constexpr u32 kWindowSize = 32768;        // largest match distance
constexpr u32 kMaxLengthValue = 255;      // largest value of the length table

// Match lengths are coded as value + m + 1; the compressor's choices of m.
constexpr u32 kMatchBias = 2;             // window matches 3 to 258
constexpr u32 kCopyBias = 5;              // reference copies 6 to 261

inline u32 LoadLe32(const u8* p) {
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

inline void StoreLe32(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

// Extra bits and base of the length table (codes 0..28).
constexpr u32 LengthExtra(u32 c) {
    return c < 8 || c == 28 ? 0 : (c - 4) >> 2;
}
constexpr u32 LengthBase(u32 c) {
    return c < 8 ? c : c == 28 ? 255 : (4 + (c & 3)) << LengthExtra(c);
}
// Extra bits and base of the distance table, continued up to code 61 for
// reference positions.
constexpr u32 DistanceExtra(u32 c) {
    return c < 4 ? 0 : (c >> 1) - 1;
}
constexpr u32 DistanceBase(u32 c) {
    return c < 4 ? c : (2 + (c & 1)) << DistanceExtra(c);
}

// Code of a length value 0..255 (255 takes the code without extra bits).
inline u32 LengthCode(u32 v) {
    if (v < 8) return v;
    if (v == 255) return 28;
    u32 top = 31 - u32(__builtin_clz(v));  // 3..7
    u32 extra = top - 2;
    return 4 * (extra + 1) + ((v >> extra) & 3);
}
// Code of a distance or position value.
inline u32 DistanceCode(u32 v) {
    if (v < 4) return v;
    u32 top = 31 - u32(__builtin_clz(v));
    u32 extra = top - 1;
    return 2 * (extra + 1) + ((v >> extra) & 1);
}

// Code lengths of the fixed code that carries the code-length bytes.
extern const u8 kTableByteLengths[256];

// Reader that supplies zero bits past the last whole word of the input.
struct BitReader {
    u64 bits = 0;       // unread bits, left-aligned
    u32 count = 0;      // valid bits in `bits`
    const u8* next = nullptr;
    const u8* end = nullptr;  // end of the last whole word

    void Init(const u8* data, u32 length) {
        next = data;
        end = data + (length & ~3u);
        bits = 0;
        count = 0;
    }
    // count must be at most 32; afterwards it is at least 32.
    void Load() {
        u64 w = 0;
        if (next != end) {
            w = LoadLe32(next);
            next += 4;
        }
        bits |= w << (32 - count);
        count += 32;
    }
    void Ensure(u32 n) {  // n <= 32
        if (count < n) Load();
    }
    // n <= 32, after Ensure(n); n may be 0.
    u32 Peek(u32 n) const { return u32((bits >> 1) >> (63 - n)); }
    void Skip(u32 n) {
        bits <<= n;
        count -= n;
    }
    u32 Read(u32 n) {
        Ensure(n);
        u32 v = Peek(n);
        Skip(n);
        return v;
    }
};

// Writer into a fixed buffer of whole words. Past the room it stops writing
// and remembers the overflow.
struct BitWriter {
    u8* out = nullptr;
    u32 room = 0;       // bytes, a multiple of 4
    u32 used = 0;       // bytes written
    u64 bits = 0;       // pending bits, right-aligned
    u32 count = 0;
    bool overflow = false;

    void Init(u8* buffer, u32 bytes) {
        out = buffer;
        room = bytes & ~3u;
        used = 0;
        bits = 0;
        count = 0;
        overflow = false;
    }
    // n <= 32; v holds no bits above n.
    void Put(u32 v, u32 n) {
        bits = (bits << n) | v;
        count += n;
        if (count >= 32) {
            count -= 32;
            Word(u32(bits >> count));
            bits &= (u64(1) << count) - 1;
        }
    }
    // Pads the last word with zero bits; returns the bytes written.
    u32 Finish() {
        if (count) {
            Word(u32(bits << (32 - count)));
            count = 0;
        }
        return used;
    }

private:
    void Word(u32 w) {
        if (used == room) {
            overflow = true;
            return;
        }
        StoreLe32(out + used, w);
        used += 4;
    }
};

}  // namespace ICmp
