#pragma once
// Key agreement and the stream cipher of the message connections. The client
// sends g^x mod p; the server answers with a 20-byte connection key masked by
// the first 20 bytes of Y^x mod p, where Y is the server's public value from
// the stored parameter block. Both directions then run RC4 keyed with the
// mixed connection key.
//
// Kept because the servers speak it, and changed nowhere on the wire:
// - the group is 512 bits;
// - RC4 has no integrity check: a changed byte is not detected;
// - one keystream serves both directions (the send state starts as a copy of
//   the receive state), so the XOR of the two ciphertexts leaks the plaintexts;
// - the server is authenticated only through its stored public value.

#include "base/rtl/Types.h"
#include "net/msg/BigNum.h"
#include "net/crypt/CptRc4.h"

constexpr u32 kMsgKeyParamsBytes = 136;
constexpr u32 kMsgKeyBytes = 20;
constexpr u32 kMsgKeyNumberBytes = 64;

// The stored block: u32 version 1, u32 generator, the prime and the server's
// public value as 64 bytes little-endian each.
struct MsgKeyParams {
    u32 version;
    u32 generator;
    u8 prime[kMsgKeyNumberBytes];
    u8 serverPublic[kMsgKeyNumberBytes];
};
static_assert(4 + 4 + 2 * kMsgKeyNumberBytes == kMsgKeyParamsBytes);

// -> 1 with the fields of a 136-byte block of version 1; 0 otherwise.
u32 MsgKeyParamsRead(u32 size, const void* block, MsgKeyParams* out);
// The block of the network settings; null (size 0) when none is set.
const u8* MsgGetKeyParams(u32* size);
// x = the seed expanded to 512 bits; shared = Y^x mod p, clientPublic = g^x mod p.
// Nothing (both 0) unless the block is a valid one.
void MsgKeyAgree(u32 blockSize, const void* block, u32 seedLength, const u8* seed, BigNum* shared,
                 BigNum* clientPublic);
// out = a XOR b, 20 bytes each.
void MsgKeyXor(u32 outLength, u8* out, u32 aLength, const u8* a, u32 bLength, const u8* b);
// The key schedule with the five-step mix of the key (at most 20 bytes).
void MsgRc4Init(Rc4State* state, u32 length, const u8* key);
void MsgRc4Crypt(Rc4State* state, u32 length, const u8* in, u8* out);
