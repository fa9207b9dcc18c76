#pragma once
// Test keys of the loopback server. These are test keys: they never become
// the program's defaults.
//
// Files in a key folder:
//   keyblock.bin     the client's 136-byte key-agreement block {u32 1, u32 g, p, Y}
//   keyblock.hex     the same bytes as hexadecimal text (the client setting)
//   dh-server.bin    the server's values {u32 g, p (64 LE), y (64 LE)}
//   credkey.bin      the client's credential key: 3-byte exponent, 256-byte modulus, LE
//   credkey.hex      the same bytes as hexadecimal text (the client setting)
//   rsa-private.pem  the server's private credential key

#include "base/rtl/Types.h"
#include "LsCrypto.h"

#include <string>
#include <vector>

namespace loopsrv {

struct Keys {
    DhServer dh;
    std::vector<u8> keyBlock;   // 136 bytes
    std::vector<u8> credKey;    // 259 bytes
    std::string rsaPrivatePem;
};

// Makes a 512-bit safe prime p, g = 2, a random y, Y = g^y mod p, and a
// 2048-bit RSA key with e = 65537, and writes the files above into dir.
bool KeysGenerate(const std::string& dir, std::string* error);
bool KeysLoad(const std::string& dir, Keys* out, std::string* error);

std::string HexText(const std::vector<u8>& bytes);
bool ReadFileBytes(const std::string& path, std::vector<u8>* out);
bool WriteFileBytes(const std::string& path, const void* data, size_t length);

}  // namespace loopsrv
