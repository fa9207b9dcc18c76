/*
 * Derives the connection secrets and runs the stream cipher. MsgKeyAgree parses the parameter
 * block with MsgKeyParamsRead and raises the generator and the server's value to one secret
 * exponent; MsgKeyXor combines two 20-byte strings, and MsgRc4Init must prepare a state before
 * MsgRc4Crypt uses it.
 */
#include "net/msg/MsgKey.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "net/gc/NetSettings.h"
#include "net/crypt/CptSha.h"

#include <bit>
#include <initializer_list>

// A wrong size or null block leaves out untouched, while a wrong version still fills it, so the
// fields count only when the result is 1.
u32 MsgKeyParamsRead(u32 size, const void* block, MsgKeyParams* out) {
    KV_ASSERT(out);
    if (size != kMsgKeyParamsBytes || !block) return 0;
    const u8* b = static_cast<const u8*>(block);
    out->version = LeGet32(b);
    out->generator = LeGet32(b + 4);
    MemCopy(out->prime, b + 8, kMsgKeyNumberBytes);
    MemCopy(out->serverPublic, b + 8 + kMsgKeyNumberBytes, kMsgKeyNumberBytes);
    return out->version == 1 ? 1 : 0;
}

const u8* MsgGetKeyParams(u32* size) {
    KV_ASSERT(size);
    return NetSettingsGetKeyParams(size);
}

void MsgKeyAgree(u32 blockSize, const void* block, u32 seedLength, const u8* seed, BigNum* shared,
                 BigNum* clientPublic) {
    KV_ASSERT(seed && seedLength == kMsgKeyBytes && shared && clientPublic);
    MsgKeyParams params;
    // Returns before shared or clientPublic is touched, so they keep what the caller put there.
    if (!MsgKeyParamsRead(blockSize, block, &params)) return;
    BigNum s, x, g, p, y;
    for (BigNum* n : {&s, &x, &g, &p, &y}) BigNumInit(n);
    BigNumFromBytes(&s, seedLength, seed);
    BigNumFromSeed(&x, 512, &s);
    BigNumFromU32(&g, params.generator);
    BigNumFromBytes(&p, kMsgKeyNumberBytes, params.prime);
    BigNumFromBytes(&y, kMsgKeyNumberBytes, params.serverPublic);
    // An empty prime gives no modulus to reduce by, so both powers are skipped.
    if (p.count) {
        BigNumModExp(clientPublic, &g, &x, &p);
        BigNumModExp(shared, &y, &x, &p);
    }
    // The exponent and its seed are secret, so their whole capacity is cleared while the words
    // still belong to them.
    MemZero(x.words, size_t(x.capacity) * 4);
    MemZero(s.words, size_t(s.capacity) * 4);
    for (BigNum* n : {&s, &x, &g, &p, &y}) BigNumFree(n);
}

void MsgKeyXor(u32 outLength, u8* out, u32 aLength, const u8* a, u32 bLength, const u8* b) {
    KV_ASSERT(outLength == kMsgKeyBytes && aLength == kMsgKeyBytes && bLength == kMsgKeyBytes);
    KV_ASSERT(out && a && b);
    // Each byte is read before it is written, so out may be the same buffer as a or b.
    for (u32 i = 0; i < kMsgKeyBytes; ++i) out[i] = a[i] ^ b[i];
}

void MsgRc4Init(Rc4State* state, u32 length, const u8* key) {
    KV_ASSERT(state && length <= kMsgKeyBytes && (key || !length));
    // A shorter key is padded with zeros, and the schedule below takes all 20 bytes whatever the
    // length.
    u8 mixed[kMsgKeyBytes] = {};
    for (u32 i = 0; i < length; ++i) mixed[i] ^= key[i];
    u32 w[5];
    for (u32 i = 0; i < 5; ++i) w[i] = LeGet32(mixed + 4 * i);
    u32 a = kCptShaInit[0], b = kCptShaInit[1], c = kCptShaInit[2], d = kCptShaInit[3], e = kCptShaInit[4];
    // Not the SHA-1 step order: steps 4 and 5 update e and d again.
    e += ((b & c) | (~b & d)) + w[0] + kCptShaK1 + std::rotl(a, 5);
    b = std::rotl(b, 30);
    d += ((a & b) | (~a & c)) + w[1] + kCptShaK1 + std::rotl(e, 5);
    a = std::rotl(a, 30);
    c += ((e & a) | (~e & b)) + w[2] + kCptShaK1 + std::rotl(d, 5);
    e = std::rotl(e, 30);
    e += (b ^ c ^ d) + w[3] + kCptShaK2 + std::rotl(a, 5);
    b = std::rotl(b, 30);
    d += (a ^ b ^ c) + w[4] + kCptShaK2 + std::rotl(e, 5);
    a = std::rotl(a, 30);
    w[0] += a;
    w[1] += b;
    w[2] += c;
    w[3] += d;
    w[4] += e;
    for (u32 i = 0; i < 5; ++i) LePut32(mixed + 4 * i, w[i]);
    Rc4Schedule(state, mixed, kMsgKeyBytes);
    MemZero(mixed, sizeof mixed);
}

// Encrypts and decrypts alike. The state advances with the data, so bytes must be passed in stream
// order.
void MsgRc4Crypt(Rc4State* state, u32 length, const u8* in, u8* out) {
    Rc4Crypt(state, length, in, out);
}
