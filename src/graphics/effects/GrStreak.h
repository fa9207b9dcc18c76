#pragma once
// Fading ribbons behind moving things (a swung weapon's trail): each trail
// lays cross-sections between two edge points at fixed distances, moves and
// fades them, and is drawn as a textured strip. A geometry object that the
// back end asks for its vertices.

#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

using HGrStreak = HHandle;

// Trail flags.
enum : u32 {
    GR_STREAK_NO_FADE = 0x1,        // alpha 255 whatever the fade
    GR_STREAK_TEX_BY_ADVANCE = 0x2,  // u follows the total advance
    GR_STREAK_ADVANCE_BY_A = 0x4,    // the advance is the distance edge point A moved
};

// A trail keeps at most this many points, however long and finely spaced.
inline constexpr u32 kGrStreakMaxPoints = 4096;

HGrStreak GrStreakCreate(u32 matrixIndex);
// The index of the new trail, or -1 (logged) when the length or the spacing
// is not above 0: they come from model files.
s32 GrStreakAddTrail(HGrStreak streak, u32 flags, float length, float spacing, float textureScale);
// A trail index that names no trail is logged and ignored.
void GrStreakUpdateTrail(HGrStreak streak, u32 trail, float advance, const Vec3& a, const Vec3& velocityA,
                         const Vec3& b, const Vec3& velocityB);
void GrStreakUpdateBounds(HGrStreak streak);
void GrStreakSetColor(HGrStreak streak, u32 trail, u32 color);
