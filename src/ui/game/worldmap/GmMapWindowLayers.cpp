/*
 * Draws the contents of the map window as separate layers: the region map, a map's own picture,
 * party and hero flags, map markers, and agent dots for observers. Each layer borrows the window's
 * view for the visible rectangle and the scale, and converts world positions to map units.
 * Notifications and zoom changes store new positions or mark data as stale, Update turns that into
 * geometry, and drawing renders the finished models against the visible rectangle. Clicks and
 * hovers are tested against the positions kept from the last refresh, not against live ones. Sizes
 * given in pixels are divided by the scale, so icons keep their size at every zoom.
 */
#include "ui/game/worldmap/GmMapWindowLayers.h"

#include <cmath>
#include <cstring>

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliHero.h"
#include "client/ChCliValues.h"
#include "const/ConstColor.h"
#include "frames/FrApi.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrModel.h"
#include "graphics/texture/GrImage.h"
#include "graphics/texture/GrTexture.h"
#include "image/ImgFmt.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiAgentName.h"
#include "ui/UiMsg.h"
#include "ui/UiTip.h"
#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "ui/game/worldmap/GmMapHelpers.h"

namespace IGmMapWindowLayers {

constexpr float kExploreReach = 52.083332f;  // 5000 world units
// Marks a position that is not set. The Finite checks reject it, so such an entry is neither
// placed nor drawn.
constexpr float kInf = INFINITY;

}  // namespace IGmMapWindowLayers

using namespace IGmMapWindowLayers;

CMapLayerWorld::CMapLayerWorld(CMapWindowView* view, u32 region, const u32 mapRect[4], const u32 clipRect[4])
    : CMapLayer(view), m_map(region, false) {
    std::copy(mapRect, mapRect + 4, m_mapRect);
    m_map.SetMapRect(mapRect);
    const float edge[4] = {float(clipRect[0]), float(clipRect[1]), float(clipRect[2]), float(clipRect[3])};
    m_map.SetEdgeRect(edge);
    const u32 map = MsCliGetMapId();
    const u32 flags = map < kGmMapNone ? ConstMissionGet(map)[4] : 0;
    m_map.SetFootprintTrail(GmMapShowsFootprints(MsCliGetInstanceType(), flags) != 0);
    m_map.SetDetail(1);
    m_map.SetAlpha(1);
    // The notices handled in OnNotify tell only of later changes, so a quest that is already
    // active has to be fetched here.
    u32 quest = 0, questMap = 0;
    MapPos at{};
    ChCliGetActiveQuest(&quest, &at, &questMap);
    if (quest) {
        const float world[2] = {at.x, at.y};
        QuestMarkers(quest, world);
    }
}

// The first marker point is passed as unset and the second is the quest's place. A non-finite
// place goes on unconverted. The quest is remembered so that a removal notice can be matched
// against it.
void CMapLayerWorld::QuestMarkers(u32 quest, const float world[2]) {
    const float unset[2] = {kInf, kInf};
    float b[2] = {world[0], world[1]};
    if (std::isfinite(world[0]) && std::isfinite(world[1])) GmMapWorldToMap(b, m_mapRect, world);
    m_quest = quest;
    m_map.SetMarkers(s32(quest), unset, b);
}

// The map gets the rectangle and the player point before its own Update, so that it works with the
// values of this step.
void CMapLayerWorld::Update(float dt) {
    float rect[4];
    m_view->VisibleRect(rect);
    m_map.SetRequestRect(rect);
    m_map.SetViewRect(rect);
    m_map.SetPlayerPoint(m_view->Player());
    m_map.Update(dt);
}

void CMapLayerWorld::OnNotify(u32 code, uintptr_t data) {
    switch (code) {
        case UI_MSG_EXPLORED_CHANGED: {
            // Refreshes only a square around the player: at (500, 300) it runs from about 448 to
            // 552 and from 248 to 352.
            const float* p = m_view->Player();
            const float around[4] = {p[0] - kExploreReach, p[1] - kExploreReach, p[0] + kExploreReach,
                                     p[1] + kExploreReach};
            m_map.RefreshExplored(around);
            return;
        }
        case UI_MSG_GUILD_HALLS_READY: m_map.ClearFrontier(); return;
        case UI_MSG_QUEST_SET:
        case UI_MSG_QUEST_MOVED:
        case UI_MSG_QUEST_ACTIVATED:
        case UI_MSG_QUEST_MARKER: {
            const auto* n = reinterpret_cast<const ChCliQuestNotice*>(data);
            if (!n) return;
            u32 active = 0, map = 0;
            MapPos at{};
            ChCliGetActiveQuest(&active, &at, &map);
            // A notice about another quest must not move the markers of the active one. With no
            // quest active, any notice is taken.
            if (active && n->quest != active) return;
            const float world[2] = {n->position.x, n->position.y};
            QuestMarkers(n->quest, world);
            return;
        }
        case UI_MSG_QUEST_ACTIVE_CLEARED:
            m_quest = 0;
            m_map.ClearMarkers();
            return;
        case UI_MSG_QUEST_REMOVED:
            // The data points to the id of the removed quest; the markers go only if they belong
            // to it.
            if (data && m_quest && *reinterpret_cast<const u32*>(data) == m_quest) {
                m_quest = 0;
                m_map.ClearMarkers();
            }
            return;
        default: return;
    }
}

