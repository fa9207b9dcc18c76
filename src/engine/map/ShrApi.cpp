// The shore layer's life, its per-frame waves and light, and the models of
// the cells the main view sees.

#include "engine/map/ShrApi.h"

#include "base/rtl/EdAssert.h"
#include "engine/map/MapVis.h"
#include "engine/map/ShrLayer.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"

#include <algorithm>
#include <cmath>

namespace {

// Kept in double, so ShorePhaseShape works out its sines and cosines in double and rounds only the
// results to float.
constexpr double kPi = 3.141592653589793;

const u32* DefaultMask() {
    return MapTableLookup(0, 4);
}
const u32* (*s_mask)() = DefaultMask;

// Moves one part's texture to its place in the wave and sets the part's colour to the light's
// colour with the wave's alpha. The push and pop leave the caller's texture matrix as it was.
void ApplyPhase(HHandle model, u32 part, float phase, float shift, const u8 colour[3]) {
    float offset;
    u32 alpha;
    ShorePhaseShape(phase, &offset, &alpha);
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransIdentity(GR_TRANS_TEXTURE);
    const float by[3] = {shift, offset, 0.0f};
    GrTransTranslate(GR_TRANS_TEXTURE, by);
    GrModelSetTextureTransform(model, part);
    GrTransPop(GR_TRANS_TEXTURE, 1);
    const u32 argb = alpha << 24 | u32(colour[0]) << 16 | u32(colour[1]) << 8 | colour[2];
    GrModelSetPartColor(model, part, &argb);
}

// The floor keeps the result from going below 0 even for a negative v. The subtraction is done in
// double, so a long running time loses little of its fraction.
float Frac(double v) {
    return float(v - std::floor(v));
}

}  // namespace

void ShoresSetVisibleMaskForTest(const u32* (*mask)()) {
    s_mask = mask ? mask : DefaultMask;
}

// Rising half, then falling half, meeting at p = 0.5. At p = 0 the offset is -1 and alpha is 127;
// at 0.5 the offset peaks at 0.0625 with alpha 229; at 1 the offset is back at about -0.25 and
// alpha is 0.
void ShorePhaseShape(float p, float* offset, u32* alpha) {
    float fade;
    if (p < 0.5f) {
        *offset = float(std::sin(p * kPi) * 1.0625 - 1.0);
        // The eighth power holds the fade near 0.5 for most of the rise: at p = 0.25 it adds under
        // 0.002, at 0.5 the full 0.4.
        fade = float(0.4 * std::pow(2.0 * p, 8.0) + 0.5);
    } else {
        *offset = float(std::cos((p - 0.5) * kPi / 2.0) * 1.0625 - 1.0);
        fade = float(std::cos((p - 0.5) * kPi) * 0.9);
    }
    *alpha = u32(std::floor(std::clamp(fade * 255.0f, 0.0f, 255.0f)));
}

Shores* ShoresCreate(const float rect[4]) {
    auto* shores = new Shores;
    ShoreMap& m = shores->map;
    std::copy(rect, rect + 4, m.rect);
    const float width = rect[2] - rect[0], height = rect[3] - rect[1];
    // Rounds to the nearest whole cell, so a width of 30720 gives 10 even if the float division is
    // slightly off.
    m.cellsX = s32(std::lround(width / kShoreCellSize));
    m.cellsY = s32(std::lround(height / kShoreCellSize));
    // Outside the map, so that the first update builds the window.
    m.camera = {rect[0] - width, rect[3] + height, 0.0f};
    return shores;
}

// The layer owns its chains and the models of its built cells, so both go before the layer itself.
// Null is accepted.
void ShoresDestroy(Shores* shores) {
    if (!shores) return;
    for (ShoreCell& c : shores->map.cells) IShores::ReleaseCell(&c);
    for (ShoreChain* chain : shores->chains) delete chain;
    delete shores;
}

// The window moves first, so that cells built in this call get their height, phase and colour
// before they are drawn.
void ShoresUpdate(Shores* shores, const Vec3& camera, float seconds, float surface) {
    KV_ASSERTM(shores, "ShoresUpdate: no layer");
    IShores::SetCamera(shores, camera);
    ShoreMap& m = shores->map;
    m.time += seconds;
    // Heights are negative z, so a surface above level 0 raises the strips, and a positive one
    // leaves them at 0.
    const float lift[3] = {0.0f, 0.0f, std::min(surface, 0.0f)};
    for (ShoreCell& cell : m.cells) {
        if (!cell.models[0]) continue;
        GrTransPush(GR_TRANS_MODEL);
        GrTransIdentity(GR_TRANS_MODEL);
        GrTransTranslate(GR_TRANS_MODEL, lift);
        for (HHandle model : cell.models)
            if (model) GrModelSetTransform(model, 0);
        GrTransPop(GR_TRANS_MODEL, 1);
        // Entry j belongs to model part j; BuildCell fills both in step.
        for (u32 j = 0; j < cell.periods.size(); ++j) {
            const double d = cell.periods[j];
            // With a period of 8 at time 10, a is 0.25 and b is 0.75. A period of 0 marks a still
            // wave: both models stay at phase 0.5, and nothing is divided by 0.
            const float a = d == 0.0 ? 0.5f : Frac(m.time / d), b = d == 0.0 ? 0.5f : Frac(m.time / d + 0.5);
            ApplyPhase(cell.models[0], j, a, 0.0f, m.colour);
            if (cell.models[1]) ApplyPhase(cell.models[1], j, b, -0.65f, m.colour);
        }
    }
}

