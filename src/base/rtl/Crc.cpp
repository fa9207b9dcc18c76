#include "base/rtl/Crc.h"

#include "base/rtl/EdAssert.h"

#include <immintrin.h>

namespace {

constexpr u32 kPoly = 0xEDB88320;  // reflected
constexpr u64 kPolyNormal = 0x104C11DB7;

struct SliceTables {
    u32 t[8][256];
};

constexpr SliceTables MakeTables() {
    SliceTables s{};
    for (u32 b = 0; b < 256; ++b) {
        u32 r = b;
        for (int i = 0; i < 8; ++i) r = (r >> 1) ^ ((r & 1) ? kPoly : 0);
        s.t[0][b] = r;
    }
    // t[k][b]: byte b followed by k zero bytes.
    for (int k = 1; k < 8; ++k)
        for (u32 b = 0; b < 256; ++b) {
            u32 prev = s.t[k - 1][b];
            s.t[k][b] = (prev >> 8) ^ s.t[0][prev & 0xFF];
        }
    return s;
}

constexpr SliceTables kTables = MakeTables();

inline u32 Load32(const u8* p) {
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// The register is kept uncomplemented here; CrcCompute does the inversions.
u32 SlicedUpdate(u32 r, const u8* p, size_t n) {
    const auto& t = kTables.t;
    for (; n >= 8; p += 8, n -= 8) {
        u32 a = Load32(p) ^ r;
        u32 b = Load32(p + 4);
        r = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
            t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    }
    for (; n; ++p, --n) r = (r >> 8) ^ t[0][(r ^ *p) & 0xFF];
    return r;
}

// Carry-less folding. A 16-byte block loaded little-endian holds its message
// bits with bit i standing for x^(127-i): the low quadword is the high-degree
// half H, the high quadword the low half L. Moving a block F bits further
// multiplies it by x^F, so H is multiplied by x^(F+64) and L by x^F, each
// modulo P. A carry-less product of two such reversed 64-bit values comes out
// one degree low, hence the constants are x^(n-1) mod P, bit-reversed into 64 bits.
constexpr u64 XPowModP(u32 n) {
    u64 r = 1;
    for (u32 i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (u64(1) << 32)) r ^= kPolyNormal;
    }
    return r;
}

constexpr u64 Reverse64(u64 v) {
    u64 r = 0;
    for (int i = 0; i < 64; ++i)
        if (v & (u64(1) << i)) r |= u64(1) << (63 - i);
    return r;
}

constexpr u64 FoldConst(u32 n) {
    return Reverse64(XPowModP(n - 1));
}

// {multiplier of H, multiplier of L} for a move of F bits.
constexpr u64 kFold512H = FoldConst(512 + 64);
constexpr u64 kFold512L = FoldConst(512);
constexpr u64 kFold128H = FoldConst(128 + 64);
constexpr u64 kFold128L = FoldConst(128);

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    __m128i h = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i l = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(h, l), next);
}

__attribute__((target("pclmul,sse2"))) u32 ClmulUpdate(u32 r, const u8* p, size_t n) {
    if (n < 64) return SlicedUpdate(r, p, n);
    auto load = [](const u8* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    const __m128i k512 = _mm_set_epi64x(s64(kFold512L), s64(kFold512H));
    const __m128i k128 = _mm_set_epi64x(s64(kFold128L), s64(kFold128H));

    // The running register folds in as an XOR over the first four bytes.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(s32(r)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x0 = Fold(x0, k512, load(p));
        x1 = Fold(x1, k512, load(p + 16));
        x2 = Fold(x2, k512, load(p + 32));
        x3 = Fold(x3, k512, load(p + 48));
    }
    x1 = Fold(x0, k128, x1);
    x2 = Fold(x1, k128, x2);
    x3 = Fold(x2, k128, x3);
    for (; n >= 16; p += 16, n -= 16) x3 = Fold(x3, k128, load(p));

    // What is left is congruent to the whole message so far: its CRC from a
    // zero register is the running register.
    alignas(16) u8 rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x3);
    r = SlicedUpdate(0, rest, 16);
    return SlicedUpdate(r, p, n);
}

