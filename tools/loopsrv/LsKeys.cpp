/*
 * Makes, writes and reads back the key files that the server and its client share. Generation
 * builds the byte blocks in memory from OpenSSL numbers and writes files once both key pairs
 * exist; loading checks the sizes before it cuts the blocks apart at fixed offsets. The two halves
 * must agree on those offsets, and numbers are stored little endian at a fixed width throughout.
 * The hexadecimal files repeat two of the binary ones and are not read when loading.
 */
#include "LsKeys.h"

#include "base/rtl/ByteLe.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace loopsrv {

namespace {
// Appends the low byte first, so 2 becomes 02 00 00 00.
void Put32(std::vector<u8>& o, u32 v) {
    for (int i = 0; i < 4; ++i) o.push_back(u8(v >> (8 * i)));
}
// Pads with zeros at the high end up to the given width, which keeps later offsets fixed even when
// a number happens to be short. A number too large for the width makes the call fail and leaves
// the output as it was.
bool PutBn(std::vector<u8>& o, const BIGNUM* n, int bytes) {
    std::vector<u8> b(size_t(bytes), 0);
    if (BN_bn2lebinpad(n, b.data(), bytes) != bytes) return false;
    o.insert(o.end(), b.begin(), b.end());
    return true;
}
bool Err(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}
}  // namespace

std::string HexText(const std::vector<u8>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (u8 b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

bool ReadFileBytes(const std::string& path, std::vector<u8>* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    u8 buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    // A zero from fread means either the end of the file or an error, and ferror tells them apart.
    // After an error the bytes read so far stay in the output.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteFileBytes(const std::string& path, const void* data, size_t length) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, length, f) == length;
    // Buffered bytes may reach the disk no earlier than the close, so its result counts too. The
    // close stands first in the expression so that it runs even after a short write.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

bool KeysGenerate(const std::string& dir, std::string* error) {
    if (!CryptoInit()) return Err(error, "OpenSSL providers did not load");
    std::error_code ec;
    // The error code is not reported here: a folder that could not be made shows up when the files
    // are written.
    std::filesystem::create_directories(dir, ec);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *p = BN_new(), *g = BN_new(), *y = BN_new(), *Y = BN_new();
    // The 1 asks for a safe prime, one where (p - 1) / 2 is prime too. The chain stops at the
    // first failure, and the frees below accept null pointers.
    bool ok = ctx && p && g && y && Y && BN_generate_prime_ex2(p, 512, 1, nullptr, nullptr, nullptr, ctx) &&
              BN_set_word(g, 2) && BN_rand_range(y, p) && BN_mod_exp(Y, g, y, p, ctx);
    std::vector<u8> block, server;
    if (ok) {
        // The client's block is 4 + 4 + 64 + 64 = 136 bytes and the server's is 4 + 64 + 64 = 132,
        // the sizes that KeysLoad insists on. The secret y goes into the server's block alone.
        Put32(block, 1);
        Put32(block, 2);
        ok = PutBn(block, p, 64) && PutBn(block, Y, 64);
        Put32(server, 2);
        ok = ok && PutBn(server, p, 64) && PutBn(server, y, 64);
    }
    BN_free(p);
    BN_free(g);
    // Wipes the secret exponent's memory before it is released.
    BN_clear_free(y);
    BN_free(Y);
    BN_CTX_free(ctx);
    if (!ok) return Err(error, "the key-agreement group could not be made");

    EVP_PKEY* rsa = EVP_RSA_gen(2048);
    if (!rsa) return Err(error, "the RSA key could not be made");
    BIGNUM *n = nullptr, *e = nullptr;
    std::vector<u8> cred;
    // The getters allocate both numbers, so they are freed here. The exponent 65537 is 01 00 01 in
    // hexadecimal and fits the 3 bytes exactly; with the modulus that makes 259 bytes.
    ok = EVP_PKEY_get_bn_param(rsa, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
         EVP_PKEY_get_bn_param(rsa, OSSL_PKEY_PARAM_RSA_E, &e) == 1 && BN_is_word(e, 65537) &&
         PutBn(cred, e, 3) && PutBn(cred, n, 256);
    BN_free(n);
    BN_free(e);
    std::string pem;
    if (ok) {
        BIO* bio = BIO_new(BIO_s_mem());
        ok = bio && PEM_write_bio_PrivateKey(bio, rsa, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (ok) {
            char* data = nullptr;
            const long len = BIO_get_mem_data(bio, &data);
            // The pointer leads into the BIO's own buffer, so the text is copied before the BIO is
            // freed.
            pem.assign(data, size_t(len));
        }
        BIO_free(bio);
    }
    EVP_PKEY_free(rsa);
    if (!ok) return Err(error, "the RSA key could not be stored");

    const std::string blockHex = HexText(block) + "\n", credHex = HexText(cred) + "\n";
    // Writing stops at the first failure, which can leave a folder with new and old files mixed.
    ok = WriteFileBytes(dir + "/keyblock.bin", block.data(), block.size()) &&
         WriteFileBytes(dir + "/keyblock.hex", blockHex.data(), blockHex.size()) &&
         WriteFileBytes(dir + "/dh-server.bin", server.data(), server.size()) &&
         WriteFileBytes(dir + "/credkey.bin", cred.data(), cred.size()) &&
         WriteFileBytes(dir + "/credkey.hex", credHex.data(), credHex.size()) &&
         WriteFileBytes(dir + "/rsa-private.pem", pem.data(), pem.size());
    return ok || Err(error, "cannot write into " + dir);
}

// Fills the output as it goes, so after a failure it may hold part of the keys and must not be
// used.
bool KeysLoad(const std::string& dir, Keys* out, std::string* error) {
    std::vector<u8> server, pem;
    if (!ReadFileBytes(dir + "/keyblock.bin", &out->keyBlock) || out->keyBlock.size() != kKeyBlockBytes)
        return Err(error, dir + "/keyblock.bin: missing or not 136 bytes");
    if (!ReadFileBytes(dir + "/dh-server.bin", &server) || server.size() != 132)
        return Err(error, dir + "/dh-server.bin: missing or not 132 bytes");
    if (!ReadFileBytes(dir + "/credkey.bin", &out->credKey) || out->credKey.size() != 259)
        return Err(error, dir + "/credkey.bin: missing or not 259 bytes");
    if (!ReadFileBytes(dir + "/rsa-private.pem", &pem)) return Err(error, dir + "/rsa-private.pem: missing");
    out->dh.g = LeGet32(server.data());
    out->dh.p.assign(server.begin() + 4, server.begin() + 68);
    out->dh.y.assign(server.begin() + 68, server.end());
    out->rsaPrivatePem.assign(pem.begin(), pem.end());
    // Compares the leading word 1, then g and p, which both files hold. This catches a folder
    // whose two files come from different runs before a handshake fails for no visible reason.
    if (LeGet32(out->keyBlock.data()) != 1 || LeGet32(out->keyBlock.data() + 4) != out->dh.g ||
        !std::equal(out->dh.p.begin(), out->dh.p.end(), out->keyBlock.begin() + 8))
        return Err(error, dir + ": keyblock.bin and dh-server.bin do not belong together");
    return true;
}

}  // namespace loopsrv
