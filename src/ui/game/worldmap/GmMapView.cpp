/*
 * Builds the models of one map region up front and turns them, at each draw, into an ordered list
 * of coloured groups rendered one by one. The constructor reads the region's row, fills the grid
 * sizes and edge rectangles and only then runs the builders, which depend on them. Setters store
 * rectangles and factors, rebuilding just what they affect, and Update advances clouds, tile
 * requests, marker spin and footprints. CollectGroups picks what is visible from alpha and detail,
 * and leaves behind the marker choice that DrawMarker uses, so Draw has to come first. Models that
 * could not be made stay null and are dropped when groups are collected.
 */
#include "ui/game/worldmap/GmMapView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliQuest.h"
#include "const/ConstWorld.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrMatrix.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/texture/GrImage.h"
#include "platform/storage/File.h"
#include "ui/game/worldmap/GmMapMaterial.h"

namespace IGmMapView {

constexpr float kTile = kGmMapTileSize;
constexpr u32 kQuadFormat = 0x101;  // position, texture coordinates
constexpr u32 kFlags = 992;
constexpr u32 kCloudFront[2] = {78881, 78880};
constexpr u32 kCloudBack = 72304;
constexpr u32 kPattern = 72168;
constexpr u32 kFootprint = 66630;
constexpr u32 kMarkers = 111829;
constexpr float kFootprintCell = 1152.0f / 96.0f;  // world-map units per footprint cell
constexpr float kPi = 3.14159265358979f;
constexpr u32 kTexDynamic = 0x40, kTexAdopt = 0x1;

// One infinite coordinate is enough to count as unset, so code that places a marker has to write
// both.
bool Unset(const float p[2]) {
    return std::isinf(p[0]) || std::isinf(p[1]);
}

// {x0, y0, x1, y1, u0, v0, u1, v1}: y already negated, (x0, y0) the top left.
using Quad = std::array<float, 8>;

// Each quad gets four vertices of its own (top left, top right, bottom left, bottom right) and two
// triangles sharing the diagonal from top left to bottom right. The second quad has base 4 and
// indices 4, 7, 6 and 4, 5, 7. Indices are 16 bits wide, so one geoset can address 65536 vertices,
// which is 16384 quads.
HHandle QuadGeoset(const std::vector<Quad>& quads) {
    struct V {
        float x, y, z, u, v;
    };
    std::vector<V> vertices;
    std::vector<u16> indices;
    for (const Quad& q : quads) {
        const u16 base = u16(vertices.size());
        vertices.push_back({q[0], q[1], 0, q[4], q[5]});
        vertices.push_back({q[2], q[1], 0, q[6], q[5]});
        vertices.push_back({q[0], q[3], 0, q[4], q[7]});
        vertices.push_back({q[2], q[3], 0, q[6], q[7]});
        const u16 i[6] = {base, u16(base + 3), u16(base + 2), base, u16(base + 1), u16(base + 3)};
        indices.insert(indices.end(), i, i + 6);
    }
    return FrGr().GrGeosetCreate(u32(vertices.size()), kQuadFormat, vertices.data(), u32(indices.size()),
                                 indices.data(), 0);
}

// One part per geoset with its material; the caller's handles stay its own.
HHandle Model(const std::vector<HHandle>& geosets, const std::vector<HHandle>& materials) {
    std::vector<u32> colours(geosets.size(), 0xFFFFFFFF);
    return FrModelCreate(u32(geosets.size()), geosets.data(), materials.data(), nullptr, colours.data());
}

// The geoset is only needed to make the model, so its handle is closed here on success and failure
// alike. The material is left open, which lets callers reuse it for several models, as the two
// markers and each new footprint trail do.
HHandle SingleModel(const std::vector<Quad>& quads, HHandle material) {
    HHandle geoset = QuadGeoset(quads);
    HHandle model = geoset && material ? Model({geoset}, {material}) : nullptr;
    HandleClose(geoset);
    return model;
}

HHandle LoadTexture(u32 fileId, u32 flags) {
    char16_t name[8] = {};
    FileIdToName(fileId, name);
    return FrGr().GrTextureLoad(name, flags);
}

// A null texture gives a null material, so callers can pass on the result of a failed load
// unchecked and test once, at the model. The vectors run in parallel, one entry per texture stage.
HHandle Material(std::vector<HHandle> textures, std::vector<u32> ops, std::vector<u32> stages,
                 const s32* transforms = nullptr, u32 sort = 0) {
    for (HHandle t : textures)
        if (!t) return nullptr;
    return FrGr().GrMaterialCreate(u32(textures.size()), textures.data(), ops.data(), stages.data(), nullptr,
                                   transforms, kFlags, sort);
}

HHandle FileMaterial(u32 fileId, u32 textureFlags, u32 op, u32 stage, u32 sort = 0) {
    HHandle texture = LoadTexture(fileId, textureFlags);
    HHandle material = Material({texture}, {op}, {stage}, nullptr, sort);
    HandleClose(texture);
    return material;
}

// Packs 0xAARRGGBB. Clamping comes before the cast because converting an out-of-range float to an
// integer is undefined; fractions are cut off, so alpha 127.5 with full white gives 0x7FFFFFFF.
u32 Colour(float r, float g, float b, float a) {
    auto B = [](float v) { return u32(std::clamp(v, 0.0f, 255.0f)); };
    return B(a) << 24 | B(r) << 16 | B(g) << 8 | B(b);
}

// Scales the texture by the same factor on both axes and slides it diagonally: u falls and v rises
// by move times t. With move 0.01 and t 50 the offsets are -0.5 and 0.5. The matrix replaces the
// current texture transform before the model's slot is set, without a push or pop.
void TextureMove(HHandle model, u32 slot, float move, float scale, float t) {
    const float row0[4] = {scale, 0, 0, -move * t}, row1[4] = {0, scale, 0, move * t}, row2[4] = {0, 0, 1, 0};
    GrMatrix m;
    GrMatrixFromRows(&m, row0, row1, row2);
    GrTransLoad(GR_TRANS_TEXTURE, &m);
    GrModelSetTextureTransform(model, slot);
}

}  // namespace IGmMapView

