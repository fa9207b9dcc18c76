/*
 * Each mission is a point source whose influence falls with distance. For one layer, a sample sets
 * the summed influence of its own sources against that of all the others; the line where the two
 * balance is traced over a grid and widened into a textured triangle strip. CMapFrontierSet feeds
 * in the sources and parameters and collects the models, while CMapFrontier keeps sources and
 * layers and rebuilds a layer only when asked for it and dirty. Setters only mark layers dirty, so
 * several changes in a row cost one rebuild.
 */
#include "ui/game/worldmap/GmMapFrontier.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "const/ConstMission.h"
#include "engine/map/MapDevice.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "platform/storage/File.h"
#include "ui/game/worldmap/GmMapHelpers.h"
#include "ui/game/worldmap/GmMapMaterial.h"

namespace IGmMapFrontier {

constexpr u32 kFormat = 265;  // position, colour, texture coordinates
constexpr float kBand = 32.0f;
constexpr float kWrap = 1000.0f;
// Strip indices are 16 bits wide, so a model has to stay within this many vertices.
constexpr u32 kMaxVertices = 0xFFFF;
constexpr u32 kLayerTextures[2] = {265588, 265590};
constexpr u32 kMaterialFlags = 992;

float Length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

}  // namespace IGmMapFrontier

using namespace IGmMapFrontier;

const std::vector<u32>& GmMapFrontierLayers(u32 kind) {
    static const std::vector<u32> kTwo = {0, 1}, kNone;
    return kind == 2 ? kTwo : kNone;
}

// ---- CMapFrontier ----

CMapFrontier::CMapFrontier() {
    m_k = 0;  // differs from the default, so that the derived values are made
    MapFrontierSetFalloff(1, 0, 1000, 0);
    m_cell = 100;
    m_low = m_high = 0;
}

CMapFrontier::~CMapFrontier() {
    for (auto& [id, layer] : m_layers) {
        HandleClose(layer.model);
        HandleClose(layer.material);
    }
}

// The lookup creates a missing layer, and a new layer starts dirty, so its first build always
// runs.
CMapFrontier::Layer& CMapFrontier::FindLayer(u32 id) {
    return m_layers[id];
}

// Every layer is marked, because a source counts for its own layer and against each other one:
// moving one mission shifts all the lines.
void CMapFrontier::MarkDirty() {
    for (auto& [id, layer] : m_layers) layer.dirty = true;
}

bool CMapFrontier::Dirty(u32 layer) const {
    auto it = m_layers.find(layer);
    // An id not yet in the map counts as dirty, matching the state FindLayer would create it in,
    // but is not inserted here.
    return it == m_layers.end() || it->second.dirty;
}

// An unchanged source returns early, so a refresh that sets every mission again causes no rebuild
// unless a state or position really changed.
void CMapFrontier::MapFrontierSetSource(u32 mission, u32 state, const float position[2]) {
    auto it = m_sources.find(mission);
    if (it != m_sources.end() && it->second.state == state && std::fabs(it->second.x - position[0]) <= 0.001f &&
        std::fabs(it->second.y - position[1]) <= 0.001f)
        return;
    m_sources[mission] = {state, position[0], position[1]};
    MarkDirty();
}

void CMapFrontier::MapFrontierRemoveSource(u32 mission) {
    if (m_sources.erase(mission)) MarkDirty();
}

// Influence is 1 / (k d + 1) up to the inner radius, then a straight line down to zero at the
// outer one, with k = 1 / x. With x 20, inner 500 and outer 1000, k is 0.05, m_vin is 1/26 or
// about 0.0385, m_g about 0.000077 and m_c about 0.077. The line then starts at m_vin at 500 and
// reaches 0 at 1000, so the field has no step at either radius. x must not be zero.
void CMapFrontier::MapFrontierSetFalloff(float x, float inner, float outer, float bias) {
    KV_ASSERTM(inner < outer, "GmMapFrontier: the inner radius must lie inside the outer one");
    const float k = 0.5f / (x * 0.5f);
    if (std::fabs(k - m_k) <= 0.01f && std::fabs(inner - m_inner) <= 0.01f && std::fabs(outer - m_outer) <= 0.01f &&
        std::fabs(bias - m_bias) <= 0.0001f)
        return;
    m_k = k;
    m_inner = inner;
    m_outer = outer;
    m_bias = bias;
    m_outer2 = outer * outer;
    m_vin = 1.0f / (inner * k + 1.0f);
    m_g = m_vin / (outer - inner);
    m_c = outer * m_g;
    MarkDirty();
}

