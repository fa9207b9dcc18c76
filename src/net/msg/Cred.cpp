/*
 * Derives the login digests and serves random bytes to its callers. The two hash functions lay
 * their inputs out in a fixed stack buffer and pass it to CptHash. CredRandomBytes mixes system
 * randomness with a 20-byte pool that carries over from call to call, so one lock covers the stir,
 * the digest and the feedback.
 */
#include "net/msg/Cred.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "net/crypt/CptApi.h"
#include "platform/io/ExeIo.h"

#include <sys/random.h>

#include <bit>
#include <mutex>

namespace {

constexpr u32 kPasswordUnits = 100;
constexpr u32 kNameUnits = 63;

// The pool is shared with the socket thread, which draws the connect seed.
std::mutex s_poolLock;
u8 s_pool[20];

void SystemRandom(u8* out, u32 length) {
    u32 got = 0;
    while (got < length) {
        const ssize_t n = getrandom(out + got, length - got, 0);
        if (n <= 0) {
            LOG_KEYED(2, "CredRandomBytes: the system's random source failed; clocks only");
            return;
        }
        got += u32(n);
    }
}

u32 PoolWord(u32 i) {
    return LeGet32(s_pool + 4 * i);
}

void PoolXor(u32 i, u32 v) {
    LePut32(s_pool + 4 * i, PoolWord(i) ^ v);
}

}  // namespace

void CredPasswordHash(const char16_t* accountName, const char16_t* password, u8 out[20]) {
    KV_ASSERT(accountName && password && out);
    u8 bytes[2 * (kPasswordUnits + kNameUnits)];
    u32 n = 0;
    for (u32 i = 0; i < kPasswordUnits && password[i]; ++i, n += 2) LePut16(bytes + n, password[i]);
    // Neither terminator is hashed, so the name starts right after the password: 8 password units
    // put it at byte 16.
    for (u32 i = 0; i < kNameUnits && accountName[i]; ++i, n += 2) {
        char16_t c = accountName[i];
        // Folding stops at A-Z: "Bob" and "bob" give one hash, while letters outside that range
        // keep their case.
        if (c >= 'A' && c <= 'Z') c = char16_t(c - 'A' + 'a');
        LePut16(bytes + n, c);
    }
    CptHash(kCptHashSha1, out, n, bytes);
}

void CredChallengeHash(u32 first, u32 second, const u8 value[20], u8 out[20]) {
    KV_ASSERT(value && out);
    u8 bytes[28];
    LePut32(bytes, first);
    LePut32(bytes + 4, second);
    for (u32 i = 0; i < 20; ++i) bytes[8 + i] = value[i];
    CptHash(kCptHashSha1, out, 28, bytes);
}

void CredRandomBytes(u32 length, void* buffer) {
    KV_ASSERT(buffer || !length);
    u8* b = static_cast<u8*>(buffer);
    SystemRandom(b, length);
    std::lock_guard<std::mutex> g(s_poolLock);
    // At least 20 steps touch every pool byte, and a longer buffer is walked to its end. With
    // length 4 the buffer is used five times; with 32 the pool index wraps after 20.
    const u32 steps = length > 20 ? length : 20;
    if (length) {
        for (u32 k = 0, i = 0, j = 0; k < steps; ++k) {
            s_pool[i] ^= b[j];
            if (++i == 20) i = 0;
            if (++j == length) j = 0;
        }
    }
    PoolXor(0, ExeTimeGetTickCount());
    // Word 0 has to be mixed first, as words 1 and 3 take its new value rotated.
    PoolXor(1, std::rotl(PoolWord(0), 1));
    PoolXor(2, u32(ExeTimeGetSystemFileTime()));
    PoolXor(3, std::rotl(PoolWord(0), 1));
    PoolXor(0, ExeIoGetStat(5));
    PoolXor(1, std::rotl(PoolWord(0), 1));
    PoolXor(2, ExeIoGetStat(4));
    PoolXor(3, std::rotl(PoolWord(0), 1));
    u8 digest[20];
    CptHash(kCptHashSha1, digest, 20, s_pool);
    if (length) {
        for (u32 k = 0, i = 0, j = 0; k < steps; ++k) {
            b[j] ^= digest[i];
            if (++i == 20) i = 0;
            if (++j == length) j = 0;
        }
    }
    // Feeding the digest back moves the pool on for the next call.
    for (u32 i = 0; i < 5; ++i) PoolXor(i, LeGet32(digest + 4 * i));
}

void CredRandomWord(u32* word) {
    KV_ASSERT(word);
    CredRandomBytes(4, word);
}

bool CredPasswordLongEnough(const char16_t* text) {
    KV_ASSERT(text);
    return StrLenW(text) > 6;
}
