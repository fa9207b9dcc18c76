// Building a window cell: the strips of the chains that cross it, one model
// part per chain, and a second model whose waves run half a period behind.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "base/rtl/RtlMath.h"
#include "engine/map/MapDevice.h"
#include "engine/map/ShrLayer.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrImage.h"
#include "graphics/texture/GrTexture.h"

#include <cmath>
#include <cstring>

namespace IShores {
void ChainNormal(const std::vector<float>& points, u32 closed, u32 p, float out[2]);
}

namespace {

// Half-open on both axes, so a point on a shared border belongs to one cell only and its segment
// is not built twice. Only the cell's low corner is read.
bool Inside(const float cell[4], float x, float y) {
    return x >= cell[0] && x < cell[0] + kShoreCellSize && y >= cell[1] && y < cell[1] + kShoreCellSize;
}

// The colour's bits are copied into a float unchanged, because a vertex is six 4-byte words in one
// float array. Converting the number instead would give other bits.
void PushVertex(std::vector<float>* v, float x, float y, float z, u32 colour, float u, float tv) {
    float c;
    std::memcpy(&c, &colour, 4);
    v->insert(v->end(), {x, y, z, c, u, tv});
}

// The programmable form: the texture under the vertex colour and the part's
// colour, through the part's texture transform; blended by alpha.
HHandle ShaderMaterial(HHandle texture, u32 part) {
    const u32 blend = 7, stages = 2;
    // Stage 0: texture x diffuse; stage 1: current x the constant (part) colour.
    const u32 arguments[2] = {0x1 | 0x2 | 0x400 | 0x800, 0x4 | 0x8};
    const HHandle textures[2] = {texture, nullptr};
    const u32 ops[2] = {13, 13};
    const u32 flags[2] = {0x800, 0};
    // Stage 0 uses the transform with the part's own number, the one ApplyPhase sets, so each
    // chain's wave moves by itself.
    const s32 coords[2] = {0, 0}, transforms[2] = {s32(part), -1};
    return GrMaterialCreateStages(1, &blend, &stages, 2, arguments, textures, ops, ops, flags, coords, transforms,
                                  0, 4);
}

// The fixed form: the texture blended by its alpha, under the vertex colour.
HHandle FixedMaterial(HHandle texture, u32 part) {
    const u32 op = 7, flags = 0x800 | 0x2 | 0x60;
    const s32 coord = 0, transform = s32(part);
    return GrMaterialCreate(1, &texture, &op, &flags, &coord, &transform, 0, 4);
}

// Tries the programmable form and falls back to the fixed one. The layer's materialState is shared
// by all parts: bit 0 means the programmable form is still untested, bit 1 that it works. The
// caller closes the returned material; null means the texture did not load.
HHandle ChainMaterial(Shores* shores, const ShoreChain& chain, u32 part) {
    HHandle texture = GrTextureLoad(chain.texture.c_str(), 0);
    if (!texture) return nullptr;
    u32& state = shores->map.materialState;
    HHandle material = nullptr;
    if (state & 3u) {
        material = ShaderMaterial(texture, part);
        if (state & 1u) {
            state &= ~1u;
            // Tested once per layer. On failure both bits are clear, so this part and all later
            // ones take the fixed form directly.
            if (material && MapDevicePrepare(material)) {
                state |= 2u;
            } else {
                state &= ~2u;
                HandleClose(material);
                material = nullptr;
            }
        }
    }
    if (!material) material = FixedMaterial(texture, part);
    HandleClose(texture);
    return material;
}

// A width other than 0 means the size is known, so the file is read once per chain. A failed read
// stores 128 x 128, which also stops further tries and repeated log lines.
void TextureSize(ShoreChain* chain) {
    if (chain->textureWidth) return;
    u8** image = nullptr;
    GrPixelFormat format;
    ImgSize size = {};
    u32 levels = 0;
    if (!chain->texture.empty() && GrImageLoadFile(chain->texture.c_str(), &image, nullptr, &format, &size, &levels) &&
        size.width != 0) {
        chain->textureWidth = size.width;
        chain->textureHeight = size.height;
    } else {
        chain->textureWidth = chain->textureHeight = 128;
        LogPrintA(2, "Could not get texture dimensions for shore texture.\n");
    }
    GrImageFree(image);
}

}  // namespace