void CMapFrontier::MapFrontierSetCellSize(float size) {
    if (std::fabs(size - m_cell) <= 0.01f) return;
    m_cell = size;
    MarkDirty();
}

void CMapFrontier::MapFrontierSetAlphaRange(float low, float high) {
    if (std::fabs(low - m_low) <= 0.01f && std::fabs(high - m_high) <= 0.01f) return;
    m_low = low;
    m_high = high;
    MarkDirty();
}

// An existing model takes the new material at once without new geometry; the rate is read when
// strips are next built. The length is a divisor and must not be zero.
void CMapFrontier::MapFrontierSetLayerTexture(u32 id, HHandle material, float length) {
    Layer& layer = FindLayer(id);
    HandleClose(layer.material);
    layer.material = material ? HandleDuplicate(material) : nullptr;
    layer.rate = 1.0f / length;
    if (layer.model && layer.material) FrGr().GrModelSetMaterial(layer.model, 0, layer.material);
}

// Sums are squashed by s / (s + 1) before they are compared, so many overlapping sources approach
// 1 instead of growing without bound. With bias 0 the value is zero where both sums are equal, and
// also where no source reaches.
CMapFrontier::Sample CMapFrontier::MapFrontierSample(u32 layer, float x, float y) const {
    float a = 0, b = 0, ga[2] = {}, gb[2] = {};
    for (const auto& [id, s] : m_sources) {
        const float dx = x - s.x, dy = y - s.y, d2 = dx * dx + dy * dy;
        // Comparing squares spares the root for distant sources; it also keeps the linear part
        // from going negative beyond the outer radius.
        if (d2 >= m_outer2) continue;
        const float d = std::sqrt(d2);
        float w, slope;
        if (d < m_inner) {
            const float q = d * m_k + 1.0f;
            w = 1.0f / q;
            // Both slopes are the rate at which w drops per unit of distance. With k 0.05 and d
            // 100, q is 6, w about 0.167 and the slope about 0.0014.
            slope = m_k / (q * q);
        } else {
            w = m_c - d * m_g;
            slope = m_g;
        }
        // Where w falls: away from the source.
        const float gx = d > 0 ? slope * dx / d : 0, gy = d > 0 ? slope * dy / d : 0;
        if (s.state == layer) {
            a += w, ga[0] += gx, ga[1] += gy;
        } else {
            b += w, gb[0] += gx, gb[1] += gy;
        }
    }
    Sample out;
    out.value = (1.0f - 1.0f / (a + 1.0f)) - (1.0f - 1.0f / (b + 1.0f)) - m_bias;
    // Points from the layer's own side towards the other. Only the heading matters later, since
    // the strip builder normalises it.
    out.direction[0] = ga[0] / (a + 1.0f) - gb[0] / (b + 1.0f);
    out.direction[1] = ga[1] / (a + 1.0f) - gb[1] / (b + 1.0f);
    out.other = b;
    return out;
}

// Linear between the two limits: with 0.17 and 0.18, a sum of 0.175 gives about 127. When both
// limits are equal, the two early returns catch every sum, so the division by zero is not reached.
u32 CMapFrontier::MapFrontierAlpha(float other) const {
    if (other <= m_low) return 0;
    if (other >= m_high) return 255;
    return u32(std::floor((other - m_low) / (m_high - m_low) * 255.0f));
}

// The box around all sources grows by the outer radius, beyond which no source has influence. A
// single source with outer radius 1000 and cells of 25 gives 80 columns and 80 rows, hence 81 by
// 81 sample points. Without sources the outputs other than the return value are not usable.
bool CMapFrontier::Bounds(float out[4], u32* columns, u32* rows) const {
    if (m_sources.empty()) return false;
    out[0] = out[1] = INFINITY;
    out[2] = out[3] = -INFINITY;
    for (const auto& [id, s] : m_sources) {
        out[0] = std::min(out[0], s.x), out[1] = std::min(out[1], s.y);
        out[2] = std::max(out[2], s.x), out[3] = std::max(out[3], s.y);
    }
    out[0] -= m_outer, out[1] -= m_outer, out[2] += m_outer, out[3] += m_outer;
    *columns = u32(std::ceil((out[2] - out[0]) / m_cell));
    *rows = u32(std::ceil((out[3] - out[1]) / m_cell));
    return true;
}