using namespace IGmMapView;

void GmMapOverlayAlphaBlock(u32 mask, u8 out[8]) {
    std::memset(out, 0, 8);
    // An empty mask leaves the whole block at alpha 0, with no weights to work out.
    if (!mask) return;
    float w[4];
    GmMapCornerWeights(mask, w);
    for (u32 py = 0; py < 4; ++py)
        for (u32 px = 0; px < 4; ++px) {
            // Samples lie at 0, 0.25, 0.5 and 0.75 of the cell, so its right and bottom edges are
            // left to the neighbouring cells. Weights of 0 on the left and 1 on the right give
            // each row the values 0, 3, 7 and 11.
            const float tx = float(px) * 0.25f, ty = float(py) * 0.25f;
            const float left = w[0] * (1 - ty) + w[2] * ty, right = w[1] * (1 - ty) + w[3] * ty;
            const u32 a = u32(std::floor((left + (right - left) * tx) * 15.0f));
            const u32 n = py * 4 + px;
            // The even texel takes the low half of the byte and the odd one the high half, so the
            // row 0, 3, 7, 11 is stored as 0x30, 0xB7. Weights have to stay within 0 to 1, since a
            // value above 15 would spill out of its four bits.
            out[n / 2] |= u8(a << (4 * (n % 2)));
        }
}

// A region past the table is clamped to the last row, so the row lookups that follow use an index
// within the table.
CMapView::CMapView(u32 region, bool clouds) : m_region(std::min(region, kConstWorldRows - 1)), m_clouds(clouds) {
    const ConstWorldRow* row = ConstWorldGetRegion(m_region);
    m_bgColumns = row->gridBWidth;
    m_bgRows = row->gridBHeight;
    m_ovColumns = row->gridCWidth;
    m_ovRows = row->gridCHeight;
    // Side of one overlay texture in pixels. A tile grid 8 wide gives 512 pixels, so two overlay
    // columns make each texture 256 wide. Zero columns give size 0, which BuildOverlay and
    // RefreshExplored take to mean that there is no overlay.
    m_ovSize = m_ovColumns ? (row->gridAWidth * 512 / 8) / m_ovColumns : 0;
    m_columns = row->gridAWidth;
    m_rows = row->gridAHeight;
    m_tiles = std::make_unique<CMapTileCache>(m_region);
    // Stored as left, bottom, right, top with y negated, so bottom is the smaller y. The row's
    // width and height go in as the right and bottom coordinates, not as extents.
    m_edgeRegion[0] = float(row->originX);
    m_edgeRegion[1] = -float(row->height);
    m_edgeRegion[2] = float(row->width);
    m_edgeRegion[3] = -float(row->originY);
    std::copy(m_edgeRegion, m_edgeRegion + 4, m_edgeRect);
    // The position has no default of its own, so it must be set to infinity before the first
    // Update, which tests marker B.
    for (MarkerEntry& e : m_markers) e.position[0] = e.position[1] = INFINITY;
    if (m_clouds) BuildClouds();
    BuildGridPattern();
    BuildEdgeFade();
    BuildBackground();
    BuildOverlay();
    // Rows 6 and 7 have no mission list, so no frontier.
    if (m_region < 6) {
        m_frontier = std::make_unique<CMapFrontierSet>(m_region);
        m_frontier->MapFrontierCollectModels(&m_frontierModels);
    }
    m_footprintMaterial = FileMaterial(kFootprint, 0, 7, 402, 15);
    HHandle markerMaterial = FileMaterial(kMarkers, 0, 7, 2458);
    for (u32 k = 0; k < 2; ++k) {
        // Both markers share one texture: marker A takes its right half and marker B its left. The
        // quad is one unit wide and centred on the origin, so the scale given at placement is the
        // marker's size in map units.
        const float u0 = k == kMarkerA ? 0.5f : 0.0f;
        m_markers[k].model = SingleModel({{-0.5f, 0.5f, 0.5f, -0.5f, u0, 0, u0 + 0.5f, 1}}, markerMaterial);
        if (m_markers[k].model) {
            FrGr().GrModelSetLayer(m_markers[k].model, 6);
            // Stays hidden until ApplyMarkers finds a position for it.
            FrGr().GrModelSetVisible(m_markers[k].model, 0);
        }
    }
    HandleClose(markerMaterial);
    // The tile window is still empty here, so this requests no tiles; it gives the clouds their
    // texture transforms for time zero.
    Update(0);
}

// These handles are plain values and must be closed by hand; the tile cache and frontier set go
// with their smart pointers. The groups of the last draw hold copies of handles and close none of
// them.
CMapView::~CMapView() {
    for (HHandle& h : m_cloud) HandleClose(h);
    HandleClose(m_pattern);
    HandleClose(m_edge);
    for (HHandle h : m_frontierModels) HandleClose(h);
    HandleClose(m_footprintModel);
    HandleClose(m_footprintMaterial);
    HandleClose(m_background);
    HandleClose(m_overlay);
    for (HHandle h : m_overlayTextures) HandleClose(h);
    for (MarkerEntry& e : m_markers) HandleClose(e.model);
}

