// Converter bodies between uncompressed formats: copies, expansion to and
// reduction from A8R8G8B8, the direct pairs, and the mode-1 blends.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_WIDE_ROWS 1
// Marks single functions for AVX2 while the rest of the file keeps the baseline instruction set.
// Such a function may be entered only after UseWideRows has answered true, since a processor
// without AVX2 would fault on it.
#define KV_WIDE __attribute__((target("avx2")))
#endif

#include "base/rtl/Cpu.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "image/ImgBltBody.h"
#include "image/ImgChannel.h"
#include "image/ImgMem.h"
#include "image/ImgPal.h"

static_assert(std::endian::native == std::endian::little, "pixels are read as native words");

namespace IImgBlt {
namespace {

// Bytes per pixel, indexed by the format's numeric value, so the order has to follow the
// enumeration. The entries run up to V8U8; a block format must be turned away before it is used as
// an index.
constexpr u32 kBytes[15] = {4, 4, 2, 2, 3, 2, 2, 4, 2, 1, 1, 1, 1, 1, 2};

// The loads and stores go through a byte copy because the generic paths hand over pixels at any
// address; dereferencing a cast pointer there would need alignment.
inline u32 Ld16(const u8* p) {
    u16 v;
    MemCopy(&v, p, 2);
    return v;
}
inline u32 Ld32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void St16(u8* p, u32 v) {
    const u16 w = u16(v);
    std::memcpy(p, &w, 2);
}
inline void St32(u8* p, u32 v) { std::memcpy(p, &v, 4); }

inline u32 Argb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

// Grey level of an R32F value: the low byte of floor(v x 255), with products
// outside what the floor accepts clamped into it and NaN giving 0.
inline u32 FloatGrey(const u8* p) {
    float v;
    std::memcpy(&v, p, 4);
    float x = v * 255.0f;
    // Written as a negated comparison so that NaN, for which every comparison is false, also lands
    // on 0.
    if (!(x >= 0.0f)) x = 0.0f;
    // The limit keeps the conversion to u32 in range, and its low byte is 255, so infinity gives
    // 255. Values in between wrap instead of saturating: 0.5 gives 127, but 2.0 gives 510, whose
    // low byte is 254.
    if (x > 4194303.0f) x = 4194303.0f;
    return u32(x) & 0xFF;
}

// The rules of the shared channel tables written as arithmetic, so that whole
// rows vectorise.
constexpr u32 W4(u32 v) { return v * 17; }
// Repeating the top bits at the bottom makes the full value reach 255: 31 gives 248 | 7 = 255, and
// 16 gives 128 | 4 = 132.
constexpr u32 W5(u32 v) { return v << 3 | v >> 2; }
constexpr u32 W6(u32 v) { return v << 2 | v >> 4; }
// The subtraction before rounding keeps the result within its bits: 255 gives (255 - 15 + 8) >> 4
// = 15, where plain rounding would give 16 and spill into the neighbouring field. Widened values
// come back unchanged, as in N5(W5(16)) = N5(132) = 16.
constexpr u32 N4(u32 x) { return (x - (x >> 4) + 8) >> 4; }
constexpr u32 N5(u32 x) { return (x - (x >> 5) + 4) >> 3; }
constexpr u32 N6(u32 x) { return (x - (x >> 6) + 2) >> 2; }
// n / 15 for n below 4096 and the alpha level (a x 15 + 128) / 255, by
// multiplication.
constexpr u32 Div15(u32 n) { return ((n + 1) * 4369) >> 16; }
// Gives 0 to 15. An alpha of 127 gives 2033 / 255 = 7 and 128 gives 2048 / 255 = 8, so the
// half-way point of BlendChannel falls between them.
constexpr u32 Level(u32 a) { return ((a * 15 + 128) * 0x8081) >> 23; }

// Runs in the compiler over the whole input range of each rule, so a changed multiplier or shift
// that is off for even one value stops the build.
constexpr bool RulesHold() {
    for (u32 v = 0; v < 64; ++v)
        if ((v < 16 && W4(v) != 17 * v) || (v < 32 && W5(v) != 8 * v + v / 4) || W6(v) != 4 * v + v / 16)
            return false;
    for (u32 n = 0; n < 4096; ++n)
        if (Div15(n) != n / 15) return false;
    for (u32 x = 0; x < 256; ++x) {
        // The narrowing of 8-bit values and the blend weights' division.
        if (N4(x) != (x - x / 16 + 8) >> 4 || N5(x) != (x - x / 32 + 4) >> 3 || N6(x) != (x - x / 64 + 2) >> 2)
            return false;
    }
    for (u32 a = 0; a < 256; ++a)
        if (Level(a) != (a * 15 + 128) / 255) return false;
    return true;
}
static_assert(RulesHold());

// W[k][s] + W[15 - k][d] of the blend weights.
inline u32 BlendChannel(u32 s, u32 d, u32 k) {
    // Only the smaller weight is multiplied, so j is at most 7 and the products stay at or below
    // 255 x 7 + 8 = 1793, inside the range Div15 is proved for.
    const u32 j = k < 8 ? k : 15 - k;
    const u32 qs = Div15(s * j + 8), qd = Div15(d * j + 8);
    // The larger share is the channel itself less its rounded smaller share. With s = 200, d =
    // 100, k = 4: qs = 53, qd = 27, result 126. With k = 12, j is 3: qs = 40, qd = 20, result 180.
    // At k = 0 and k = 15 both quotients are 0, so d or s comes through exactly. The result stays
    // within 0 to 255.
    return k < 8 ? d + qs - qd : s + qd - qs;
}

// The blend rule on two A8R8G8B8 words.
inline u32 BlendWord(u32 s, u32 d) {
    const u32 k = Level(s >> 24);
    const u32 r = BlendChannel((s >> 16) & 0xFF, (d >> 16) & 0xFF, k);
    const u32 g = BlendChannel((s >> 8) & 0xFF, (d >> 8) & 0xFF, k);
    const u32 b = BlendChannel(s & 0xFF, d & 0xFF, k);
    const u32 a = (s >> 24) > (d >> 24) ? s >> 24 : d >> 24;
    return a << 24 | r << 16 | g << 8 | b;
}

// Expands one pixel at any alignment. Formats without alpha get 255, which makes them opaque to
// the blend rule. The palette is read for P8 alone, so other formats may pass null.
inline u32 Load(u32 f, const u8* p, const u32* pal) {
    switch (f) {
    case A8R8G8B8: return Ld32(p);
    case X8R8G8B8: return Ld32(p) | 0xFF000000u;
    case A4R4G4B4: {
        const u32 v = Ld16(p);
        return Argb(W4(v >> 12), W4((v >> 8) & 0xF), W4((v >> 4) & 0xF), W4(v & 0xF));
    }
    case A1R5G5B5:
    case X1R5G5B5: {
        const u32 v = Ld16(p);
        const u32 a = f == X1R5G5B5 || (v & 0x8000) ? 255 : 0;
        return Argb(a, W5((v >> 10) & 0x1F), W5((v >> 5) & 0x1F), W5(v & 0x1F));
    }
    case R8G8B8: return Argb(255, p[2], p[1], p[0]);
    case R5G6B5: {
        const u32 v = Ld16(p);
        return Argb(255, W5(v >> 11), W6((v >> 5) & 0x3F), W5(v & 0x1F));
    }
    case R32F: {
        const u32 g = FloatGrey(p);
        return Argb(255, g, g, g);
    }
    case A8L8: return Argb(p[1], p[0], p[0], p[0]);
    case A4L4: {
        const u32 l = W4(p[0] & 0xFu);
        return Argb(W4(p[0] >> 4u), l, l, l);
    }
    // One byte serves as alpha and as all three colours: 0x80 becomes 0x80808080.
    case I8: return p[0] * 0x01010101u;
    case L8: return Argb(255, p[0], p[0], p[0]);
    // An alpha-only pixel expands to white with that alpha.
    case A8: return u32(p[0]) << 24 | 0xFFFFFF;
    case P8: return pal[p[0]];
    // Flipping the top bit turns signed components into unsigned ones with zero in the middle:
    // -128 becomes 0, 0 becomes 128 and 127 becomes 255. Store flips it back.
    case V8U8: return Argb(255, p[0] ^ 0x80u, p[1] ^ 0x80u, 255);
    }
    KV_ASSERT(false);
    return 0;
}

// The reverse of Load. The inverse table is read for P8 alone; R32F has no case and ends in the
// assertion, which is why MakeReduce leaves its entry null.
inline void Store(u32 f, u8* p, u32 c, const u8* inverse) {
    const u32 a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (f) {
    case A8R8G8B8:
    case X8R8G8B8: St32(p, c); return;
    case A4R4G4B4:
        St16(p, N4(a) << 12 | N4(r) << 8 | N4(g) << 4 | N4(b));
        return;
    case A1R5G5B5:
        // One bit of alpha is a threshold: 127 stores 0 and 128 stores 1.
        St16(p, (a >> 7) << 15 | N5(r) << 10 | N5(g) << 5 | N5(b));
        return;
    case X1R5G5B5:
        St16(p, N5(r) << 10 | N5(g) << 5 | N5(b));
        return;
    case R8G8B8:
        p[0] = u8(b);
        p[1] = u8(g);
        p[2] = u8(r);
        return;
    case R5G6B5:
        St16(p, N5(r) << 11 | N6(g) << 5 | N5(b));
        return;
    case A8L8: St16(p, ImgPackA8L8(c)); return;
    case A4L4: p[0] = ImgPackA4L4(c); return;
    case I8:
    case L8: p[0] = u8(ImgLuminance(c)); return;
    case A8: p[0] = u8(a); return;
    case P8:
        // A colour less than half opaque goes to the transparent entry whatever its channels are.
        // Otherwise the colour is cut to 5-6-5 and that 16-bit value indexes the table, so colours
        // that agree after the cut share one palette index.
        p[0] = a < 128 ? inverse[IMG_PAL_TRANSPARENT]
                       : inverse[N5(r) << 11 | N6(g) << 5 | N5(b)];
        return;
    case V8U8:
        p[0] = u8(r ^ 0x80);
        p[1] = u8(g ^ 0x80);
        return;
    }
    KV_ASSERT(false);
}

#ifdef __SSE2__
// The blend rule on two pixels held as eight 16-bit lanes (b g r a b g r a).
inline __m128i BlendLanes(__m128i s, __m128i d) {
    // Copies lane 3 of each pixel, its alpha, over the pixel's four lanes, so that every channel
    // is weighted by the same level.
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    const __m128i n = _mm_add_epi16(_mm_mullo_epi16(alpha, _mm_set1_epi16(15)), _mm_set1_epi16(128));
    // The high half of the product is a shift by 16, and 7 more make the shift by 23 of Level. The
    // multiply has to be the unsigned one, as 0x8081 is negative when read as a signed 16-bit
    // number.
    const __m128i k = _mm_srli_epi16(_mm_mulhi_epu16(n, _mm_set1_epi16(s16(0x8081))), 7);
    const __m128i j = _mm_min_epi16(k, _mm_sub_epi16(_mm_set1_epi16(15), k));
    const __m128i low = _mm_cmplt_epi16(k, _mm_set1_epi16(8));
    // Nine is the rounding 8 of BlendChannel plus the 1 that Div15 adds before its multiplication;
    // the high half of the product is then the quotient.
    const __m128i nine = _mm_set1_epi16(9), m = _mm_set1_epi16(4369);
    const __m128i qs = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(s, j), nine), m);
    const __m128i qd = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(d, j), nine), m);
    const __m128i fromD = _mm_sub_epi16(_mm_add_epi16(d, qs), qd);
    const __m128i fromS = _mm_sub_epi16(_mm_add_epi16(s, qd), qs);
    // Lanes cannot branch, so both forms of BlendChannel are computed and the mask keeps the one
    // that fits k.
    const __m128i colour = _mm_or_si128(_mm_and_si128(low, fromD), _mm_andnot_si128(low, fromS));
    // The arguments run from the highest lane down, so the set masks fall on lanes 7 and 3, the
    // two alphas. These take the larger alpha in place of the blended value.
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    return _mm_or_si128(_mm_and_si128(alphaLanes, _mm_max_epi16(s, d)), _mm_andnot_si128(alphaLanes, colour));
}
#endif

