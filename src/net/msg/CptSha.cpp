/*
 * Hashes a byte stream in 64-byte blocks with the SHA-1 schedule and rounds, taking the initial
 * state and the first two round constants from named values. Call CptShaInit, then CptShaUpdate
 * any number of times, then CptShaFinal, which pads through CptShaUpdate itself. The bit count in
 * the context also tells how full its block buffer is.
 */
#include "net/msg/CptSha.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"

#include <bit>

namespace ICptSha {

inline u32 Be32(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]);
}

void Block(u32 state[5], const u8* p) {
    u32 w[16];
    for (u32 i = 0; i < 16; ++i) w[i] = Be32(p + 4 * i);
    u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
// w is a ring of 16 words: offsets 13, 8, 2 and 0 mean t-3, t-8, t-14 and t-16. At t = 16 it reads
// w[13], w[8], w[2] and w[0], then overwrites w[0].
#define KV_SHA_W(t) (w[(t) & 15] = std::rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define KV_SHA_STEP(f, k, wt)                                  \
    do {                                                       \
        const u32 tmp = std::rotl(a, 5) + (f) + e + (k) + (wt); \
        e = d;                                                 \
        d = c;                                                 \
        c = std::rotl(b, 30);                                  \
        b = a;                                                 \
        a = tmp;                                               \
    } while (0)
    for (u32 t = 0; t < 16; ++t) KV_SHA_STEP((b & c) | (~b & d), kCptShaK1, w[t]);
    for (u32 t = 16; t < 20; ++t) KV_SHA_STEP((b & c) | (~b & d), kCptShaK1, KV_SHA_W(t));
    for (u32 t = 20; t < 40; ++t) KV_SHA_STEP(b ^ c ^ d, kCptShaK2, KV_SHA_W(t));
    for (u32 t = 40; t < 60; ++t) KV_SHA_STEP((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, KV_SHA_W(t));
    for (u32 t = 60; t < 80; ++t) KV_SHA_STEP(b ^ c ^ d, 0xCA62C1D6u, KV_SHA_W(t));
#undef KV_SHA_STEP
#undef KV_SHA_W
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace ICptSha

void CptShaInit(CptShaContext* ctx) {
    KV_ASSERT(ctx);
    ctx->bits = 0;
    MemCopy(ctx->state, kCptShaInit, sizeof ctx->state);
}

void CptShaUpdate(CptShaContext* ctx, const void* data, u32 length) {
    KV_ASSERT(ctx && (data || !length));
    const u8* p = static_cast<const u8*>(data);
    u32 used = u32(ctx->bits / 8 % 64);
    ctx->bits += u64(length) * 8;
    if (used) {
        const u32 take = length < 64 - used ? length : 64 - used;
        MemCopy(ctx->block + used, p, take);
        p += take;
        length -= take;
        used += take;
        // A block still short of 64 bytes waits for more data; going on would let the tail copy
        // overwrite its start.
        if (used < 64) return;
        ICptSha::Block(ctx->state, ctx->block);
    }
    for (; length >= 64; p += 64, length -= 64) ICptSha::Block(ctx->state, p);
    MemCopy(ctx->block, p, length);
}

void CptShaFinal(CptShaContext* ctx, u8 out[kCptShaBytes]) {
    KV_ASSERT(ctx && out);
    // Saved first, because the padding's own update raises ctx->bits.
    const u64 bits = ctx->bits;
    u8 pad[72] = {0x80};
    const u32 used = u32(bits / 8 % 64);
    // Leaves 8 bytes for the length: 3 buffered bytes take 53 + 8, ending at 64, while 60 take 60
    // + 8, ending at 128. The longest case, 56, fills all 72 bytes of pad.
    const u32 padLength = (used < 56 ? 56 : 120) - used;
    for (u32 i = 0; i < 8; ++i) pad[padLength + i] = u8(bits >> (56 - 8 * i));
    CptShaUpdate(ctx, pad, padLength + 8);
    for (u32 i = 0; i < 5; ++i) LePut32(out + 4 * i, ctx->state[i]);
}
