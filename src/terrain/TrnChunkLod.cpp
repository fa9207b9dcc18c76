/*
 * Turns the parts a chunk has waiting into what is drawn, and builds the coloured strips that show
 * chunk borders. A commit moves pending geosets, materials and index lists into the chunk's model,
 * but only when their quad mode agrees, because a model cannot mix the two modes. A pending geoset
 * also discards the border model, which the border function then makes again when it next runs
 * with the display on. The decimation scratch kept here is one global object, made on demand and
 * freed explicitly.
 */
#include "terrain/TrnChunkLod.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnQuery.h"

namespace {

TrnLodScratch* g_scratch = nullptr;

}  // namespace

TrnLodScratch* TrnChunkLodScratch() {
    if (!g_scratch) {
        g_scratch = new TrnLodScratch;
        g_scratch->indices =
            static_cast<u16*>(MemAlloc(TRN_LOD_MAX_INDICES * sizeof(u16), 0, __FILE__, __LINE__));
    }
    return g_scratch;
}

// Null when no scratch exists, so a caller can look without creating one.
TrnLodScratch* TrnChunkLodScratchIfMade() { return g_scratch; }

void TrnChunkLodFreeScratch() {
    if (!g_scratch) return;
    MemFree(g_scratch->indices);
    delete g_scratch;
    // Cleared so that a second call does nothing and a later request builds a new scratch.
    g_scratch = nullptr;
}

namespace {

void Close(HHandle& h) {
    HandleClose(h);
    h = nullptr;
}

// Reduces a flag to a bool so that different bits can be compared: 0x8000 and 0x400 both mean quad
// mode but differ as raw values.
bool Mode(u32 flags, u32 bit) {
    return (flags & bit) != 0;
}

// One strip of 32 segments along grid row (alongRow) or column `line` of the
// chunk, as a geoset.
HHandle BorderStrip(const TrnChunk* c, const TrnTerrain* t, bool alongRow, u32 line) {
    auto* vertices = static_cast<float*>(MemAlloc(32 * 6 * 3 * sizeof(float), 0, __FILE__, __LINE__));
    auto* indices = static_cast<u16*>(MemAlloc(32 * 12 * sizeof(u16), 0, __FILE__, __LINE__));
    for (u32 k = 0; k < 32; ++k) {
        const u32 ax = alongRow ? k : line, ay = alongRow ? line : k;
        const u32 bx = alongRow ? k + 1 : line, by = alongRow ? line : k + 1;
        const u32 gx0 = 32 * c->cx, gy0 = 32 * c->cy;
        const float a[3] = {t->rect.x0 + 96.0f * float(gx0 + ax), t->rect.y1 - 96.0f * float(gy0 + ay),
                            TrnHeightAt(t->map.heights, gx0 + ax, gy0 + ay)};
        const float b[3] = {t->rect.x0 + 96.0f * float(gx0 + bx), t->rect.y1 - 96.0f * float(gy0 + by),
                            TrnHeightAt(t->map.heights, gx0 + bx, gy0 + by)};
        // Each segment takes 18 floats, 12 indices and 6 vertices, so segment 2 starts at float 36
        // and index 24 with base vertex 12.
        TrnBorderSegment(a, b, alongRow, reinterpret_cast<float(*)[3]>(vertices + k * 18), indices + k * 12,
                         u16(6 * k));
    }
    return GrGeosetCreate(32 * 6, 1, vertices, 32 * 12, indices, 3);
}

// The caller owns the returned material handle; the texture handle is closed here once the
// material has been created.
HHandle BorderMaterial(const u8* rgba) {
    HHandle texture = GrTextureCreateColor(rgba);
    const u32 op = 7, flags = 0;
    HHandle material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0xC0, 0);
    HandleClose(texture);
    return material;
}

}  // namespace