// Builds a ribbon between the chain's line and an edge pushed out along the normals. A segment
// belongs to the cell that holds its first point, so one that crosses the border is built whole by
// one cell and leaves no gap. Both outputs are cleared first and stay empty when no segment starts
// in the cell.
void ShoreStripBuild(const ShoreStripChain& chain, const float cell[4], u32 tw, u32 th, std::vector<float>* vertices,
                     std::vector<u16>* indices) {
    const std::vector<float>& p = chain.points;
    const u32 n = u32(p.size() / 2);
    KV_ASSERTM(n >= 2, "ShoreStripBuild: a chain needs two points");
    vertices->clear();
    indices->clear();
    // A texel covers 6/7 of a unit in both directions: a texture 128 high gives a ribbon about
    // 109.7 wide, and at a width of 128 a segment 768 long advances u by 7.
    const float length = float(th) * 6.0f / 7.0f;
    // Strength must lie in 0..1 to fit the alpha byte: 0.5 gives 127. The outer edge has alpha 0,
    // so the surf fades out across the ribbon.
    const u32 line = 0x00FFFFFFu | u32(std::floor(chain.strength * 255.0f)) << 24, edge = 0x00FFFFFFu;
    // With height -9 the line lies at -10, one unit higher, and the outer edge at -5.
    const float edgeZ = (chain.height - 1.0f) / 2.0f, lineZ = chain.height - 1.0f;
    // A closed chain has one more segment, from the last point back to point 0.
    const u32 segments = chain.closed ? n : n - 1;
    float u = 0.0f;
    auto point = [&](u32 i, float pu) {
        float normal[2];
        IShores::ChainNormal(p, chain.closed, i, normal);
        const float x = p[2 * i], y = p[2 * i + 1];
        // The two ends of an open chain are transparent on the line as well, so the strip does not
        // stop at a hard edge.
        const bool end = !chain.closed && (i == 0 || i == n - 1);
        PushVertex(vertices, x + normal[0] * length, y + normal[1] * length, edgeZ, edge, pu, 1.0f);
        PushVertex(vertices, x, y, lineZ, end ? edge : line, pu, 0.0f);
    };
    for (u32 i = 0; i < segments; ++i) {
        const u32 next = (i + 1) % n;
        // Skipped segments do not advance u, so it counts only the length built in this cell.
        if (!Inside(cell, p[2 * i], p[2 * i + 1])) continue;
        // Each point adds two vertices, outer edge then line. The quad uses b to b + 3, and the
        // last two come from the next point, added by the next segment or by the end of the run.
        const u16 b = u16(vertices->size() / 6);
        point(i, u);
        float dx = p[2 * next] - p[2 * i], dy = p[2 * next + 1] - p[2 * i + 1], d = dx * dx + dy * dy;
        MathSqrtFast(d);
        u += d * 7.0f / 6.0f / float(tw);
        indices->insert(indices->end(), {b, u16(b + 3), u16(b + 1), b, u16(b + 2), u16(b + 3)});
        // Closes a run when no following segment will add this point. On a closed chain, point 0
        // may be added again here, with the u reached at the end instead of 0.
        if (i + 1 == segments || !Inside(cell, p[2 * next], p[2 * next + 1])) point(next, u);
    }
    // Facing: every quad turns its front to the sky (heights are negative z);
    // a quad facing down has both its triangles' windings reversed.
    for (size_t q = 0; q + 5 < indices->size(); q += 6) {
        u16* t = indices->data() + q;
        const float* c1 = vertices->data() + 6 * t[3];
        const float* c2 = vertices->data() + 6 * t[4];
        const float* c3 = vertices->data() + 6 * t[5];
        const float ax = c3[0] - c2[0], ay = c3[1] - c2[1], bx = c1[0] - c2[0], by = c1[1] - c2[1];
        // The second triangle speaks for the whole quad. For a segment from (0, 0) to (10, 0) with
        // its outer edge at y = 5, z is -50 and the quad stays; with the edge at y = -5 it is 50
        // and both triangles are reversed.
        const float z = ax * by - ay * bx;
        if (z >= 0.0f) {
            std::swap(t[1], t[2]);
            std::swap(t[4], t[5]);
        }
    }
}

