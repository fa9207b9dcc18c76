/*
 * Draws map markers as quads cut from icon pages and finds the marker near a point. Refresh takes
 * a changed record, works out its visibility and copies its icon into a page cell that the entry
 * keeps; Update then projects the visible entries and batches their quads by page. Entries are
 * indexed by marker id and store no world position, so it is fetched again through
 * ChCliGetAgentMarker when needed. Nearest relies on the canvas positions stored by Update, while
 * NearFlag works from world positions alone.
 */
#include "ui/game/compass/CompassMarker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "client/MsCliApi.h"
#include "const/ConstColor.h"
#include "const/ConstMission.h"
#include "engine/map/MapEnv.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "graphics/core/GrDyn.h"
#include "graphics/texture/GrTexture.h"
#include "image/ImgFmt.h"
#include "platform/storage/File.h"
#include "ui/game/worldmap/GmMapHelpers.h"

namespace ICompassMarker {

constexpr const char* kWho = "CompassMarker";
constexpr u32 kPageSlots = 16;
// The square of 3/64, compared with squared distances so that no root is needed.
constexpr float kPickRadiusSq = 0.002197265625f;


}  // namespace ICompassMarker

using namespace ICompassMarker;

// The world rectangle and the cells must be set before the loop at the end, because Refresh calls
// Visible, which reads both.
CCompassMarker::CCompassMarker(const float rect[4]) {
    SetRect(rect);
    MapGetRect(m_world);
    if (GmMapUsesMapImage()) {
        m_cells[2] = u32(std::max(0.0f, std::floor((m_world[2] - m_world[0]) / kGmMapUnit)));
        m_cells[3] = u32(std::max(0.0f, std::floor((m_world[3] - m_world[1]) / kGmMapUnit)));
    } else if (MsCliGetMapId() < kConstMissionCount) {
        const u32* row = ConstMissionGet(MsCliGetMapId()) + (MsCliGetInstanceType() != 0 ? 22 : 18);
        std::copy(row, row + 4, m_cells);
    }
    u32 cursor = 0;
    ChCliAgentMarker record;
    while (ChCliNextMapMarker(&cursor, &record)) Refresh(record);
}

CCompassMarker::~CCompassMarker() {
    for (Page& p : m_pages) {
        HandleClose(p.model);
        HandleClose(p.dynaset);
        HandleClose(p.texture);
    }
}

void CCompassMarker::SetRect(const float rect[4]) {
    std::copy(rect, rect + 4, m_rect);
}

void CCompassMarker::AddContent(u32 frame) const {
    for (const Page& p : m_pages) FrameAddContent(frame, 1, &p.model, 9);
}

// Tests run from flags to grid: off the map is hidden, the shown flag or a map image skips
// exploration, and an explored grid of width 0 hides nothing. Otherwise the position becomes map
// units from the top left, 32 to a grid cell: a left cell of 64 plus 40 units gives 104, so column
// 3.
u32 CCompassMarker::Visible(const ChCliAgentMarker& record) const {
    if (!(record.value1 & kCompassMarkerOnMap)) return 0;
    if ((record.value1 & kCompassMarkerShown) || GmMapUsesMapImage()) return 1;
    u32 width = 0, height = 0;
    ChCliGetExploredSize(&width, &height);
    if (!width) return 1;
    float cx = float(m_cells[0]), cy = float(m_cells[1]);
    // With an empty cell rectangle the position is ignored and its corner alone picks the grid
    // cell.
    if (m_cells[0] < m_cells[2] && m_cells[1] < m_cells[3]) {
        cx += (record.position.x - m_world[0]) / kGmMapUnit;
        cy += (m_world[3] - record.position.y) / kGmMapUnit;
    }
    // A cell beyond the grid, or a position that is no number, is unexplored.
    const float gx = std::floor(cx / 32), gy = std::floor(cy / 32);
    if (!(gx >= 0 && gy >= 0 && gx < float(width) && gy < float(height))) return 0;
    return ChCliIsExplored(u32(gx), u32(gy));
}