// The strip is roof-shaped: vertices 4 and 5 sit on a and b as the ridge, and 0 to 3 lie 12 units
// to either side and 50 units lower. The width runs along y for a row strip and along x for a
// column strip.
void TrnBorderSegment(const float a[3], const float b[3], bool alongRow, float v[6][3], u16 indices[12], u16 base) {
    const float dx = alongRow ? 0.0f : 12.0f, dy = alongRow ? 12.0f : 0.0f;
    // 0 and 3 on one side, 1 and 2 on the other, 50 units above the ground.
    const float side[4] = {-1, 1, 1, -1};
    for (u32 i = 0; i < 4; ++i) {
        const float* p = i < 2 ? a : b;
        const float s = alongRow ? -side[i] : side[i];
        v[i][0] = p[0] + s * dx;
        v[i][1] = p[1] + s * dy;
        v[i][2] = p[2] - 50.0f;
    }
    for (u32 k = 0; k < 3; ++k) {
        v[4][k] = a[k];
        v[5][k] = b[k];
    }
    // Two triangles join the ridge to the side of 1 and 2, two to the side of 0 and 3. With base
    // 12 the first triangle becomes 16, 14, 13.
    static const u16 kIndices[12] = {4, 2, 1, 4, 5, 2, 4, 3, 5, 4, 0, 3};
    for (u32 i = 0; i < 12; ++i) indices[i] = u16(base + kIndices[i]);
}

// Parts that match the current model's mode are swapped in first. Whatever then remains is of
// another mode or has no model yet, and waits until geoset and material agree with each other. A
// quad geoset arriving alone for a non-quad model therefore stays pending, and the old model keeps
// being drawn.
void TrnChunkLodCommitModel(TrnChunk* c, TrnTerrain* t) {
    const bool modelQuad = Mode(c->flags, TRN_CHUNK_MODEL_QUAD);
    if (c->pendingGeoset) {
        // Dropped even if the geoset has to wait, because the border function keeps an existing
        // model and would not read the heights again.
        Close(c->borderModel);
        if (c->model && Mode(c->flags, TRN_CHUNK_PENDING_GEOSET_QUAD) == modelQuad) {
            GrModelSetGeoset(c->model, 0, c->pendingGeoset);
            Close(c->geoset);
            // Ownership moves from the pending slot without a duplicate, so the pending slot must
            // be nulled or the handle would be closed twice.
            c->geoset = c->pendingGeoset;
            c->pendingGeoset = nullptr;
        }
    }
    if (c->pendingMaterial && c->model && Mode(c->flags, TRN_CHUNK_PENDING_MATERIAL_QUAD) == modelQuad) {
        GrModelSetMaterial(c->model, 0, c->pendingMaterial);
        Close(c->material);
        c->material = c->pendingMaterial;
        c->pendingMaterial = nullptr;
    }
    // Both slots can be filled here only if neither swap above took its part.
    if (c->pendingGeoset && c->pendingMaterial &&
        Mode(c->flags, TRN_CHUNK_PENDING_GEOSET_QUAD) == Mode(c->flags, TRN_CHUNK_PENDING_MATERIAL_QUAD)) {
        Close(c->geoset);
        Close(c->material);
        Close(c->model);
        c->geoset = c->pendingGeoset;
        c->material = c->pendingMaterial;
        c->pendingGeoset = c->pendingMaterial = nullptr;
        c->model = GrModelCreate(1, &c->geoset, &c->material, nullptr, nullptr);
        GrTransIdentity(2);
        GrModelSetTransform(c->model, 0);
        GrModelSetLayer(c->model, 5);
        // The model's mode follows its parts, so later commits compare against the new model.
        if (c->flags & TRN_CHUNK_PENDING_GEOSET_QUAD) c->flags |= TRN_CHUNK_MODEL_QUAD;
        else c->flags &= ~TRN_CHUNK_MODEL_QUAD;
    }
    // A list is of use only to a non-quad chunk with a non-quad model and a geoset; otherwise it
    // is freed. The chunk lets go of the pointer either way, as the next build expects no list to
    // be held. 6144 indices count as 2048 triangles.
    if (c->indices) {
        if ((c->flags & (TRN_CHUNK_QUAD_MODE | TRN_CHUNK_MODEL_QUAD)) || !c->geoset) {
            MemFree(c->indices);
        } else {
            GrGeosetSetIndices(c->geoset, c->indexCount, c->indices, c->vertexCount, 1);
            c->triangleCount = c->indexCount / 3;
        }
        c->indices = nullptr;
    }
    // Cleared even when a geoset or material is still waiting for its counterpart.
    c->flags &= ~(TRN_CHUNK_ENTER_HQ | TRN_CHUNK_PENDING);
    if (c->model && t->tex.mode == 1) TrnChunkLodTexTransform(c, t, c->model);
}