// One quad covers the whole map for each layer, with texture coordinates from 0 to 1; the repeats
// come from the scale Update passes to TextureMove. The front layer blends two textures, each with
// its own transform slot so that they can drift at different speeds. The back layer has one.
void CMapView::BuildClouds() {
    const Quad whole = {0, 0, float(m_columns) * kTile, -float(m_rows) * kTile, 0, 0, 1, 1};
    HHandle front[2] = {LoadTexture(kCloudFront[0], 0), LoadTexture(kCloudFront[1], 0)};
    const s32 slots[2] = {0, 1};
    HHandle material = Material({front[0], front[1]}, {7, 7}, {0, 0}, slots);
    m_cloud[0] = SingleModel({whole}, material);
    HandleClose(material);
    for (HHandle t : front) HandleClose(t);
    HHandle back = LoadTexture(kCloudBack, 0);
    const s32 slot = 0;
    material = Material({back}, {7}, {0}, &slot);
    m_cloud[1] = SingleModel({whole}, material);
    HandleClose(material);
    HandleClose(back);
}

void CMapView::BuildGridPattern() {
    // One repeat per 192 units along the shorter side, so 1920 units give 10. Both axes use the
    // same count, which stretches the pattern along the longer side of a map that is not square.
    const float repeat = float(std::min(m_columns, m_rows)) * kTile / 192.0f;
    HHandle material = FileMaterial(kPattern, 0, 7, 0);
    m_pattern = SingleModel({{0, 0, float(m_columns) * kTile, -float(m_rows) * kTile, 0, 0, repeat, repeat}}, material);
    HandleClose(material);
}

// Eight quads from the edge-fade rectangle in to the inner edge, opaque at
// the outside (v 0) and clear at the inside (v 1).
void CMapView::BuildEdgeFade() {
    HandleClose(m_edge);
    m_edge = nullptr;
    const ConstWorldRow* row = ConstWorldGetRegion(m_region);
    const float own[4] = {float(row->originX), -float(row->height), float(row->width), -float(row->originY)};
    // Strict comparisons, so rectangles that merely touch do not count as overlapping.
    const bool overlaps = own[0] < m_edgeRegion[2] && m_edgeRegion[0] < own[2] && own[1] < m_edgeRegion[3] &&
                          m_edgeRegion[1] < own[3];
    // A background of 4 by 3 pictures gives 4 * 3 + 85 = 97 units when the rectangles overlap and
    // 4 * 3 + 16 = 28 when they do not.
    const float inset = 4.0f * float(std::max(m_bgColumns, m_bgRows) - 1) + (overlaps ? 85.0f : 16.0f);
    float i[4] = {m_edgeRegion[0] + inset, m_edgeRegion[1] + inset, m_edgeRegion[2] - inset,
                  m_edgeRegion[3] - inset};
    // In a rectangle narrower than two insets the inner edges would cross and turn the quads
    // inside out, so both move to their midpoint. From 0 to 100 with inset 85 they land at 85 and
    // 15 and become 50.
    if (i[0] > i[2]) i[0] = i[2] = (i[0] + i[2]) / 2;
    if (i[1] > i[3]) i[1] = i[3] = (i[1] + i[3]) / 2;
    // The outer edge is the rectangle that grows with the view, while the inner edge follows the
    // region, so a wider view only widens the fade outwards.
    m_edge = GmMapEdgeFade(m_edgeRect, i);
}

void CMapView::BuildBackground() {
    const ConstWorldRow* row = ConstWorldGetRegion(m_region);
    const float w = float(m_columns) * kTile / float(std::max(m_bgColumns, 1u));
    const float h = float(m_rows) * kTile / float(std::max(m_bgRows, 1u));
    // Half a texel. Keeping the coordinates this far inside the picture stops filtering from
    // reaching past its border, which would show as seams between neighbouring pictures.
    const float half = 0.5f / float(std::max(row->tileSize, 1u));
    std::vector<HHandle> geosets, materials;
    const u8 black[4] = {0, 0, 0, 255};
    for (u32 y = 0; y < m_bgRows; ++y)
        for (u32 x = 0; x < m_bgColumns; ++x) {
            // The last table row has no pictures looked up for it and is filled with the black
            // fallback below.
            const char16_t* name = m_region + 1 < kConstWorldRows ? ConstWorldMapGetBackground(m_region, x, y) : nullptr;
            HHandle texture = name ? FrGr().GrTextureLoad(name, 48) : nullptr;
            // A missing picture becomes plain black, so one failed load does not cost the region
            // its whole background.
            if (!texture) texture = FrGr().GrTextureCreateColorEx(black, 0);
            materials.push_back(Material({texture}, {7}, {410}));
            HandleClose(texture);
            geosets.push_back(QuadGeoset({{float(x) * w, -float(y) * h, float(x + 1) * w, -float(y + 1) * h, half, half,
                                           1 - half, 1 - half}}));
        }
    // One part without geoset or material leaves the whole background null, because the model is
    // built from parallel lists that need a valid entry at each place.
    bool complete = !geosets.empty();
    for (size_t k = 0; k < geosets.size(); ++k) complete = complete && geosets[k] && materials[k];
    if (complete) m_background = Model(geosets, materials);
    for (HHandle g : geosets) HandleClose(g);
    for (HHandle m : materials) HandleClose(m);
}

