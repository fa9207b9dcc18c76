/*
 * Supplies the key agreement, stream cipher, digests, checksum and RSA decryption for the loopback
 * server, for both ends of a connection. DhServerShared and DhClient compute one shared secret
 * from opposite sides and each hand out its low 20 bytes. MixKey turns key bytes into the 20-byte
 * form that Rc4::Init expects, after which Crypt advances a single keystream per object. For
 * logins, PasswordHash produces the digest that LoginProof binds to two per-attempt numbers. The
 * only state shared between calls is the pair of OpenSSL providers held by CryptoInit.
 */
#include "LsCrypto.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <cstring>
#include <mutex>

namespace loopsrv {

namespace {
// s must stay within 1 to 31, since a shift by 32 is undefined; the callers use 5 and 30.
u32 Rol(u32 v, u32 s) { return (v << s) | (v >> (32 - s)); }
u32 Ch(u32 x, u32 y, u32 z) { return (x & y) | (~x & z); }

struct BnCtx {
    BN_CTX* ctx = BN_CTX_new();
    ~BnCtx() { BN_CTX_free(ctx); }
};
// Owns one BIGNUM and wipes it on release. Copying is deleted because two owners would free the
// same number twice. n is null when the allocation or conversion passed in failed.
struct Bn {
    BIGNUM* n;
    explicit Bn(BIGNUM* v = BN_new()) : n(v) {}
    ~Bn() { BN_clear_free(n); }
    Bn(const Bn&) = delete;
};
}  // namespace

// The static is built once, even with several threads calling, so a failed load is remembered and
// not retried. The default provider is named explicitly because loading any provider by hand stops
// OpenSSL from loading it automatically.
bool CryptoInit() {
    // Unloaded at exit, before OpenSSL's own clean-up, so nothing is left behind.
    static struct Providers {
        OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        ~Providers() {
            if (legacy) OSSL_PROVIDER_unload(legacy);
            if (base) OSSL_PROVIDER_unload(base);
        }
    } providers;
    return providers.base && providers.legacy;
}

void MixKey(const u8* key, u32 length, u8 out[20]) {
    u8 buf[20] = {};
    // Key bytes past the twentieth are ignored.
    for (u32 i = 0; i < length && i < 20; ++i) buf[i] ^= key[i];
    u32 w[5];
    for (int i = 0; i < 5; ++i)
        w[i] = u32(buf[4 * i]) | u32(buf[4 * i + 1]) << 8 | u32(buf[4 * i + 2]) << 16 |
               u32(buf[4 * i + 3]) << 24;
    u32 a = 0x67452301, b = 0xEFCDAB89, c = 0x98BADCFE, d = 0x10325476, e = 0xC3D2E1F0;
    // Values stay in their named variables instead of shifting along as in textbook SHA-1, so each
    // step rotates the roles in its arguments. The statement order matters: every step reads what
    // the previous ones wrote.
    e += Ch(b, c, d) + w[0] + 0x5A827999 + Rol(a, 5);
    b = Rol(b, 30);
    d += Ch(a, b, c) + w[1] + 0x5A827999 + Rol(e, 5);
    a = Rol(a, 30);
    c += Ch(e, a, b) + w[2] + 0x5A827999 + Rol(d, 5);
    e = Rol(e, 30);
    e += (b ^ c ^ d) + w[3] + 0x6ED9EBA1 + Rol(a, 5);
    b = Rol(b, 30);
    d += (a ^ b ^ c) + w[4] + 0x6ED9EBA1 + Rol(e, 5);
    a = Rol(a, 30);
    const u32 add[5] = {a, b, c, d, e};
    for (int i = 0; i < 5; ++i) {
        // Adds the key words back onto the registers, modulo 2^32, and stores them low byte first:
        // 0x11223344 becomes 44 33 22 11.
        const u32 v = w[i] + add[i];
        for (int k = 0; k < 4; ++k) out[4 * i + k] = u8(v >> (8 * k));
    }
}

Rc4::Rc4() : ctx_(EVP_CIPHER_CTX_new()) {}
Rc4::~Rc4() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_)); }

bool Rc4::Init(const u8 mixedKey[20]) {
    if (!CryptoInit()) return false;
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (!rc4) return false;
    // The order is fixed: choose the cipher, set the key length to 20 because RC4 defaults to 16,
    // then supply the key.
    bool ok = EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, 20) == 1 &&
              EVP_EncryptInit_ex2(ctx, nullptr, mixedKey, nullptr, nullptr) == 1;
    // The context keeps its own reference to the cipher, so this one can go.
    EVP_CIPHER_free(rc4);
    return ok;
}

// Encrypts and decrypts alike. The keystream continues from call to call, so both ends must
// process the same bytes in the same order; in and out may be the same buffer.
void Rc4::Crypt(const u8* in, size_t length, u8* out) {
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
    while (length) {
        // EVP lengths are int, so larger buffers go through in pieces of 1 GiB.
        const int chunk = length > (1u << 30) ? (1 << 30) : int(length);
        int outLen = 0;
        EVP_EncryptUpdate(ctx, out, &outLen, in, chunk);
        in += chunk;
        out += chunk;
        length -= size_t(chunk);
    }
}

