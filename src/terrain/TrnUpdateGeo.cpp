/*
 * Turns the terrain's height and material grids into vertex data and per-quad measures for one
 * chunk of 32 x 32 cells at a time. Normal mode fills a staging array that is reused while the
 * same chunk is asked for; quad mode allocates a fresh array in which cells share no vertices. The
 * two metric passes write into a chunk that must already be held with its level-of-detail block,
 * and both work from a local copy of the 33 x 33 heights. Grid rows run towards smaller world y,
 * so row offsets are subtracted from y throughout.
 */
#include "terrain/TrnUpdateGeo.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Space.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnQuery.h"
#include "terrain/TrnTable.h"
#include "terrain/TrnTexBlend.h"

#include <cstring>

namespace {

// The reciprocal of the 96-unit cell size, so that slopes need no division.
constexpr float kInvCell = 0.010416667f;

// The heights of the chunk's 33 x 33 vertex square, row by row.
void ChunkHeights(const TrnTerrain* t, u32 cx, u32 cy, float* out) {
    KV_ASSERT(cx < t->chunksX && cy < t->chunksY);
    for (u32 r = 0; r <= 32; ++r)
        for (u32 c = 0; c <= 32; ++c) out[r * 33 + c] = TrnHeightAt(t->map.heights, 32 * cx + c, 32 * cy + r);
}

// Both metric passes write through the result, and the top ids live inside the lod block, so a
// chunk without one is stopped here.
TrnChunk* Held(TrnTerrain* t, u32 cx, u32 cy) {
    TrnChunk* chunk = TrnChunkGet(&t->chunks, cx, cy);
    KV_ASSERT(chunk != nullptr && chunk->lod != nullptr);
    return chunk;
}

}  // namespace

float TrnChunkTexCoord(u32 i) {
    KV_ASSERT(i <= 32);
    return 0.00048828125f + (0.99951171875f - 0.00048828125f) * float(i) / 32.0f;
}

// The neighbours are two cells apart, so the difference over 96 is twice the slope, which the z of
// -2 matches. With 96 on the right and 0 on the left, x is 1 against -2, a slope of one half.
Vec3 TrnVertexNormal(const TrnTerrain* t, u32 x, u32 y) {
    const TrnBlockGrid<float>& h = t->map.heights;
    const float self = TrnHeightAt(h, x, y);
    const float a = x < t->width ? TrnHeightAt(h, x + 1, y) : self;
    const float c = x > 0 ? TrnHeightAt(h, x - 1, y) : self;
    const float b = y > 0 ? TrnHeightAt(h, x, y - 1) : self;
    const float d = y < t->height ? TrnHeightAt(h, x, y + 1) : self;
    return {(a - c) * kInvCell, (b - d) * kInvCell, -2.0f};
}

void TrnStageVertices(TrnUpdateState* state, const TrnTerrain* t, u32 cx, u32 cy) {
    KV_ASSERT(cx < t->chunksX && cy < t->chunksY);
    // The key is the chunk's coordinates alone: changed heights or another terrain go unnoticed
    // until cachedChunk is changed.
    if (state->cachedChunk[0] == s32(cx) && state->cachedChunk[1] == s32(cy)) return;
    // TrnBtGrid is read below, so the tables have to be built first.
    TrnTableBuild();
    for (u32 r = 0; r <= 32; ++r)
        for (u32 c = 0; c <= 32; ++c) {
            const u32 x = 32 * cx + c, y = 32 * cy + r;
            TrnVertex& v = state->vertices[TrnBtGrid[r * 33 + c]];
            v.position[0] = t->rect.x0 + 96.0f * float(x);
            v.position[1] = t->rect.y1 - 96.0f * float(y);
            v.position[2] = TrnHeightAt(t->map.heights, x, y);
            const Vec3 n = TrnVertexNormal(t, x, y);
            v.normal[0] = n.x;
            v.normal[1] = n.y;
            v.normal[2] = n.z;
            v.uv[0] = TrnChunkTexCoord(c);
            v.uv[1] = TrnChunkTexCoord(r);
        }
    state->cachedChunk[0] = s32(cx);
    state->cachedChunk[1] = s32(cy);
}

void TrnBuildQuadVertices(TrnUpdateState* state, TrnTerrain* t, u32 cx, u32 cy) {
    KV_ASSERT(cx < t->chunksX && cy < t->chunksY);
    MemFree(state->quadVertices);
    state->quadVertices = static_cast<TrnQuadVertex*>(
        MemAlloc(TRN_QUAD_VERTICES * sizeof(TrnQuadVertex), MEM_ZERO, __FILE__, __LINE__));
    // The cell order and the random seed belong to this chunk and are set before the first
    // TrnCellLayersHigh call.
    TrnCellOrderBuild(&t->tex, t, cx, cy);
    TrnCellRandomSeed(&t->tex, cx, cy);
    float h[33 * 33];
    ChunkHeights(t, cx, cy, h);
    Vec3* normals = static_cast<Vec3*>(SpaceAlloc(33 * 33 * sizeof(Vec3), false));
    for (u32 r = 0; r <= 32; ++r)
        for (u32 c = 0; c <= 32; ++c) normals[r * 33 + c] = TrnVertexNormal(t, 32 * cx + c, 32 * cy + r);
    TrnQuadVertex* v = state->quadVertices;
    for (u32 r = 0; r < 32; ++r)
        for (u32 c = 0; c < 32; ++c) {
            const float x = t->rect.x0 + 96.0f * float(32 * cx + c), y = t->rect.y1 - 96.0f * float(32 * cy + r);
            // The corner order is left to right, then the next row; the four textures below follow
            // the same order.
            const u32 corner[4][2] = {{c, r}, {c + 1, r}, {c, r + 1}, {c + 1, r + 1}};
            for (const auto& k : corner) {
                const u32 g = k[1] * 33 + k[0];
                v->position[0] = x + 96.0f * float(k[0] - c);
                v->position[1] = y - 96.0f * float(k[1] - r);
                v->position[2] = h[g];
                v->normal[0] = normals[g].x;
                v->normal[1] = normals[g].y;
                v->normal[2] = normals[g].z;
                // Plain fractions from 0 to 1, without the inset that TrnChunkTexCoord applies.
                v->uv[0] = float(k[0]) / 32.0f;
                v->uv[1] = float(k[1]) / 32.0f;
                ++v;
            }
            const u32 x0 = 32 * cx + c, y0 = 32 * cy + r;
            const u8 textures[4] = {TrnBlockGridAt(t->map.materials, x0, y0), TrnBlockGridAt(t->map.materials, x0 + 1, y0),
                                    TrnBlockGridAt(t->map.materials, x0, y0 + 1),
                                    TrnBlockGridAt(t->map.materials, x0 + 1, y0 + 1)};
            // v has already moved past the cell's four vertices, so v - 4 is its first.
            TrnCellLayersHigh(&t->tex, t, textures, t->tex.cellOrder[r * 32 + c], TrnCellVariant(t, x0, y0), v - 4);
        }
    SpaceFree(normals);
}