// Slots are handed out in rising order and never returned, so one new page at a time is enough:
// slot 16 is the first to need page 1. The page keeps its texture, dynaset and model for the
// destructor to close.
u32 CCompassMarker::AllocSlot() {
    const u32 k = m_slotsUsed++;
    if (k / kPageSlots >= m_pages.size()) {
        Page p;
        const u32 size[2] = {128, 128};
        p.texture = FrGr().GrTextureCreateBlank(A8R8G8B8, size, 0, 112);
        const u32 op = 7, stage = 482;
        HHandle material = FrGr().GrMaterialCreate(1, &p.texture, &op, &stage, nullptr, nullptr, 992, 11);
        p.dynaset = GrDynasetCreate(kCompassVertexFormat, 0);
        p.model = FrModelCreate(1, &p.dynaset, &material, nullptr, nullptr);
        HandleClose(material);
        FrGr().GrModelSetLayer(p.model, 6);
        m_pages.push_back(p);
    }
    return k;
}

void CCompassMarker::Refresh(const ChCliAgentMarker& record) {
    const u32 id = record.key;
    if (!id) return;
    // The id is the index, so gaps stay as entries with id 0, which the loops skip.
    if (id >= m_entries.size()) m_entries.resize(id + 1);
    Entry& e = m_entries[id];
    if (!e.id) {
        e.id = id;
        // Infinity keeps a marker that has not been drawn yet out of reach of Nearest.
        e.drawn[0] = e.drawn[1] = __builtin_inff();
    }
    e.visible = Visible(record);
    // A marker hidden only by unexplored ground goes on to get its slot and icon, so Retest can
    // show it later by changing the flag alone.
    if (!e.visible && !(record.value1 & kCompassMarkerOnMap)) return;
    if (e.slot < 0) e.slot = s32(AllocSlot());
    // The icon is named by its file id only; a missing file leaves the cell clear.
    if (!record.value2) return;
    char16_t name[8] = {};
    FileIdToName(record.value2, name);
    HHandle icon = FrGr().GrTextureLoad(name, 112);
    if (!icon) return;
    if (record.kind) {
        const float* tint = ConstColorGetTeamRow(record.kind);
        GrTextureAdjust(icon, tint[0], tint[1], tint[2], tint[3], tint[4]);
    }
    const u32 k = u32(e.slot);
    KV_ASSERTM(k / kPageSlots < m_pages.size(), kWho);
    // Slot 21 lies on page 1 as cell 5, so column 1, row 1 and texel (32, 32).
    const s32 at[2] = {s32((k % 4) * 32), s32(((k / 4) % 4) * 32)};
    FrGr().GrTextureBltAll(m_pages[k / kPageSlots].texture, at, icon, 0);
    HandleClose(icon);
}

// Entries whose record is gone keep their old flag; Update, Nearest and NearFlag skip them because
// they ask for the record again.
void CCompassMarker::Retest() {
    for (Entry& e : m_entries) {
        ChCliAgentMarker record;
        if (e.id && ChCliGetAgentMarker(e.id, &record)) e.visible = Visible(record);
    }
}

