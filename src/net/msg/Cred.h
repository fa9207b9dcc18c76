#pragma once
// Credential hashes and the process-wide random byte source that seeds the key
// agreement, the credential encryption and the login's client random.

#include "base/rtl/Types.h"

// SHA-1 (as CptHash gives it) of the password's first 100 units followed by
// the account name's first 63 units with A-Z lowered, as little-endian units.
void CredPasswordHash(const char16_t* accountName, const char16_t* password, u8 out[20]);
// CptHash of first, second (u32 little-endian) and the 20-byte value.
void CredChallengeHash(u32 first, u32 second, const u8 value[20], u8 out[20]);
// Fills the buffer with random bytes. The system's random source fills it
// first; the pool then stirs it, mixes in clocks and counters, and XORs its
// digest over it.
void CredRandomBytes(u32 length, void* buffer);
void CredRandomWord(u32* word);
// More than 6 UTF-16 units.
bool CredPasswordLongEnough(const char16_t* text);
