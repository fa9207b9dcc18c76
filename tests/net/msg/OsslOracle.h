#pragma once
// OpenSSL as the oracle of the crypto tests: digests, RC4 (from the legacy
// provider) and big numbers. The program itself never links it.

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include "base/rtl/Types.h"

#include <cstdlib>
#include <random>
#include <vector>

namespace kvtest {

using Bytes = std::vector<u8>;

// Loaded once, unloaded at exit (so the leak checker sees nothing of them).
inline void LoadLegacyProvider() {
    static OSSL_PROVIDER* legacy = nullptr;
    static OSSL_PROVIDER* standard = nullptr;
    static const bool loaded = [] {
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        standard = OSSL_PROVIDER_load(nullptr, "default");
        std::atexit([] {
            if (legacy) OSSL_PROVIDER_unload(legacy);
            if (standard) OSSL_PROVIDER_unload(standard);
        });
        return legacy && standard;
    }();
    ASSERT_TRUE(loaded) << "OpenSSL's legacy provider (RC4) is not available";
}

inline Bytes OsslDigest(const EVP_MD* md, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr), 1);
    out.resize(length);
    return out;
}

// Standard SHA-1 with each 4-byte group reversed, as the program gives it.
inline Bytes OsslSha1Words(const Bytes& data) {
    Bytes d = OsslDigest(EVP_sha1(), data);
    for (size_t i = 0; i < d.size(); i += 4) std::swap(d[i], d[i + 3]), std::swap(d[i + 1], d[i + 2]);
    return d;
}

inline Bytes OsslRc4(const Bytes& key, const Bytes& data) {
    LoadLegacyProvider();
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EXPECT_NE(rc4, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())), 1);
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr), 1);
    Bytes out(data.size());
    int length = 0;
    if (!data.empty()) {
        EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &length, data.data(), int(data.size())), 1);
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    return out;
}

// Little-endian bytes <-> BIGNUM.
inline BIGNUM* OsslBn(const Bytes& le) {
    return BN_lebin2bn(le.data(), int(le.size()), nullptr);
}

inline Bytes OsslLe(const BIGNUM* n) {
    Bytes out(size_t(BN_num_bytes(n)));
    BN_bn2lebinpad(n, out.data(), int(out.size()));
    return out;
}

// Random bytes from a fixed seed; the top byte is forced non-zero when asked.
inline Bytes RandomBytes(std::mt19937& rng, size_t length, bool topNonZero = false) {
    Bytes b(length);
    for (u8& x : b) x = u8(rng());
    if (topNonZero && length) b.back() |= 1;
    return b;
}

}  // namespace kvtest
