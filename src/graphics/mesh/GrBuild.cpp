/*
 * Encodes one colour as a compressed 4x4 block and wraps it as a flat or cube texture, and
 * generates boxes, quads, cylinders and discs as vertex and index lists. The shapes share one
 * vertex layout and go through GrGeosetCreate; the model variants then pass the geoset to ModelOf,
 * which pairs it with a material and gives up the local geoset handle. Triangles are wound so that
 * (p1 - p0) x (p2 - p0) points along the stored normal, given ordered extents and a positive
 * radius. Bad sizes are fatal before any geometry is built.
 */
#include "graphics/mesh/GrBuild.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"

#include "graphics/texture/GrTexture.h"
#include "image/ImgDxt.h"

// The result also tells how much of block was written: 8 bytes for 15, 16 for 19, so callers
// provide 16.
u32 GrColorBlock(const u8* rgba, u8* block) {
    // Packed as 0xAARRGGBB: {255, 128, 0, 255} becomes 0xFFFF8000.
    const u32 argb = u32(rgba[3]) << 24 | u32(rgba[0]) << 16 | u32(rgba[1]) << 8 | rgba[2];
    if (rgba[3] == 0) {
        // All ones gives two equal end colours and index 3 in every texel, which DXT1 decodes as
        // transparent black. The r, g and b of a fully transparent colour are therefore dropped.
        std::memset(block, 0xFF, 8);
        return 15;
    }
    if (rgba[3] == 255) {
        ImgDxtSolidBlock(block, argb, false);
        return 15;
    }
    // A DXT5 block holds its 8 alpha bytes first and the colour block after them.
    ImgDxtSolidAlphaBlock(block, rgba[3]);
    ImgDxtSolidBlock(block + 8, argb, false);
    return 19;
}

HHandle GrTextureCreateColorEx(const u8* rgba, u32 flags) {
    u8 block[16];
    const u32 format = GrColorBlock(rgba, block);
    // The levels are 4x4, 2x2 and 1x1. Each still takes one whole block, so a single block serves
    // all three.
    u8* levels[3] = {block, block, block};
    const u32 size[2] = {4, 4};
    return GrTextureCreate(levels, format, size, 3, flags);
}

HHandle GrTextureCreateColor(const u8* rgba) {
    return GrTextureCreateColorEx(rgba, 0);
}

HHandle GrTextureCubeCreateColor(const u8* rgba, u32 flags) {
    u8 block[16];
    const u32 format = GrColorBlock(rgba, block);
    u8* levels[3] = {block, block, block};
    u8** faces[6] = {levels, levels, levels, levels, levels, levels};
    const u32 size[2] = {4, 4};
    return GrTextureCubeCreate(faces, GrPixelFormat(format), size, 3, flags);
}

namespace IGrBuild {

constexpr float kTwoPi = 6.283185307179586f;

GrBuildVertex V(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    return {x, y, z, nx, ny, nz, u, v};
}

HHandle Geoset(const std::vector<GrBuildVertex>& vertices, const std::vector<u16>& indices) {
    return GrGeosetCreate(u32(vertices.size()), GR_BUILD_FORMAT, vertices.data(),
                          u32(indices.size()), indices.data(), 0);
}

// Takes over the geoset handle: it is released whether or not the model could be made, so callers
// must not use it afterwards. A null geoset gives a null model.
HHandle ModelOf(HHandle geoset, HHandle material) {
    if (!geoset) return nullptr;
    HHandle model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleFree(geoset);  // the model holds its own reference
    return model;
}

// Two triangles over four consecutive vertices, sharing the edge s + 1 to s + 2: s = 10 gives 10,
// 11, 12 and 12, 11, 13. The caller keeps s + 3 within 16 bits.
void Quad(std::vector<u16>& out, u32 s) {
    const u16 i[6] = {u16(s), u16(s + 1), u16(s + 2), u16(s + 2), u16(s + 1), u16(s + 3)};
    out.insert(out.end(), i, i + 6);
}

}  // namespace IGrBuild

using namespace IGrBuild;