void TrnChunkLodTexTransform(TrnChunk* c, const TrnTerrain* t, HHandle model) {
    KV_ASSERT(t->tex.mode == 1);
    const float W = float(t->chunksX), H = float(t->chunksY);
    GrTransIdentity(3);
    // The offset is the chunk's fraction of the map less 1/64 of a chunk. For W = 8 and cx = 2 it
    // is 0.25 - 0.001953 = 0.248047, with a scale of 0.125.
    const float offset[3] = {float(c->cx) / W - (1.0f / W) / 64.0f, float(c->cy) / H - (1.0f / H) / 64.0f, 0};
    GrTransTranslate(3, offset);
    const float scale[3] = {1.0f / W, 1.0f / H, 0};
    GrTransScale3(3, scale);
    GrModelSetTextureTransform(model, 0);
}

void TrnChunkLodBorderModel(TrnChunk* c, const TrnTerrain* t) {
    if (!t->borderDisplay) {
        Close(c->borderModel);
        return;
    }
    if (c->borderModel) return;
    static const u8 kGreen[4] = {0, 255, 0, 96}, kRed[4] = {255, 15, 15, 96};
    // Room for the green part and at most two red ones; a chunk at (1, 1) inside a large enough
    // map uses all three.
    HHandle geosets[3], materials[3];
    u32 n = 0;
    auto part = [&](HHandle geoset, const u8* colour) {
        geosets[n] = geoset;
        materials[n] = BorderMaterial(colour);
        ++n;
    };
    // The green part: strips along grid row 0 and column 0 as one geoset.
    {
        // Two strips: made into one geoset of 384 vertices.
        auto* vertices = static_cast<float*>(MemAlloc(2 * 32 * 6 * 3 * sizeof(float), 0, __FILE__, __LINE__));
        auto* indices = static_cast<u16*>(MemAlloc(2 * 32 * 12 * sizeof(u16), 0, __FILE__, __LINE__));
        for (u32 s = 0; s < 2; ++s)
            for (u32 k = 0; k < 32; ++k) {
                const u32 ax = s == 0 ? k : 0, ay = s == 0 ? 0 : k, bx = s == 0 ? k + 1 : 0, by = s == 0 ? 0 : k + 1;
                const u32 gx0 = 32 * c->cx, gy0 = 32 * c->cy;
                const float a[3] = {t->rect.x0 + 96.0f * float(gx0 + ax), t->rect.y1 - 96.0f * float(gy0 + ay),
                                    TrnHeightAt(t->map.heights, gx0 + ax, gy0 + ay)};
                const float b[3] = {t->rect.x0 + 96.0f * float(gx0 + bx), t->rect.y1 - 96.0f * float(gy0 + by),
                                    TrnHeightAt(t->map.heights, gx0 + bx, gy0 + by)};
                // Pass 0 is the row and pass 1 the column. Segment 5 of the column is number 37,
                // at float 666 and index 444 with base vertex 222.
                const u32 seg = s * 32 + k;
                TrnBorderSegment(a, b, s == 0, reinterpret_cast<float(*)[3]>(vertices + seg * 18), indices + seg * 12,
                                 u16(6 * seg));
            }
        part(GrGeosetCreate(2 * 32 * 6, 1, vertices, 2 * 32 * 12, indices, 3), kGreen);
    }
    const u32 W = t->chunksX, H = t->chunksY;
    const bool innerColumn = c->cx != 0 && c->cx + 1 != W, innerRow = c->cy != 0 && c->cy + 1 != H;
    if ((c->cy == 1 || c->cy + 2 == H) && innerColumn) part(BorderStrip(c, t, true, 16), kRed);
    if ((c->cx == 1 || c->cx + 2 == W) && innerRow) part(BorderStrip(c, t, false, 16), kRed);
    c->borderModel = GrModelCreate(n, geosets, materials, nullptr, nullptr);
    // The strip vertices are already in world coordinates, so the identity is enough.
    GrTransIdentity(2);
    GrModelSetTransform(c->borderModel, 0);
    for (u32 i = 0; i < n; ++i) {
        // These handles were needed only to create the model; the chunk keeps just the model's
        // handle.
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
    }
}