// ---- Shared ----

namespace IGmMapWindowLayers {

constexpr const char* kWho = "GmMapWindow";
constexpr u32 kVertexFormat = 265;  // position, colour, texture coordinates
// Icons per group: a texture of 128 by 128 holds four rows of four cells, each 32 pixels wide.
constexpr u32 kAtlasSlots = 16;
constexpr u32 kTexAdopt = 0x1;
constexpr u32 kFlagTexture = 256682, kRing = 191421, kDot = 50465, kFocusRing = 50466;
// All in pixels; their users divide them by the view's scale to get map units.
constexpr float kIcon = 32.0f, kPickMarker = 13.0f, kDotHalf = 7.0f;
constexpr float kFlagReach = 384.0f / 96.0f;  // world units to world-map units

// WriteQuads copies these bytes straight into the vertex buffer, so the order and size of the
// fields have to match kVertexFormat.
struct Vertex {
    float x, y, z;
    u32 colour;
    float u, v;
};

bool Finite(const float p[2]) {
    return std::isfinite(p[0]) && std::isfinite(p[1]);
}

// Quads into a dynaset: four vertices and six indices each.
void WriteQuads(HHandle dynaset, const std::vector<Vertex>& v) {
    // The input must hold whole quads, because the lock is sized from the quad count and the copy
    // from the vertex count. Indices have 16 bits, which allows at most 16384 quads.
    const u32 quads = u32(v.size() / 4);
    // Locked also when empty: the bounds end the lock.
    void* out = GrDynasetLockVertices(dynaset, 4 * quads);
    if (out && quads) std::memcpy(out, v.data(), v.size() * sizeof(Vertex));
    std::vector<u16> indices;
    indices.reserve(6 * quads);
    for (u32 q = 0; q < quads; ++q) {
        const u16 b = u16(4 * q);
        // The corners arrive as upper left, upper right, lower left, lower right, and the two
        // triangles share the diagonal between the middle two. Quad 1 becomes 4, 5, 6, 6, 5, 7.
        indices.insert(indices.end(), {b, u16(b + 1), u16(b + 2), u16(b + 2), u16(b + 1), u16(b + 3)});
    }
    GrDynasetSetIndices(dynaset, u32(indices.size()), indices.data());
    Vec3 lo{0, 0, 0}, hi{0, 0, 0};
    if (quads) {
        // Starting from the first vertex, not from zero, keeps the origin out of the box unless
        // the quads reach it.
        lo = hi = Vec3{v[0].x, v[0].y, 0};
        for (const Vertex& p : v) {
            lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y);
            hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y);
        }
    }
    GrDynasetSetBounds(dynaset, lo, hi);
}

// A square of half-size h around a point (y negated) over texture columns u0..u1.
void PushQuad(std::vector<Vertex>& out, const float at[2], float h, u32 colour, float u0, float v0, float u1, float v1) {
    // Map rows grow downward and model y grows upward, hence the sign. A point (10, 20) with h = 4
    // covers x from 6 to 14 and y from -24 to -16, with v0 at the upper edge.
    const float x = at[0], y = -at[1];
    out.insert(out.end(), {{x - h, y + h, 0, colour, u0, v0},
                           {x + h, y + h, 0, colour, u1, v0},
                           {x - h, y - h, 0, colour, u0, v1},
                           {x + h, y - h, 0, colour, u1, v1}});
}

// Null if either part is missing, so callers can pass on failed creations unchecked. The caller
// still closes its own handles to both.
HHandle DynasetModel(HHandle dynaset, HHandle material, u32 layer) {
    if (!dynaset || !material) return nullptr;
    HHandle model = FrModelCreate(1, &dynaset, &material, nullptr, nullptr);
    if (model) FrGr().GrModelSetLayer(model, layer);
    return model;
}

void Tooltip(u32 frame, const FrMouseMsg* e, const u16* text) {
    if (!text) return;
    FrameSetTooltip(frame, 0, UiTipProc, text, u32(TextEnd(text) - text) * sizeof(u16));
    const FrRectF r = FrameGetClipRect(frame);
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    // The pointer is first measured in pixels from the lower left corner; subtracting the height
    // below makes it relative to the upper left. At the middle of a 400 by 300 frame this gives
    // (200, 150) and an offset of (232, -182).
    const float px = (e->x + 1) / 2 * w, py = (e->y + 1) / 2 * h;
    // From the frame's upper left corner to 32 pixels right of and below the pointer.
    FrameSetTooltipPlacement(frame, 10, 10, {px + 32, py - 32 - h});
}

}  // namespace IGmMapWindowLayers

