#pragma once
// The loopback server's cryptography, on OpenSSL and zlib only: the key
// agreement's arithmetic, the connection key's mixing, RC4 and SHA-1.

#include "base/rtl/Types.h"

#include <memory>
#include <string>
#include <vector>

namespace loopsrv {

// Loads OpenSSL's default and legacy providers (RC4 lives in the legacy one).
bool CryptoInit();

// The connection key's pre-mixing: five SHA-1-style steps, the fourth and fifth
// updating e and d again. key may be shorter than 20 bytes (zero padded).
void MixKey(const u8* key, u32 length, u8 out[20]);

// One direction of RC4 through OpenSSL, keyed with an already mixed 20-byte key.
class Rc4 {
public:
    Rc4();
    ~Rc4();
    Rc4(const Rc4&) = delete;
    Rc4& operator=(const Rc4&) = delete;
    bool Init(const u8 mixedKey[20]);
    void Crypt(const u8* in, size_t length, u8* out);
    void Crypt(std::vector<u8>& inOut) { Crypt(inOut.data(), inOut.size(), inOut.data()); }

private:
    void* ctx_ = nullptr;
};

// The group and the server's values. p and y little-endian, 64 bytes each.
struct DhServer {
    u32 g = 0;
    std::vector<u8> p, y;
};
// The client's stored block: {u32 1, u32 g, p (64 LE), Y (64 LE)}.
constexpr u32 kKeyBlockBytes = 136;

// K = X^y mod p; k20 = the first 20 bytes of K's byte form, zero padded.
// False when X is empty, not a multiple of 4 bytes long, above 64 bytes, or
// not below p.
bool DhServerShared(const DhServer& key, const u8* x, size_t n, u8 k20[20]);

// The peer's side: a random exponent; X's byte form (4 bytes per significant
// word) and the masking value from Y. False on a block of the wrong layout.
bool DhClient(const u8* block, size_t blockLength, std::vector<u8>* xBytes, u8 k20[20]);

// SHA-1 in the standard byte order.
void Sha1(const void* data, size_t length, u8 out[20]);

void RandomBytes(u8* out, size_t length);

// The login proof: H = SHA-1 of the UTF-16LE text of password[:100] followed
// by the account name's first 63 units with A-Z lowered; proof = SHA-1 of
// {LE32 client random, LE32 challenge, H}. Both digests as the client keeps
// them: each 4-byte group reversed.
void PasswordHash(const std::u16string& account, const std::u16string& password, u8 out[20]);
void LoginProof(u32 clientRandom, u32 challenge, const u8 hash[20], u8 out[20]);

u32 Crc32(const void* data, size_t length);
// Continues a CRC-32 over more bytes.
u32 Crc32Continue(u32 crc, const void* data, size_t length);

// Decrypts an RSAES-OAEP block (SHA-1, MGF1 with SHA-1, empty label) with the
// private key in PEM form. False when it does not decrypt.
bool RsaOaepDecrypt(const std::string& pem, const u8* block, size_t length, std::vector<u8>* out);

}  // namespace loopsrv
