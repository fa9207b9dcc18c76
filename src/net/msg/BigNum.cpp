/*
 * Arithmetic on unsigned integers held as 32-bit words, low word first, up to modular
 * exponentiation. The IBigNum routines work on bare word arrays sized by their callers. The BigNum
 * products, shifts and divisions compute into a Scratch and store through Set, which trims zero
 * top words, so an output may also be an input. BigNumModExp walks the exponent in one of two
 * ways: odd moduli above 1 use Montgomery products over 64-bit limbs, the others long division by
 * a shifted modulus. Counts must be trimmed on entry, because Compare looks at them first.
 */
#include "net/msg/BigNum.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"

#include <bit>

namespace IBigNum {

// Grows to exactly the asked word count and keeps the value. Borrowed storage cannot grow, since
// the old block is freed here and that one belongs to the caller; its capacity must cover the
// result from the start.
void Reserve(BigNum* n, u32 words) {
    if (words <= n->capacity) return;
    KV_ASSERT(!n->borrowed);
    u32* fresh = static_cast<u32*>(MemAlloc(size_t(words) * 4, 0, __FILE_NAME__, __LINE__));
    MemCopy(fresh, n->words, size_t(n->count) * 4);
    MemFree(n->words);
    n->words = fresh;
    n->capacity = words;
}

u32 Trim(const u32* w, u32 count) {
    while (count && w[count - 1] == 0) --count;
    return count;
}

void Normalize(BigNum* n) {
    n->count = Trim(n->words, n->count);
}

// Trims before reserving, so a borrowed number needs room only for the significant words. w may be
// dst's own words: count is then within the capacity, Reserve leaves the block in place, and
// MemMove copes with the overlap.
void Set(BigNum* dst, const u32* w, u32 count) {
    count = Trim(w, count);
    Reserve(dst, count);
    MemMove(dst->words, w, size_t(count) * 4);
    dst->count = count;
}

// The word counts decide first, so both inputs must be trimmed: {5, 0} would rank above {7}. With
// equal counts the highest differing word decides.
s32 Compare(const u32* a, u32 na, const u32* b, u32 nb) {
    if (na != nb) return na < nb ? -1 : 1;
    for (u32 i = na; i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// r (na + nb words) = a x b; r must not overlap a or b.
void Mul(u32* r, const u32* a, u32 na, const u32* b, u32 nb) {
    MemZero(r, size_t(na + nb) * 4);
    for (u32 i = 0; i < na; ++i) {
        u64 carry = 0;
        const u64 ai = a[i];
        u32* ri = r + i;
        for (u32 j = 0; j < nb; ++j) {
            // The sum cannot overflow: (2^32 - 1)^2 + 2 (2^32 - 1) is exactly 2^64 - 1.
            const u64 t = ai * b[j] + ri[j] + carry;
            ri[j] = u32(t);
            carry = t >> 32;
        }
        // Row i is the first to reach word i + nb, so the carry is stored rather than added.
        ri[nb] = u32(carry);
    }
}

// r (2n words) = a^2: the cross products once, doubled, then the squares.
void Square(u32* r, const u32* a, u32 n) {
    MemZero(r, size_t(2 * n) * 4);
    // For a = {3, 2} the cross product 6 lands in r[1], doubling makes it 12, and the squares 9
    // and 4 go in at r[0] and r[2]: {9, 12, 4, 0}.
    for (u32 i = 0; i + 1 < n; ++i) {
        u64 carry = 0;
        const u64 ai = a[i];
        for (u32 j = i + 1; j < n; ++j) {
            const u64 t = ai * a[j] + r[i + j] + carry;
            r[i + j] = u32(t);
            carry = t >> 32;
        }
        r[i + n] = u32(carry);
    }
    // The bit left in top after the last word is 0: twice the cross products is at most a^2, which
    // fits 2n words.
    u32 top = 0;
    for (u32 i = 0; i < 2 * n; ++i) {
        const u32 w = r[i];
        r[i] = (w << 1) | top;
        top = w >> 31;
    }
    u64 carry = 0;
    for (u32 i = 0; i < n; ++i) {
        const u64 sq = u64(a[i]) * a[i];
        u64 t = u64(r[2 * i]) + u32(sq) + carry;
        r[2 * i] = u32(t);
        t = u64(r[2 * i + 1]) + (sq >> 32) + (t >> 32);
        r[2 * i + 1] = u32(t);
        carry = t >> 32;
    }
}

// Long division of u (nu + 1 words, the top one 0 on entry) by v (nv words,
// top bit set, nv <= nu): u becomes the remainder (nv low words), q (when given,
// nu - nv + 1 words) the quotient.
void DivRem(u32* q, u32* u, u32 nu, const u32* v, u32 nv) {
    // A one-word divisor has no v[nv - 2] for the general path to read. Here rem stays below v[0],
    // so each quotient word fits 32 bits.
    if (nv == 1) {
        u64 rem = 0;
        for (u32 i = nu; i-- > 0;) {
            const u64 num = (rem << 32) | u[i];
            if (q) q[i] = u32(num / v[0]);
            rem = num % v[0];
            u[i] = 0;
        }
        u[0] = u32(rem);
        return;
    }
    const u64 vTop = v[nv - 1], vNext = v[nv - 2];
    for (u32 j = nu - nv + 1; j-- > 0;) {
        const u64 num = (u64(u[j + nv]) << 32) | u[j + nv - 1];
        // The quotient word is estimated from the window's top two words and v's top word. Because
        // v's top bit is set, the estimate is at most 2 too large, and the test against the next
        // word leaves it at most 1 too large.
        u64 qhat = num / vTop;
        u64 rhat = num % vTop;
        while (qhat >> 32 || qhat * vNext > ((rhat << 32) | u[j + nv - 2])) {
            --qhat;
            rhat += vTop;
            // Once rhat passes 32 bits the test can no longer hold, and rhat << 32 would lose its
            // high bits.
            if (rhat >> 32) break;
        }
        s64 k = 0;
        for (u32 i = 0; i < nv; ++i) {
            const u64 p = qhat * v[i];
            const s64 t = s64(u[i + j]) - k - s64(p & 0xFFFFFFFFu);
            u[i + j] = u32(t);
            // k carries the product's high half plus the borrow: t >> 32 is 0 or negative, so
            // subtracting it adds the borrow.
            k = s64(p >> 32) - (t >> 32);
        }
        const s64 t = s64(u[j + nv]) - k;
        u[j + nv] = u32(t);
        // A negative top means qhat was still 1 too large. Adding v back once repairs the window,
        // and the carry out cancels the borrow in u[j + nv].
        if (t < 0) {
            --qhat;
            u64 c = 0;
            for (u32 i = 0; i < nv; ++i) {
                const u64 s = u64(u[i + j]) + v[i] + c;
                u[i + j] = u32(s);
                c = s >> 32;
            }
            u[j + nv] += u32(c);
        }
        if (q) q[j] = u32(qhat);
    }
}

// Scratch words: on the stack for the sizes the program uses, else the heap.
struct Scratch {
    // Aligned for u64 because ModExpOdd views these words as 64-bit limbs. A 2048-bit odd modulus
    // has n = 32 and asks for 26 * 32 + 16 = 848 words, so it stays on the stack.
    alignas(8) u32 local[1100];
    u32* words;
    explicit Scratch(size_t count) : words(count <= 1100 ? local : static_cast<u32*>(MemAlloc(count * 4, 0, __FILE_NAME__, __LINE__))) {}
    ~Scratch() {
        if (words != local) MemFree(words);
    }
    // A copy would point into the other object's local array or free the same heap block twice.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// x (nx words, nx < 2 nm + 2) mod the normalized modulus m (nm words) in place;
// x needs room for nx + 1 words. Returns the remainder's word count.
u32 ModNormalized(u32* x, u32 nx, const u32* m, u32 nm) {
    nx = Trim(x, nx);
    // An x below m is already the remainder. Past this test nx is at least nm, which DivRem
    // requires.
    if (Compare(x, nx, m, nm) < 0) return nx;
    x[nx] = 0;
    DivRem(nullptr, x, nx, m, nm);
    return Trim(x, nm);
}

// Writes n + 1 words, the last one holding the bits shifted out, even if 0. r may equal a, since
// each word is read before it is overwritten. Zero bits needs its own path, because a 32-bit word
// cannot be shifted by 32.
u32 ShiftLeftWords(u32* r, const u32* a, u32 n, u32 bits) {
    if (!bits) {
        MemMove(r, a, size_t(n) * 4);
        r[n] = 0;
        return n + 1;
    }
    u32 carry = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 w = a[i];
        r[i] = (w << bits) | carry;
        carry = w >> (32 - bits);
    }
    r[n] = carry;
    return n + 1;
}

// Works upward so that r may equal a: a[i + 1] is read before its own slot is written.
void ShiftRightWords(u32* r, const u32* a, u32 n, u32 bits) {
    if (!bits) {
        MemMove(r, a, size_t(n) * 4);
        return;
    }
    for (u32 i = 0; i < n; ++i) {
        const u32 hi = i + 1 < n ? a[i + 1] << (32 - bits) : 0;
        r[i] = (a[i] >> bits) | hi;
    }
}

// ---- Montgomery products over 64-bit limbs, for odd moduli ----
using u128 = unsigned __int128;

// t = x mod m for x = top:x[0..n) below 2m: m is subtracted once when x >= m.
void SubtractOnce(u64* t, const u64* x, u64 top, const u64* m, u32 n) {
    bool geq = top != 0;
    if (!geq) {
        geq = true;
        for (u32 j = n; j-- > 0;) {
            if (x[j] != m[j]) {
                geq = x[j] > m[j];
                break;
            }
        }
    }
    if (!geq) {
        MemCopy(t, x, size_t(n) * 8);
        return;
    }
    // With top set, x is longer than n limbs; the borrow out of the last limb cancels top, so it
    // can be dropped.
    u64 borrow = 0;
    for (u32 j = 0; j < n; ++j) {
        const u128 d = u128(x[j]) - m[j] - borrow;
        t[j] = u64(d);
        borrow = u64(d >> 64) & 1;
    }
}

// t = a b / 2^(64 n) mod m, for a, b < m; t has n limbs. scratch: n + 2 limbs.
// The product row and the reduction row run in one pass.
void MontMul(u64* t, const u64* a, const u64* b, const u64* m, u32 n, u64 m0inv, u64* scratch) {
    // The sum builds up in scratch and t is written only at the end, so t may be a or b.
    u64* x = scratch;
    MemZero(x, size_t(n + 1) * 8);
    for (u32 i = 0; i < n; ++i) {
        const u64 bi = b[i];
        u128 p = u128(a[0]) * bi + x[0];
        u64 carryA = u64(p >> 64);
        // q makes the low limb of p + q m[0] zero, as m0inv is -1/m[0] mod 2^64. That limb is
        // dropped and the inner loop stores at j - 1, so each row divides by 2^64 once.
        const u64 q = u64(p) * m0inv;
        u128 r = u128(q) * m[0] + u64(p);
        u64 carryM = u64(r >> 64);
#pragma GCC unroll 8
        for (u32 j = 1; j < n; ++j) {
            p = u128(a[j]) * bi + x[j] + carryA;
            carryA = u64(p >> 64);
            r = u128(q) * m[j] + u64(p) + carryM;
            x[j - 1] = u64(r);
            carryM = u64(r >> 64);
        }
        const u128 top = u128(x[n]) + carryA + carryM;
        x[n - 1] = u64(top);
        x[n] = u64(top >> 64);
    }
    SubtractOnce(t, x, x[n], m, n);
}

// t = a^2 / 2^(64 n) mod m: the cross products once, doubled, the squares,
// then the reduction rows. scratch: 2 n + 1 limbs.
void MontSqr(u64* t, const u64* a, const u64* m, u32 n, u64 m0inv, u64* scratch) {
    u64* x = scratch;
    MemZero(x, size_t(2 * n + 1) * 8);
    for (u32 i = 0; i + 1 < n; ++i) {
        u64 carry = 0;
        const u64 ai = a[i];
#pragma GCC unroll 8
        for (u32 j = i + 1; j < n; ++j) {
            const u128 p = u128(ai) * a[j] + x[i + j] + carry;
            x[i + j] = u64(p);
            carry = u64(p >> 64);
        }
        x[i + n] = carry;
    }
    u64 top = 0;
    for (u32 i = 0; i < 2 * n; ++i) {
        const u64 w = x[i];
        x[i] = (w << 1) | top;
        top = w >> 63;
    }
    u64 carry = 0;
    for (u32 i = 0; i < n; ++i) {
        const u128 sq = u128(a[i]) * a[i];
        u128 v = u128(x[2 * i]) + u64(sq) + carry;
        x[2 * i] = u64(v);
        v = u128(x[2 * i + 1]) + u64(sq >> 64) + u64(v >> 64);
        x[2 * i + 1] = u64(v);
        carry = u64(v >> 64);
    }
    // Each row clears limb x[i], so after n rows the result starts at x + n. extra takes the
    // overflow of x[i + n] to the next row, whose top is one limb higher.
    u64 extra = 0;
    for (u32 i = 0; i < n; ++i) {
        const u64 q = x[i] * m0inv;
        u64 c = 0;
#pragma GCC unroll 8
        for (u32 j = 0; j < n; ++j) {
            const u128 p = u128(q) * m[j] + x[i + j] + c;
            x[i + j] = u64(p);
            c = u64(p >> 64);
        }
        const u128 v = u128(x[i + n]) + c + extra;
        x[i + n] = u64(v);
        extra = u64(v >> 64);
    }
    SubtractOnce(t, x + n, extra, m, n);
}

// -m0^-1 mod 2^64 for odd m0.
u64 MontInverse(u64 m0) {
    u64 inv = m0;  // right in 3 bits; each step doubles them
    // The correct bits go 3, 6, 12, 24, 48, 96: five steps cover 64 bits, four would not.
    for (int i = 0; i < 5; ++i) inv *= 2 - m0 * inv;
    return u64(0) - inv;
}

void ToLimbs(u64* out, u32 limbs, const u32* w, u32 count) {
    // Clearing first gives an odd word count a zero upper half in its last limb. Copying words
    // straight into limbs relies on little-endian memory, which BigNumBytes asserts at compile
    // time.
    MemZero(out, size_t(limbs) * 8);
    MemCopy(out, w, size_t(count) * 4);
}

u32 Lcg(u32 s) {
    // The product wraps at 32 bits and the mask keeps 31, so the top bit of a result is 0. Zero
    // maps to zero.
    return (u32(s * 48271u) + s / 44488u) & 0x7FFFFFFFu;
}

}  // namespace IBigNum

using namespace IBigNum;

void BigNumInit(BigNum* n) {
    KV_ASSERT(n);
    *n = BigNum{};
}

void BigNumInitBorrowed(BigNum* n, u32* storage, u32 capacity) {
    KV_ASSERT(n && storage);
    *n = BigNum{storage, 0, capacity, 1};
}

// Leaves an empty number that owns its future storage, even if it was borrowed before.
void BigNumFree(BigNum* n) {
    KV_ASSERT(n);
    if (!n->borrowed) MemFree(n->words);
    *n = BigNum{};
}

void BigNumFromU32(BigNum* n, u32 value) {
    Set(n, &value, 1);
}

void BigNumFromBytes(BigNum* n, u32 length, const void* bytes) {
    KV_ASSERT(bytes != nullptr || length == 0);
    const u32 words = (length + 3) / 4;
    Reserve(n, words);
    const u8* b = static_cast<const u8*>(bytes);
    // Bytes {1, 2, 3, 4, 5} give the words 0x04030201 and 0x00000005; the bound on k stops at the
    // last byte.
    for (u32 i = 0; i < words; ++i) {
        u32 w = 0;
        for (u32 k = 0; k < 4 && 4 * i + k < length; ++k) w |= u32(b[4 * i + k]) << (8 * k);
        n->words[i] = w;
    }
    n->count = words;
    Normalize(n);
}

// The pointer leads into n's own storage and goes stale when n grows or is freed. The length is a
// multiple of 4, so the value 1 gives 01 00 00 00, and zero gives length 0.
const u8* BigNumBytes(const BigNum* n, u32* length) {
    static_assert(std::endian::native == std::endian::little, "the byte form is the words in memory");
    KV_ASSERT(n && length);
    *length = n->count * 4;
    return reinterpret_cast<const u8*>(n->words);
}

void BigNumCopy(BigNum* dst, const BigNum* src) {
    if (dst != src) Set(dst, src->words, src->count);
}

s32 BigNumCompare(const BigNum* a, const BigNum* b) {
    KV_ASSERT(a->count == 0 || a->words[a->count - 1] != 0);
    KV_ASSERT(b->count == 0 || b->words[b->count - 1] != 0);
    return Compare(a->words, a->count, b->words, b->count);
}

void BigNumShiftLeft(BigNum* dst, const BigNum* src, u32 bits) {
    KV_ASSERT(bits < 32);
    Scratch t(src->count + 1);
    const u32 n = ShiftLeftWords(t.words, src->words, src->count, bits);
    Set(dst, t.words, n);
}

void BigNumShiftRight(BigNum* dst, const BigNum* src, u32 bits) {
    KV_ASSERT(bits < 32);
    Scratch t(src->count + 1);
    ShiftRightWords(t.words, src->words, src->count, bits);
    Set(dst, t.words, src->count);
}

// Discards the old value. first 128 with count 1 gives end 129, five words, and bit 0 of word 4;
// count 0 gives zero.
void BigNumSetBits(BigNum* n, u32 first, u32 count) {
    const u32 end = first + count;
    const u32 words = (end + 31) / 32;
    Reserve(n, words);
    MemZero(n->words, size_t(words) * 4);
    for (u32 bit = first; bit < end; ++bit) n->words[bit / 32] |= 1u << (bit % 32);
    n->count = words;
    Normalize(n);
}

void BigNumMul(BigNum* dst, const BigNum* a, const BigNum* b) {
    Scratch t(size_t(a->count) + b->count + 1);
    Mul(t.words, a->words, a->count, b->words, b->count);
    Set(dst, t.words, a->count + b->count);
}

void BigNumSquare(BigNum* dst, const BigNum* a) {
    Scratch t(size_t(a->count) * 2 + 1);
    Square(t.words, a->words, a->count);
    Set(dst, t.words, 2 * a->count);
}

void BigNumDivMod(BigNum* quotient, BigNum* remainder, const BigNum* a, const BigNum* m) {
    KV_ASSERT(m->count != 0);
    KV_ASSERT(quotient == nullptr || quotient != remainder);
    // Here a is itself the remainder. It is copied out before the quotient is cleared, so quotient
    // may be a.
    if (Compare(a->words, a->count, m->words, m->count) < 0) {
        if (remainder) Set(remainder, a->words, a->count);
        if (quotient) quotient->count = 0;
        return;
    }
    const u32 nm = m->count, na = a->count;
    // DivRem needs the divisor's top bit set. Shifting both numbers by c leaves the quotient
    // unchanged and scales the remainder by 2^c, which is undone at the end.
    const u32 c = u32(std::countl_zero(m->words[nm - 1]));
    Scratch t(size_t(na) + 2 + nm + (na - nm + 2));
    u32* u = t.words;             // na + 2 words
    u32* v = u + na + 2;          // nm words
    u32* q = v + nm;              // nu - nm + 1 words
    ShiftLeftWords(u, a->words, na, c);  // na + 1 words
    u32 nu = na + 1;
    if (u[na] == 0) nu = na;       // keep one spare zero word above
    u[nu] = 0;
    // This writes nm + 1 words, and the zero carry word falls on q[0], so it must come before
    // DivRem fills q.
    ShiftLeftWords(v, m->words, nm, c);  // the carry word is 0
    DivRem(q, u, nu, v, nm);
    if (quotient) Set(quotient, q, nu - nm + 1);
    if (remainder) {
        ShiftRightWords(u, u, nm, c);
        Set(remainder, u, nm);
    }
}

void BigNumMod(BigNum* dst, const BigNum* a, const BigNum* m) {
    BigNumDivMod(nullptr, dst, a, m);
}

// The same window walk with each step's reduction done as a Montgomery
// product: no division inside the loop. The result is the same number.
static void ModExpOdd(BigNum* dst, const BigNum* base, const BigNum* exponent, const BigNum* m) {
    const u32 nm = m->count;
    const u32 n = (nm + 1) / 2;
    Scratch s(size_t(n) * 2 * 10 + 8 + 6 * size_t(n) + 8);
    u64* lm = reinterpret_cast<u64*>(s.words);
    u64* tab = lm + n;      // 3 x n
    u64* r = tab + 3 * n;   // n
    u64* r2 = r + n;        // n
    u64* tmp = r2 + n;      // n
    u64* scratch = tmp + n;  // 2 n + 2
    ToLimbs(lm, n, m->words, nm);
    const u64 m0inv = MontInverse(lm[0]);

    // R^2 mod m with R = 2^(64 n), and base mod m.
    {
        u32* words = reinterpret_cast<u32*>(scratch + 2 * n + 2);
        BigNum big, rem;
        BigNumInitBorrowed(&big, words, 4 * n + 1);
        BigNumInitBorrowed(&rem, words + 4 * n + 1, nm + 1);
        // 2^(128 n) is R^2 and takes 4n + 1 words, exactly what big borrows. MontMul divides by R,
        // so multiplying x by R^2 yields x R mod m, the Montgomery form.
        BigNumSetBits(&big, 128 * n, 1);
        BigNumMod(&rem, &big, m);
        ToLimbs(r2, n, rem.words, rem.count);
        if (Compare(base->words, base->count, m->words, nm) < 0) {
            ToLimbs(tmp, n, base->words, base->count);
        } else {
            // MontMul needs operands below m, so a larger base is reduced first.
            BigNum heapRem;
            BigNumInit(&heapRem);
            BigNumMod(&heapRem, base, m);
            ToLimbs(tmp, n, heapRem.words, heapRem.count);
            BigNumFree(&heapRem);
        }
    }
    u64* t1 = tab;
    u64* t2 = tab + n;
    u64* t3 = tab + 2 * n;
    MontMul(t1, tmp, r2, lm, n, m0inv, scratch);  // base in Montgomery form
    MontSqr(t2, t1, lm, n, m0inv, scratch);
    MontMul(t3, t1, t2, lm, n, m0inv, scratch);
    const u64* table[4] = {nullptr, t1, t2, t3};
    MemZero(tmp, size_t(n) * 8);
    tmp[0] = 1;
    MontMul(r, tmp, r2, lm, n, m0inv, scratch);  // 1 in Montgomery form
    bool started = false;
    for (u32 wi = exponent->count; wi-- > 0;) {
        const u32 word = exponent->words[wi];
        for (s32 shift = 30; shift >= 0; shift -= 2) {
            // Two exponent bits per step, highest first: two squarings raise r to the fourth
            // power, then table[d] adds the digit. Exponent 13 is the digits 3 and 1: r becomes
            // base^3, base^12, then base^13. Leading zero digits are skipped.
            const u32 d = (word >> shift) & 3;
            if (started) {
                MontSqr(r, r, lm, n, m0inv, scratch);
                MontSqr(r, r, lm, n, m0inv, scratch);
            }
            if (d) {
                started = true;
                MontMul(r, r, table[d], lm, n, m0inv, scratch);
            }
        }
    }
    MemZero(tmp, size_t(n) * 8);
    tmp[0] = 1;
    MontMul(r, r, tmp, lm, n, m0inv, scratch);  // out of Montgomery form
    // The clearing covers t1 to t3 and ends just before r, which still holds the result.
    MemZero(tab, size_t(3 * n) * 8);
    Set(dst, reinterpret_cast<const u32*>(r), 2 * n);
}

void BigNumModExp(BigNum* dst, const BigNum* base, const BigNum* exponent, const BigNum* m) {
    KV_ASSERT(m->count != 0);
    // Montgomery reduction needs the inverse of the lowest limb mod 2^64, which exists only for
    // odd values.
    if ((m->words[0] & 1) && !(m->count == 1 && m->words[0] == 1)) {
        ModExpOdd(dst, base, exponent, m);
        return;
    }
    const u32 nm = m->count;
    const u32 c = u32(std::countl_zero(m->words[nm - 1]));
    // m' = m << c, the table t1..t3 (mod m), r, and a product of 2 nm + 2 words.
    Scratch s(size_t(nm) * 9 + 8);
    u32* mm = s.words;             // nm + 1
    u32* tab = mm + nm + 1;        // 3 x nm
    u32* r = tab + 3 * nm;         // nm + 1
    u32* p = r + nm + 1;           // 2 nm + 4
    u32 tabCount[4] = {0, 0, 0, 0};
    ShiftLeftWords(mm, m->words, nm, c);

    // t1 = base mod m (a base of at least m is reduced first).
    BigNum b1;
    BigNumInitBorrowed(&b1, tab, nm);
    if (Compare(base->words, base->count, m->words, m->count) < 0) {
        Set(&b1, base->words, base->count);
    } else {
        BigNum rem;
        BigNumInit(&rem);
        BigNumMod(&rem, base, m);
        Set(&b1, rem.words, rem.count);
        BigNumFree(&rem);
    }
    tabCount[1] = b1.count;
    // Products mod m through the normalized m': (x << c) mod m' = (x mod m) << c.
    auto mulMod = [&](u32* out, const u32* a, u32 na, const u32* b, u32 nb) -> u32 {
        // A zero factor has count 0, and the product is then zero without touching p.
        if (!na || !nb) return 0;
        Mul(p, a, na, b, nb);
        u32 n = ShiftLeftWords(p, p, na + nb, c);
        n = ModNormalized(p, n, mm, nm);
        ShiftRightWords(out, p, n, c);
        return Trim(out, n);
    };
    u32* t1 = tab;
    u32* t2 = tab + nm;
    u32* t3 = tab + 2 * nm;
    tabCount[2] = mulMod(t2, t1, tabCount[1], t1, tabCount[1]);
    tabCount[3] = mulMod(t3, t1, tabCount[1], t2, tabCount[2]);
    const u32* table[4] = {nullptr, t1, t2, t3};

    // r holds the working value pre-shifted by c; it starts as 1 << c.
    MemZero(r, size_t(nm + 1) * 4);
    r[0] = 1u << c;
    u32 nr = 1;
    bool started = false;
    for (u32 wi = exponent->count; wi-- > 0;) {
        const u32 word = exponent->words[wi];
        for (s32 shift = 30; shift >= 0; shift -= 2) {
            const u32 d = (word >> shift) & 3;
            if (started) {
                for (int k = 0; k < 2; ++k) {
                    // Once the value is zero it stays zero, and there are no words left to square.
                    if (!nr) break;
                    Square(p, r, nr);
                    // r is v << c, so its square is v^2 << 2c; one shift back by c leaves v^2 <<
                    // c, ready for reduction by m'. The multiplication below needs no shift,
                    // because table entries are not pre-shifted.
                    ShiftRightWords(p, p, 2 * nr, c);
                    const u32 n = ModNormalized(p, 2 * nr, mm, nm);
                    MemCopy(r, p, size_t(n) * 4);
                    nr = n;
                }
            }
            if (d) {
                started = true;
                if (nr) {
                    Mul(p, r, nr, table[d], tabCount[d]);
                    const u32 n = ModNormalized(p, nr + tabCount[d], mm, nm);
                    MemCopy(r, p, size_t(n) * 4);
                    nr = n;
                }
            }
        }
    }
    ShiftRightWords(r, r, nr, c);
    Set(dst, r, nr);
}

void BigNumFromSeed(BigNum* dst, u32 bits, BigNum* seed) {
    KV_ASSERT(dst != seed);
    Normalize(seed);
    // A zero seed still needs one word of state for k to index.
    if (seed->count == 0) {
        Reserve(seed, 1);
        seed->words[0] = 0;
        seed->count = 1;
    }
    const u32 n = seed->count;
    const u32 words = (bits + 31) / 32;
    Reserve(dst, words);
    u32 k = 0;
    for (u32 o = 0; o < words; ++o) {
        u32 s = seed->words[k];
        // o equals k only on the first pass through the seed, so each word is altered once per
        // call. Without this a zero word would stay zero through Lcg and yield zero output.
        if (o == k) s ^= 123459876u;
        s = Lcg(s);
        // Each output word takes two Lcg steps, the first for the low 16 bits and the second for
        // the high 16.
        const u32 low = s & 0xFFFF;
        s = Lcg(s);
        dst->words[o] = low | (s & 0xFFFF) << 16;
        seed->words[k] = s;
        if (++k == n) k = 0;
    }
    // bits = 40 gives two words, and the last keeps its low 8 bits. The top bits may come out 0,
    // so the number can be shorter than bits.
    if (bits % 32 && words) dst->words[words - 1] &= (1u << (bits % 32)) - 1;
    dst->count = words;
    Normalize(dst);
    // Rotates the seed so that the next call starts at the word whose turn it is: with 3 seed
    // words and 4 output words k ends at 1, and the order becomes 1, 2, 0.
    if (k) {
        Scratch t(n);
        for (u32 i = 0; i < n; ++i) t.words[i] = seed->words[(k + i) % n];
        MemCopy(seed->words, t.words, size_t(n) * 4);
    }
}