// Each overlay texture starts from its picture (or transparent), then takes
// the explored alpha.
void CMapView::BuildOverlay() {
    // No overlay for this region; returning here also avoids dividing by a zero column count
    // below.
    if (!m_ovSize) return;
    const u32 size[2] = {m_ovSize, m_ovSize};
    const float w = float(m_columns) * kTile / float(m_ovColumns), h = float(m_rows) * kTile / float(m_ovRows);
    std::vector<HHandle> geosets, materials;
    for (u32 y = 0; y < m_ovRows; ++y)
        for (u32 x = 0; x < m_ovColumns; ++x) {
            u8** image = GrImageAlloc(DXT3, ImgSize{m_ovSize, m_ovSize}, 1, nullptr);
            if (!image) return;
            // DXT3 uses 16 bytes for each 4 by 4 pixel block, so a 256 pixel texture takes 64 * 64
            // * 16 = 65536 bytes. Zeroed blocks have alpha 0, which is the clear start that stays
            // if there is no usable picture.
            std::memset(image[0], 0, size_t(m_ovSize / 4) * (m_ovSize / 4) * 16);
            const char16_t* name = m_region + 1 < kConstWorldRows ? ConstWorldMapGetOverlay(m_region, x, y) : nullptr;
            u8** art = nullptr;
            GrPixelFormat format{};
            ImgSize artSize{};
            u32 levels = 0;
            if (name && GrImageLoadFile(name, &art, nullptr, &format, &artSize, &levels) && art) {
                if (artSize.width == m_ovSize && artSize.height == m_ovSize) {
                    GrImageBlt(image, nullptr, DXT3, art, nullptr, format, artSize, 1, 0);
                } else {
                    LogPrintA(1, "World map: overlay %u,%u of region %u is %u x %u, not %u x %u; it starts clear.\n",
                              x, y, m_region, artSize.width, artSize.height, m_ovSize, m_ovSize);
                }
                GrImageFree(art);
            }
            // The image is handed over with the adopt flag and so is not freed here, unlike the
            // loaded picture above. The dynamic flag is set because WriteOverlayAlpha copies into
            // this texture later.
            HHandle texture = FrGr().GrTextureCreate(image, DXT3, size, 1, kTexDynamic | kTexAdopt);
            // Kept row by row, null entries included, because WriteOverlayAlpha finds a texture by
            // ty * columns + tx. The handles stay open for the life of the view.
            m_overlayTextures.push_back(texture);
            materials.push_back(Material({texture}, {7}, {410}));
            geosets.push_back(QuadGeoset({{float(x) * w, -float(y) * h, float(x + 1) * w, -float(y + 1) * h, 0, 0, 1, 1}}));
        }
    bool complete = true;
    for (size_t k = 0; k < geosets.size(); ++k) complete = complete && geosets[k] && materials[k];
    if (complete) m_overlay = Model(geosets, materials);
    for (HHandle g : geosets) HandleClose(g);
    for (HHandle m : materials) HandleClose(m);
    WriteOverlayAlpha(0, 0, s32(m_ovSize * m_ovColumns), s32(m_ovSize * m_ovRows));
}

// Overlay pixels [left, right) x [top, bottom) on the 4-pixel grid; one
// explored cell per block.
void CMapView::WriteOverlayAlpha(s32 left, s32 top, s32 right, s32 bottom) {
    u32 gw = 0, gh = 0;
    ChCliGetExploredSize(&gw, &gh);
    // Each explored cell covers 4 overlay pixels, so two columns of 256 pixels need a grid 128
    // cells wide. A grid width of 0 returns quietly, without a log line.
    const bool fits = gw && u64(m_ovSize) * m_ovColumns == u64(gw) * 4;
    if (!fits) {
        if (gw && m_overlayFits) m_overlayFits = false;
        if (gw) {
            // Shared by all views, so a grid size that does not fit is logged once and not again
            // until a different one turns up. The key holds the width in the upper half and the
            // height in the lower.
            static u64 s_logged = ~0ull;
            const u64 key = u64(gw) << 32 | gh;
            if (s_logged != key)
                LogPrintA(1, "World map: the explored grid (%u x %u cells) does not fit region %u's overlay; "
                          "the overlay keeps its art.\n", gw, gh, m_region);
            s_logged = key;
        }
        return;
    }
    m_overlayFits = true;
    KV_ASSERT(left % 4 == 0 && top % 4 == 0 && right % 4 == 0 && bottom % 4 == 0);
    const s32 side = s32(m_ovSize);
    for (u32 ty = 0; ty < m_ovRows; ++ty)
        for (u32 tx = 0; tx < m_ovColumns; ++tx) {
            // Cuts the requested rectangle down to this texture, still in pixels of the whole
            // overlay. With side 256, a span from 240 to 272 gives 240 to 256 for the first
            // texture and 256 to 272 for the second.
            const s32 x0 = std::max(left, s32(tx) * side), x1 = std::min(right, s32(tx + 1) * side);
            const s32 y0 = std::max(top, s32(ty) * side), y1 = std::min(bottom, s32(ty + 1) * side);
            if (x0 >= x1 || y0 >= y1) continue;
            u8** image = GrImageAlloc(DXT3, ImgSize{m_ovSize, m_ovSize}, 1, nullptr);
            if (!image) return;
            const u32 blocks = m_ovSize / 4;
            std::memset(image[0], 0, size_t(blocks) * blocks * 16);
            for (s32 y = y0; y < y1; y += 4)
                for (s32 x = x0; x < x1; x += 4) {
                    // Blocks are counted within the texture but cells across the whole overlay. At
                    // x 264, y 8 in the second texture of side 256, the block is column 2, row 2,
                    // at byte (2 * 64 + 2) * 16 = 2080, while the cell is 66, 2.
                    u8* block = image[0] + (size_t((y - s32(ty) * side) / 4) * blocks + size_t((x - s32(tx) * side) / 4)) * 16;
                    GmMapOverlayAlphaBlock(GmMapExploredMask(x / 4, y / 4), block);
                }
            const u32 size[2] = {m_ovSize, m_ovSize};
            HHandle source = FrGr().GrTextureCreate(image, DXT3, size, 1, kTexAdopt);
            const s32 point[2] = {x0 - s32(tx) * side, y0 - s32(ty) * side};
            const s32 rect[4] = {point[0], point[1], x1 - s32(tx) * side, y1 - s32(ty) * side};
            // Flag 4: only the explicit-alpha half of each block is copied.
            if (source && m_overlayTextures[ty * m_ovColumns + tx])
                FrGr().GrTextureBlt(m_overlayTextures[ty * m_ovColumns + tx], point, source, rect, 0, 4);
            HandleClose(source);
            ++m_overlayWrites;
        }
}