// The blend rule over a row of A8R8G8B8 words: d = s over d.
void BlendRowNarrow(u32* __restrict d, const u32* __restrict s, u32 count) {
    u32 x = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= count; x += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        // Interleaving with zero widens the bytes to 16-bit lanes, two pixels per half. The
        // blended lanes never exceed 255, so the saturating pack below only narrows them.
        const __m128i lo = BlendLanes(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
        const __m128i hi = BlendLanes(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
#endif
    // Finishes the last one to three pixels, or the whole row where SSE2 is not compiled in.
    // BlendWord must match the vector code bit for bit, or the result would depend on the row's
    // width.
    for (; x < count; ++x) d[x] = BlendWord(s[x], d[x]);
}

#ifdef KV_WIDE_ROWS
// BlendLanes on four pixels at once.
KV_WIDE inline __m256i BlendLanesWide(__m256i s, __m256i d) {
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
    const __m256i n = _mm256_add_epi16(_mm256_mullo_epi16(alpha, _mm256_set1_epi16(15)), _mm256_set1_epi16(128));
    const __m256i k = _mm256_srli_epi16(_mm256_mulhi_epu16(n, _mm256_set1_epi16(s16(0x8081))), 7);
    const __m256i j = _mm256_min_epi16(k, _mm256_sub_epi16(_mm256_set1_epi16(15), k));
    // The operands are swapped because AVX2 offers greater-than but no less-than for these lanes.
    const __m256i low = _mm256_cmpgt_epi16(_mm256_set1_epi16(8), k);
    const __m256i nine = _mm256_set1_epi16(9), m = _mm256_set1_epi16(4369);
    const __m256i qs = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(s, j), nine), m);
    const __m256i qd = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(d, j), nine), m);
    const __m256i fromD = _mm256_sub_epi16(_mm256_add_epi16(d, qs), qd);
    const __m256i fromS = _mm256_sub_epi16(_mm256_add_epi16(s, qd), qs);
    const __m256i colour = _mm256_blendv_epi8(fromS, fromD, low);
    // The mask 0x88 picks lanes 3 and 7 and is applied to each 128-bit half, which covers the
    // alphas of all four pixels.
    return _mm256_blend_epi16(colour, _mm256_max_epi16(s, d), 0x88);
}