// Marching squares over the grid points (xmin + i cell, ymin + j cell). Each
// crossing is a node on its grid edge; within a cell the two crossings on its
// smaller sides (left over from the previous column and row) and the two on
// its larger sides (new) are joined as the cell's corners require. Links are
// kept without direction; the chains are oriented when they are read out.
std::vector<CMapFrontier::Chain> CMapFrontier::MapFrontierContour(u32 layer) const {
    float b[4];
    u32 columns = 0, rows = 0;
    if (!Bounds(b, &columns, &rows)) return {};
    std::vector<Node> nodes;
    std::vector<std::array<s32, 2>> links;
    auto Crossing = [&](const Sample& p, const Sample& v, float x0, float y0, float x1, float y1) -> s32 {
        // Zero counts as positive. An edge therefore crosses only between a negative and a
        // non-negative end, which also keeps the divisor below from being zero. For -0.01 and
        // 0.03, f is 0.25.
        if ((p.value < 0) == (v.value < 0)) return -1;
        const float f = -p.value / (v.value - p.value);
        Node n;
        n.position[0] = x0 + (x1 - x0) * f;
        n.position[1] = y0 + (y1 - y0) * f;
        n.direction[0] = p.direction[0] + (v.direction[0] - p.direction[0]) * f;
        n.direction[1] = p.direction[1] + (v.direction[1] - p.direction[1]) * f;
        n.other = p.other + (v.other - p.other) * f;
        nodes.push_back(n);
        links.push_back({-1, -1});
        return s32(nodes.size() - 1);
    };
    auto Join = [&](s32 a, s32 c) {
        auto Attach = [&](s32 from, s32 to) {
            std::array<s32, 2>& l = links[size_t(from)];
            // An inner grid edge borders two cells and each cell joins a crossing at most once, so
            // two link slots are enough. A crossing on the grid's rim gets one link and ends a
            // chain.
            KV_ASSERTM(l[0] < 0 || l[1] < 0, "GmMapFrontier: a crossing joined thrice");
            l[l[0] < 0 ? 0 : 1] = to;
        };
        Attach(a, c);
        Attach(c, a);
    };
    const float cell = m_cell;
    std::vector<Sample> previous(columns + 1), current(columns + 1);
    std::vector<s32> below(columns + 1, -1);  // crossing on each cell's smaller-y edge
    for (u32 i = 0; i <= columns; ++i) {
        const float x = b[0] + float(i) * cell;
        previous[i] = MapFrontierSample(layer, x, b[1]);
        if (i) below[i] = Crossing(previous[i - 1], previous[i], x - cell, b[1], x, b[1]);
    }
    for (u32 j = 1; j <= rows; ++j) {
        const float y = b[1] + float(j) * cell;
        current[0] = MapFrontierSample(layer, b[0], y);
        s32 left = Crossing(previous[0], current[0], b[0], y - cell, b[0], y);
        for (u32 i = 1; i <= columns; ++i) {
            const float x = b[0] + float(i) * cell;
            current[i] = MapFrontierSample(layer, x, y);
            const s32 right = Crossing(previous[i], current[i], x, y - cell, x, y);
            const s32 top = Crossing(current[i - 1], current[i], x - cell, y, x, y);
            const s32 bottom = below[i];
            if (bottom >= 0 && left >= 0) Join(bottom, left);
            if (right >= 0 && top >= 0) Join(right, top);
            // A cell has 0, 2 or 4 crossings. If just one of the smaller sides is crossed, just
            // one of the larger sides is too, and those two are joined. The absent one is -1, so
            // max picks the real node. With all four crossed, the two joins above have already
            // paired them.
            const s32 old = (bottom >= 0) != (left >= 0) ? std::max(bottom, left) : -1;
            const s32 made = (right >= 0) != (top >= 0) ? std::max(right, top) : -1;
            if (old >= 0 && made >= 0) Join(old, made);
            // This cell's top edge is the bottom edge of the cell above it, and its right edge is
            // the left edge of the next one, so each crossing is made once and shared.
            below[i] = top;
            left = right;
        }
        std::swap(previous, current);
    }
    // Each chain once, from an end (or, for a loop, from its first node).
    std::vector<Chain> chains;
    std::vector<bool> seen(nodes.size(), false);
    for (s32 n = 0; n < s32(nodes.size()); ++n) {
        if (seen[size_t(n)]) continue;
        s32 start = n, from = -1;
        bool closed = false;
        // First walk: it goes from n along its links until an end is found or n comes round again.
        // Starting to read at n itself could split an open chain when n lies in its middle.
        for (s32 at = n;;) {
            const auto& l = links[size_t(at)];
            const s32 next = l[0] != from ? l[0] : l[1];
            if (next < 0 || (l[0] == from && l[1] == from && from >= 0)) {
                start = at;
                break;
            }
            if (next == n) {
                closed = true;
                start = n;
                break;
            }
            from = at;
            at = next;
        }
        Chain chain;
        chain.closed = closed;
        from = -1;
        // Second walk: it reads the nodes in order from the start found above and marks them, so
        // later values of n skip this chain.
        for (s32 at = start;;) {
            seen[size_t(at)] = true;
            chain.nodes.push_back(nodes[size_t(at)]);
            const auto& l = links[size_t(at)];
            const s32 next = l[0] != from ? l[0] : l[1];
            if (next < 0 || next == start || seen[size_t(next)]) break;
            from = at;
            at = next;
        }
        chains.push_back(std::move(chain));
    }
    return chains;
}

