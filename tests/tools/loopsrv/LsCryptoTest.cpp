// The loopback server's cryptography and its checked-in test keys.

#include "loopsrv/LsKeys.h"

#include "base/rtl/ByteLe.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

using namespace loopsrv;

namespace {

const std::string kKeys = std::string(KV_TEST_DATA) + "/loopsrv";

// Plain RC4, written here only to check that OpenSSL runs it with all 20 key bytes.
std::vector<u8> PlainRc4(const u8 key[20], size_t n) {
    u8 s[256];
    for (int k = 0; k < 256; ++k) s[k] = u8(k);
    // Key setup: k % 20 repeats the key over the 256 steps, so every key byte affects the
    // permutation.
    for (int k = 0, j = 0; k < 256; ++k) {
        j = (j + s[k] + key[k % 20]) & 255;
        std::swap(s[k], s[j]);
    }
    std::vector<u8> out(n);
    // The result is the bare keystream, with no input mixed in. The test compares it with the
    // encryption of zeros.
    for (size_t b = 0, i = 0, j = 0; b < n; ++b) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        out[b] = s[(s[i] + s[j]) & 255];
    }
    return out;
}

TEST(LsCrypto, Rc4UsesTheWholeTwentyByteKeyAndOneStreamAcrossCalls) {
    u8 key[20];
    // The bytes run from 1 to 248 without wrapping, so all are different and nonzero. OpenSSL's
    // RC4 takes 16 key bytes unless told otherwise, and a stream made that way would not match.
    for (int i = 0; i < 20; ++i) key[i] = u8(i * 13 + 1);
    const std::vector<u8> expected = PlainRc4(key, 300);
    Rc4 rc4;
    ASSERT_TRUE(rc4.Init(key));
    // Zeros XORed with the keystream give the keystream itself. The uneven split shows that state
    // carries over: if the second call started again, b would repeat the stream's first bytes.
    std::vector<u8> a(100, 0), b(200, 0);
    rc4.Crypt(a);
    rc4.Crypt(b);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, expected);
}

TEST(LsCrypto, KeyMixingPadsShortKeysWithZeros) {
    const u8 five[5] = {1, 2, 3, 4, 5};
    // The remaining 15 elements are zero-initialized by the language, which makes this the padded
    // form of five.
    u8 padded[20] = {1, 2, 3, 4, 5};
    u8 a[20], b[20];
    MixKey(five, 5, a);
    MixKey(padded, 20, b);
    EXPECT_EQ(0, memcmp(a, b, 20));
}

TEST(LsCrypto, CheckedInKeysBelongTogether) {
    Keys keys;
    std::string error;
    ASSERT_TRUE(KeysLoad(kKeys, &keys, &error)) << error;
    BN_CTX* ctx = BN_CTX_new();
    // The key files' numbers are little-endian, 64 bytes for 512 bits. The public value sits at
    // offset 72 of the key block and must equal g^y mod p.
    BIGNUM* p = BN_lebin2bn(keys.dh.p.data(), 64, nullptr);
    BIGNUM* y = BN_lebin2bn(keys.dh.y.data(), 64, nullptr);
    BIGNUM* Y = BN_lebin2bn(keys.keyBlock.data() + 72, 64, nullptr);
    BIGNUM *g = BN_new(), *gy = BN_new(), *q = BN_new();
    BN_set_word(g, keys.dh.g);
    BN_mod_exp(gy, g, y, p, ctx);
    EXPECT_EQ(BN_cmp(gy, Y), 0);
    EXPECT_EQ(BN_num_bits(p), 512);
    // p is odd, so shifting right by one gives (p - 1) / 2.
    BN_rshift1(q, p);
    // BN_check_prime returns 1 for a prime, 0 for a composite and a negative value on error, so
    // the comparison with 1 also catches errors.
    EXPECT_EQ(BN_check_prime(p, ctx, nullptr), 1);
    EXPECT_EQ(BN_check_prime(q, ctx, nullptr), 1);  // a safe prime
    EXPECT_EQ(keys.dh.g, 2u);
    // The credential key opens with the public exponent in three bytes, 1 + 65536 = 65537. The
    // modulus follows at offset 3.
    EXPECT_EQ(std::vector<u8>(keys.credKey.begin(), keys.credKey.begin() + 3), (std::vector<u8>{1, 0, 1}));

    // The credential key's modulus is the private key's, and OAEP round-trips.
    BIO* bio = BIO_new_mem_buf(keys.rsaPrivatePem.data(), int(keys.rsaPrivatePem.size()));
    EVP_PKEY* rsa = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    ASSERT_NE(rsa, nullptr);
    // Starting from null makes OpenSSL allocate the number, which this test then has to free.
    BIGNUM* n = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(rsa, "n", &n), 1);
    u8 nLe[256];
    // Padding to the full 256 bytes keeps the comparison with the stored modulus fixed in length.
    BN_bn2lebinpad(n, nLe, 256);
    EXPECT_EQ(0, memcmp(nLe, keys.credKey.data() + 3, 256));
    EVP_PKEY_CTX* ec = EVP_PKEY_CTX_new(rsa, nullptr);
    // The operation must be initialized before the padding and digest are set, since those
    // settings apply to it. The round trip works only if RsaOaepDecrypt uses the same digest.
    EVP_PKEY_encrypt_init(ec);
    EVP_PKEY_CTX_set_rsa_padding(ec, RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(ec, EVP_sha1());
    u8 block[256];
    // Passes the buffer's capacity in and receives the ciphertext's length.
    size_t len = sizeof block;
    const u8 text[] = "abcde:fg";
    // 8 leaves out the literal's terminating zero.
    ASSERT_EQ(EVP_PKEY_encrypt(ec, block, &len, text, 8), 1);
    std::vector<u8> plain;
    ASSERT_TRUE(RsaOaepDecrypt(keys.rsaPrivatePem, block, len, &plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "abcde:fg");
    EVP_PKEY_CTX_free(ec);
    BN_free(n);
    EVP_PKEY_free(rsa);
    BIO_free(bio);
    for (BIGNUM* b : {p, y, Y, g, gy, q}) BN_free(b);
    BN_CTX_free(ctx);
}

TEST(LsCrypto, BothSidesOfTheKeyAgreementMeet) {
    Keys keys;
    ASSERT_TRUE(KeysLoad(kKeys, &keys, nullptr));
    std::vector<u8> x;
    u8 client[20], server[20];
    // The client side works from the public key block alone. It yields x, the value to send, and
    // its own 20-byte secret.
    ASSERT_TRUE(DhClient(keys.keyBlock.data(), keys.keyBlock.size(), &x, client));
    EXPECT_EQ(x.size() % 4, 0u);
    EXPECT_LE(x.size(), 64u);
    ASSERT_TRUE(DhServerShared(keys.dh, x.data(), x.size(), server));
    EXPECT_EQ(0, memcmp(client, server, 20));
    // Client values the server refuses: empty, not whole words, too long, not below p.
    EXPECT_FALSE(DhServerShared(keys.dh, x.data(), 0, server));
    EXPECT_FALSE(DhServerShared(keys.dh, x.data(), 3, server));
    // 68 bytes are 17 whole words, so only the length can be the reason for refusal.
    std::vector<u8> big(68, 1);
    EXPECT_FALSE(DhServerShared(keys.dh, big.data(), 68, server));
    // 64 bytes of 0xFF make 2^512 - 1, above any 512-bit prime, so the size passes and the range
    // check must refuse it.
    std::vector<u8> ff(64, 0xFF);
    EXPECT_FALSE(DhServerShared(keys.dh, ff.data(), 64, server));
}

}  // namespace