KV_WIDE void BlendRowWide(u32* __restrict d, const u32* __restrict s, u32 count) {
    u32 x = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (; x + 8 <= count; x += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
        // Unpacking and packing both work within 128-bit halves, so the order holds.
        const __m256i lo = BlendLanesWide(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
        const __m256i hi = BlendLanesWide(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_packus_epi16(lo, hi));
    }
    // The remaining zero to seven pixels take the narrow path, which does four at once and then
    // singles.
    BlendRowNarrow(d + x, s + x, count - x);
}

bool WideRowsAvailable() { return CpuHasAvx2(); }
#else
bool WideRowsAvailable() { return false; }
#endif

// Cleared by tests to compare the wide rows with the plain ones.
bool g_wideRows = true;

// Both conditions are needed: the flag can turn the wide code off but can never turn it on for a
// processor that lacks it.
inline bool UseWideRows() { return g_wideRows && WideRowsAvailable(); }

void BlendRow(u32* __restrict d, const u32* __restrict s, u32 count) {
#ifdef KV_WIDE_ROWS
    if (UseWideRows()) return BlendRowWide(d, s, count);
#endif
    BlendRowNarrow(d, s, count);
}

// The 16- and 32-bit formats as values, for rows read and written as arrays.
inline u32 LoadValue(u32 f, u32 v) {
    // The same expansions as Load, but from a value instead of an address. Alignment alone decides
    // which of the two handles an image, so a change to a format's rule belongs in both. The same
    // holds for StoreValue and Store.
    switch (f) {
    case A8R8G8B8: return v;
    case X8R8G8B8: return v | 0xFF000000u;
    case A4R4G4B4: return Argb(W4(v >> 12), W4((v >> 8) & 0xF), W4((v >> 4) & 0xF), W4(v & 0xF));
    // Multiplying the top bit by 255 replaces the test in Load and leaves the loop free of
    // branches. It relies on v having no bits above the sixteenth.
    case A1R5G5B5: return Argb((v >> 15) * 255, W5((v >> 10) & 0x1F), W5((v >> 5) & 0x1F), W5(v & 0x1F));
    case X1R5G5B5: return Argb(255, W5((v >> 10) & 0x1F), W5((v >> 5) & 0x1F), W5(v & 0x1F));
    case R5G6B5: return Argb(255, W5(v >> 11), W6((v >> 5) & 0x3F), W5(v & 0x1F));
    case A8L8: return (v >> 8) << 24 | (v & 0xFF) * 0x010101u;
    case A4L4: return W4(v >> 4) << 24 | W4(v & 0xF) * 0x010101u;
    case I8: return v * 0x01010101u;
    case L8: return 0xFF000000u | v * 0x010101u;
    case A8: return v << 24 | 0xFFFFFF;
    }
    return 0;
}

inline u32 StoreValue(u32 f, u32 c) {
    const u32 a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (f) {
    case A8R8G8B8:
    case X8R8G8B8: return c;
    case A4R4G4B4: return N4(a) << 12 | N4(r) << 8 | N4(g) << 4 | N4(b);
    case A1R5G5B5: return (a >> 7) << 15 | N5(r) << 10 | N5(g) << 5 | N5(b);
    case X1R5G5B5: return N5(r) << 10 | N5(g) << 5 | N5(b);
    case R5G6B5: return N5(r) << 11 | N6(g) << 5 | N5(b);
    case A8L8: return a << 8 | ImgLuminance(c);
    case A4L4: return N4(a) << 4 | N4(ImgLuminance(c));
    case I8:
    case L8: return ImgLuminance(c);
    case A8: return a;
    }
    return 0;
}

// Left undefined for other sizes, so using a three-byte format as an array of words fails to
// compile.
template <u32 Bytes>
struct Word;
template <>
struct Word<1> {
    using T = u8;
};
template <>
struct Word<2> {
    using T = u16;
};
template <>
struct Word<4> {
    using T = u32;
};

bool Aligned(const void* p, s32 pitch, size_t align) {
    // The pitch is tested too, because every row start has to be aligned, not just the first. A
    // negative pitch also works: converted to size_t, its remainder by a power of two is
    // unchanged.
    return reinterpret_cast<uintptr_t>(p) % align == 0 && size_t(pitch) % align == 0;
}

// Rows as arrays of words when both sides are aligned to their word size (the
// loops vectorise); op(source word, destination word) gives the new word.
template <u32 DB, u32 SB, class Op>
bool WordRows(const Job& j, Op op) {
    using D = typename Word<DB>::T;
    using S = typename Word<SB>::T;
    // False means that nothing has been written, so the caller can run its byte-wise loop over the
    // whole job.
    if (!Aligned(j.dst, j.dstPitch, DB) || !Aligned(j.src, j.srcPitch, SB)) return false;
    // Locals, so that no store can be taken to change the bounds.
    const u32 width = j.width, height = j.height;
    u8* const dst = j.dst;
    const u8* const src = j.src;
    const size_t dstPitch = size_t(j.dstPitch), srcPitch = size_t(j.srcPitch);
    for (u32 y = 0; y < height; ++y) {
        D* __restrict d = reinterpret_cast<D*>(dst + y * dstPitch);
        const S* __restrict s = reinterpret_cast<const S*>(src + y * srcPitch);
        // The destination word is read before it is replaced. Note the argument order, source
        // first; ForEach passes the destination first.
        for (u32 x = 0; x < width; ++x) d[x] = D(op(u32(s[x]), u32(d[x])));
    }
    return true;
}

// Formats whose pixels are one byte, word or double word and need no palette.
constexpr bool IsWord(u32 f) { return f != R8G8B8 && f != R32F && f != P8 && f != V8U8 && f <= V8U8; }

// Copy of rows of rowBytes over rows; one move when both sides are packed.
void CopyRows(const Job& j, size_t rowBytes, u32 rows) {
    if (!rowBytes || !rows) return;
    // Without padding the rows are contiguous, so 64 pixels of 4 bytes with both pitches at 256 go
    // in one move. With padding, the bytes between rows in the destination are left untouched.
    if (size_t(j.dstPitch) == rowBytes && size_t(j.srcPitch) == rowBytes) {
        MemMove(j.dst, j.src, rowBytes * rows);
        return;
    }
    u8* d = j.dst;
    const u8* s = j.src;
    for (u32 y = 0; y < rows; ++y, d += j.dstPitch, s += j.srcPitch) MemMove(d, s, rowBytes);
}

template <u32 B>
void CopyBody(const Job& j) {
    CopyRows(j, size_t(j.width) * B, j.height);
}

template <u32 B>
void BlockCopyBody(const Job& j) {
    // Sizes are rounded up to whole 4x4 blocks: 5 by 5 pixels are 2 blocks across and 2 block
    // rows. The pitches here are distances between block rows, not pixel rows.
    CopyRows(j, size_t((j.width + 3) / 4) * B, (j.height + 3) / 4);
}

// Every pixel of the rectangle through op(dst pixel, src pixel), row by row.
template <u32 DB, u32 SB, class Op>
inline void ForEach(const Job& j, Op op) {
    const u32 width = j.width, height = j.height;
    u8* const dst = j.dst;
    const u8* const src = j.src;
    const size_t dstPitch = size_t(j.dstPitch), srcPitch = size_t(j.srcPitch);
    for (u32 y = 0; y < height; ++y) {
        u8* __restrict d = dst + y * dstPitch;
        const u8* __restrict s = src + y * srcPitch;
        for (u32 x = 0; x < width; ++x) op(d + size_t(x) * DB, s + size_t(x) * SB);
    }
}

template <u32 S>
void ExpandBody(const Job& j) {
    if constexpr (IsWord(S)) {
        if (WordRows<4, kBytes[S]>(j, [](u32 s, u32) { return LoadValue(S, s); })) return;
    }
    u32 pal[256];
    // Copies all 256 entries, so the source palette must be complete even if the image uses few
    // indices. For other formats pal stays unset and Load does not touch it.
    if (S == P8) MemCopy(pal, j.srcPalette, sizeof pal);
    ForEach<4, kBytes[S]>(j, [&](u8* d, const u8* s) { St32(d, Load(S, s, pal)); });
}

#ifdef KV_WIDE_ROWS
// Row loops of the word formats compiled for wider vectors: the same code, which
// the compiler vectorises with 256-bit lanes and real 32-to-16-bit packs.
template <u32 D>
KV_WIDE void ReduceRowWide(typename Word<kBytes[D]>::T* __restrict d, const u32* __restrict s, u32 n) {
    for (u32 x = 0; x < n; ++x) d[x] = typename Word<kBytes[D]>::T(StoreValue(D, s[x]));
}
template <u32 S>
KV_WIDE void ExpandRowWide(u32* __restrict d, const typename Word<kBytes[S]>::T* __restrict s, u32 n) {
    for (u32 x = 0; x < n; ++x) d[x] = LoadValue(S, s[x]);
}
#endif

// Tries the AVX2 loop for aligned two-byte formats, then the plain word loop, then Store pixel by
// pixel. The last also serves formats that are not words and images that are not aligned; all
// three follow the same channel rules.
template <u32 D>
void ReduceBody(const Job& j) {
#ifdef KV_WIDE_ROWS
    if constexpr (IsWord(D) && kBytes[D] == 2) {
        if (UseWideRows() && Aligned(j.dst, j.dstPitch, 2) && Aligned(j.src, j.srcPitch, 4)) {
            for (u32 y = 0; y < j.height; ++y)
                ReduceRowWide<D>(reinterpret_cast<u16*>(j.dst + size_t(y) * j.dstPitch),
                                 reinterpret_cast<const u32*>(j.src + size_t(y) * j.srcPitch), j.width);
            return;
        }
    }
#endif
    if constexpr (IsWord(D)) {
        if (WordRows<kBytes[D], 4>(j, [](u32 s, u32) { return StoreValue(D, s); })) return;
    }
    const u8* inv = j.dstInverse;
    ForEach<kBytes[D], 4>(j, [&](u8* d, const u8* s) { Store(D, d, Ld32(s), inv); });
}

void P8ToR8G8B8(const Job& j) {
    // The palette's alpha is dropped, as the destination has no place for it.
    u32 pal[256];
    MemCopy(pal, j.srcPalette, sizeof pal);
    ForEach<3, 1>(j, [&](u8* d, const u8* s) { Store(R8G8B8, d, pal[*s], nullptr); });
}

void L8ToR5G6B5(const Job& j) {
    ForEach<2, 1>(j, [&](u8* d, const u8* s) { Store(R5G6B5, d, Load(L8, s, nullptr), nullptr); });
}

void A8ToA4R4G4B4(const Job& j) {
    // The low twelve bits are the three colours at full, the same white that Load gives an A8
    // pixel.
    ForEach<2, 1>(j, [&](u8* d, const u8* s) { St16(d, u32(ImgChannelNarrow.from8to4[*s]) << 12 | 0xFFF); });
}

void Blend32Body(const Job& j) {
    if (Aligned(j.dst, j.dstPitch, 4) && Aligned(j.src, j.srcPitch, 4)) {
        for (u32 y = 0; y < j.height; ++y)
            BlendRow(reinterpret_cast<u32*>(j.dst + size_t(y) * j.dstPitch),
                     reinterpret_cast<const u32*>(j.src + size_t(y) * j.srcPitch), j.width);
        return;
    }
    // Unaligned images use the table-based Blend. BlendChannel is the arithmetic form of those
    // weights, so a change to the weights has to reach both.
    ForEach<4, 4>(j, [&](u8* d, const u8* s) { St32(d, Blend(Ld32(s), Ld32(d))); });
}

// Rows blended in runs through A8R8G8B8 buffers, so that the blend itself runs
// on whole runs.
template <u32 D, u32 S>
void BlendRuns(const Job& j) {
    // Bounds the two stack buffers at 1 KiB each whatever the image width. A row of 600 pixels is
    // done as runs of 256, 256 and 88.
    constexpr u32 kRun = 256;
    constexpr u32 db = kBytes[D], sb = kBytes[S];
    u32 dst[kRun], src[kRun];
    // Aligned word formats are read and written as arrays (the loops vectorise).
    const bool words = IsWord(D) && IsWord(S) && Aligned(j.dst, j.dstPitch, db) && Aligned(j.src, j.srcPitch, sb);
    for (u32 y = 0; y < j.height; ++y) {
        u8* d = j.dst + size_t(y) * j.dstPitch;
        const u8* s = j.src + size_t(y) * j.srcPitch;
        for (u32 x0 = 0; x0 < j.width; x0 += kRun) {
            const u32 n = j.width - x0 < kRun ? j.width - x0 : kRun;
            u8* dr = d + size_t(x0) * db;
            const u8* sr = s + size_t(x0) * sb;
            if constexpr (IsWord(D) && IsWord(S)) {
                if (words) {
                    using DT = typename Word<db>::T;
                    using ST = typename Word<sb>::T;
                    DT* dw = reinterpret_cast<DT*>(dr);
                    const ST* sw = reinterpret_cast<const ST*>(sr);
#ifdef KV_WIDE_ROWS
                    // An A8R8G8B8 source already has the form the blend wants, so it is read in
                    // place and the src buffer is skipped.
                    if constexpr (db == 2 && S == A8R8G8B8) {
                      if (UseWideRows()) {
                        ExpandRowWide<D>(dst, dw, n);
                        BlendRowWide(dst, reinterpret_cast<const u32*>(sw), n);
                        ReduceRowWide<D>(dw, dst, n);
                        continue;
                      }
                    }
#endif
                    // The destination has to be expanded before blending, since the rule needs its
                    // colour and its alpha; the blend then works in dst, which is reduced back
                    // over the same pixels.
                    for (u32 x = 0; x < n; ++x) dst[x] = LoadValue(D, dw[x]);
                    for (u32 x = 0; x < n; ++x) src[x] = LoadValue(S, sw[x]);
                    BlendRow(dst, src, n);
                    for (u32 x = 0; x < n; ++x) dw[x] = DT(StoreValue(D, dst[x]));
                    continue;
                }
            }
            // Null palette and inverse are fine because BlendViaFor never instantiates this for
            // P8.
            for (u32 x = 0; x < n; ++x) dst[x] = Load(D, dr + x * db, nullptr);
            for (u32 x = 0; x < n; ++x) src[x] = Load(S, sr + x * sb, nullptr);
            BlendRow(dst, src, n);
            for (u32 x = 0; x < n; ++x) Store(D, dr + x * db, dst[x], nullptr);
        }
    }
}

// Expand both, blend, reduce into the destination format.
template <u32 D, u32 S>
void BlendViaBody(const Job& j) {
    BlendRuns<D, S>(j);
}

void A1R5G5B5ChooseBody(const Job& j) {
    ForEach<2, 2>(j, [&](u8* d, const u8* s) {
        // With one bit of alpha the level is 0 or 15, so the blend rule comes down to keeping the
        // destination or taking the source whole, and no channel needs arithmetic.
        if (Ld16(s) & 0x8000) St16(d, Ld16(s));
    });
}

void A8MaxBody(const Job& j) {
    // There is no colour to mix, so only the larger-alpha half of the blend rule remains.
    ForEach<1, 1>(j, [&](u8* d, const u8* s) { *d = *s > *d ? *s : *d; });
}

void A8MaxArgbBody(const Job& j) {
    // Byte 3 is the alpha of a little-endian A8R8G8B8 word.
    ForEach<1, 4>(j, [&](u8* d, const u8* s) { *d = s[3] > *d ? s[3] : *d; });
}

void P8OverP8Body(const Job& j) {
    ForEach<1, 1>(j, [&](u8* d, const u8* s) {
        // Source entries at least half opaque win; otherwise the destination's own colour is kept.
        // That colour still goes through the inverse table, so a kept pixel may end up with
        // another index whose colour is equal after the cut to 5-6-5.
        const u32 c = j.srcPalette[*s] >> 24 >= 128 ? j.srcPalette[*s] : j.dstPalette[*d];
        Store(P8, d, c, j.dstInverse);
    });
}

void P8BlendArgbBody(const Job& j) {
    ForEach<1, 4>(j, [&](u8* d, const u8* s) {
        // The index already in place is turned into a colour through the destination palette,
        // blended, and looked up again as an index.
        Store(P8, d, Blend(Ld32(s), j.dstPalette[*d]), j.dstInverse);
    });
}

template <size_t... I>
constexpr auto MakeExpand(std::index_sequence<I...>) {
    return std::array<Body, sizeof...(I)>{(I == 0 ? nullptr : &ExpandBody<u32(I)>)...};
}
template <size_t... I>
constexpr auto MakeReduce(std::index_sequence<I...>) {
    return std::array<Body, sizeof...(I)>{(I == 0 || I == R32F ? nullptr : &ReduceBody<u32(I)>)...};
}

// Filled in at compile time and indexed by format value like kBytes. PixelBody checks that both
// formats are plain before reading either table.
constexpr auto kExpand = MakeExpand(std::make_index_sequence<15>());
constexpr auto kReduce = MakeReduce(std::make_index_sequence<15>());

Body CopyFor(GrPixelFormat f) {
    if (f <= V8U8) {
        switch (kBytes[f]) {
        case 1: return &CopyBody<1>;
        case 2: return &CopyBody<2>;
        case 3: return &CopyBody<3>;
        case 4: return &CopyBody<4>;
        }
    }
    // These two use 8 bytes per 4x4 block; the remaining block formats use 16.
    if (f == DXT1 || f == DXTA) return &BlockCopyBody<8>;
    if (f >= DXT1 && f < GR_PIXEL_FORMAT_COUNT) return &BlockCopyBody<16>;
    return nullptr;
}

Body BlendViaFor(GrPixelFormat dst, GrPixelFormat src) {
    if (src == A8R8G8B8) {
        switch (dst) {
        case A4R4G4B4: return &BlendViaBody<A4R4G4B4, A8R8G8B8>;
        case A1R5G5B5: return &BlendViaBody<A1R5G5B5, A8R8G8B8>;
        case R8G8B8: return &BlendViaBody<R8G8B8, A8R8G8B8>;
        case R5G6B5: return &BlendViaBody<R5G6B5, A8R8G8B8>;
        case X1R5G5B5: return &BlendViaBody<X1R5G5B5, A8R8G8B8>;
        case A8L8: return &BlendViaBody<A8L8, A8R8G8B8>;
        case A4L4: return &BlendViaBody<A4L4, A8R8G8B8>;
        case I8: return &BlendViaBody<I8, A8R8G8B8>;
        case L8: return &BlendViaBody<L8, A8R8G8B8>;
        }
    } else if (src == dst) {
        switch (dst) {
        case A4R4G4B4: return &BlendViaBody<A4R4G4B4, A4R4G4B4>;
        case A8L8: return &BlendViaBody<A8L8, A8L8>;
        case A4L4: return &BlendViaBody<A4L4, A4L4>;
        case I8: return &BlendViaBody<I8, I8>;
        }
    }
    return nullptr;
}

}  // namespace