HHandle GrGeosetCreateBox(const float* min, const float* max) {
    // Written as a negated test so that a NaN bound is refused too; equal bounds pass and give a
    // flat box.
    if (!(max[0] >= min[0] && max[1] >= min[1] && max[2] >= min[2])) {
        KV_FATAL("box maximum below its minimum");
    }
    const float x0 = min[0], y0 = min[1], z0 = min[2], x1 = max[0], y1 = max[1], z1 = max[2];
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    // Corners are repeated per face because each face needs its own normal. Vertices 0 to 4 and 5
    // to 9 are the caps, centre first; four per side follow from 10. Around the sides u grows by
    // 0.25 per corner, and the last side ends at 1 rather than 0 so that the texture does not run
    // backwards there.
    const std::vector<GrBuildVertex> v = {
        V(cx, cy, z0, 0, 0, -1, 0, 0),
        V(x0, y0, z0, 0, 0, -1, 0, 0.25f),
        V(x1, y0, z0, 0, 0, -1, 0.25f, 0.25f),
        V(x1, y1, z0, 0, 0, -1, 0.5f, 0.25f),
        V(x0, y1, z0, 0, 0, -1, 0.75f, 0.25f),
        V(cx, cy, z1, 0, 0, 1, 0, 1),
        V(x0, y0, z1, 0, 0, 1, 0, 0.75f),
        V(x1, y0, z1, 0, 0, 1, 0.25f, 0.75f),
        V(x1, y1, z1, 0, 0, 1, 0.5f, 0.75f),
        V(x0, y1, z1, 0, 0, 1, 0.75f, 0.75f),
        V(x0, y0, z0, 0, -1, 0, 0, 0.25f),
        V(x1, y0, z0, 0, -1, 0, 0.25f, 0.25f),
        V(x0, y0, z1, 0, -1, 0, 0, 0.75f),
        V(x1, y0, z1, 0, -1, 0, 0.25f, 0.75f),
        V(x1, y0, z0, 1, 0, 0, 0.25f, 0.25f),
        V(x1, y1, z0, 1, 0, 0, 0.5f, 0.25f),
        V(x1, y0, z1, 1, 0, 0, 0.25f, 0.75f),
        V(x1, y1, z1, 1, 0, 0, 0.5f, 0.75f),
        V(x1, y1, z0, 0, 1, 0, 0.5f, 0.25f),
        V(x0, y1, z0, 0, 1, 0, 0.75f, 0.25f),
        V(x1, y1, z1, 0, 1, 0, 0.5f, 0.75f),
        V(x0, y1, z1, 0, 1, 0, 0.75f, 0.75f),
        V(x0, y1, z0, -1, 0, 0, 0.75f, 0.25f),
        V(x0, y0, z0, -1, 0, 0, 1, 0.25f),
        V(x0, y1, z1, -1, 0, 0, 0.75f, 0.75f),
        V(x0, y0, z1, -1, 0, 0, 1, 0.75f),
    };
    std::vector<u16> i = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 5, 6, 7, 5, 7, 8, 5, 8, 9, 5, 9, 6};
    // The sides start at vertices 10, 14, 18 and 22, so this loop depends on the order of the
    // table above.
    for (u32 s = 10; s <= 22; s += 4) Quad(i, s);
    return Geoset(v, i);
}

HHandle GrGeosetCreateQuad(const float* rect, u32 coordMode, float z) {
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const bool once = coordMode == 1;
    const std::vector<GrBuildVertex> v = {
        V(x0, y0, z, 0, 0, -1, once ? 0.0f : -1.0f, once ? 1.0f : -1.0f),
        V(x0, y1, z, 0, 0, -1, once ? 0.0f : -1.0f, once ? 0.0f : 1.0f),
        V(x1, y0, z, 0, 0, -1, once ? 1.0f : 1.0f, once ? 1.0f : -1.0f),
        V(x1, y1, z, 0, 0, -1, once ? 1.0f : 1.0f, once ? 0.0f : 1.0f),
    };
    return Geoset(v, {0, 1, 2, 2, 1, 3});
}

HHandle GrModelCreateQuad(const float* rect, u32 coordMode, float z, HHandle material) {
    return ModelOf(GrGeosetCreateQuad(rect, coordMode, z), material);
}