// The view itself is stored with y as given, since GmMapRender negates it. The fade's outer
// rectangle only grows here, so panning back does not rebuild it; a different rectangle passed to
// SetEdgeRect resets it.
void CMapView::SetViewRect(const float rect[4]) {
    std::copy(rect, rect + 4, m_view);
    const float r[4] = {rect[0], -rect[3], rect[2], -rect[1]};
    bool grew = false;
    if (r[0] < m_edgeRect[0]) m_edgeRect[0] = r[0], grew = true;
    if (r[1] < m_edgeRect[1]) m_edgeRect[1] = r[1], grew = true;
    if (r[2] > m_edgeRect[2]) m_edgeRect[2] = r[2], grew = true;
    if (r[3] > m_edgeRect[3]) m_edgeRect[3] = r[3], grew = true;
    if (grew) BuildEdgeFade();
}

void CMapView::SetRequestRect(const float rect[4]) {
    const float w = rect[2] - rect[0], h = rect[3] - rect[1];
    // A rectangle that is not finite is ignored and the previous window stays, because such values
    // cannot be cast to tile numbers.
    if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(rect[0]) || !std::isfinite(rect[1])) return;
    // The tile count changes only with the size, not with the position, so rounding noise while
    // panning cannot make it flicker.
    if (std::fabs(w - m_lastSize[0]) > 0.01f || std::fabs(h - m_lastSize[1]) > 0.01f) {
        m_lastSize[0] = w;
        m_lastSize[1] = h;
        // The extra tile covers a rectangle that starts part way into one. A width of 2.5 tiles
        // gives 3 + 1 = 4, and starting at 0.9 it does reach tiles 0 to 3.
        m_window[0] = u32(std::max(0.0f, std::ceil(w / kTile))) + 1;
        m_window[1] = u32(std::max(0.0f, std::ceil(h / kTile))) + 1;
    }
    // The clamp keeps the cast to a 32-bit integer in range for far-off rectangles.
    m_origin[0] = s32(std::clamp(std::floor(rect[0] / kTile), -1e6f, 1e6f));
    m_origin[1] = s32(std::clamp(std::floor(rect[1] / kTile), -1e6f, 1e6f));
    RequestTiles();
}

// Runs on each new request rectangle and again on each Update, so tiles in the window keep being
// requested with the current time. The first-request flag holds for the entire first batch and is
// cleared only once a tile on the map was asked for; a window wholly off the map leaves it set.
void CMapView::RequestTiles() {
    bool any = false;
    for (u32 j = 0; j < m_window[1]; ++j)
        for (u32 i = 0; i < m_window[0]; ++i) {
            // Widened to 64 bits because adding an unsigned index to a negative 32-bit origin
            // would wrap: -1 + 0 would become 4294967295.
            const s64 c = s64(m_origin[0]) + i, r = s64(m_origin[1]) + j;
            if (c < 0 || r < 0 || c >= s64(m_columns) || r >= s64(m_rows)) continue;
            m_tiles->Request(u32(c), u32(r), m_elapsed, m_firstRequest);
            any = true;
        }
    if (any) m_firstRequest = false;
}

void CMapView::RefreshExplored(const float rect[4]) {
    // Tiles within 128 units of the change are refreshed as well, since the shade of a cell also
    // depends on its neighbours.
    m_tiles->RefreshRect(s32(std::floor((rect[0] - 128) / kTile)), s32(std::floor((rect[1] - 128) / kTile)),
                         s32(std::ceil((rect[2] + 128) / kTile)), s32(std::ceil((rect[3] + 128) / kTile)));
    if (!m_ovSize) return;
    const s32 w = s32(m_ovSize * m_ovColumns), h = s32(m_ovSize * m_ovRows);
    // Eight map units make one overlay pixel, and results snap outwards to whole blocks of 4
    // pixels, as WriteOverlayAlpha asserts. A left edge of 1000 gives 31.25 blocks, so 124, and a
    // right edge of 1040 gives 32.5, so 132.
    auto Down = [](float v) { return s32(std::floor(v / 8.0f / 4.0f)) * 4; };
    auto Up = [](float v) { return s32(std::ceil(v / 8.0f / 4.0f)) * 4; };
    // The margin of 16 pixels is the same 128 units used for the tiles. The limits keep the
    // rectangle on the overlay, and one that lies wholly outside ends up empty and is skipped.
    const s32 l = std::max(0, Down(rect[0]) - 16), t = std::max(0, Down(rect[1]) - 16);
    const s32 r = std::min(w, Up(rect[2]) + 16), b = std::min(h, Up(rect[3]) + 16);
    if (l < r && t < b) WriteOverlayAlpha(l, t, r, b);
}