// Rows check the flag as they choose a path, so passing true merely permits the wide code and the
// processor check still applies.
void SetWideRows(bool allowed) { g_wideRows = allowed; }

u32 LoadArgb(GrPixelFormat format, const u8* pixel, const u32* palette) {
    return Load(format, pixel, palette);
}

void StoreArgb(GrPixelFormat format, u8* pixel, u32 argb, const u8* inverse) {
    Store(format, pixel, argb, inverse);
}

Body PixelBody(u32 mode, GrPixelFormat dst, GrPixelFormat src) {
    const bool plain = dst <= V8U8 && src <= V8U8;
    if (mode == 0) {
        // Equality is tested before the plain check, so block formats get their copy here as well.
        if (dst == src) return CopyFor(dst);
        if (!plain) return nullptr;
        if (dst == A8R8G8B8) return kExpand[src];
        if (src == A8R8G8B8) return kReduce[dst];
        if (dst == R8G8B8 && src == P8) return &P8ToR8G8B8;
        if (dst == R5G6B5 && src == L8) return &L8ToR5G6B5;
        if (dst == A4R4G4B4 && src == A8) return &A8ToA4R4G4B4;
        return nullptr;
    }
    if (mode != 1) return nullptr;
    // A source without alpha counts as opaque, level 15, and blending it would just reproduce it,
    // so the uncompressed formats listed are copied. The two block formats listed are copied whole
    // as well. This has to precede the plain check, which would reject them.
    if (dst == src) {
        switch (dst) {
        case R8G8B8:
        case R5G6B5:
        case X1R5G5B5:
        case V8U8:
        case L8:
        case DXTA:
        case DXTL: return CopyFor(dst);
        }
    }
    if (!plain) return nullptr;
    if ((dst == A8R8G8B8 || dst == X8R8G8B8) && (src == A8R8G8B8 || src == dst)) return &Blend32Body;
    if (dst == A1R5G5B5 && src == A1R5G5B5) return &A1R5G5B5ChooseBody;
    if (dst == A8) return src == A8 ? &A8MaxBody : (src == A8R8G8B8 ? &A8MaxArgbBody : nullptr);
    if (dst == P8) return src == P8 ? &P8OverP8Body : (src == A8R8G8B8 ? &P8BlendArgbBody : nullptr);
    return BlendViaFor(dst, src);
}

}  // namespace IImgBlt