namespace IShores {

// Resets the cell to empty as well, which makes ShoresUpdate pass over it.
void ReleaseCell(ShoreCell* cell) {
    HandleClose(cell->models[0]);
    HandleClose(cell->models[1]);
    *cell = ShoreCell{};
}

// Expects an empty cell: the models are assigned without closing earlier ones. A cell that gets no
// part stays empty.
void BuildCell(Shores* shores, s32 cx, s32 cy, ShoreCell* cell) {
    const float* r = shores->map.rect;
    const float rect[4] = {r[0] + kShoreCellSize * float(cx), r[1] + kShoreCellSize * float(cy), 0, 0};
    std::vector<HHandle> geosets, materials;
    std::vector<float> periods;
    std::vector<float> vertices;
    std::vector<u16> indices;
    const bool drawable = PropIsInteractive() && GrDeviceDefaultId() != 0xFFFFFFFFu;
    for (ShoreChain* chain : shores->chains) {
        const float w = std::min(chain->box[2], rect[0] + kShoreCellSize) - std::max(chain->box[0], rect[0]);
        const float h = std::min(chain->box[3], rect[1] + kShoreCellSize) - std::max(chain->box[1], rect[1]);
        // A cheap test on boxes; one that only touches the cell gives 0 and is skipped. A chain
        // that passes may still have no point inside, and then its vertices come back empty.
        if (!(w > 0.0f && h > 0.0f)) continue;
        TextureSize(chain);
        ShoreStripChain strip{chain->points, chain->closed, chain->height, chain->strength};
        ShoreStripBuild(strip, rect, chain->textureWidth, chain->textureHeight, &vertices, &indices);
        // Without a device (a server or a tool) the strips are worked out but not kept.
        if (vertices.empty() || !drawable) continue;
        HHandle geoset = GrGeosetCreate(u32(vertices.size() / 6), GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEXCOORD0,
                                        vertices.data(), u32(indices.size()), indices.data(), 0);
        if (!geoset) continue;
        // The part number is the count of parts kept so far. Chains skipped above or below use up
        // no number, so geosets, materials and periods stay in step.
        HHandle material = ChainMaterial(shores, *chain, u32(geosets.size()));
        if (!material) {
            HandleClose(geoset);
            continue;
        }
        geosets.push_back(geoset);
        materials.push_back(material);
        // A frequency of 0.125 gives a period of 8; a frequency of 0 is stored as period 0, the
        // still wave of ShoresUpdate.
        periods.push_back(chain->frequency != 0.0f ? 1.0f / chain->frequency : 0.0f);
    }
    if (!geosets.empty()) {
        cell->models[0] = GrModelCreate(u32(geosets.size()), geosets.data(), materials.data(), nullptr, nullptr);
        // The clone shares the same parts in the same order, so one list of periods serves both
        // models.
        if (cell->models[0]) cell->models[1] = GrModelClone(cell->models[0]);
        GrTransPush(GR_TRANS_MODEL);
        GrTransIdentity(GR_TRANS_MODEL);
        for (HHandle m : cell->models)
            if (m) GrModelSetTransform(m, 0);
        GrTransPop(GR_TRANS_MODEL, 1);
        cell->periods = std::move(periods);
    }
    // The cell keeps only the two models; the handles made here are closed whether or not the
    // model was created.
    for (HHandle h : geosets) HandleClose(h);
    for (HHandle h : materials) HandleClose(h);
}

}  // namespace IShores
