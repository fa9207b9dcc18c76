/*
 * Offers hashing, key mixing and RC4 behind selectors that the asserts hold to one value each.
 * Hashing runs a local context through init, one update per buffer and final, so split buffers
 * give the digest of the joined data. RC4 keys are handle objects: CptKeyCreate makes one, and
 * CptKeyCrypt looks it up with the same access key and advances its stream.
 */
#include "net/crypt/CptApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "net/crypt/CptRc4.h"
#include "net/crypt/CptSha.h"

#include <bit>

namespace {
constexpr u32 kKeyAccess = FourCC("cryp");
}

void CptHash(u32 selector, u8 out[20], u32 length, const void* data) {
    CptHashVector(selector, out, 1, &length, &data);
}

void CptHashVector(u32 selector, u8 out[20], u32 count, const u32* lengths, const void* const* data) {
    KV_ASSERT(selector == kCptHashSha1);
    KV_ASSERT(out && (count == 0 || (lengths && data)));
    CptShaContext ctx;
    CptShaInit(&ctx);
    for (u32 i = 0; i < count; ++i) CptShaUpdate(&ctx, data[i], lengths[i]);
    CptShaFinal(&ctx, out);
}

void CptKeyDerive(u32 algorithm, u32 length, const void* data, TArray<u8>* out) {
    KV_ASSERT(algorithm == kCptKeyRc4);
    KV_ASSERT(out && data && length);
    const u8* in = static_cast<const u8*>(data);
    u8 key[20];
    // Short input repeats until it fills 20 bytes. Longer input folds back by XOR: of 25 bytes,
    // numbers 20 to 24 alter bytes 0 to 4.
    for (u32 i = 0; i < 20; ++i) key[i] = in[i % length];
    for (u32 i = 20; i < length; ++i) key[i % 20] ^= in[i];
    u32 w[5];
    for (u32 i = 0; i < 5; ++i) w[i] = LeGet32(key + 4 * i);
    u32 a = kCptShaInit[0], b = kCptShaInit[1], c = kCptShaInit[2], d = kCptShaInit[3], e = kCptShaInit[4];
    for (u32 t = 0; t < 5; ++t) {
        const u32 tmp = std::rotl(a, 5) + ((b & c) | (~b & d)) + e + kCptShaK1 + w[t];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = tmp;
    }
    // The mixed words are added to the input words, not to kCptShaInit as in SHA-1.
    w[0] += a;
    w[1] += b;
    w[2] += c;
    w[3] += d;
    w[4] += e;
    out->SetCount(20);
    for (u32 i = 0; i < 5; ++i) LePut32(out->Ptr() + 4 * i, w[i]);
}

HCryptKey CptKeyCreate(u32 algorithm, u32 length, const void* key) {
    KV_ASSERT(algorithm == kCptKeyRc4);
    KV_ASSERT(key && length && length <= 256);
    return HandleCreate(new CRc4Key(static_cast<const u8*>(key), length), "HCryptKey", kKeyAccess);
}

void CptKeyCrypt(HCryptKey key, TArray<u8>* out, u32 length, const void* input) {
    CRefObject* object = HandleGetObject(key, kKeyAccess);
    KV_ASSERT(object != nullptr);
    static_cast<CRc4Key*>(object)->Crypt(out, length, static_cast<const u8*>(input));
}
