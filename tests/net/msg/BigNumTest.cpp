// Big numbers against OpenSSL's BN on random operands, and the seed expansion
// by its properties.

#include "net/msg/BigNum.h"

#include "OsslOracle.h"

namespace {

using kvtest::Bytes;

// Runs the same operands through BigNum and OpenSSL's BN and compares the results as little-endian
// bytes. Num and Bn own one number of each library, free it at the end of the scope and cannot be
// copied, since two owners would free the same memory. Le brings both to one form without leading
// zeros, so that a difference in padding does not count as a wrong result. Seed expansion has no
// OpenSSL counterpart and is checked against a model written out in its test.
struct Num {
    BigNum n;
    Num() { BigNumInit(&n); }
    explicit Num(const Bytes& le) : Num() { BigNumFromBytes(&n, u32(le.size()), le.data()); }
    ~Num() { BigNumFree(&n); }
    Num(const Num&) = delete;
    Num& operator=(const Num&) = delete;
    // The byte form without its trailing zero bytes, as OpenSSL gives it.
    Bytes Le() const {
        // BigNumBytes hands out whole words, so a five-byte number comes back as eight bytes and
        // has to be trimmed before it can be compared.
        u32 length = 0;
        const u8* p = BigNumBytes(&n, &length);
        Bytes b(p, p + length);
        while (!b.empty() && b.back() == 0) b.pop_back();
        return b;
    }
};

struct Bn {
    BIGNUM* n;
    explicit Bn(const Bytes& le) : n(kvtest::OsslBn(le)) {}
    Bn() : n(BN_new()) {}
    ~Bn() { BN_free(n); }
    Bn(const Bn&) = delete;
    Bn& operator=(const Bn&) = delete;
    Bytes Le() const { return kvtest::OsslLe(n); }
};

// Operand lengths in bytes: top words full, with leading zero bytes, and a
// top word that is only a zero pad.
const size_t kLengths[] = {1, 3, 4, 5, 8, 17, 31, 32, 64, 65, 128, 256};

TEST(BigNumTest, FromBytesReadsLittleEndianWordsAndNormalizes) {
    // Five bytes need two words: the first four bytes make 0x04030201 and the fifth is alone in
    // the upper word.
    const Bytes five = {1, 2, 3, 4, 5};
    Num a(five);
    ASSERT_EQ(a.n.count, 2u);
    EXPECT_EQ(a.n.words[0], 0x04030201u);
    EXPECT_EQ(a.n.words[1], 5u);
    u32 length = 0;
    BigNumBytes(&a.n, &length);
    EXPECT_EQ(length, 8u);
    // Normalizing drops zero words from the top, so 64 zero bytes leave no words at all; zero is
    // the number with count 0.
    Num zero(Bytes(64, 0));
    EXPECT_EQ(zero.n.count, 0u);
    BigNumBytes(&zero.n, &length);
    EXPECT_EQ(length, 0u);
}

TEST(BigNumTest, ArithmeticMatchesOpenSsl) {
    // The fixed seed gives the same operands on every run, so a failure can be repeated.
    std::mt19937 rng(105);
    BN_CTX* ctx = BN_CTX_new();
    for (size_t la : kLengths) {
        for (size_t lb : kLengths) {
            for (bool topZero : {false, true}) {
                Bytes a = kvtest::RandomBytes(rng, la, true);
                Bytes b = kvtest::RandomBytes(rng, lb, true);
                // One zero byte is added to a and three to b. A four-byte b becomes seven bytes,
                // whose upper word is only padding and must be dropped, above all for a divisor.
                if (topZero) a.push_back(0), b.insert(b.end(), 3, 0);  // leading zero bytes
                Num na(a), nb(b), r, q;
                Bn ba(a), bb(b), br, bq;
                BigNumMul(&r.n, &na.n, &nb.n);
                BN_mul(br.n, ba.n, bb.n, ctx);
                EXPECT_EQ(r.Le(), br.Le()) << "mul " << la << " " << lb;
                // r still holds the product here and is reused for the remainder, so the product
                // has to be compared before this call. Where a is shorter than b the quotient is 0
                // and the remainder is a.
                BigNumDivMod(&q.n, &r.n, &na.n, &nb.n);
                BN_div(bq.n, br.n, ba.n, bb.n, ctx);
                EXPECT_EQ(q.Le(), bq.Le()) << "div " << la << " " << lb;
                EXPECT_EQ(r.Le(), br.Le()) << "mod " << la << " " << lb;
            }
        }
        Bytes a = kvtest::RandomBytes(rng, la, true);
        Num na(a), r;
        Bn ba(a), br;
        BigNumSquare(&r.n, &na.n);
        BN_sqr(br.n, ba.n, ctx);
        EXPECT_EQ(r.Le(), br.Le()) << "square " << la;
        // Zero is the edge case: a 32-bit word may not be shifted by 32 - 0 bits to carry into its
        // neighbour.
        for (u32 bits : {0u, 1u, 13u, 31u}) {
            BigNumShiftLeft(&r.n, &na.n, bits);
            BN_lshift(br.n, ba.n, int(bits));
            EXPECT_EQ(r.Le(), br.Le()) << "shl " << la << " " << bits;
            BigNumShiftRight(&r.n, &na.n, bits);
            BN_rshift(br.n, ba.n, int(bits));
            EXPECT_EQ(r.Le(), br.Le()) << "shr " << la << " " << bits;
        }
    }
    // A quotient step that needs the add-back: divisor 0x80000000_00000001.
    const Bytes hard = {0, 0, 0, 0, 0, 0, 0, 0x80, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    const Bytes div = {1, 0, 0, 0, 0, 0, 0, 0x80};
    Num nh(hard), nd(div), q, r;
    Bn bh(hard), bd(div), bq, br;
    // The dividend is 0x7FFFFFFF00000001 above 0x8000000000000000, which gives the quotient
    // 0xFFFFFFFE00000001 and the remainder 0x1FFFFFFFF.
    BigNumDivMod(&q.n, &r.n, &nh.n, &nd.n);
    BN_div(bq.n, br.n, bh.n, bd.n, ctx);
    EXPECT_EQ(q.Le(), bq.Le());
    EXPECT_EQ(r.Le(), br.Le());
    BN_CTX_free(ctx);
}

TEST(BigNumTest, ModExpMatchesOpenSsl) {
    std::mt19937 rng(7);
    BN_CTX* ctx = BN_CTX_new();
    struct Case {
        size_t base, exponent, modulus;
    };
    const Case cases[] = {{64, 64, 64}, {20, 64, 64}, {100, 3, 64}, {256, 3, 256}, {5, 9, 7}, {8, 4, 4}, {3, 1, 1}};
    // Odd moduli (the key agreement's and the credential key's) and even ones.
    for (const Case& c : cases) for (bool odd : {true, false}) {
        const Bytes b = kvtest::RandomBytes(rng, c.base, true);
        const Bytes e = kvtest::RandomBytes(rng, c.exponent, true);
        Bytes m = kvtest::RandomBytes(rng, c.modulus, true);
        // The lowest bit of the first byte decides the parity, because the bytes are
        // little-endian.
        m[0] = odd ? u8(m[0] | 1) : u8(m[0] & ~1);
        // Keeps a one-byte modulus at 16 or more; clearing the low bit could otherwise leave 0,
        // which has no remainder.
        if (m.size() == 1) m[0] |= 0x10;
        Num nb(b), ne(e), nm(m), r;
        Bn bb(b), be(e), bm(m), br;
        BigNumModExp(&r.n, &nb.n, &ne.n, &nm.n);
        BN_mod_exp(br.n, bb.n, be.n, bm.n, ctx);
        EXPECT_EQ(r.Le(), br.Le()) << c.base << " " << c.exponent << " " << c.modulus << " " << odd;
    }
    // Exponent 0 gives 1; a base equal to the modulus gives 0; e = 65537.
    const Bytes m = kvtest::RandomBytes(rng, 256, true);
    Num nm(m), zero, one, r, e65537;
    BigNumFromU32(&e65537.n, 65537);
    // zero was never filled, so it is the empty number and serves as the exponent.
    BigNumModExp(&r.n, &nm.n, &zero.n, &nm.n);
    EXPECT_EQ(r.Le(), Bytes{1});
    BigNumModExp(&r.n, &nm.n, &e65537.n, &nm.n);
    EXPECT_EQ(r.n.count, 0u);
    const Bytes b = kvtest::RandomBytes(rng, 255, true);
    Num nb(b);
    // The bytes 1, 0, 1 are 65537 in little-endian order, the same exponent as e65537.
    Bn bb(b), bm(m), be(Bytes{1, 0, 1}), br;
    BigNumModExp(&r.n, &nb.n, &e65537.n, &nm.n);
    BN_mod_exp(br.n, bb.n, be.n, bm.n, ctx);
    EXPECT_EQ(r.Le(), br.Le());
    BN_CTX_free(ctx);
}

TEST(BigNumTest, SeedExpansionRunsEachSeedWordsOwnSequence) {
    // Only 31 bits are kept, so the wrap of the 32-bit product does no harm. s = 1 gives 48271,
    // and s = 44488 gives 2147480248 + 1.
    auto lcg = [](u32 s) { return (u32(s * 48271u) + s / 44488u) & 0x7FFFFFFFu; };
    struct Case {
        Bytes seed;
        u32 words;  // after normalization
    };
    Bytes full(20), shortTop(20);
    for (u32 i = 0; i < 20; ++i) full[i] = shortTop[i] = u8(i * 13 + 5);
    // Clearing the last four bytes makes the top word zero; it is normalized away and four seed
    // words remain.
    for (u32 i = 16; i < 20; ++i) shortTop[i] = 0;
    for (const Case& c : {Case{full, 5}, Case{shortTop, 4}}) {
        Num seed(c.seed), out;
        ASSERT_EQ(seed.n.count, c.words);
        // Copied before the call, because BigNumFromSeed changes the seed it is given.
        std::vector<u32> s(seed.n.words, seed.n.words + c.words);
        BigNumFromSeed(&out.n, 512, &seed.n);
        ASSERT_LE(out.n.count, 16u);
        std::vector<u32> expect(16);
        for (u32 o = 0; o < 16; ++o) {
            const u32 k = o % c.words;
            // The constant is mixed in only when a seed word is used for the first time, which is
            // when o equals k. With five words, word 0 serves outputs 0, 5, 10 and 15 and is mixed
            // at output 0 only.
            u32 x = s[k] ^ (o == k ? 123459876u : 0);
            x = lcg(x);
            const u32 low = x & 0xFFFF;
            x = lcg(x);
            s[k] = x;
            // Each output word takes two steps of the sequence: the low half of the first result
            // below, the low half of the second above.
            expect[o] = low | (x & 0xFFFF) << 16;
        }
        // A top word of zero is not stored, so missing words are read as 0.
        for (u32 o = 0; o < 16; ++o) EXPECT_EQ(o < out.n.count ? out.n.words[o] : 0, expect[o]) << o;
        // The seed advanced, rotated so that the next word to use comes first.
        const u32 next = 16 % c.words;
        for (u32 i = 0; i < c.words; ++i) EXPECT_EQ(seed.n.words[i], s[(next + i) % c.words]);
    }
    // An empty seed has no words to draw from, so only the size is checked: 40 bits are one full
    // word and 8 bits of a second, which stays below 256.
    Num seed, out;
    BigNumFromSeed(&out.n, 40, &seed.n);
    EXPECT_LE(out.n.count, 2u);
    if (out.n.count == 2) {
        EXPECT_LT(out.n.words[1], 256u);
    }
}

}  // namespace
