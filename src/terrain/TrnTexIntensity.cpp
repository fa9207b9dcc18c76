/*
 * Lights each height-field vertex from the slopes of the four triangles that meet at it. The
 * whole-map path first unpacks chunk-ordered heights into rows, so that neighbours are plain
 * offsets, and packs the result back; the rectangle path reads a live terrain's height grid and
 * writes its light grid directly. A vertex depends on its own height and four neighbours, so a
 * rectangle passed for an update has to include the vertices next to a changed height.
 */
#include "terrain/TrnTexIntensity.h"

#include "base/rtl/EdAssert.h"
#include "terrain/TrnCreate.h"

#include <cstring>

namespace {

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Less(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Zero stays zero: the fast root is only for positive lengths.
Vec3 Unit(const Vec3& v) {
    const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(sq > 0)) return {0, 0, 0};
    Vec3 out;
    Vec3NormalizeRsqrtFast(out, v);
    return out;
}

}  // namespace

u8 TrnIntensityAt(float h, float left, float right, float up, float down, const Vec3& sun) {
    const Vec3 c = {0, 0, h}, l = {-96, 0, left}, r = {96, 0, right}, u = {0, -96, up}, d = {0, 96, down};
    // Every cross product has z = 96 x 96 = 9216 whatever the heights, so the four normals point
    // up and their sum cannot cancel. Making each one unit length first gives the triangles equal
    // weight.
    const Vec3 n1 = Unit(Cross(Less(l, c), Less(u, c)));
    const Vec3 n2 = Unit(Cross(Less(c, r), Less(u, r)));
    const Vec3 n3 = Unit(Cross(Less(d, c), Less(l, c)));
    const Vec3 n4 = Unit(Cross(Less(d, r), Less(c, r)));
    const Vec3 n = Unit({n1.x + n2.x + n3.x + n4.x, n1.y + n2.y + n3.y + n4.y, n1.z + n2.z + n3.z + n4.z});
    float s = n.x * sun.x + n.z * sun.z;
    if (!(s > 0)) s = 0;
    if (s > 1) s = 1;
    // The curve 1 - (1 - s)^4 rises fast at low s: s = 0.5 gives 1 - 0.0625 = 0.9375, stored as
    // 239.
    const float o = 1 - s, o2 = o * o;
    return u8(MathRoundU((1 - o2 * o2) * 255.0f));
}

void TrnIntensityCompute(const TrnHeightDims& dims, const Vec3& sun, const float* chunkHeights, TArray<u8>* out) {
    KV_ASSERTM(sun.y == 0, "TrnTexIntensity.cpp: the sun has no y part");
    KV_ASSERT(out != nullptr);
    const u32 w = dims.width, h = dims.height;
    const size_t n = size_t(w) * h;
    TArray<float> rows;
    rows.SetCount(u32(n));
    // 128 bytes are one chunk row of 32 floats; the light copy below passes 32 for the same
    // vertices at one byte each.
    TrnChunkOrderCopy(w * 4, h, 128, reinterpret_cast<const u8*>(chunkHeights),
                      reinterpret_cast<u8*>(rows.Ptr()), true);
    TArray<u8> light;
    light.SetCount(u32(n));
    const float* z = rows.Ptr();
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const float c = z[i];
            light[u32(i)] = TrnIntensityAt(c, x > 0 ? z[i - 1] : c, x + 1 < w ? z[i + 1] : c,
                                           y > 0 ? z[i - w] : c, y + 1 < h ? z[i + w] : c, sun);
        }
    const u32 at = out->Count();
    out->SetCount(at + u32(n));
    TrnChunkOrderCopy(w, h, 32, light.Ptr(), out->Ptr() + at, false);
}

void TrnIntensityUpdate(TrnTerrain* terrain, u32 x0, u32 y0, u32 x1, u32 y1) {
    KV_ASSERT(terrain != nullptr);
    const u32 w = terrain->width, h = terrain->height;
    KV_ASSERT(x0 <= x1 && x1 <= w + 1 && y0 <= y1 && y1 <= h + 1);
    const TrnBlockGrid<float>& z = terrain->map.heights;
    const Vec3 sun = {terrain->tex.sunCos, 0, terrain->tex.sunSin};
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x < x1; ++x) {
            const float c = TrnBlockGridAt(z, x, y);
            const float l = x > 0 ? TrnBlockGridAt(z, x - 1, y) : c;
            // Column w and row h exist in this grid, so only x = w lacks a right neighbour and
            // only y = h a lower one.
            const float r = x < w ? TrnBlockGridAt(z, x + 1, y) : c;
            const float u = y > 0 ? TrnBlockGridAt(z, x, y - 1) : c;
            const float d = y < h ? TrnBlockGridAt(z, x, y + 1) : c;
            TrnBlockGridAt(terrain->map.light, x, y) = TrnIntensityAt(c, l, r, u, d, sun);
        }
}