bool DhServerShared(const DhServer& key, const u8* x, size_t n, u8 k20[20]) {
    if (n == 0 || n % 4 || n > 64 || key.p.size() != 64 || key.y.size() != 64) return false;
    BnCtx ctx;
    Bn X(BN_lebin2bn(x, int(n), nullptr)), p(BN_lebin2bn(key.p.data(), 64, nullptr)),
        y(BN_lebin2bn(key.y.data(), 64, nullptr)), K;
    if (!X.n || !p.n || !y.n || !K.n || BN_cmp(X.n, p.n) >= 0) return false;
    if (!BN_mod_exp(K.n, X.n, y.n, p.n, ctx.ctx)) return false;
    u8 form[64];
    // K is below the 64-byte p, so it always fits; the padding keeps leading zeros from changing
    // the length.
    if (BN_bn2lebinpad(K.n, form, 64) != 64) return false;
    std::memcpy(k20, form, 20);
    return true;
}

// Block offsets: version at 0, g at 4, p at 8, Y at 72, ending at 136. The secret Y^x equals the
// server's X^y when Y is g^y mod p.
bool DhClient(const u8* block, size_t blockLength, std::vector<u8>* xBytes, u8 k20[20]) {
    if (blockLength != kKeyBlockBytes) return false;
    const u32 version = u32(block[0]) | u32(block[1]) << 8 | u32(block[2]) << 16 | u32(block[3]) << 24;
    const u32 g = u32(block[4]) | u32(block[5]) << 8 | u32(block[6]) << 16 | u32(block[7]) << 24;
    if (version != 1) return false;
    BnCtx ctx;
    Bn p(BN_lebin2bn(block + 8, 64, nullptr)), Y(BN_lebin2bn(block + 72, 64, nullptr)), x, G, X, K;
    if (!BN_set_word(G.n, g) || !BN_rand(x.n, 512, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_mod_exp(X.n, G.n, x.n, p.n, ctx.ctx) || !BN_mod_exp(K.n, Y.n, x.n, p.n, ctx.ctx))
        return false;
    // Rounds up to whole 4-byte words, the only lengths DhServerShared takes: 61 significant bytes
    // give 64, while 60 stay 60.
    const int bytes = (BN_num_bytes(X.n) + 3) / 4 * 4;
    xBytes->assign(size_t(bytes), 0);
    if (bytes && BN_bn2lebinpad(X.n, xBytes->data(), bytes) != bytes) return false;
    u8 form[64];
    if (BN_bn2lebinpad(K.n, form, 64) != 64) return false;
    std::memcpy(k20, form, 20);
    return true;
}

void Sha1(const void* data, size_t length, u8 out[20]) {
    unsigned int len = 20;
    EVP_Digest(data, length, out, &len, EVP_sha1(), nullptr);
}

void RandomBytes(u8* out, size_t length) { RAND_bytes(out, int(length)); }

u32 Crc32(const void* data, size_t length) {
    return Crc32Continue(u32(crc32(0L, Z_NULL, 0)), data, length);
}

u32 Crc32Continue(u32 start, const void* data, size_t length) {
    uLong crc = start;
    const auto* p = static_cast<const Bytef*>(data);
    // zlib's length type may be 32 bits wide, hence the pieces. With length 0 the start value
    // comes back unchanged, and Crc32Continue(Crc32(a), b) equals the checksum of a followed by b.
    while (length) {
        const uInt chunk = length > (1u << 30) ? (1u << 30) : uInt(length);
        crc = crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return u32(crc);
}

// On false, out may already have been resized, so its content counts only after true.
bool RsaOaepDecrypt(const std::string& pem, const u8* block, size_t length, std::vector<u8>* out) {
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    if (!bio) return false;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) return false;
    bool ok = false;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t outLen = 0;
    // Padding must be set before the OAEP digests, which OpenSSL accepts only in that mode. The
    // last call has no output buffer and just reports an upper bound on the size.
    if (ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 &&
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) == 1 &&
        EVP_PKEY_decrypt(ctx, nullptr, &outLen, block, length) == 1) {
        out->resize(outLen);
        if (EVP_PKEY_decrypt(ctx, out->data(), &outLen, block, length) == 1) {
            // Shrinks to the real plaintext: a 2048-bit key first reports 256 bytes, though the
            // message may be 20.
            out->resize(outLen);
            ok = true;
        }
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace loopsrv

namespace loopsrv {

namespace {
// Turns 01 02 03 04 into 04 03 02 01 in each of the five groups; applying it twice restores the
// input.
void ReverseGroups(u8 d[20]) {
    for (int i = 0; i < 20; i += 4) {
        std::swap(d[i], d[i + 3]);
        std::swap(d[i + 1], d[i + 2]);
    }
}
}  // namespace

void PasswordHash(const std::u16string& account, const std::u16string& password, u8 out[20]) {
    std::vector<u8> text;
    auto put = [&text](char16_t c) {
        text.push_back(u8(c));
        text.push_back(u8(c >> 8));
    };
    // Password first, with its case kept and no separator or terminator: password "x" with account
    // "Bob" hashes 78 00 62 00 6F 00 62 00.
    for (size_t i = 0; i < password.size() && i < 100; ++i) put(password[i]);
    for (size_t i = 0; i < account.size() && i < 63; ++i) {
        const char16_t c = account[i];
        // Only ASCII capitals change, 0x41 to 0x61; accented capitals stay as typed.
        put(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
    Sha1(text.data(), text.size(), out);
    ReverseGroups(out);
}

void LoginProof(u32 clientRandom, u32 challenge, const u8 hash[20], u8 out[20]) {
    u8 data[28];
    for (int i = 0; i < 4; ++i) {
        data[i] = u8(clientRandom >> (8 * i));
        data[4 + i] = u8(challenge >> (8 * i));
    }
    // hash goes in exactly as PasswordHash left it, groups already reversed; restoring the
    // standard order first would change the proof.
    std::memcpy(data + 8, hash, 20);
    Sha1(data, sizeof data, out);
    ReverseGroups(out);
}

}  // namespace loopsrv
