/*
 * Builds a chunk's light texture in small steps paid from a budget. The shadow stage fills
 * tex->shadow, then the light stage fills tex->lightBuffer some cell rows per call and, in a
 * further call, encodes it with its smaller levels into tex->lightImage. A call that cannot pay
 * returns 0 and leaves the task as it was, so it can be repeated; a paid step returns 1. Both
 * buffers sit in the shared TrnTex and carry no chunk mark, so one chunk's stages must finish
 * before another chunk's begin.
 */
#include "terrain/TrnTexLight.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/texture/GrImage.h"
#include "terrain/TrnCodecShadow.h"
#include "terrain/TrnCreate.h"

#include <cstring>

namespace {

constexpr s32 kShadowCost = 300;
// These tables are indexed by texture level, so a chunk's level must stay within 0 to 3.
const s32 kStepCost[4] = {1500, 1300, 210, 125};
const u32 kRowsPerStep[4] = {16, 32, 32, 32};
const s32 kEncodeCost[4] = {1000, 601, 151, 38};
constexpr u32 kDone = 0x10000;
constexpr u32 kStride = 256;  // light buffer row

u32 Level(const TrnChunk* c) {
    return u32(c->textureDistanceClass < 0 ? 0 : c->textureDistanceClass);
}

// Shadow bit at bitmap column x, row y (border included).
u32 Bit(const u8* shadow, u32 x, u32 y) {
    return (shadow[y * TRN_SHADOW_STRIDE + x / 8] >> (7 - x % 8)) & 1;
}

u32 Count(const u8* shadow, u32 x, u32 y, u32 n) {
    u32 k = 0;
    for (u32 j = 0; j < n; ++j)
        for (u32 i = 0; i < n; ++i) k += Bit(shadow, x + i, y + j);
    return k;
}

// The 1 2 1 / 2 4 2 / 1 2 1 tent of per-group counts around (x, y), groups
// n bits a side.
u32 Tent(const u8* shadow, u32 x, u32 y, u32 n) {
    static const u32 w[3] = {1, 2, 1};
    u32 k = 0;
    for (u32 j = 0; j < 3; ++j)
        for (u32 i = 0; i < 3; ++i) k += w[i] * w[j] * Count(shadow, x + i * n - n, y + j * n - n, n);
    return k;
}

void LightCell(TrnTex* tex, const TrnTerrain* t, const TrnChunk* chunk, u32 L, u32 c, u32 r) {
    const u32 n = 8 >> L;
    u8* out = tex->lightBuffer + r * n * kStride + c * n;
    const u8* mask = t->map.shadows.masks.Ptr() + size_t(chunk->cy * t->chunksX + chunk->cx) * 128;
    // One bit per cell, highest bit first, 128 bytes per chunk: row 1, column 1 is cell 33, bit 6
    // of byte 4. A set bit makes the whole cell dark without reading the shadow bitmap.
    const u32 cell = r * 32 + c;
    if (t->map.shadows.masks.Count() >= size_t(chunk->cy * t->chunksX + chunk->cx + 1) * 128 &&
        ((mask[cell / 8] >> (7 - cell % 8)) & 1)) {
        for (u32 j = 0; j < n; ++j) std::memset(out + j * kStride, 0, n);
        return;
    }
    const u32 x = 32 * chunk->cx + c, y = 32 * chunk->cy + r;
    const s32 c0 = TrnBlockGridAt(t->map.light, x, y), c1 = TrnBlockGridAt(t->map.light, x + 1, y);
    const s32 c2 = TrnBlockGridAt(t->map.light, x, y + 1), c3 = TrnBlockGridAt(t->map.light, x + 1, y + 1);
    const s32 N = s32(n);
    const u8* shadow = tex->shadow;
    for (u32 j = 0; j < n; ++j)
        for (u32 i = 0; i < n; ++i) {
            const s32 I = s32(i), J = s32(j);
            // The cell is split along the diagonal from c1 to c2, and each half is a plane through
            // its three corners. Both formulas agree on the diagonal, so no seam shows. N / 2
            // rounds the division.
            s32 v = I + J <= N ? (N * c0 + I * (c1 - c0) + J * (c2 - c0) + N / 2) / N
                               : (N * c3 + (I - N) * (c3 - c2) + (J - N) * (c3 - c1) + N / 2) / N;
            u32 k = 0, total = 1;
            const u32 bx = 8 + 8 * c, by = 8 + 8 * r;
            // Each cell covers 8 x 8 shadow bits at every level, so coarser texels count more
            // bits. Total is the largest possible k: 16 tent weights times 4 bits give 64 at level
            // 1. With v = 200, k = 4 and total = 16 the texel becomes 150.
            switch (L) {
                case 0: k = Tent(shadow, bx + i, by + j, 1), total = 16; break;
                case 1: k = Tent(shadow, bx + 2 * i, by + 2 * j, 2), total = 64; break;
                case 2: k = Count(shadow, bx + 4 * i, by + 4 * j, 4), total = 16; break;
                default: k = Count(shadow, bx, by, 8), total = 64; break;
            }
            v = v * s32(total - k) / s32(total);
            out[j * kStride + i] = u8(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

struct ScaleTable {
    u32 scale[256];
    ScaleTable() {
        scale[0] = 0;
        for (u32 r = 1; r < 256; ++r) scale[r] = 0x70000 / r;
    }
};
const ScaleTable kScales;

}  // namespace

void TrnLightBlockEncode(const u8 v[16], u16 color, u8* out) {
    u8 lo = 255, hi = 0;
    for (u32 t = 0; t < 16; ++t) {
        if (v[t] < lo) lo = v[t];
        if (v[t] > hi) hi = v[t];
    }
    out[0] = u8(255 - lo);
    out[1] = u8(255 - hi);
    // The scale is 7 / range in 16.16 fixed point, and 0 for a flat block, so all its indices are
    // 0. For lo = 40, hi = 180, v = 100 the position p is 3 and the index 4, since DXT5 keeps 0
    // and 1 for the end values and 2 to 7 for the steps between.
    const u32 scale = kScales.scale[hi - lo];
    u64 bits = 0;
    for (u32 t = 0; t < 16; ++t) {
        const u32 p = (u32(v[t] - lo) * scale + 0x8000) >> 16;
        const u32 index = p == 0 ? 0 : p >= 7 ? 1 : p + 1;
        bits |= u64(index) << (3 * t);
    }
    for (u32 i = 0; i < 6; ++i) out[2 + i] = u8(bits >> (8 * i));
    LePut16(out + 8, color);
    LePut16(out + 10, color);
    LePut32(out + 12, 0);
}

u32 TrnShadowStage(TrnTex* tex, TrnTerrain* t, ITerrain::TextureTask* task, s32* budget) {
    KV_ASSERT(TrnChunkGet(&t->chunks, task->x, task->y) != nullptr);
    if (*budget < kShadowCost) return 0;
    *budget -= kShadowCost;
    if (!TrnShadowStoreDecode(&t->map.shadows, task->x, task->y, tex->shadow)) {
        // Zero bits mean no shadow, so the chunk is still lit from its intensities.
        std::memset(tex->shadow, 0, sizeof(tex->shadow));
        LogPrintA(2, "Shadow decompression failure");
    }
    task->stage = 2;
    task->progress = 0;
    return 1;
}

u32 TrnLightStage(TrnTex* tex, TrnTerrain* t, ITerrain::TextureTask* task, s32* budget) {
    TrnChunk* chunk = TrnChunkGet(&t->chunks, task->x, task->y);
    KV_ASSERT(chunk != nullptr && tex->lightBuffer != nullptr);
    const u32 L = Level(chunk);
    // Progress counts finished cell rows until kDone, and the encoding waits for the next call.
    // Level 0 takes two row steps of 16, the others one. The level is read anew each call, so it
    // must not change while the buffer is being filled.
    if (task->progress < kDone) {
        const s32 cost = kStepCost[L] < 1000 ? kStepCost[L] : 1000;
        if (*budget < cost) return 0;
        *budget -= cost;
        const u32 first = task->progress;
        for (u32 r = first; r < first + kRowsPerStep[L] && r < 32; ++r)
            for (u32 c = 0; c < 32; ++c) LightCell(tex, t, chunk, L, c, r);
        task->progress = first + kRowsPerStep[L] >= 32 ? kDone : first + kRowsPerStep[L];
        return 1;
    }
    if (*budget < kEncodeCost[L]) return 0;
    *budget -= kEncodeCost[L];
    KV_ASSERT(tex->lightImage == nullptr);
    const u32 side = 256 >> L;
    tex->lightLevels = GrImageLevelCount(ImgSize{side, side});
    tex->lightImage = GrImageAlloc(DXT5, ImgSize{side, side}, 0, nullptr);
    const u16 color = u16(tex->lightColor);
    u8* buffer = tex->lightBuffer;
    for (u32 k = 0, s = side; k < tex->lightLevels; ++k, s = s > 1 ? s / 2 : 1) {
        const u32 blocks = s >= 4 ? s / 4 : 1;
        for (u32 by = 0; by < blocks; ++by)
            for (u32 bx = 0; bx < blocks; ++bx) {
                u8 v[16];
                for (u32 j = 0; j < 4; ++j)
                    for (u32 i = 0; i < 4; ++i) v[j * 4 + i] = buffer[((4 * by + j) % s) * kStride + (4 * bx + i) % s];
                TrnLightBlockEncode(v, color, tex->lightImage[k] + (by * blocks + bx) * 16);
                // The next level's texels: the quadrants' averages.
                for (u32 q = 0; q < 4; ++q) {
                    const u32 qx = q % 2, qy = q / 2;
                    const u32 sum = v[(2 * qy) * 4 + 2 * qx] + v[(2 * qy) * 4 + 2 * qx + 1] +
                                    v[(2 * qy + 1) * 4 + 2 * qx] + v[(2 * qy + 1) * 4 + 2 * qx + 1];
                    // Halving in place works because blocks go row by row and each writes only to
                    // texels already read into a v. It destroys the level just encoded, so the
                    // buffer cannot be encoded twice.
                    buffer[(2 * by + qy) * kStride + 2 * bx + qx] = u8(sum / 4);
                }
            }
    }
    task->stage = (chunk->flags & TRN_CHUNK_QUAD_MODE) ? 5 : 3;
    task->progress = 0;
    return 1;
}

HHandle TrnGetChunkLightTexture(const TrnTerrain* t, u32 x, u32 y, u32* level) {
    KV_ASSERT(t != nullptr && level != nullptr);
    KV_ASSERT(x <= t->width && y <= t->height);
    // Vertices on the far edge belong to the last chunk: with two chunks across, x = 64 gives 2
    // and is taken back to 1.
    const u32 cx = x / 32 < t->chunksX ? x / 32 : t->chunksX - 1, cy = y / 32 < t->chunksY ? y / 32 : t->chunksY - 1;
    const TrnChunk* c = TrnChunkGet(&t->chunks, cx, cy);
    *level = 0;
    if (!c || !c->texture) return nullptr;
    *level = Level(c);
    return HandleDuplicate(c->texture);
}