void CMapView::SetEdgeRect(const float rect[4]) {
    const float r[4] = {rect[0], -rect[3], rect[2], -rect[1]};
    // An unchanged rectangle returns early, which saves the rebuild and keeps any growth
    // SetViewRect has added.
    if (std::equal(r, r + 4, m_edgeRegion)) return;
    std::copy(r, r + 4, m_edgeRegion);
    std::copy(r, r + 4, m_edgeRect);
    BuildEdgeFade();
}

void CMapView::SetMapRect(const u32 rect[4]) {
    std::copy(rect, rect + 4, m_mapRect);
    // Dots are placed relative to this rectangle. Cells are clamped to 0 or more, so -1 matches
    // none and the next footprint update rebuilds the trail.
    m_footprintCell[0] = m_footprintCell[1] = -1;
}

void CMapView::SetAlpha(float a) {
    KV_ASSERTM(a >= 0 && a <= 1, "GmMapView: alpha");
    m_alpha = a;
}

void CMapView::SetDetail(float d) {
    KV_ASSERTM(d >= 0 && d <= 1, "GmMapView: detail");
    m_detail = d;
}

void CMapView::SetPlayerPoint(const float point[2]) {
    // A point of exactly (0, 0) stands for a player not yet placed. Only the first real point
    // redoes marker A's direction; later ones leave it as it is until the markers are set again.
    const bool first = m_player[0] == 0 && m_player[1] == 0;
    m_player[0] = point[0];
    m_player[1] = point[1];
    if (first) ApplyMarkers();
}

void CMapView::SetMarkers(s32 agent, const float a[2], const float b[2]) {
    m_markerAgent = agent;
    m_markers[kMarkerA].position[0] = a[0], m_markers[kMarkerA].position[1] = a[1];
    m_markers[kMarkerB].position[0] = b[0], m_markers[kMarkerB].position[1] = b[1];
    ApplyMarkers();
}

void CMapView::ClearMarkers() {
    const float unset[2] = {INFINITY, INFINITY};
    SetMarkers(-1, unset, unset);
}

// A points away from the map when the player stands beyond it, else from
// the map's middle.
void CMapView::ApplyMarkers() {
    MarkerEntry& a = m_markers[kMarkerA];
    a.angle = 0;
    // An empty map rectangle has no usable middle, so the angle stays 0 until one has been set.
    const bool mapSet = m_mapRect[0] != m_mapRect[2] || m_mapRect[1] != m_mapRect[3];
    if (!Unset(a.position) && mapSet) {
        const float first[2] = {a.position[0] - float(m_mapRect[0] + m_mapRect[2]) / 2,
                                a.position[1] - float(m_mapRect[1] + m_mapRect[3]) / 2};
        const float second[2] = {a.position[0] - m_player[0], a.position[1] - m_player[1]};
        // The sign of the dot product tells whether the two directions oppose each other. With the
        // middle at (100, 100) and the marker at (150, 100), a player at (200, 100) gives 50 *
        // -50, so the direction from the player, to the left, wins. A player at (120, 100) gives
        // 50 * 30 and the direction from the middle, to the right, is kept.
        const float* v = first[0] * second[0] + first[1] * second[1] < 0 ? second : first;
        // Map y grows downwards, so it is negated to get an angle with y up.
        a.angle = std::atan2(-v[1], v[0]);
    }
    for (MarkerEntry& e : m_markers)
        if (e.model) FrGr().GrModelSetVisible(e.model, Unset(e.position) ? 0 : 1);
}

// Drops the current models and collects new ones after a refresh, so the list is usually filled
// again on return. It stays empty in regions without a frontier set. The handles belong to this
// list and must be closed before it is cleared.
void CMapView::ClearFrontier() {
    for (HHandle h : m_frontierModels) HandleClose(h);
    m_frontierModels.clear();
    if (!m_frontier) return;
    m_frontier->MapFrontierRefresh();
    m_frontier->MapFrontierCollectModels(&m_frontierModels);
}

void CMapView::Update(float dt) {
    m_elapsed += dt;
    m_tiles->Update(dt);
    // Requests come before Expire, so the tiles in the window carry the current time when old ones
    // are weeded out.
    RequestTiles();
    m_tiles->Expire(m_elapsed);
    if (m_clouds) {
        // The scale follows the shorter side of the map: 24 tiles give 2, so the front textures
        // repeat 2 and 3 times and the back one 6 times.
        const float t = m_elapsed, c = float(std::min(m_columns, m_rows)) / 12.0f;
        if (m_cloud[0]) {
            TextureMove(m_cloud[0], 0, 0.01f, c, t);
            TextureMove(m_cloud[0], 1, 0.005f, 1.5f * c, t);
        }
        if (m_cloud[1]) TextureMove(m_cloud[1], 0, 0.01f, 3 * c, t);
    }
    if (!Unset(m_markers[kMarkerB].position)) {
        float& spin = m_markers[kMarkerB].angle;
        // One turn takes 16 units of dt. fmod keeps the sign of its argument, so a negative result
        // is lifted by a full turn to keep the angle between 0 and 2 pi.
        spin = std::fmod(spin - kPi / 8 * dt, 2 * kPi);
        if (spin < 0) spin += 2 * kPi;
    }
    UpdateFootprints();
}