void TrnQuadRoughness(TrnTerrain* t, u32 cx, u32 cy) {
    TrnTableBuild();
    TrnChunk* chunk = Held(t, cx, cy);
    float h[33 * 33];
    ChunkHeights(t, cx, cy, h);
    for (u32 q = 0; q < TRN_QT_INNER; ++q) {
        const u32 s = TrnQtSize[q], ox = TrnQtPos[q].x, oy = TrnQtPos[q].y;
        const float w = 96.0f * float(s);
        auto at = [&](u32 i, u32 j) { return h[(oy + j) * 33 + ox + i]; };
        Plane p1, p2;
        // The quad is split along the diagonal from its top right to its bottom left corner.
        // Coordinates are relative to the quad's first corner, with y falling as rows advance.
        MathPlaneFromPoints(p1, {0, 0, at(0, 0)}, {w, 0, at(s, 0)}, {0, -w, at(0, s)});
        MathPlaneFromPoints(p2, {0, -w, at(0, s)}, {w, 0, at(s, 0)}, {w, -w, at(s, s)});
        float sum = 0;
        for (u32 j = 0; j <= s; ++j)
            for (u32 i = 0; i <= s; ++i) {
                // With s = 2, vertex (1, 1) lies on the diagonal and uses p1, while (2, 1) uses
                // p2.
                const Plane& p = i + j > s ? p2 : p1;
                const float d = p.nx * 96.0f * float(i) - p.ny * 96.0f * float(j) + p.nz * at(i, j) + p.d;
                sum += d * d;
            }
        u32 value = 0;
        // A perfectly flat quad stays 0 and skips the root.
        if (sum > 0) {
            float root = sum, scale = float((s + 1) * (s + 1));
            MathSqrtFast(root);
            MathRecipFast(scale);
            // The root of the sum is divided by the vertex count, not by its root, so large quads
            // score lower for the same average error. For s = 2 and a sum of 81 this is about 4 *
            // 9 / 9 = 4. Results from 255 up are clamped to fit the byte.
            const float r = 4.0f * root * scale;
            value = r >= 255.0f ? 255 : MathRoundU(r);
        }
        chunk->roughness[q] = u8(value);
    }
}

// The ids occupy the start of the lod block, one u16 per quad.
u16* TrnChunkTopIds(TrnChunk* chunk) { return reinterpret_cast<u16*>(chunk->lod); }
const u16* TrnChunkTopIds(const TrnChunk* chunk) { return reinterpret_cast<const u16*>(chunk->lod); }

void TrnQuadTop(TrnTerrain* t, u32 cx, u32 cy) {
    TrnTableBuild();
    TrnChunk* chunk = Held(t, cx, cy);
    float h[33 * 33];
    ChunkHeights(t, cx, cy, h);
    u16* ids = TrnChunkTopIds(chunk);
    float top[TRN_QT_INNER];
    float largest = -__builtin_inff(), smallest = __builtin_inff();
    // Quads 85 to 340 are the finest level, 16 x 16 quads of 3 x 3 vertices. Together they touch
    // the whole chunk, so the height range is complete after this loop.
    for (u32 q = 85; q < TRN_QT_INNER; ++q) {
        const u32 ox = TrnQtPos[q].x, oy = TrnQtPos[q].y;
        float best = __builtin_inff();
        u32 id = 0;
        for (u32 j = 0; j <= 2; ++j)
            for (u32 i = 0; i <= 2; ++i) {
                const u32 g = (oy + j) * 33 + ox + i;
                const float z = h[g];
                if (z > largest) largest = z;
                if (z < smallest) smallest = z;
                // The smallest z wins, and on a tie the first vertex in row order stays.
                if (z < best) {
                    best = z;
                    id = TrnBtGrid[g];
                }
            }
        top[q] = best;
        ids[q] = u16(id);
    }
    // Counting down finishes the children 4q + 1 to 4q + 4 before their parent: quad 84 reads 337
    // to 340, quad 0 reads 1 to 4. Each parent copies the id of its best child, the
    // lowest-numbered one on a tie.
    for (u32 q = 85; q-- > 0;) {
        u32 pick = 4 * q + 1;
        for (u32 child = 4 * q + 2; child <= 4 * q + 4; ++child)
            if (top[child] < top[pick]) pick = child;
        top[q] = top[pick];
        ids[q] = ids[pick];
    }
    chunk->largest = largest;
    chunk->smallest = smallest;
}
