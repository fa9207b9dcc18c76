/*
 * Computes SHA-1 over data that arrives in pieces of any size. CptShaInit comes first;
 * CptShaUpdate compresses each full 64-byte block and keeps the remainder in ctx->block, and
 * CptShaFinal sends the padding through the same update. ctx->bits counts the message and also
 * tells how many bytes of the block are filled. After CptShaFinal a context needs CptShaInit again
 * before its next message.
 */
#include "net/crypt/CptSha.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"

#include <bit>

namespace ICptSha {

inline u32 Be32(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]);
}

// One step updates e and b in place; the caller rotates the roles of the five
// words, so no step moves a word.
#define KV_SHA_STEP(a, b, c, d, e, f, k, wt)           \
    do {                                               \
        e += std::rotl(a, 5) + (f) + (k) + (wt);       \
        b = std::rotl(b, 30);                          \
    } while (0)
#define KV_SHA_CH(b, c, d) (d ^ (b & (c ^ d)))
#define KV_SHA_PARITY(b, c, d) (b ^ c ^ d)
#define KV_SHA_MAJ(b, c, d) ((b & c) | (d & (b | c)))
// The 80-word schedule lives in a ring of 16: offsets 13, 8 and 2 modulo 16 are t-3, t-8 and t-14,
// and the slot being overwritten still holds t-16. The steps must therefore run in order and
// evaluate this once each.
#define KV_SHA_NEXT(t) (w[(t) & 15] = std::rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))

void Block(u32 state[5], const u8* p) {
    u32 w[16];
    for (u32 i = 0; i < 16; ++i) w[i] = Be32(p + 4 * i);
    u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
// After five steps each name is back in its first role, so the body can be repeated without moving
// words.
#define KV_SHA_FIVE(f, k, W)                                 \
    do {                                                      \
        KV_SHA_STEP(a, b, c, d, e, f(b, c, d), k, W(t));     \
        KV_SHA_STEP(e, a, b, c, d, f(a, b, c), k, W(t + 1)); \
        KV_SHA_STEP(d, e, a, b, c, f(e, a, b), k, W(t + 2)); \
        KV_SHA_STEP(c, d, e, a, b, f(d, e, a), k, W(t + 3)); \
        KV_SHA_STEP(b, c, d, e, a, f(c, d, e), k, W(t + 4)); \
    } while (0)
#define KV_SHA_LOAD(t) w[t]
    u32 t = 0;
#pragma GCC unroll 4
    for (; t < 15; t += 5) KV_SHA_FIVE(KV_SHA_CH, kCptShaK1, KV_SHA_LOAD);
    // Step 15 reads the last loaded word; 16 to 19 expand.
    KV_SHA_STEP(a, b, c, d, e, KV_SHA_CH(b, c, d), kCptShaK1, w[15]);
    KV_SHA_STEP(e, a, b, c, d, KV_SHA_CH(a, b, c), kCptShaK1, KV_SHA_NEXT(16));
    KV_SHA_STEP(d, e, a, b, c, KV_SHA_CH(e, a, b), kCptShaK1, KV_SHA_NEXT(17));
    KV_SHA_STEP(c, d, e, a, b, KV_SHA_CH(d, e, a), kCptShaK1, KV_SHA_NEXT(18));
    KV_SHA_STEP(b, c, d, e, a, KV_SHA_CH(c, d, e), kCptShaK1, KV_SHA_NEXT(19));
#pragma GCC unroll 4
    for (t = 20; t < 40; t += 5) KV_SHA_FIVE(KV_SHA_PARITY, kCptShaK2, KV_SHA_NEXT);
#pragma GCC unroll 4
    for (; t < 60; t += 5) KV_SHA_FIVE(KV_SHA_MAJ, 0x8F1BBCDCu, KV_SHA_NEXT);
#pragma GCC unroll 4
    for (; t < 80; t += 5) KV_SHA_FIVE(KV_SHA_PARITY, 0xCA62C1D6u, KV_SHA_NEXT);
#undef KV_SHA_LOAD
#undef KV_SHA_FIVE
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

#undef KV_SHA_NEXT
#undef KV_SHA_MAJ
#undef KV_SHA_PARITY
#undef KV_SHA_CH
#undef KV_SHA_STEP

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
    // A partial block is topped up first: with 60 bytes held and 10 new ones, 4 complete the block
    // and 6 are kept at the end.
    if (used) {
        const u32 take = length < 64 - used ? length : 64 - used;
        MemCopy(ctx->block + used, p, take);
        p += take;
        length -= take;
        used += take;
        if (used < 64) return;
        ICptSha::Block(ctx->state, ctx->block);
    }
    for (; length >= 64; p += 64, length -= 64) ICptSha::Block(ctx->state, p);
    MemCopy(ctx->block, p, length);
}

void CptShaFinal(CptShaContext* ctx, u8 out[kCptShaBytes]) {
    KV_ASSERT(ctx && out);
    // Saved first, because the update with the padding raises ctx->bits.
    const u64 bits = ctx->bits;
    u8 pad[72] = {0x80};
    const u32 used = u32(bits / 8 % 64);
    // Pads to 56 modulo 64, which leaves 8 bytes for the big-endian bit count. With 55 bytes held
    // 1 byte is enough; with 56 it takes 64, and the length then fills pad to its full 72.
    const u32 padLength = (used < 56 ? 56 : 120) - used;
    for (u32 i = 0; i < 8; ++i) pad[padLength + i] = u8(bits >> (56 - 8 * i));
    CptShaUpdate(ctx, pad, padLength + 8);
    for (u32 i = 0; i < 5; ++i) LePut32(out + 4 * i, ctx->state[i]);
}
