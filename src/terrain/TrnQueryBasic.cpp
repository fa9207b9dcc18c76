/*
 * Converts world positions and rectangles to grid indices and reads surface codes and light maps
 * at a point. Columns count from rect.x0 towards larger x and rows from rect.y1 towards smaller y,
 * so a row comes from y1 - y. Results go out through the output pointers, and nothing is kept
 * between calls.
 */
#include "terrain/TrnQueryBasic.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "graphics/texture/GrTexture.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnTexLight.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kCell = 96.0f;

// Round half away from zero, as the grid's conversions do; values past the
// range of s32 saturate.
s32 Round(float v) {
    const float r = std::round(v);
    // The negated test also sends NaN to INT32_MIN. 2147483520 is the largest float below 2^31, so
    // the cast at the end stays within s32.
    if (!(r > -2147483520.0f)) return INT32_MIN;
    if (r >= 2147483520.0f) return INT32_MAX;
    return s32(r);
}

}  // namespace

void TrnGetGridSize(float out[2], u32 kind) {
    KV_ASSERTM(out && kind <= 1, "TrnGetGridSize: no such kind");
    out[0] = out[1] = kind == 0 ? 3072.0f : kCell;
}

void TrnGetVertexRect(u32 out[4], const TrnTerrain* t) {
    KV_ASSERT(out && t);
    out[0] = out[1] = 0;
    out[2] = t->width + 1;
    out[3] = t->height + 1;
}

u32 TrnPointToVertex(const TrnTerrain* t, float x, float y, u32 out[2]) {
    KV_ASSERT(t);
    KV_ASSERTM(out, "TrnPointToVertex: no output");
    const float u = x - t->rect.x0, v = t->rect.y1 - y;
    // The half cell of margin lets a point just outside snap to the border: u = -48 gives
    // Round(-0.5) = -1, which max lifts to column 0. The negated form rejects NaN as well, and out
    // is then left untouched.
    if (!(u >= -48.0f && v >= -48.0f && u < kCell * float(t->width) + 48.0f && v < kCell * float(t->height) + 48.0f))
        return 0;
    out[0] = u32(std::max(0, Round(u / kCell)));
    out[1] = u32(std::max(0, Round(v / kCell)));
    return 1;
}

u32 TrnWorldRectToVertices(const TrnTerrain* t, const float rect[4], u32 step, u32 out[4], s32 centre[2],
                           s32 size[2]) {
    KV_ASSERT(t && out && rect);
    KV_ASSERT(rect[2] >= rect[0] && rect[3] >= rect[1]);
    KV_ASSERTM(step && (step & (step - 1)) == 0, "TrnWorldRectToVertices: step not a power of two");
    const float hx = (rect[2] - rect[0]) / 2, hy = (rect[3] - rect[1]) / 2;
    // The centre snaps to a multiple of 96 in world coordinates while the half extents stay. For x
    // from 100 to 300, hx is 100 and cx moves from 200 to 192, so size[0] is 3 - 1 + 1 = 3.
    const float cx = float(Round((rect[0] + hx) / kCell)) * kCell, cy = float(Round((rect[1] + hy) / kCell)) * kCell;
    if (size) {
        size[0] = Round((cx + hx) / kCell) - Round((cx - hx) / kCell) + 1;
        size[1] = Round((cy + hy) / kCell) - Round((cy - hy) / kCell) + 1;
    }
    if (centre) {
        centre[0] = Round((cx - t->rect.x0) / kCell);
        centre[1] = Round((t->rect.y1 - cy) / kCell);
    }
    const float left = std::clamp(cx - hx, t->rect.x0, t->rect.x1), right = std::clamp(cx + hx, t->rect.x0, t->rect.x1);
    const float bottom = std::clamp(cy - hy, t->rect.y0, t->rect.y1), top = std::clamp(cy + hy, t->rect.y0, t->rect.y1);
    // The edges were clamped to the terrain first, so no index is negative when cast to u32 below.
    s64 c0 = Round((left - t->rect.x0) / kCell), c1 = s64(Round((right - t->rect.x0) / kCell)) + 1;
    s64 r0 = Round((t->rect.y1 - top) / kCell), r1 = s64(Round((t->rect.y1 - bottom) / kCell)) + 1;
    if (step > 1) {
        const s64 s = step;
        c0 = c0 / s * s;
        r0 = r0 / s * s;
        // Starts round down and ends round up, then stop at width: with step 4, columns [5, 10)
        // become [4, 12) on a terrain at least 12 wide.
        c1 = std::min<s64>((c1 + s - 1) / s * s, t->width);
        r1 = std::min<s64>((r1 + s - 1) / s * s, t->height);
    }
    out[0] = u32(c0);
    out[1] = u32(r0);
    out[2] = u32(std::max(c0, c1));
    out[3] = u32(std::max(r0, r1));
    return out[0] < out[2] && out[1] < out[3];
}

bool TrnQueryCell(const TrnTerrain* t, const float point[2], u32* flags) {
    KV_ASSERT(t && point && flags);
    *flags = 0;
    u32 v[2];
    const float x = point[0], y = point[1];
    if (!(x >= t->rect.x0 && x <= t->rect.x1 && y >= t->rect.y0 && y <= t->rect.y1) || !TrnPointToVertex(t, x, y, v))
        return false;
    v[0] = std::min(v[0], t->width), v[1] = std::min(v[1], t->height);
    // Material indices come with the map's data: one without a code is no ground.
    const u32 material = TrnBlockGridAt(t->map.materials, v[0], v[1]);
    if (material >= t->map.surfaceCodes.Count()) return false;
    *flags = t->map.surfaceCodes[material];
    return true;
}

u32 TrnIsPointInShadow(const TrnTerrain* t, float x, float y) {
    KV_ASSERT(t);
    if (!(x >= t->rect.x0 && x < t->rect.x1 && y >= t->rect.y0 && y < t->rect.y1)) return 0;
    const float qx = (x - t->rect.x0) / 3072.0f, qy = (t->rect.y1 - y) / 3072.0f;
    // The whole part of qx is the chunk and the rest its texture coordinate: 4608 units from x0
    // give 1.5, so chunk 1 at u = 0.5. The min holds a quotient that rounds up at the far edge in
    // the last chunk.
    const u32 cx = std::min(u32(qx), t->chunksX - 1), cy = std::min(u32(qy), t->chunksY - 1);
    u32 level = 0;
    HHandle light = TrnGetChunkLightTexture(t, 32 * cx, 32 * cy, &level);
    if (!light) return 0;
    const float uv[2] = {qx - float(cx), qy - float(cy)};
    // The level passed on falls as the reported one rises: 0 gives 2, 1 gives 1, and 2 or more
    // gives 0. The handle is closed after sampling.
    const u32 alpha = GrTextureSampleAlpha(light, uv, level > 1 ? 0 : 2 - level);
    HandleClose(light);
    return alpha == 255 ? 1 : 0;
}