// The same folding four 16-byte lanes to a register, sixteen lanes at a time.
constexpr u64 kFold2048H = FoldConst(2048 + 64);
constexpr u64 kFold2048L = FoldConst(2048);
constexpr u64 kFold384H = FoldConst(384 + 64);
constexpr u64 kFold384L = FoldConst(384);
constexpr u64 kFold256H = FoldConst(256 + 64);
constexpr u64 kFold256L = FoldConst(256);

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i FoldWide(__m512i x, __m512i k, __m512i next) {
    const __m512i h = _mm512_clmulepi64_epi128(x, k, 0x00);
    const __m512i l = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(h, l, next, 0x96);  // h ^ l ^ next
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) u32 WideUpdate(u32 r, const u8* p, size_t n) {
    if (n < 256) return ClmulUpdate(r, p, n);
    const __m512i k2048 = _mm512_set_epi64(s64(kFold2048L), s64(kFold2048H), s64(kFold2048L), s64(kFold2048H),
                                           s64(kFold2048L), s64(kFold2048H), s64(kFold2048L), s64(kFold2048H));
    const __m512i k512 = _mm512_set_epi64(s64(kFold512L), s64(kFold512H), s64(kFold512L), s64(kFold512H),
                                          s64(kFold512L), s64(kFold512H), s64(kFold512L), s64(kFold512H));

    __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(s32(r))));
    __m512i x1 = _mm512_loadu_si512(p + 64);
    __m512i x2 = _mm512_loadu_si512(p + 128);
    __m512i x3 = _mm512_loadu_si512(p + 192);
    p += 256;
    n -= 256;
    for (; n >= 256; p += 256, n -= 256) {
        x0 = FoldWide(x0, k2048, _mm512_loadu_si512(p));
        x1 = FoldWide(x1, k2048, _mm512_loadu_si512(p + 64));
        x2 = FoldWide(x2, k2048, _mm512_loadu_si512(p + 128));
        x3 = FoldWide(x3, k2048, _mm512_loadu_si512(p + 192));
    }
    x1 = FoldWide(x0, k512, x1);
    x2 = FoldWide(x1, k512, x2);
    x3 = FoldWide(x2, k512, x3);
    for (; n >= 64; p += 64, n -= 64) x3 = FoldWide(x3, k512, _mm512_loadu_si512(p));

    // The four lanes, earliest first, into one: each moves to the last.
    const __m128i lane0 = _mm512_maskz_extracti32x4_epi32(0xF, x3, 0);
    const __m128i lane1 = _mm512_maskz_extracti32x4_epi32(0xF, x3, 1);
    const __m128i lane2 = _mm512_maskz_extracti32x4_epi32(0xF, x3, 2);
    const __m128i lane3 = _mm512_maskz_extracti32x4_epi32(0xF, x3, 3);
    __m128i x = Fold(lane0, _mm_set_epi64x(s64(kFold384L), s64(kFold384H)), lane3);
    x = Fold(lane1, _mm_set_epi64x(s64(kFold256L), s64(kFold256H)), x);
    x = Fold(lane2, _mm_set_epi64x(s64(kFold128L), s64(kFold128H)), x);
    for (; n >= 16; p += 16, n -= 16) x = Fold(x, _mm_set_epi64x(s64(kFold128L), s64(kFold128H)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));

    alignas(16) u8 rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    r = SlicedUpdate(0, rest, 16);
    return SlicedUpdate(r, p, n);
}

bool DetectWide() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

bool DetectClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

using UpdateProc = u32 (*)(u32, const u8*, size_t);

UpdateProc ChooseUpdate() {
    return DetectWide() ? WideUpdate : DetectClmul() ? ClmulUpdate : SlicedUpdate;
}

}  // namespace

u32 CrcCompute(u32 crc, const void* data, size_t length) {
    KV_ASSERT(data || !length);
    static const UpdateProc s_update = ChooseUpdate();
    return ~s_update(~crc, static_cast<const u8*>(data), length);
}

namespace ICrc {

u32 ComputeSliced(u32 crc, const void* data, size_t length) {
    KV_ASSERT(data || !length);
    return ~SlicedUpdate(~crc, static_cast<const u8*>(data), length);
}

u32 ComputeClmul(u32 crc, const void* data, size_t length) {
    KV_ASSERT(data || !length);
    KV_ASSERT(HasClmul());
    return ~ClmulUpdate(~crc, static_cast<const u8*>(data), length);
}

bool HasClmul() {
    static const bool s_has = DetectClmul();
    return s_has;
}

u32 ComputeWide(u32 crc, const void* data, size_t length) {
    KV_ASSERT(data || !length);
    KV_ASSERT(HasWide());
    return ~WideUpdate(~crc, static_cast<const u8*>(data), length);
}

bool HasWide() {
    static const bool s_has = DetectWide();
    return s_has;
}

}  // namespace ICrc