u32 GmMapMarkerLit(u32 markerFlags, const float point[2]) {
    // Bit 0 of the flags lights a marker regardless of exploration, and so does a map shown by its
    // own image.
    if ((markerFlags & 0x1) || GmMapUsesMapImage()) return 1;
    u32 width = 0, height = 0;
    ChCliGetExploredSize(&width, &height);
    // Without an exploration grid nothing can be called unexplored, so everything counts as lit.
    if (!width || !height) return 1;
    // A grid from the server that does not reach the marker leaves it dark.
    const float gx = std::floor(point[0] / 32), gy = std::floor(point[1] / 32);
    // Cells are 32 map units wide, so (100, 70) falls in cell (3, 2). The range is tested on the
    // floats, before the cast: negative and NaN values fail here and do not turn into arbitrary
    // indices.
    if (!(gx >= 0 && gy >= 0 && gx < float(width) && gy < float(height))) return 0;
    return ChCliIsExplored(u32(gx), u32(gy));
}

// ---- The map's own picture ----

CMapLayerImage::CMapLayerImage(CMapWindowView* view, const u32 mapRect[4]) : CMapLayer(view) {
    for (u32 i = 0; i < 4; ++i) m_map[i] = float(mapRect[i]);
    const u32 map = MsCliGetMapId();
    // Without a picture the layer stays without tiles, but Update still builds the fade and the
    // black surround.
    if (map >= kGmMapNone || !ConstMissionGet(map)[26]) return;
    char16_t name[8] = {};
    FileIdToName(ConstMissionGet(map)[26], name);
    u8** image = nullptr;
    GrPixelFormat format{};
    ImgSize size{};
    u32 levels = 0;
    if (!GrImageLoadFile(name, &image, nullptr, &format, &size, &levels) || !image) return;
    // The copying below counts in DXT1 blocks, 8 bytes for 4 by 4 pixels, so another format cannot
    // be cut up this way.
    if (format != DXT1 || !size.width || !size.height) {
        LogPrintA(1, "Map window: the picture of map %u is not DXT1; it is not drawn.\n", map);
        GrImageFree(image);
        return;
    }
    // Rounded up so that partial tiles and blocks count: a picture of 600 by 300 pixels has 3 by 2
    // tiles and 150 by 75 blocks.
    const u32 columns = (size.width + 255) >> 8, rows = (size.height + 255) >> 8;
    const u32 blocksWide = (size.width + 3) / 4, blocksHigh = (size.height + 3) / 4;
    std::vector<HHandle> geosets, materials;
    bool complete = true;
    for (u32 ty = 0; ty < rows && complete; ++ty)
        for (u32 tx = 0; tx < columns && complete; ++tx) {
            u8** tile = GrImageAlloc(DXT1, ImgSize{256, 256}, 1, nullptr);
            if (!tile) {
                complete = false;
                break;
            }
            // 64 by 64 blocks of 8 bytes are one full tile. Clearing it first matters for tiles at
            // the right and bottom, which the picture fills only in part.
            std::memset(tile[0], 0, 64 * 64 * 8);
            // Block row by block row; what lies beyond the picture stays zero.
            for (u32 by = 0; by < 64 && ty * 64 + by < blocksHigh; ++by) {
                // With 150 blocks to a row, the third tile starts at block 128 and copies 22. The
                // comparison comes before the subtraction because the unsigned difference would
                // wrap.
                const u32 from = tx * 64, count = std::min(64u, blocksWide > from ? blocksWide - from : 0u);
                if (count)
                    std::memcpy(tile[0] + by * 64 * 8, image[0] + ((ty * 64 + by) * blocksWide + from) * 8,
                                count * 8);
            }
            const u32 tileSize[2] = {256, 256};
            // The tile is passed on with kTexAdopt and is not freed here, unlike the source image.
            HHandle texture = FrGr().GrTextureCreate(tile, DXT1, tileSize, 1, kTexAdopt);
            const u32 op = 7, stage = 410;
            HHandle material =
                texture ? FrGr().GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0) : nullptr;
            HandleClose(texture);
            const float x0 = float(tx * 256), y0 = -float(ty * 256);
            const std::vector<std::array<float, 8>> quad = {{x0, y0, x0 + 256, y0 - 256, 0, 0, 1, 1}};
            HHandle model = material ? GmMapQuadModel(quad, material) : nullptr;
            HandleClose(material);
            // A single failed tile ends both loops.
            complete = model != nullptr;
            if (model) {
                ++m_tiles;
                geosets.push_back(model);
            }
        }
    GrImageFree(image);
    // One model per tile, drawn together as the grid.
    if (!complete) {
        // All or nothing: the tiles made so far are released, so no picture with holes is shown.
        for (HHandle h : geosets) HandleClose(h);
        m_tiles = 0;
        return;
    }
    m_tileModels = std::move(geosets);
}

CMapLayerImage::~CMapLayerImage() {
    for (HHandle h : m_tileModels) HandleClose(h);
    HandleClose(m_edge);
    HandleClose(m_black);
}

