#pragma once
// The hash and cipher services: SHA-1 of one or several buffers (digest as the
// five state words, little-endian), the five-step key mix, and RC4 key objects
// reached through "HCryptKey" handles (access key 'cryp').

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

using HCryptKey = HHandle;

constexpr u32 kCptHashSha1 = 0;
constexpr u32 kCptKeyRc4 = 1;

void CptHash(u32 selector, u8 out[20], u32 length, const void* data);
void CptHashVector(u32 selector, u8 out[20], u32 count, const u32* lengths, const void* const* data);
// out becomes the 20-byte key derived from the bytes (algorithm 1).
void CptKeyDerive(u32 algorithm, u32 length, const void* data, TArray<u8>* out);
// An RC4 key over the given bytes (algorithm 1); close with HandleClose.
HCryptKey CptKeyCreate(u32 algorithm, u32 length, const void* key);
// out is resized to length and receives input XOR the key's keystream.
void CptKeyCrypt(HCryptKey key, TArray<u8>* out, u32 length, const void* input);
