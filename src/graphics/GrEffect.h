#pragma once
// What the cloud, lightning and streak effects share: their random numbers
// and their vertex record.

#include "base/rtl/Types.h"

// A linear congruential generator of 0 to 32767, one state per thread,
// starting at 1 on every thread and never reseeded.
u32 EffectRand();

// Format 0x109: position, colour, one texture-coordinate pair.
struct GrEffectVertex {
    float x, y, z;
    u32 color;
    float u, v;
};
static_assert(sizeof(GrEffectVertex) == 24);

inline constexpr u32 kGrEffectFormat = 0x109;
// Draw flag that halves every colour channel.
inline constexpr u32 kGrDrawHalfColor = 0x2000;
inline u32 GrEffectHalveColor(u32 c) { return (c >> 1) & 0x7F7F7F7F; }