void CMapLayerImage::Update(float) {
    float r[4];
    m_view->VisibleRect(r);
    if (!Finite(r) || !Finite(r + 2)) return;
    // The fade is rebuilt only once the view leaves the area covered last time; a pan or zoom
    // within it costs nothing.
    if (m_built && r[0] >= m_last[0] && r[1] >= m_last[1] && r[2] <= m_last[2] && r[3] <= m_last[3]) return;
    // A little more than is visible, so that small moves keep the fade.
    const float grow = 64;
    // Covers both the view and the map, plus a margin. With a map from 0 to 1000 and a view from
    // -100 to 300, the result runs from -164 to 1064.
    const float outer[4] = {std::min(r[0], m_map[0]) - grow, std::min(r[1], m_map[1]) - grow,
                            std::max(r[2], m_map[2]) + grow, std::max(r[3], m_map[3]) + grow};
    std::copy(outer, outer + 4, m_last);
    m_built = true;
    HandleClose(m_edge);
    // Clear over the picture, black 32 units past its edge and beyond.
    const float inner[4] = {m_map[0], -m_map[3], m_map[2], -m_map[1]};
    // From here on y is negated, so index 1 is the lower edge and index 3 the upper one.
    const float band[4] = {inner[0] - 32, inner[1] - 32, inner[2] + 32, inner[3] + 32};
    m_edge = GmMapEdgeFade(band, inner);
    ++m_edgeBuilds;
    const float o[4] = {outer[0], -outer[3], outer[2], -outer[1]};
    const u8 black[4] = {0, 0, 0, 255};
    HHandle texture = FrGr().GrTextureCreateColorEx(black, 0);
    const u32 op = 7, stage = 0;
    HHandle material = texture ? FrGr().GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 15) : nullptr;
    HandleClose(texture);
    HandleClose(m_black);
    // Four strips frame the band without overlapping: the upper and lower ones span the full
    // width, and the left and right ones fill the height between them.
    m_black = material ? GmMapQuadModel({{o[0], o[3], o[2], band[3], 0, 0, 1, 1},
                                         {o[0], band[1], o[2], o[1], 0, 0, 1, 1},
                                         {o[0], band[3], band[0], band[1], 0, 0, 1, 1},
                                         {band[2], band[3], o[2], band[1], 0, 0, 1, 1}},
                                        material)
                       : nullptr;
    HandleClose(material);
}

void CMapLayerImage::Draw() {
    float r[4];
    m_view->VisibleRect(r);
    // The tiles come first, so that the fade darkens their border and the black lies outside it.
    // Either of the two may be null if it could not be built.
    if (!m_tileModels.empty()) GmMapRender(r, u32(m_tileModels.size()), m_tileModels.data());
    const HHandle fade[2] = {m_edge, m_black};
    for (HHandle h : fade)
        if (h) GmMapRender(r, 1, &h);
}

// ---- Hero flags ----

namespace IGmMapWindowLayers {

// The hero's place in the hero table counted from 1; 0 when it is not there.
u32 HeroPlace(u32 agent) {
    u32 cursor = 0, place = 0;
    while (const ChCliHeroEntry* e = ChCliNextHeroEntry(&cursor)) {
        ++place;
        if (e->agent == agent) return place;
    }
    return 0;
}

// A lit marker within 384 world units of a world point.
bool LitMarkerNear(const float world[2], const u32 mapRect[4]) {
    u32 cursor = 0;
    ChCliAgentMarker record;
    const float reach = kFlagReach * kGmMapUnit;
    while (ChCliNextMapMarker(&cursor, &record)) {
        const float dx = record.position.x - world[0], dy = record.position.y - world[1];
        // Written as a negation so that a NaN distance is skipped as well.
        if (!(dx * dx + dy * dy <= reach * reach)) continue;
        float at[2];
        const float w[2] = {record.position.x, record.position.y};
        GmMapWorldToMap(at, mapRect, w);
        if (GmMapMarkerLit(record.value1, at)) return true;
    }
    return false;
}

}  // namespace IGmMapWindowLayers

// Index 0 is the party's flag, and 1 to 3 belong to the first three heroes in table order. Each
// flag has two models, one for each row of the texture, and Place chooses between them.
CMapLayerFlags::CMapLayerFlags(CMapWindowView* view, const u32 mapRect[4]) : CMapLayer(view) {
    std::copy(mapRect, mapRect + 4, m_mapRect);
    HHandle material = GmMapFileMaterial(kFlagTexture, 7, 0);
    for (u32 i = 0; i < 4; ++i) {
        m_at[i][0] = m_at[i][1] = kInf;
        for (u32 row = 0; row < 2; ++row) {
            // Centred on the origin, 32 pixels once scaled by 1 / view scale.
            const float u0 = float(i) / 4, v0 = float(row) / 2;
            // Flag 2 in row 1 takes u from 0.5 to 0.75 and v from 0.5 to 1.
            m_models[i][row] =
                material ? GmMapQuadModel({{-16, 16, 16, -16, u0, v0, u0 + 0.25f, v0 + 0.5f}}, material) : nullptr;
            if (m_models[i][row]) FrGr().GrModelSetLayer(m_models[i][row], 6);
        }
    }
    HandleClose(material);
    // Flags already placed before the window opened.
    MapPos party{};
    ChCliGetLastMapPosition(&party);
    const float p[2] = {party.x, party.y};
    Set(0, p);
    u32 cursor = 0;
    // Counts in the same table order as HeroPlace, so later notices reach the same flag. A shorter
    // table leaves the remaining flags unset.
    for (u32 i = 1; i <= 3; ++i) {
        const ChCliHeroEntry* e = ChCliNextHeroEntry(&cursor);
        if (!e) break;
        const float h[2] = {e->point.x, e->point.y};
        Set(i, h);
    }
}

