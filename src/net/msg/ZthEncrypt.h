#pragma once
// Encryption of the store checkout's two private texts: "first:second" in
// UTF-8, RSAES-OAEP with SHA-1, MGF1 with SHA-1 and the empty label, under the
// credential public key of the network settings.

#include "base/rtl/Types.h"

constexpr u32 kZthCipherBytes = 256;
// The longest joined text the 2048-bit key takes, in UTF-8 bytes.
constexpr u32 kZthMessageLimit = kZthCipherBytes - 42;

// -> the ciphertext's length (256), or 0 (logged) when no credential key is
// set or the joined text is longer than 214 UTF-8 bytes. A capacity below the
// ciphertext is fatal.
u32 ZthEncryptCredentials(u32 capacity, u8* out, const char16_t* first, const char16_t* second);