void CCompassMarker::Update(const CompassView& view) {
    const float s = std::min(m_rect[2] - m_rect[0], m_rect[3] - m_rect[1]);
    // Half the icon's side: a disc of 256 gives 16, so the icon is drawn 32 wide, one texel to a
    // unit.
    const float k = s * 0.0625f;
    for (Entry& e : m_entries) {
        ChCliAgentMarker record;
        if (!e.id || !e.visible || e.slot < 0 || !ChCliGetAgentMarker(e.id, &record)) continue;
        const float p[2] = {record.position.x, record.position.y};
        float v[2];
        CompassOffset(view, p, v);
        if (!std::isfinite(v[0]) || !std::isfinite(v[1])) continue;
        // Measured before the clamp, which would otherwise hide that the marker lies beyond the
        // rim.
        const float d = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        CompassClamp(v, kCompassDiscRadius);
        // The highlight is tested first and overrides the distance fades. Alpha climbs from 0 at
        // the centre to 158 at a quarter of the radius (1125 world units), stays there, then
        // climbs from 0.328125 to 191 at the rim, so the steps join without a jump.
        u32 alpha = 158;
        if (e.id == m_highlighted)
            alpha = 255;
        else if (d > kCompassDiscRadius)
            alpha = 191;
        else if (d > 0.328125f)
            alpha = u32(std::floor((d - 0.328125f) * 424.31992f + 158.1f));
        else if (d < 0.1015625f)
            alpha = u32(std::floor(d * 1556.677f));
        e.alpha = alpha;
        CompassToCanvas(view, v, s, s, m_rect[1], e.drawn);
        const u32 slot = u32(e.slot);
        KV_ASSERTM(slot / kPageSlots < m_pages.size(), kWho);
        std::vector<CompassVertex>& out = m_pages[slot / kPageSlots].vertices;
        const float cx = float((slot % 4) * 32), cy = float(((slot / 4) % 4) * 32);
        const float uA = cx / 128, uB = (cx + 32) / 128, vA = cy / 128, vB = (cy + 32) / 128;
        const u32 color = (alpha << 24) | 0xFFFFFFu;
        const float x = e.drawn[0], y = e.drawn[1];
        out.insert(out.end(), {{x - k, y + k, 0, color, uA, vA},
                               {x + k, y + k, 0, color, uB, vA},
                               {x - k, y - k, 0, color, uA, vB},
                               {x + k, y - k, 0, color, uB, vB}});
    }
    // Pages with nothing visible are written too, with zero indices, so that quads of the previous
    // update disappear. A slot belongs to one entry, so a page has at most 16 quads and its
    // indices fit easily in u16.
    for (Page& p : m_pages) {
        const u32 quads = u32(p.vertices.size() / 4);
        // Locked also when empty: the bounds end the lock.
        void* v = GrDynasetLockVertices(p.dynaset, 4 * quads);
        if (v && quads) std::memcpy(v, p.vertices.data(), p.vertices.size() * sizeof(CompassVertex));
        std::vector<u16> indices;
        for (u32 q = 0; q < quads; ++q) {
            const u16 b = u16(4 * q);
            indices.insert(indices.end(), {b, u16(b + 1), u16(b + 2), u16(b + 2), u16(b + 1), u16(b + 3)});
        }
        GrDynasetSetIndices(p.dynaset, u32(indices.size()), indices.data());
        GrDynasetSetBounds(p.dynaset, Vec3{0, 0, 0}, Vec3{256, 256, 256});
        p.vertices.clear();
    }
}

// Distances are divided by the squared height, so the pick radius scales with the disc: 12 units
// at a height of 256. On a tie the lower id wins, and `drawn` is left untouched when nothing is
// found.
u32 CCompassMarker::Nearest(const float point[2], float drawn[2]) const {
    const float h = m_rect[3] - m_rect[1];
    float best = kPickRadiusSq;
    u32 found = 0;
    for (const Entry& e : m_entries) {
        ChCliAgentMarker record;
        if (!e.id || !e.visible || !ChCliGetAgentMarker(e.id, &record)) continue;
        const float dx = point[0] - e.drawn[0], dy = point[1] - e.drawn[1];
        const float d = (dx * dx + dy * dy) / (h * h);
        if (d < best) {
            best = d;
            found = e.id;
            drawn[0] = e.drawn[0];
            drawn[1] = e.drawn[1];
        }
    }
    return found;
}

// Compares true world positions, without the clamp to the rim; the limit is 3/64 in disc units,
// about 519 world units. Unlike in Nearest, a tie goes to the higher id.
u32 CCompassMarker::NearFlag(const float world[2]) const {
    float best = 0.0021972656f;
    u32 found = 0;
    for (const Entry& e : m_entries) {
        ChCliAgentMarker record;
        if (!e.id || !e.visible || !ChCliGetAgentMarker(e.id, &record)) continue;
        const float dx = (world[0] - record.position.x) * 0.40625f / 4500.0f;
        const float dy = (world[1] - record.position.y) * 0.40625f / 4500.0f;
        const float d = dx * dx + dy * dy;
        if (d <= best) {
            best = d;
            found = e.id;
        }
    }
    return found;
}