CMapLayerFlags::~CMapLayerFlags() {
    for (auto& pair : m_models)
        for (HHandle h : pair) HandleClose(h);
}

// Keeps world coordinates, because the search for lit markers measures in world units; Place
// converts them whenever it runs.
void CMapLayerFlags::Set(u32 i, const float world[2]) {
    // Unset is (+inf, +inf); any other non-finite point is not a place.
    if (std::isinf(world[0]) && std::isinf(world[1])) {
        m_at[i][0] = m_at[i][1] = kInf;
        return;
    }
    // A point with a NaN or only one infinite coordinate is dropped, and the flag stays where it
    // was.
    if (!Finite(world)) return;
    m_at[i][0] = world[0];
    m_at[i][1] = world[1];
    Place(i);
}

void CMapLayerFlags::Place(u32 i) {
    if (!Finite(m_at[i])) return;
    // The row is looked up here, so it is settled whenever the flag is set or the zoom changes:
    // row 1 near a lit marker, row 0 otherwise.
    m_row[i] = LitMarkerNear(m_at[i], m_mapRect) ? 1 : 0;
    float at[2];
    GmMapWorldToMap(at, m_mapRect, m_at[i]);
    const float scale = m_view->GetScale();
    if (HHandle model = m_models[i][m_row[i]]) GmMapPlaceModel(model, at, 0, 1.0f / scale);
}

void CMapLayerFlags::OnNotify(u32 code, uintptr_t data) {
    if (!data) return;
    if (code == UI_MSG_LAST_POSITION) {
        const auto* p = reinterpret_cast<const MapPos*>(data);
        const float w[2] = {p->x, p->y};
        Set(0, w);
    } else if (code == UI_MSG_HERO_MOVE_POINT) {
        const auto* p = reinterpret_cast<const ChCliHeroPoint*>(data);
        // Heroes from the fourth place on have no flag, and an agent missing from the table gives
        // 0; both are ignored.
        const u32 place = p->agent ? HeroPlace(p->agent) : 0;
        if (place < 1 || place > 3) return;
        const float w[2] = {p->point.x, p->point.y};
        Set(place, w);
    }
}

// Each model carries the scale it was last placed with, so it has to be placed again to keep its
// 32 pixels.
void CMapLayerFlags::OnZoom() {
    for (u32 i = 0; i < 4; ++i) Place(i);
}

void CMapLayerFlags::Draw() {
    float r[4];
    m_view->VisibleRect(r);
    std::vector<HHandle> shown;
    for (u32 i = 0; i < 4; ++i)
        if (Finite(m_at[i]) && m_models[i][m_row[i]]) shown.push_back(m_models[i][m_row[i]]);
    if (!shown.empty()) GmMapRender(r, u32(shown.size()), shown.data());
}

// ---- Map markers ----

CMapLayerMarkers::CMapLayerMarkers(CMapWindowView* view, u32 frame, const u32 mapRect[4])
    : CMapLayer(view), m_frame(frame) {
    std::copy(mapRect, mapRect + 4, m_mapRect);
    HHandle material = GmMapFileMaterial(kRing, 4, 0);
    // A square of side 1, so the scale given in Update is directly its width in map units.
    m_ring = material ? GmMapQuadModel({{-0.5f, 0.5f, 0.5f, -0.5f, 0, 0, 1, 1}}, material) : nullptr;
    HandleClose(material);
    // Comes last because it converts positions with the rectangle copied above.
    RefreshAll();
}

CMapLayerMarkers::~CMapLayerMarkers() {
    // The tooltip placement belongs to the frame and would outlast this layer.
    if (m_hovered) FrameClearTooltipPlacement(m_frame);
    for (Group& g : m_groups) {
        HandleClose(g.model);
        HandleClose(g.dynaset);
        HandleClose(g.texture);
    }
    HandleClose(m_ring);
}

void CMapLayerMarkers::RefreshAll() {
    // Known entries come first, so that those whose record is gone turn dark; the second loop then
    // picks up new ones. The ids here are already in the table, so refreshing them inserts nothing
    // while it is being walked.
    for (auto& [id, e] : m_entries) Refresh(id);
    u32 cursor = 0;
    ChCliAgentMarker record;
    while (ChCliNextMapMarker(&cursor, &record)) Refresh(record.key);
}