// The trail is one model with a quad per footprint, rebuilt when the player enters another cell.
// New prints in the grid show up at the next such change, not at once.
void CMapView::UpdateFootprints() {
    if (!m_footprints || !m_footprintMaterial) return;
    u32 size[2] = {};
    const u16* grid = AvGetFootprintGrid(size);
    if (!grid || !size[0] || !size[1]) return;
    const float fx = (m_player[0] - float(m_mapRect[0])) / kFootprintCell;
    // Rows count upwards from the bottom of the map rectangle. With the bottom at 5000 and the
    // player at y 4900 this is 100 / 12 = 8.33, so row 8.
    const float fy = (float(m_mapRect[3]) - m_player[1]) / kFootprintCell;
    if (!std::isfinite(fx) || !std::isfinite(fy)) return;
    // A player outside the map is held at the nearest border cell, so moving about out there does
    // not cause rebuilds unless that cell changes.
    const s32 cx = s32(std::clamp(std::floor(fx), 0.0f, float(size[0] - 1)));
    const s32 cy = s32(std::clamp(std::floor(fy), 0.0f, float(size[1] - 1)));
    if (cx == m_footprintCell[0] && cy == m_footprintCell[1]) return;
    m_footprintCell[0] = cx;
    m_footprintCell[1] = cy;
    std::vector<Quad> dots;
    for (u32 row = 0; row < size[1]; ++row)
        for (u32 col = 0; col < size[0]; ++col) {
            // Zero means no print. The low six bits place it across the cell and the next six
            // upwards, 63 being the far side. For 0x0FC0 in column 2, row 0, with the map's left
            // at 1000 and bottom at 5000, the dot sits at x 1024, y 4988.
            const u16 w = grid[size_t(row) * size[0] + col];
            if (!w) continue;
            const float x = float(m_mapRect[0]) + (float(col) + float(w & 63) / 63.0f) * kFootprintCell;
            const float y = float(m_mapRect[3]) - (float(row) + float((w >> 6) & 63) / 63.0f) * kFootprintCell;
            // A square of 8 units centred on the print.
            dots.push_back({x - 4, -(y - 4), x + 4, -(y + 4), 0, 0, 1, 1});
        }
    m_footprintDots = u32(dots.size());
    ++m_footprintWrites;
    HandleClose(m_footprintModel);
    // With no prints the model is null, which AddGroup later skips. The material is kept for the
    // next rebuild.
    m_footprintModel = dots.empty() ? nullptr : SingleModel(dots, m_footprintMaterial);
    if (m_footprintModel) FrGr().GrModelSetLayer(m_footprintModel, 6);
}

void CMapView::AddGroup(const std::vector<HHandle>& models, u32 colour) {
    std::vector<HHandle> present;
    for (HHandle m : models)
        if (m) present.push_back(m);
    if (present.empty()) return;
    // The colour is set on the model itself, and rendering starts only after all groups are
    // collected. A model put in two groups would therefore be drawn both times in the later
    // colour.
    for (HHandle m : present) GrModelSetColor(m, &colour);
    m_groups.push_back({std::move(present), colour, false});
}

// Groups are listed in the order they are submitted, from the background to the edge fade. The
// list is rebuilt from scratch each time, and with it the marker choice and its alpha.
void CMapView::CollectGroups() {
    m_groups.clear();
    const float a = m_alpha * 255.0f, d = m_detail;
    const u32 white = Colour(255, 255, 255, a);
    bool background = false;
    m_drawMarker = kMarkerNone;
    if (d != 0) {
        AddGroup({m_background}, white);
        background = true;
        // The fourth root brings the tiles in early: a detail of 0.0625 already shows them at half
        // strength.
        const float e = std::sqrt(std::sqrt(d));
        std::vector<HHandle> tiles;
        for (u32 j = 0; j < m_window[1]; ++j)
            for (u32 i = 0; i < m_window[0]; ++i) {
                const s64 c = s64(m_origin[0]) + i, r = s64(m_origin[1]) + j;
                if (c >= 0 && r >= 0 && c < s64(m_columns) && r < s64(m_rows))
                    m_tiles->AddVisible(u32(c), u32(r), &tiles, e * m_alpha);
            }
        // Tiles got their alpha in AddVisible, so this group skips AddGroup, which would overwrite
        // it with a single colour.
        if (!tiles.empty()) m_groups.push_back({tiles, 0, true});
        m_drawMarker = Unset(m_markers[kMarkerA].position) ? kMarkerB : kMarkerA;
        m_drawAlpha = u32(e * a);
    }
    if (d < 1) {
        // Only needed at detail 0; otherwise the branch above has already added the background,
        // and twice would draw it twice.
        if (!background) AddGroup({m_background}, white);
        AddGroup({m_overlay}, Colour(255, 255, 255, (1 - d) * a));
        // Between 0 and 1 both branches run and this one has the last word, so marker A is chosen
        // only at full detail. With detail 0.25 and alpha 1, marker B gets 191.
        m_drawMarker = kMarkerB;
        m_drawAlpha = u32((1 - d) * a);
    }
    AddGroup(m_frontierModels, white);
    const float ad = a * d;
    AddGroup({m_pattern}, Colour(ad, ad, ad, ad));
    if (m_clouds) {
        AddGroup({m_cloud[1]}, Colour(ad, ad, ad, ad));
        // The front clouds stay at full strength up to detail 0.75, are at half by 0.85 and gone
        // by 0.95.
        AddGroup({m_cloud[0]}, Colour(255, 255, 255, std::clamp(1 - (d - 0.75f) * 5, 0.0f, 1.0f) * a));
    }
    if (m_footprints) AddGroup({m_footprintModel}, Colour(ad, ad, ad, ad));
    AddGroup({m_edge}, Colour(a, a, a, a));
}

