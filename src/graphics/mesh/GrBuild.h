#pragma once
// Ready-made solid-colour textures and simple geometry.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

// The 4x4 block of one colour {r, g, b, a}: 8 bytes (DXT1, alpha 0 or 255) or
// 16 (DXT5); -> the pixel format (15 or 19).
u32 GrColorBlock(const u8* rgba, u8* block);
// A 4x4 texture of three levels sharing the colour's block.
HHandle GrTextureCreateColorEx(const u8* rgba, u32 flags);
HHandle GrTextureCreateColor(const u8* rgba);
// The six faces of a 4x4 cube texture of one colour.
HHandle GrTextureCubeCreateColor(const u8* rgba, u32 flags);

// Ready-made geometry. Vertices are {x, y, z, nx, ny, nz, u, v} floats
// (format 0x105); every handle belongs to the caller.
struct GrBuildVertex {
    float x, y, z, nx, ny, nz, u, v;
};
static_assert(sizeof(GrBuildVertex) == 32);
constexpr u32 GR_BUILD_FORMAT = 0x105;

// max must not be below min on any axis.
HHandle GrGeosetCreateBox(const float* min, const float* max);
// rect {x0, y0, x1, y1}; coordinate mode 1 maps the texture once over the
// quad, any other mode gives the corner coordinates -1 and 1.
HHandle GrGeosetCreateQuad(const float* rect, u32 coordMode, float z);
HHandle GrModelCreateQuad(const float* rect, u32 coordMode, float z, HHandle material);
// A capped cylinder around the vertical axis through centre {x, y}, between
// heights {z0, z1}; segments >= 3.
HHandle GrGeosetCreateCylinder(const float* centre, const float* heights, float radius,
                               u32 segments);
HHandle GrModelCreateCylinder(const float* centre, const float* heights, float radius,
                              u32 segments, HHandle material);
// A flat disc facing -z at centre {x, y, z}; segments >= 3.
HHandle GrModelCreateDisc(const float* centre, u32 segments, float radius, u32 coordMode,
                          HHandle material);
// One part of the geometry drawn with the material.
HHandle GrModelCreateFromVertices(u32 vertexCount, const GrBuildVertex* vertices, u32 indexCount,
                                  const u16* indices, HHandle material);