// Entries are kept for good: a marker that disappears is only made dark, and if it returns it uses
// the same slot and cell. Id 0 is refused because a zero agent marks a new entry.
void CMapLayerMarkers::Refresh(u32 id) {
    if (!id) return;
    ChCliAgentMarker record;
    if (!ChCliGetAgentMarker(id, &record)) {
        const auto it = m_entries.find(id);
        if (it != m_entries.end() && it->second.lit) {
            it->second.lit = 0;
            m_groups[it->second.slot / kAtlasSlots].dirty = true;
        }
        return;
    }
    // Keyed, not indexed: the ids come from the server.
    Entry& e = m_entries[id];
    const float world[2] = {record.position.x, record.position.y};
    float at[2] = {kInf, kInf};
    // A marker without a valid place stays at infinity and unlit, so Rebuild leaves it out and
    // Nearest cannot hit it.
    if (Finite(world)) GmMapWorldToMap(at, m_mapRect, world);
    const u32 lit = Finite(at) ? GmMapMarkerLit(record.value1, at) : 0;
    const bool fresh = e.agent == 0;
    if (fresh) {
        e.agent = id;
        e.slot = m_slots++;
        // Slots are handed out in sequence, so each sixteenth opens a group and slot / 16 is its
        // index: slot 35 is cell 3 of group 2.
        if (e.slot % kAtlasSlots == 0) {
            Group g;
            const u32 size[2] = {128, 128};
            g.texture = FrGr().GrTextureCreateBlank(A8R8G8B8, size, 0, 112);
            const u32 op = 7, stage = 66;
            HHandle material =
                g.texture ? FrGr().GrMaterialCreate(1, &g.texture, &op, &stage, nullptr, nullptr, 992, 0) : nullptr;
            g.dynaset = GrDynasetCreate(kVertexFormat, 0);
            g.model = DynasetModel(g.dynaset, material, 6);
            HandleClose(material);
            m_groups.push_back(g);
        }
    }
    KV_ASSERTM(e.slot / kAtlasSlots < m_groups.size(), kWho);
    // Looked up only after a new group may have been added, so that it also finds the one just
    // opened.
    Group& g = m_groups[e.slot / kAtlasSlots];
    // Only a visible change marks the group, so repeated notices with the same data cause no
    // rebuild. The icon below goes straight into the texture and needs none.
    if (fresh || lit != e.lit || at[0] != e.at[0] || at[1] != e.at[1]) g.dirty = true;
    e.lit = lit;
    e.at[0] = at[0];
    e.at[1] = at[1];
    // The icon by its file id only; a file that is missing leaves the cell clear.
    if (!record.value2 || !g.texture) return;
    char16_t name[8] = {};
    FileIdToName(record.value2, name);
    HHandle icon = FrGr().GrTextureLoad(name, 112);
    if (!icon) return;
    // The team tint has to be applied before the icon is copied into the shared texture, which
    // holds other markers too.
    if (record.kind) {
        const float* tint = ConstColorGetTeamRow(record.kind);
        GrTextureAdjust(icon, tint[0], tint[1], tint[2], tint[3], tint[4]);
    }
    const u32 cell = e.slot % kAtlasSlots;
    // The low two bits give the column and the next two the row: cell 6 starts at pixel (64, 32).
    const s32 to[2] = {s32((cell & 3) * 32), s32(((cell >> 2) & 3) * 32)};
    FrGr().GrTextureBltAll(g.texture, to, icon, 0);
    HandleClose(icon);
}

// The scale is baked into the quads, so a zoom makes them stale. All entries are walked and those
// of other groups are skipped by slot.
void CMapLayerMarkers::Rebuild(u32 index) {
    Group& g = m_groups[index];
    const float h = kIcon / 2 / m_view->GetScale();
    std::vector<Vertex> v;
    g.lit = 0;
    for (const auto& [id, e] : m_entries) {
        if (e.slot / kAtlasSlots != index || !Finite(e.at)) continue;
        const u32 cell = e.slot % kAtlasSlots;
        const float u0 = float((cell & 3) * 32) / 128, v0 = float(((cell >> 2) & 3) * 32) / 128;
        // A dark marker still gets its quad, but with an alpha of 0.
        PushQuad(v, e.at, h, e.lit ? 0xFFFFFFFFu : 0x00FFFFFFu, u0, v0, u0 + 0.25f, v0 + 0.25f);
        g.lit += e.lit;
    }
    g.quads = u32(v.size() / 4);
    KV_ASSERTM(g.quads <= kAtlasSlots, kWho);
    if (g.dynaset) WriteQuads(g.dynaset, v);
    g.dirty = false;
}

// However many notices arrived since the last step, each stale group is rebuilt once here.
void CMapLayerMarkers::Update(float) {
    bool changed = false;
    for (u32 i = 0; i < m_groups.size(); ++i)
        if (m_groups[i].dirty) {
            Rebuild(i);
            changed = true;
        }
    // Counts the steps in which something was rebuilt, not the groups.
    if (changed) ++m_rebuilds;
    if (!m_ring) return;
    const u32 own = ChCliGetOwnAgentId();
    ChCliAgentMarker record;
    float at[2] = {m_view->Player()[0], m_view->Player()[1]};
    // Without a marker of its own the player's ring stands on the window's player point.
    if (own && ChCliGetAgentMarker(own, &record)) {
        const float world[2] = {record.position.x, record.position.y};
        if (Finite(world)) GmMapWorldToMap(at, m_mapRect, world);
    }
    // The ring is placed at every step, since both the player and the scale may have changed.
    GmMapPlaceModel(m_ring, at, 0, kIcon / m_view->GetScale());
}