void CMapFrontier::MapFrontierBuildStrips(const std::vector<Chain>& chains, float rate, std::vector<Vertex>* vertices,
                                          std::vector<u16>* indices) const {
    // The offset runs against the direction, so the band lies on the layer's own side of the line
    // whichever way the chain was read.
    auto Offset = [](const Node& n, float out[2]) {
        const float len = Length(n.direction[0], n.direction[1]);
        out[0] = len > 0 ? -kBand * n.direction[0] / len : 0;
        out[1] = len > 0 ? -kBand * n.direction[1] / len : 0;
    };
    auto Push = [&](const float p[2], u32 alpha, float u, float v) {
        vertices->push_back({p[0], p[1], 0, alpha << 24 | 0xFFFFFF, u, v});
    };
    for (const Chain& chain : chains) {
        const size_t n = chain.nodes.size();
        if (n < 2) continue;
        vertices->reserve(vertices->size() + 100);
        // A closed chain has one more segment, from its last node back to its first.
        const size_t segments = chain.closed ? n : n - 1;
        float u = 0;
        bool running = false;
        for (size_t s = 0; s < segments; ++s) {
            const Node& a = chain.nodes[s];
            const Node& m = chain.nodes[(s + 1) % n];
            // Taking off a whole number keeps the place within a repeating texture while u stays
            // small enough for float precision. The next segment needs a fresh vertex pair, as the
            // last pair still carries the old u.
            if (u > kWrap) {
                u -= kWrap;
                running = false;
            } else if (u < -kWrap) {
                u += kWrap;
                running = false;
            }
            float oa[2], om[2];
            Offset(a, oa);
            Offset(m, om);
            // Length is measured along the middle of the band, not along the traced line, and
            // divided by the band's mean width to keep the texture's proportions in bends. On a
            // straight stretch at rate 0.5, 64 units along a width of 32 advance u by 1.
            const float along = Length(m.position[0] + om[0] / 2 - a.position[0] - oa[0] / 2,
                                       m.position[1] + om[1] / 2 - a.position[1] - oa[1] / 2);
            const float across = Length((oa[0] + om[0]) / 2, (oa[1] + om[1]) / 2);
            const float um = u + (across > 0 ? along / across : 0) * rate;
            const u32 alphaA = MapFrontierAlpha(a.other), alphaM = MapFrontierAlpha(m.other);
            // Invisible stretches cost no vertices, yet u still advances below, so the texture
            // does not shift where the strip resumes.
            if (alphaA == 0 && alphaM == 0) {
                running = false;
            } else if (vertices->size() + 4 > kMaxVertices) {
                // Up to four vertices are needed at this point. What was built before the limit
                // stays valid and is still drawn.
                LogPrintA(1, "World map frontier: more strip vertices than one model holds; the rest is left out.\n");
                return;
            } else {
                const float outerA[2] = {a.position[0] + oa[0], a.position[1] + oa[1]};
                const float outerM[2] = {m.position[0] + om[0], m.position[1] + om[1]};
                if (!running) {
                    Push(outerA, alphaA, u, 1);
                    Push(a.position, alphaA, u, 0);
                    running = true;
                }
                Push(outerM, alphaM, um, 1);
                Push(m.position, alphaM, um, 0);
                const u16 v = u16(vertices->size());
                KV_ASSERT(v >= 4);
                // The last four vertices are the old pair and the new pair, each with its outer
                // point first. The first segment gives 0 1 2 and 2 1 3; a running strip adds only
                // two vertices per segment.
                const u16 t[6] = {u16(v - 4), u16(v - 3), u16(v - 2), u16(v - 2), u16(v - 3), u16(v - 1)};
                indices->insert(indices->end(), t, t + 6);
            }
            u = um;
        }
    }
}