void CMapView::Draw() {
    CollectGroups();
    for (const CMapView::Group& g : m_groups) GmMapRender(m_view, u32(g.models.size()), g.models.data());
}

// Relies on the marker and alpha left by the last CollectGroups, and draws nothing if the chosen
// marker has no position or model.
void CMapView::DrawMarker() {
    if (m_drawMarker == kMarkerNone) return;
    const MarkerEntry& e = m_markers[m_drawMarker];
    if (Unset(e.position) || !e.model) return;
    float alpha = float(m_drawAlpha);
    // Only at a zoom hint of exactly 1 does the marker fade as the player nears it: at 18 of 36
    // units an alpha of 200 becomes 100, and at the marker itself 0.
    if (m_zoomHint == 1.0f) {
        const float dx = e.position[0] - m_player[0], dy = e.position[1] - m_player[1];
        const float dist = std::sqrt(dx * dx + dy * dy);
        if (dist < 36.0f) alpha = alpha * dist / 36.0f;
    }
    m_drawAlpha = u32(alpha);
    const u32 colour = Colour(255, 255, 255, alpha);
    GrModelSetColor(e.model, &colour);
    // The marker's quad is one unit wide, so it comes out 24 map units wide at zoom hint 1.
    GmMapPlaceModel(e.model, e.position, e.angle, m_zoomHint * 24.0f);
    GmMapRender(m_view, 1, &e.model);
}

void GmMapPlaceModel(HHandle model, const float at[2], float angle, float scale) {
    // Starts from identity, so whatever transform is current does not leak into the placement, and
    // the pop restores it. The model takes its transform before the pop, so rendering need not set
    // it again.
    GrTransPush(GR_TRANS_MODEL);
    GrTransIdentity(GR_TRANS_MODEL);
    const float to[3] = {at[0], -at[1], 0}, axis[3] = {0, 0, -1};
    GrTransTranslate(GR_TRANS_MODEL, to);
    GrTransRotate(GR_TRANS_MODEL, axis, angle);
    GrTransScale(GR_TRANS_MODEL, scale);
    FrGr().GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANS_MODEL, 1);
}

void GmMapRender(const float view[4], u32 count, const HHandle* models) {
    if (!count || !GrDeviceExists()) return;
    GrTransPush(GR_TRANS_PROJECTION);
    GrTransIdentity(GR_TRANS_PROJECTION);
    // Negating y swaps top and bottom: a view of {0, 100, 200, 300} becomes {0, -300, 200, -100}.
    const float ortho[4] = {view[0], -view[3], view[2], -view[1]};
    GrTransMultOrthographic(GR_TRANS_PROJECTION, ortho, 1);
    GrTransPush(GR_TRANS_VIEW);
    GrTransIdentity(GR_TRANS_VIEW);
    // Has to follow the projection and view set above, and the pops come in reverse order so the
    // caller's transforms are restored.
    FrGr().GrModelsSetView(count, models);
    FrGr().GrDeviceRender(nullptr, count, models, 0);
    GrTransPop(GR_TRANS_VIEW, 1);
    GrTransPop(GR_TRANS_PROJECTION, 1);
}

// Eight quads from the outer rectangle in to the inner one, opaque at the
// outside (v 0) and clear at the inside (v 1); both {left, bottom, right,
// top} with y negated.
HHandle GmMapEdgeFade(const float outer[4], const float inner[4]) {
    const float* o = outer;
    const float* i = inner;
    // The eight quads form a frame and leave the inner rectangle uncovered. The inner edges must
    // not cross, which BuildEdgeFade ensures before calling.
    const std::vector<Quad> quads = {
        {o[0], o[3], i[0], i[3], 0, 0, 1, 1},  // top left corner
        {i[0], o[3], i[2], i[3], 0, 0, 0, 1},  // top
        {i[2], o[3], o[2], i[3], 1, 0, 0, 1},  // top right
        {o[0], i[3], i[0], i[1], 0, 0, 1, 0},  // left: u carries the fade sideways
        {i[2], i[3], o[2], i[1], 1, 0, 0, 0},  // right
        {o[0], i[1], i[0], o[1], 0, 1, 1, 0},  // bottom left
        {i[0], i[1], i[2], o[1], 0, 1, 0, 0},  // bottom
        {i[2], i[1], o[2], o[1], 1, 1, 0, 0},  // bottom right
    };
    // The ramp runs along both axes (each texel the smaller of its row's and
    // its column's), so the side quads fade through u and the others through v.
    u8** image = GrImageAlloc(L8, ImgSize{32, 32}, 1, nullptr);
    if (!image) return nullptr;
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) image[0][y * 32 + x] = u8(255 - 255 * std::max(x, y) / 31);
    const u32 size[2] = {32, 32};
    HHandle texture = FrGr().GrTextureCreate(image, L8, size, 1, kTexAdopt);
    HHandle material = Material({texture}, {15}, {154}, nullptr, 15);
    HHandle edge = SingleModel(quads, material);
    HandleClose(material);
    HandleClose(texture);
    return edge;
}

HHandle GmMapQuadModel(const std::vector<std::array<float, 8>>& quads, HHandle material) {
    return SingleModel(quads, material);
}

// The texture handle is already closed on return; the material is the caller's to close.
HHandle GmMapFileMaterial(u32 fileId, u32 op, u32 stage, u32 sort) {
    return FileMaterial(fileId, 0, op, stage, sort);
}