// Compares squared distances and considers only lit markers. The reach is in map units: 13 pixels
// at scale 2 are 6.5. Of two equally near markers the one visited later wins.
u32 CMapLayerMarkers::Nearest(const float point[2], float reach) const {
    float best = reach * reach;
    u32 found = 0;
    for (const auto& [id, e] : m_entries) {
        if (!e.lit) continue;
        const float dx = e.at[0] - point[0], dy = e.at[1] - point[1];
        const float d = dx * dx + dy * dy;
        if (d <= best) {
            best = d;
            found = e.agent;
        }
    }
    return found;
}

u32 CMapLayerMarkers::OnMouseDown(const FrMouseMsg* e) {
    float p[2];
    m_view->ScreenToMap(e->x, e->y, p);
    const u32 hit = Nearest(p, kPickMarker / m_view->GetScale());
    if (!hit) return 0;
    // Only an observer sends a request, but a press on a lit marker counts as taken in either case
    // and so starts no drag.
    if (MsCliIsObserving()) ChCliSendMsg74(hit);
    return 1;
}

void CMapLayerMarkers::OnMouseMove(const FrMouseMsg* e) {
    float p[2];
    m_view->ScreenToMap(e->x, e->y, p);
    const u32 hit = Nearest(p, kPickMarker / m_view->GetScale());
    // While the pointer stays on the same marker the tooltip is left alone, so it keeps the place
    // where it first appeared.
    if (hit == m_hovered) return;
    m_hovered = hit;
    ChCliAgentMarker record;
    if (!hit || !ChCliGetAgentMarker(hit, &record) || !record.name || !record.name[0]) {
        FrameClearTooltipPlacement(m_frame);
        return;
    }
    Tooltip(m_frame, e, TextFormat(8, {TextStr(7, record.name)}));
}

void CMapLayerMarkers::OnNotify(u32 code, uintptr_t data) {
    // Newly explored ground can light any marker, so all are refreshed. For a single change the
    // data is the marker's id itself, not a pointer to it.
    if (code == UI_MSG_EXPLORED_CHANGED) RefreshAll();
    else if (code == UI_MSG_MARKER_CHANGED) Refresh(u32(data));
}

void CMapLayerMarkers::OnZoom() {
    // Only marks the groups; the next Update rebuilds them at the new scale.
    for (Group& g : m_groups) g.dirty = true;
}

void CMapLayerMarkers::Draw() {
    float r[4];
    m_view->VisibleRect(r);
    std::vector<HHandle> models;
    // The ring goes in first and so lies beneath the icons.
    if (ChCliGetOwnAgentId() && m_ring) models.push_back(m_ring);
    for (const Group& g : m_groups)
        if (g.model) models.push_back(g.model);
    if (!models.empty()) GmMapRender(r, u32(models.size()), models.data());
}

// ---- Observer mode: every agent ----

namespace IGmMapWindowLayers {

constexpr u32 kDim = 0x1, kRightHalf = 0x2;
struct AgentGroup {
    u32 mask, style;
};
// Rows are collected in this order, so dots of later rows come later in the vertex list. An agent
// returned for several rows gets a dot for each.
constexpr AgentGroup kAgentGroups[7] = {{0x00FC0008, kDim}, {0x00140900, kDim}, {0x00040001, kDim},
                                        {0x0001F8D0, kRightHalf}, {0x0001F808, 0}, {0x0005F900, 0},
                                        {0x00000801, 0}};
constexpr u32 kSelectClick = 6, kSelectDouble = 3;

// Halves red, green and blue and keeps alpha. The mask removes the bit that the shift moves from
// one byte into the next: 0xFF80FF40 becomes 0xFF407F20.
u32 Halved(u32 colour) {
    return (colour & 0xFF000000u) | ((colour >> 1) & 0x007F7F7Fu);
}

}  // namespace IGmMapWindowLayers

CMapLayerAgents::CMapLayerAgents(CMapWindowView* view, u32 frame, const u32 mapRect[4])
    : CMapLayer(view), m_frame(frame) {
    std::copy(mapRect, mapRect + 4, m_mapRect);
    HHandle material = GmMapFileMaterial(kDot, 7, 482, 10);
    m_dynaset = GrDynasetCreate(kVertexFormat, 0);
    m_model = DynasetModel(m_dynaset, material, 6);
    HandleClose(material);
    material = GmMapFileMaterial(kFocusRing, 7, 0);
    // One ring for each half of the texture, chosen by the same style bit as the dot it surrounds.
    // Its half-size is 1, so the scale in Update is its half-width.
    for (u32 half = 0; half < 2; ++half) {
        const float u0 = half ? 0.5f : 0.0f;
        m_ring[half] = material ? GmMapQuadModel({{-1, 1, 1, -1, u0, 0, u0 + 0.5f, 1}}, material) : nullptr;
        if (m_ring[half]) {
            const u32 yellow = 0xFFFFFF00;
            GrModelSetColor(m_ring[half], &yellow);
        }
    }
    HandleClose(material);
}