// The layer keeps one reference of the model and the caller gets another, which it must close.
// Both outlive each other, so a rebuild does not pull a model from under its user.
HHandle CMapFrontier::MapFrontierBuildLayer(u32 id) {
    Layer& layer = FindLayer(id);
    if (!layer.dirty) return layer.model ? HandleDuplicate(layer.model) : nullptr;
    HandleClose(layer.model);
    layer.model = nullptr;
    if (!layer.material) {
        // A layer without a material gets a random half-transparent colour, kept until a material
        // is set.
        const u8 rgba[4] = {u8(RandomNext()), u8(RandomNext()), u8(RandomNext()), 128};
        layer.material = FrGr().GrMaterialCreateColor(rgba, kMaterialFlags, 0);
    }
    if (!m_sources.empty()) {
        std::vector<Vertex> vertices;
        std::vector<u16> indices;
        MapFrontierBuildStrips(MapFrontierContour(id), layer.rate, &vertices, &indices);
        if (!indices.empty()) {
            HHandle geoset = FrGr().GrGeosetCreate(u32(vertices.size()), kFormat, vertices.data(),
                                                   u32(indices.size()), indices.data(), 0);
            if (geoset) {
                const u32 white = 0xFFFFFFFF;
                layer.model = FrModelCreate(1, &geoset, &layer.material, nullptr, &white);
                HandleClose(geoset);
            }
        }
    }
    // Cleared even when no model came out, so an empty layer is not traced again until something
    // changes.
    layer.dirty = false;
    return layer.model ? HandleDuplicate(layer.model) : nullptr;
}

// ---- CMapFrontierSet ----

CMapFrontierSet::CMapFrontierSet(u32 kind) : m_kind(kind) {
    KV_ASSERTM(kind < kConstMissionLists, "GmMapFrontier: a region row without a mission list");
    for (u32 id : GmMapFrontierLayers(kind)) {
        KV_ASSERT(id < 2);
        char16_t name[8] = {};
        FileIdToName(kLayerTextures[id], name);
        HHandle texture = FrGr().GrTextureLoad(name, 0);
        HHandle material = nullptr;
        if (texture) {
            material = GmMapMaterialCreateBand(texture);
            if (material && !MapDevicePrepare(material)) {
                HandleClose(material);
                material = nullptr;
            }
            // If the band material cannot be created or prepared, a simple one is made from the
            // same texture. If the texture itself did not load, material stays null and the layer
            // falls back on a random colour when built.
            if (!material) {
                const u32 op = 7, stage = 322;
                material = FrGr().GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, kMaterialFlags, 0);
            }
        }
        m_frontier.MapFrontierSetLayerTexture(id, material, 2.0f);
        // The frontier holds its own duplicate by now, so the local references are released.
        HandleClose(material);
        HandleClose(texture);
    }
    m_frontier.MapFrontierSetFalloff(20.0f, 500.0f, 1000.0f, 0);
    m_frontier.MapFrontierSetCellSize(25.0f);
    // With these falloff values a single opposing source reaches 0.18 at about 91 units and 0.17
    // at about 98, so a band facing one source fades out within some 7 units. Sums of several
    // sources carry it further.
    m_frontier.MapFrontierSetAlphaRange(0.17f, 0.18f);
    MapFrontierRefresh();
}

void CMapFrontierSet::MapFrontierRefresh() {
    u32 count = 0;
    const u32* list = ConstMissionGetList(m_kind, &count);
    for (u32 i = 0; list && i < count; ++i) {
        const u32* row = ConstMissionGet(list[i]);
        // A zero coordinate counts as no position. The null check must come before
        // GmMapGetStanding, which reads the row without one.
        if (!row || !row[16] || !row[17]) continue;
        const u32 state = GmMapGetStanding(list[i]);
        // Standing 4 means the mission takes no side, so an earlier source for it has to go. Any
        // state other than a layer's own counts against that layer, even one that has no layer
        // itself.
        if (state == 4) {
            m_frontier.MapFrontierRemoveSource(list[i]);
            continue;
        }
        const float position[2] = {float(row[16]), -float(row[17])};
        m_frontier.MapFrontierSetSource(list[i], state, position);
    }
}

void CMapFrontierSet::MapFrontierCollectModels(std::vector<HHandle>* out) {
    KV_ASSERTM(out && out->empty(), "GmMapFrontier: the model list must start empty");
    // A layer without geometry leaves no gap, so an index in the list is not a layer id.
    for (u32 id : GmMapFrontierLayers(m_kind))
        if (HHandle model = m_frontier.MapFrontierBuildLayer(id)) out->push_back(model);
}
