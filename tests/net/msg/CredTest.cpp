// Credential hashes, the random source and the credential encryption, which
// OpenSSL decrypts.

#include "net/msg/Cred.h"

#include "OsslOracle.h"
#include "net/LogCapture.h"
#include "net/gc/NetSettings.h"
#include "net/crypt/CptApi.h"
#include "net/msg/ZthEncrypt.h"

#include <openssl/rsa.h>

#include <string>

namespace {

using kvtest::Bytes;

// Checks the credential hashes against SHA-1 from OpenSSL, the random source by comparing two
// draws, and the encryption by decrypting its result with OpenSSL. The encryption takes its public
// key from the net settings and not as an argument, so RsaKey installs a fresh key there and
// removes it again when it goes out of scope. PasswordHash wraps the 20-byte output so that hashes
// can be compared in one expression.
Bytes PasswordHash(const char16_t* name, const char16_t* password) {
    Bytes out(20);
    CredPasswordHash(name, password, out.data());
    return out;
}

Bytes Utf16Le(const std::u16string& s) {
    Bytes b;
    // The low byte goes first, whatever the byte order of the machine.
    for (char16_t c : s) b.push_back(u8(c)), b.push_back(u8(c >> 8));
    return b;
}

TEST(CredTest, PasswordHashFoldsTheNamesCaseButNotThePasswords) {
    EXPECT_EQ(PasswordHash(u"Mixed.Case", u"Secret"), PasswordHash(u"mixed.case", u"Secret"));
    EXPECT_NE(PasswordHash(u"mixed.case", u"Secret"), PasswordHash(u"mixed.case", u"secret"));
    // Fixes the input of the hash: the password comes first, then the lower-cased name, as UTF-16
    // without a separator or an end.
    EXPECT_EQ(PasswordHash(u"Name", u"Pw"), kvtest::OsslSha1Words(Utf16Le(u"Pwname")));
    // 100 units of password and 63 of name count.
    const std::u16string pw120(120, u'p'), name70(70, u'N');
    EXPECT_EQ(PasswordHash(name70.c_str(), pw120.c_str()),
              kvtest::OsslSha1Words(Utf16Le(std::u16string(100, u'p') + std::u16string(63, u'n'))));
    // Only A-Z fold.
    EXPECT_NE(PasswordHash(u"\u00C9", u"x"), PasswordHash(u"\u00E9", u"x"));
}

TEST(CredTest, ChallengeHashCoversBothWordsAndTheValue) {
    Bytes value(20);
    for (u32 i = 0; i < 20; ++i) value[i] = u8(i);
    Bytes out(20);
    CredChallengeHash(0x04030201, 0x08070605, value.data(), out.data());
    // Each word enters the hash with its low byte first, so 0x04030201 becomes 1, 2, 3, 4; with
    // the value that makes 28 bytes.
    Bytes input = {1, 2, 3, 4, 5, 6, 7, 8};
    input.insert(input.end(), value.begin(), value.end());
    EXPECT_EQ(out, kvtest::OsslSha1Words(input));
}

TEST(CredTest, RandomBytesDifferEveryCallAndFillEveryLength) {
    for (u32 length : {1u, 4u, 20u, 32u, 100u}) {
        Bytes a(length, 0), b(length, 0);
        CredRandomBytes(length, a.data());
        CredRandomBytes(length, b.data());
        EXPECT_NE(a, b) << length;
    }
    u32 w1 = 0, w2 = 0;
    CredRandomWord(&w1);
    CredRandomWord(&w2);
    EXPECT_NE(w1, w2);
    // Seven characters are the least that is accepted.
    EXPECT_TRUE(CredPasswordLongEnough(u"1234567"));
    EXPECT_FALSE(CredPasswordLongEnough(u"123456"));
}

// A 2048-bit key from OpenSSL, stored as the client keeps it.
struct RsaKey {
    EVP_PKEY* key = nullptr;
    RsaKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
        BIGNUM* n = nullptr;
        EVP_PKEY_get_bn_param(key, "n", &n);
        // The stored form is the exponent in three bytes, 65537 in little-endian order, followed
        // by the 256 bytes of the modulus: 259 in all. OpenSSL generates RSA keys with this
        // exponent by default, so it is not read from the key.
        Bytes stored = {1, 0, 1};
        Bytes modulus(256);
        // Pads to the full 256 bytes, so the modulus has a fixed size whatever its value.
        BN_bn2lebinpad(n, modulus.data(), 256);
        stored.insert(stored.end(), modulus.begin(), modulus.end());
        NetSettingsSetCredentialKey(stored.data(), u32(stored.size()));
        BN_free(n);
    }
    ~RsaKey() {
        EVP_PKEY_free(key);
        // The key is a process-wide setting; left in place it would reach the tests that follow.
        NetSettingsSetCredentialKey(nullptr, 0);
    }
    RsaKey(const RsaKey&) = delete;
    RsaKey& operator=(const RsaKey&) = delete;