// Only stores the light. The strips take the new colour at the next ShoresUpdate, which writes it
// to each built part.
void ShoresSetLight(Shores* shores, const Vec3& direction, const u8 diffuse[3], float diffuseScale,
                    const u8 ambient[3], float ambientScale) {
    KV_ASSERT(shores);
    ShoreMap& m = shores->map;
    m.lightDirection = direction;
    for (u32 k = 0; k < 3; ++k) {
        // Bytes are b, g, r; the colour is kept r, g, b.
        const float a = float(diffuse[2 - k]) * diffuseScale / 255.0f, b = float(ambient[2 - k]) * ambientScale / 255.0f;
        // Diffuse 201 and ambient 50 at scale 1 with direction.z = 0.5 give 150.5, kept as 150.
        const float c = std::floor((a * direction.z + b) * 255.0f);
        // A light from below would go negative: clamped.
        m.colour[k] = u8(std::clamp(c, 0.0f, 255.0f));
    }
}

// Rebuilds the layer's own visible list, then appends it to the caller's list, which is not
// cleared. Without a mask nothing is visible and the result is 0.
u32 ShoresCollectVisible(Shores* shores, TArray<HHandle>* list) {
    KV_ASSERTM(shores, "ShoresCollectVisible: no layer");
    ShoreMap& m = shores->map;
    m.visible.SetCount(0);
    const u32* mask = s_mask();
    if (mask) {
        // The mask is centred on the camera, whose cell is column 8, row 8. On a map 20 cells high
        // with y from 0 to 61440, a camera at y = 58000 has cr = 1, and its cell j = 18 gives row
        // 19 - 18 - 1 + 8 = 8.
        const s32 cx = s32(std::floor((m.camera.x - m.rect[0]) / kShoreCellSize));
        const s32 cr = s32(std::floor((m.rect[3] - m.camera.y) / kShoreCellSize));
        const s32 side = s32(kMapVisCells >> 4), words = s32(MapVisWordsPerRow(4));
        for (s32 j = m.window[1]; j < m.window[3]; ++j)
            for (s32 i = m.window[0]; i < m.window[2]; ++i) {
                // Rows count from the map's high y edge.
                const s32 col = i - cx + 8, row = (m.cellsY - 1 - j) - cr + 8;
                // The window can reach past the mask; such cells count as unseen, and the mask is
                // not read outside its rows.
                if (col < 0 || row < 0 || col >= side || row >= side) continue;
                // One bit per cell, 32 columns to a word: column 40 is bit 8 of the row's second
                // word.
                if (!((mask[row * words + col / 32] >> (col % 32)) & 1u)) continue;
                const ShoreCell* cell = IShores::Slot(shores, i, j);
                for (HHandle model : cell->models)
                    if (model) m.visible.Add(model);
            }
    }
    for (u32 k = 0; k < m.visible.Count(); ++k) list->Add(m.visible[k]);
    return m.visible.Count();
}

u32 ShoresChainCount(const Shores* shores) {
    return u32(shores->chains.size());
}

void ShoresGetWindow(const Shores* shores, s32 window[4]) {
    std::copy(shores->map.window, shores->map.window + 4, window);
}

void ShoresCellModels(const Shores* shores, s32 cx, s32 cy, HHandle models[2]) {
    models[0] = models[1] = nullptr;
    const s32* w = shores->map.window;
    // The window's upper bounds are exclusive. The test comes before Slot, so only cells inside
    // the window are looked up.
    if (cx < w[0] || cx >= w[2] || cy < w[1] || cy >= w[3]) return;
    const ShoreCell* cell = IShores::Slot(const_cast<Shores*>(shores), cx, cy);
    models[0] = cell->models[0];
    models[1] = cell->models[1];
}

void ShoresGetColour(const Shores* shores, u8 out[3]) {
    std::copy(shores->map.colour, shores->map.colour + 3, out);
}
