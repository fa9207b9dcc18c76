#pragma once
// The compass's projection, shared by its parts: a world point P seen from
// the centre C with the view direction (dx, dy) lands on the disc rectangle
// {x0, y0, x1, y1}; the disc's rim (radius 0.40625 of the rectangle) is 4500
// world units away.

#include <cmath>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

constexpr float kCompassDiscRadius = 0.40625f;
constexpr float kCompassReach = 4500.0f;
constexpr float kCompassRimSq = 0.1650390625f;  // 0.40625 squared
constexpr u32 kCompassVertexFormat = 265;
constexpr u32 kCompassDotTexture = 50465;  // the dots and the lines

// The vertices of the compass's dynasets: position, colour 0xAARRGGBB, texture.
struct CompassVertex {
    float x, y, z;
    u32 color;
    float u, v;
};
static_assert(sizeof(CompassVertex) == 24);

struct CompassView {
    float centre[2];
    float direction[2];
};

// The normalised offset of P from the centre.
inline void CompassOffset(const CompassView& v, const float p[2], float out[2]) {
    // Multiplied first: a point exactly 4500 units away lands exactly on the rim.
    out[0] = (p[0] - v.centre[0]) * 0.40625f / 4500.0f;
    out[1] = (p[1] - v.centre[1]) * 0.40625f / 4500.0f;
}

// An offset on the rectangle of size (w, h), shifted by y0.
inline void CompassToCanvas(const CompassView& v, const float o[2], float w, float h, float y0, float out[2]) {
    const float dx = v.direction[0], dy = v.direction[1];
    out[0] = w * (o[0] * dy - o[1] * dx + 0.5f);
    out[1] = h * (o[0] * dx + o[1] * dy + 0.5f) + y0;
}

// Shortens an offset to the radius when it lies beyond it.
inline void CompassClamp(float o[2], float radius) {
    const float d = std::sqrt(o[0] * o[0] + o[1] * o[1]);
    if (d > radius) {
        o[0] *= radius / d;
        o[1] *= radius / d;
    }
}

// The compass parts' models.
// A one-picture material of an archive file.
HHandle CompassMaterial(u32 file, u32 textureFlags, u32 op, u32 stage, u32 sort);
// A quad over -0.5..0.5 with the whole picture of an archive file.
HHandle CompassQuad(u32 file, u32 textureFlags, u32 op, u32 stage, u32 sort);
// Texture slot 0 of a model: u' = su u + tu, v' = sv v + tv.
void CompassTextureTransform(HHandle model, float su, float sv, float tu, float tv);
// Transform slot 0: at (x, y), scaled, turned by radians about (0, 0, -1).
void CompassPlace(HHandle model, float x, float y, float scale, float radians = 0);