CMapLayerAgents::~CMapLayerAgents() {
    if (m_hovered) FrameClearTooltipPlacement(m_frame);
    HandleClose(m_model);
    HandleClose(m_dynaset);
    for (HHandle h : m_ring) HandleClose(h);
}

// Agents move all the time, so the dots are collected anew at each step, with no stale mark as the
// markers have. The focus index points into this list and has to be reset with it.
void CMapLayerAgents::Update(float) {
    m_dots.clear();
    m_focus = -1;
    const u32 focus = AvGetFocusAgent();
    TArray<u32> views;
    for (const AgentGroup& group : kAgentGroups) {
        views.SetCount(0);
        AvCollectViews(group.mask, &views);
        for (u32 i = 0; i < views.Count(); ++i) {
            const u32 agent = views[i];
            Vec3 p{};
            if (!AvGetPosition(&p, agent)) continue;
            const float world[2] = {p.x, p.y};
            if (!Finite(world)) continue;
            Dot d{agent, {}, AvGetCharColor(agent, 0), group.style};
            GmMapWorldToMap(d.at, m_mapRect, world);
            if (group.style & kDim) d.colour = Halved(d.colour);
            // Taken before the push, so the size is the index the dot is about to get. The first
            // row that contains the focus agent decides the ring's style.
            if (agent == focus && m_focus < 0) m_focus = s32(m_dots.size());
            m_dots.push_back(d);
        }
    }
    const float h = kDotHalf / m_view->GetScale();
    std::vector<Vertex> v;
    v.reserve(4 * m_dots.size());
    for (const Dot& d : m_dots) {
        const float u0 = (d.style & kRightHalf) ? 0.5f : 0.0f;
        PushQuad(v, d.at, h, d.colour, u0, 0, u0 + 0.5f, 1);
    }
    KV_ASSERTM(v.size() == 4 * m_dots.size(), kWho);
    if (m_dynaset) WriteQuads(m_dynaset, v);
    if (m_focus >= 0) {
        const Dot& d = m_dots[size_t(m_focus)];
        // Three times the dot's half-size, so the ring reaches 21 pixels from the middle at any
        // zoom.
        if (HHandle ring = m_ring[(d.style & kRightHalf) ? 1 : 0]) GmMapPlaceModel(ring, d.at, 0, 3 * h);
    }
}

// The result points into the dot list and holds only until the next Update clears it. On a tie the
// later dot wins, which is also the one drawn later.
const CMapLayerAgents::Dot* CMapLayerAgents::Nearest(const float point[2]) const {
    const float reach = kDotHalf / m_view->GetScale();
    float best = reach * reach;
    const Dot* found = nullptr;
    for (const Dot& d : m_dots) {
        // The dots date from the last Update, and an agent may have gone since then.
        if (!AvIsAgentValid(d.agent)) continue;
        const float dx = d.at[0] - point[0], dy = d.at[1] - point[1];
        if (dx * dx + dy * dy <= best) {
            best = dx * dx + dy * dy;
            found = &d;
        }
    }
    return found;
}

u32 CMapLayerAgents::OnMouseDown(const FrMouseMsg* e) {
    float p[2];
    m_view->ScreenToMap(e->x, e->y, p);
    const Dot* d = Nearest(p);
    if (!d) return 0;
    // Set before the broadcast, because the focus notice may come back while it is still running.
    m_skip = true;
    const u32 request[2] = {e->doubleClick ? kSelectDouble : kSelectClick, d->agent};
    // The request is a local array, so receivers have to read it during the broadcast.
    FrameBroadcast(UI_MSG_SELECT_AGENT, uintptr_t(request), 0);
    return 1;
}

void CMapLayerAgents::OnMouseMove(const FrMouseMsg* e) {
    float p[2];
    m_view->ScreenToMap(e->x, e->y, p);
    const Dot* d = Nearest(p);
    const u32 hit = d ? d->agent : 0;
    if (hit == m_hovered) return;
    m_hovered = hit;
    const u16* name = UiAgentName(hit, "GmMapWindowLayers");
    if (!name || !name[0]) {
        FrameClearTooltipPlacement(m_frame);
        return;
    }
    Tooltip(m_frame, e, name);
}

void CMapLayerAgents::OnNotify(u32 code, uintptr_t) {
    if (code != UI_MSG_FOCUS_AGENT_CHANGED) return;
    // The change this layer asked for keeps the view where the player clicked.
    if (m_skip) {
        m_skip = false;
        return;
    }
    // A focus change from elsewhere lets the view glide to the player point instead of jumping.
    m_view->SetCentre(m_view->Player(), false);
}

void CMapLayerAgents::Draw() {
    float r[4];
    m_view->VisibleRect(r);
    std::vector<HHandle> models;
    // The dots go first, so the ring around the focus agent lies above them.
    if (m_model) models.push_back(m_model);
    if (m_focus >= 0)
        if (HHandle ring = m_ring[(m_dots[size_t(m_focus)].style & kRightHalf) ? 1 : 0]) models.push_back(ring);
    if (!models.empty()) GmMapRender(r, u32(models.size()), models.data());
}
