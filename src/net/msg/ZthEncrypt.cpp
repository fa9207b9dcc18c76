/*
 * Builds one padded RSA block from two joined texts and encrypts it with the stored public key.
 * The text is joined and converted first, then padded and masked in place with Sha1 and MaskWith,
 * and finally raised to the key's exponent. BigNum works on little-endian bytes, so the block is
 * reversed on the way in and on the way out.
 */
#include "net/msg/ZthEncrypt.h"

#include "base/rtl/Array.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Str.h"
#include "net/gc/NetSettings.h"
#include "net/msg/BigNum.h"
#include "net/crypt/CptApi.h"
#include "net/msg/Cred.h"

namespace {

// SHA-1 in the standard byte order.
void Sha1(const void* const* parts, const u32* lengths, u32 count, u8 out[20]) {
    CptHashVector(kCptHashSha1, out, count, lengths, parts);
    // The hash leaves little-endian words, so each group of four bytes is reversed: 01 02 03 04
    // becomes 04 03 02 01.
    for (u32 i = 0; i < 20; i += 4) {
        const u32 w = LeGet32(out + i);
        out[i] = u8(w >> 24);
        out[i + 1] = u8(w >> 16);
        out[i + 2] = u8(w >> 8);
        out[i + 3] = u8(w);
    }
}

// data ^= MGF1(seed, length).
void MaskWith(const u8* seed, u32 seedLength, u8* data, u32 length) {
    u8 counter[4];
    u8 block[20];
    // The last block is cut to fit: 235 bytes take 12 blocks, of which the last gives 15 bytes.
    for (u32 c = 0, at = 0; at < length; ++c, at += 20) {
        counter[0] = u8(c >> 24);
        counter[1] = u8(c >> 16);
        counter[2] = u8(c >> 8);
        counter[3] = u8(c);
        const void* parts[] = {seed, counter};
        const u32 lengths[] = {seedLength, 4};
        Sha1(parts, lengths, 2, block);
        for (u32 i = 0; i < 20 && at + i < length; ++i) data[at + i] ^= block[i];
    }
}

}  // namespace

u32 ZthEncryptCredentials(u32 capacity, u8* out, const char16_t* first, const char16_t* second) {
    KV_ASSERT(out && first && second);
    u32 keySize = 0;
    const u8* key = NetSettingsGetCredentialKey(&keySize);
    if (!key) {
        LogPrintA(2, "ZthEncryptCredentials: no credential key is set");
        return 0;
    }
    TArray<char16_t> joined;
    StrAppendPrintfW(joined, u"%s:%s", first, second);
    TArray<char> utf8;
    utf8.SetCount(StrUtf8MaxSize(joined.Ptr()) + 1);
    const u32 m = StrToUtf8(utf8.Ptr(), joined.Ptr(), utf8.Count());

    BigNum n, e, c;
    BigNumInit(&n);
    BigNumInit(&e);
    BigNumInit(&c);
    // The key is stored as a 3-byte exponent followed by the 256-byte modulus.
    BigNumFromBytes(&e, 3, key);
    BigNumFromBytes(&n, 256, key + 3);
    u32 k = 0;
    BigNumBytes(&n, &k);
    u32 result = 0;
    // The 42 bytes are the leading zero, the seed, the label hash and the 1 marker (1 + 20 + 20 +
    // 1). Testing k first keeps k - 42 from wrapping.
    if (k < 42 || m > k - 42) {
        LogPrintA(2, "ZthEncryptCredentials: %u bytes of text do not fit the key", m);
    } else {
        KV_ASSERT(capacity >= k);
        // EM = 0 || maskedSeed || maskedDB, DB = lHash || PS || 1 || M.
        TArray<u8> em;
        // Zeroing supplies both the leading 0, which keeps the number below the modulus, and the
        // padding PS.
        em.SetCountZeroed(k);
        u8* seed = em.Ptr() + 1;
        u8* db = em.Ptr() + 21;
        const u32 dbLength = k - 21;
        const void* none[] = {""};
        const u32 zero[] = {0};
        Sha1(none, zero, 1, db);
        // With k = 256 and m = 10, db has 235 bytes: the marker is at 224 and the text fills 225
        // to 234.
        db[dbLength - m - 1] = 1;
        MemCopy(db + dbLength - m, utf8.Ptr(), m);
        CredRandomBytes(20, seed);
        // The order matters: the seed masks db, then the masked db masks the seed, and a decoder
        // undoes them in reverse.
        MaskWith(seed, 20, db, dbLength);
        MaskWith(db, dbLength, seed, 20);
        // m is EM read big-endian; c = m^e mod n, written big-endian in k bytes.
        TArray<u8> le;
        le.SetCount(k);
        for (u32 i = 0; i < k; ++i) le[i] = em[k - 1 - i];
        BigNum message;
        BigNumInit(&message);
        BigNumFromBytes(&message, k, le.Ptr());
        BigNumModExp(&c, &message, &e, &n);
        BigNumFree(&message);
        MemZero(em.Ptr(), k);
        MemZero(le.Ptr(), k);
        u32 cLength = 0;
        const u8* cBytes = BigNumBytes(&c, &cLength);
        // A result shorter than the key is filled with zeros at the front, so the ciphertext keeps
        // its k bytes.
        for (u32 i = 0; i < k; ++i) out[k - 1 - i] = i < cLength ? cBytes[i] : 0;
        result = k;
    }
    // Reached after success and after a text that was too long, so the plain text is cleared
    // either way.
    MemZero(utf8.Ptr(), utf8.Count());
    MemZero(joined.Ptr(), size_t(joined.Count()) * 2);
    BigNumFree(&n);
    BigNumFree(&e);
    BigNumFree(&c);
    return result;
}
