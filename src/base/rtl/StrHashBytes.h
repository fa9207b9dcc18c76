#pragma once
// HashKeyFromBytes in a form usable in constant expressions, for tables built
// at compile time; the run-time HashKeyFromBytes (Str.h) is the same hash.

#include "base/rtl/Types.h"

namespace IStrHash {
struct ByteTable {
    u32 v[256];
};

// A fixed pseudo-random table; only in-memory tables depend on it.
constexpr ByteTable MakeByteTable() {
    ByteTable t{};
    t.v[0] = 0x2EB3C21D;
    t.v[1] = 0xA6F1D482;
    t.v[2] = 0xBE24628F;
    t.v[3] = 0x35699E30;
    u64 state = 0x9E3779B97F4A7C15ull;
    for (int i = 4; i < 256; ++i) {
        state += 0x9E3779B97F4A7C15ull;
        u64 z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        t.v[i] = u32((z ^ (z >> 31)) >> 16);
    }
    return t;
}

inline constexpr ByteTable kHashU = MakeByteTable();
}  // namespace IStrHash

// HashKeyFromBytes, usable in constant expressions (compile-time tables).
constexpr u32 HashKeyFromBytesConst(const u8* data, u32 length) {
    u32 h = 0x325D1EAE;
    for (u32 i = 0; i < length; ++i) h += IStrHash::kHashU.v[h >> 24] ^ IStrHash::kHashU.v[data[i]] ^ (h >> 6);
    return h;
}
