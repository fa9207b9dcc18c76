#pragma once
// Small routines the agent views use: a decode-completion callback that logs
// a text, the one-step wrap of a facing angle, and the hit test of a ray
// against an upright cylinder.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

// data: the log level (0..3). The text is logged literally: a '%' in it is
// never read as a conversion.
void LogTextCallback(uintptr_t data, const char16_t* text);
// One step: above pi subtract 2 pi, below -pi add 2 pi.
void MathWrapAngle(float* angle);
// Of centre only x and y are read. 1 on a hit within *limit (the limit then
// receives the distance of the first side crossing, t0); 0 leaves it.
u32 MathIntersectRayCylinder(const Vec3& centre, const Vec3& origin, float radius, float bottom, float top,
                             const Vec3& direction, float* limit);