HHandle GrGeosetCreateCylinder(const float* centre, const float* heights, float radius,
                               u32 segments) {
    if (segments < 3) KV_FATAL("a cylinder needs at least 3 segments");
    // Widened to 64 bits so that a huge count cannot wrap past the test; the largest accepted n is
    // 16382.
    const u32 n = segments;
    // 4n + 6 vertices must fit the 16-bit indices.
    if (4 * u64(n) + 6 > 0x10000) KV_FATAL("too many cylinder segments");
    const float cx = centre[0], cy = centre[1], z0 = heights[0], z1 = heights[1];
    // The rim's angle above the middle as seen from the axis, as a fraction of a half turn. With
    // half the height equal to the radius it is 45 degrees, so off is 0.25 and the rims get v 0.75
    // and 0.25, between the cap centres at 1 and 0.
    const float off = std::atan2(std::fabs(z1 - z0) * 0.5f, radius) / 3.14159265f;
    std::vector<float> c(n + 1), s(n + 1);
    for (u32 i = 0; i <= n; ++i) {
        // The closing rim point repeats the first exactly.
        const float a = i == n ? 0.0f : float(i) * kTwoPi / float(n);
        c[i] = std::cos(a), s[i] = std::sin(a);
    }
    // Layout: top centre 0, top rim 1 to n + 1, bottom centre n + 2, bottom rim n + 3 to 2n + 3,
    // then top and bottom pairs for the side from 2n + 4. The index loops rely on these offsets.
    // Each rim has n + 1 points, so the last can carry u = 1 where the first has 0.
    std::vector<GrBuildVertex> v;
    v.reserve(4 * n + 6);
    v.push_back(V(cx, cy, z1, 0, 0, 1, 0.5f, 1));
    for (u32 i = 0; i <= n; ++i)
        v.push_back(V(cx + radius * c[i], cy + radius * s[i], z1, 0, 0, 1, float(i) / float(n),
                      0.5f + off));
    v.push_back(V(cx, cy, z0, 0, 0, -1, 0.5f, 0));
    for (u32 i = 0; i <= n; ++i)
        v.push_back(V(cx + radius * c[i], cy + radius * s[i], z0, 0, 0, -1, float(i) / float(n),
                      0.5f - off));
    for (u32 i = 0; i <= n; ++i) {
        const float x = cx + radius * c[i], y = cy + radius * s[i], u = float(i) / float(n);
        v.push_back(V(x, y, z1, c[i], s[i], 0, u, 0.5f + off));
        v.push_back(V(x, y, z0, c[i], s[i], 0, u, 0.5f - off));
    }
    std::vector<u16> idx;
    idx.reserve(12 * n);
    for (u32 i = 0; i < n; ++i) {
        const u16 top[3] = {0, u16(i + 1), u16(i + 2)};
        idx.insert(idx.end(), top, top + 3);
    }
    for (u32 i = 0; i < n; ++i) {
        // The rim points are swapped compared with the top cap, so this cap faces down.
        const u16 bottom[3] = {u16(n + 2), u16(n + 4 + i), u16(n + 3 + i)};
        idx.insert(idx.end(), bottom, bottom + 3);
    }
    // Neighbouring quads share a pair, hence the step of 2. For n = 3 they start at 10, 12 and 14,
    // and the last ends at vertex 17 of 18.
    for (u32 i = 0; i < n; ++i) Quad(idx, 2 * n + 4 + 2 * i);
    return Geoset(v, idx);
}

HHandle GrModelCreateCylinder(const float* centre, const float* heights, float radius,
                              u32 segments, HHandle material) {
    return ModelOf(GrGeosetCreateCylinder(centre, heights, radius, segments), material);
}

HHandle GrModelCreateDisc(const float* centre, u32 segments, float radius, u32 coordMode,
                          HHandle material) {
    if (segments < 3) KV_FATAL("a disc needs at least 3 segments");
    if (u64(segments) + 1 > 0x10000) KV_FATAL("too many disc segments");
    const u32 n = segments;
    const bool once = coordMode == 1;
    const float cx = centre[0], cy = centre[1], z = centre[2];
    std::vector<GrBuildVertex> v;
    v.reserve(n + 1);
    v.push_back(V(cx, cy, z, 0, 0, -1, once ? 0.5f : 0.0f, once ? 0.5f : 0.0f));
    for (u32 i = 0; i < n; ++i) {
        const float a = float(i) * kTwoPi / float(n);
        const float c = std::cos(a), s = std::sin(a);
        v.push_back(V(cx + radius * c, cy + radius * s, z, 0, 0, -1,
                      once ? (c + 1) * 0.5f : c, once ? (1 - s) * 0.5f : s));
    }
    std::vector<u16> idx;
    idx.reserve(3 * n);
    for (u32 i = 0; i < n; ++i) {
        // The rim has no repeated closing point, so the modulo leads the last triangle back to
        // vertex 1: n = 3 gives (0, 2, 1), (0, 3, 2), (0, 1, 3). The later rim point comes first
        // to face -z.
        const u16 t[3] = {0, u16((i + 1) % n + 1), u16(i + 1)};
        idx.insert(idx.end(), t, t + 3);
    }
    return GrModelCreateFromVertices(u32(v.size()), v.data(), u32(idx.size()), idx.data(),
                                     material);
}

HHandle GrModelCreateFromVertices(u32 vertexCount, const GrBuildVertex* vertices, u32 indexCount,
                                  const u16* indices, HHandle material) {
    // Checked before the geoset is made, so a handle that is not a material stops here with
    // nothing allocated.
    if (!HandleGetObject(material, FourCC("grmt"))) KV_FATAL("a built model needs a material");
    HHandle geoset = GrGeosetCreate(vertexCount, GR_BUILD_FORMAT, vertices, indexCount, indices, 0);
    return ModelOf(geoset, material);
}