    std::string Decrypt(const Bytes& cipher) const {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_decrypt_init(ctx);
        // Padding and digests can only be set after EVP_PKEY_decrypt_init, and they must match
        // those of the encryption or the decryption fails.
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1());
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1());
        size_t length = 256;
        Bytes out(256);
        const int ok = EVP_PKEY_decrypt(ctx, out.data(), &length, cipher.data(), cipher.size());
        EVP_PKEY_CTX_free(ctx);
        // A text no case expects, so that a failed decryption shows up as a plain mismatch.
        if (ok != 1) return "<decrypt failed>";
        return std::string(out.begin(), out.begin() + long(length));
    }
};

TEST(CredTest, CredentialsEncryptToOaepThatOpenSslDecrypts) {
    RsaKey rsa;
    Bytes out(256);
    struct Case {
        std::u16string first, second;
        std::string utf8;
    };
    // OAEP with SHA-1 takes 2 * 20 + 2 = 42 of the 256 bytes and leaves 214. The last case fills
    // them exactly: 212 letters, the colon and one more letter.
    const Case cases[] = {
        {u"abcde", u"fg", "abcde:fg"},
        {u"\u00E9", u"\u20AC", "\xC3\xA9:\xE2\x82\xAC"},
        {std::u16string(212, u'x'), u"y", std::string(212, 'x') + ":y"},  // 214 bytes
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ZthEncryptCredentials(256, out.data(), c.first.c_str(), c.second.c_str()), 256u);
        EXPECT_EQ(rsa.Decrypt(out), c.utf8);
    }
    kvtest::LogCapture log;
    EXPECT_EQ(ZthEncryptCredentials(256, out.data(), std::u16string(213, u'x').c_str(), u"y"), 0u) << "215 bytes";
    // The limit counts UTF-8 bytes: this is far shorter in characters than the longest accepted
    // case and still one byte too long.
    EXPECT_EQ(ZthEncryptCredentials(256, out.data(), std::u16string(71, u'\u20AC').c_str(), u"y"), 0u)
        << "71 three-byte characters, the colon and y: 215 bytes";
    EXPECT_EQ(log.Count("do not fit"), 2u);
    // A buffer of the wrong size is a mistake in the program and ends the process, while text that
    // is too long only returns 0.
    EXPECT_DEATH(ZthEncryptCredentials(255, out.data(), u"a", u"b"), "ZthEncrypt");
}

TEST(CredTest, WithoutACredentialKeyNothingIsEncrypted) {
    // Clears the setting first, so the test does not depend on what ran before it.
    NetSettingsSetCredentialKey(nullptr, 0);
    kvtest::LogCapture log;
    Bytes out(256);
    EXPECT_EQ(ZthEncryptCredentials(256, out.data(), u"a", u"b"), 0u);
    EXPECT_EQ(log.Count("no credential key"), 1u);
}

}  // namespace
