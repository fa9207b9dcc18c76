#pragma once
// Small numeric helpers shared by the whole program: bit scans, exact float
// rounding with asserted ranges, table-driven reciprocal and square roots, 2-D and
// 3-D vectors, plane and segment geometry, and two time conversions.

#include "base/rtl/Types.h"

// ---------------------------------------------------------------------------
// Bit scans (x must not be 0)

u32 MathHighBit(u32 x);
u32 MathLowBit(u32 x);

// ---------------------------------------------------------------------------
// Rounding. Halves go to the even neighbour. Signed forms accept
// -2,097,151 <= x <= 2,097,151; MathRoundU and MathCeilU -0.5 <= x <= 4,194,303;
// MathFloorU 0 <= x <= 4,194,303. Outside: fatal assertion.

float MathRoundF(float x);
float MathCeilF(float x);
float MathFloorF(float x);
s32 MathRound(float x);
s32 MathCeil(float x);
s32 MathFloor(float x);
u32 MathRoundU(float x);
u32 MathCeilU(float x);
u32 MathFloorU(float x);

// ---------------------------------------------------------------------------
// Fast approximations, in place, for positive normal inputs; nothing is checked.

void MathRecipFast(float& x);  // 1/x within about 0.2 %
void MathRsqrtFast(float& x);  // 1/sqrt(x) within about 0.4 %
void MathSqrtFast(float& x);   // sqrt(x) within about 0.4 %

// ---------------------------------------------------------------------------
// Vectors. Compound forms update the left operand and return a copy of it.

struct Vec2 {
    float x, y;
};
struct Vec3 {
    float x, y, z;
};

void Vec2Add(Vec2& dst, const Vec2& a, const Vec2& b);
void Vec3Add(Vec3& dst, const Vec3& a, const Vec3& b);
void Vec2Sub(Vec2& dst, const Vec2& a, const Vec2& b);
void Vec3Sub(Vec3& dst, const Vec3& a, const Vec3& b);
void Vec2Scale(Vec2& dst, const Vec2& v, float s);
void Vec3Scale(Vec3& dst, const Vec3& v, float s);
Vec2 Vec2AddAssign(Vec2& self, const Vec2& v);
Vec3 Vec3AddAssign(Vec3& self, const Vec3& v);
Vec2 Vec2SubAssign(Vec2& self, const Vec2& v);
Vec3 Vec3SubAssign(Vec3& self, const Vec3& v);
Vec2 Vec2MulAssign(Vec2& self, const Vec2& v);
Vec3 Vec3MulAssign(Vec3& self, const Vec3& v);
Vec2 Vec2DivAssign(Vec2& self, const Vec2& v);
Vec2 Vec2ScaleAssign(Vec2& self, float s);
Vec3 Vec3ScaleAssign(Vec3& self, float s);
Vec2 Vec2DivScalarAssign(Vec2& self, float s);
Vec3 Vec3DivScalar(Vec3& self, float s);
float Vec3Dot(const Vec3& a, const Vec3& b);
void Vec3Cross(Vec3& dst, const Vec3& a, const Vec3& b);
float Vec3LengthSq(const Vec3& v);
// An all-zero src gives zero.
void Vec2Normalize(Vec2& dst, const Vec2& src);
void Vec3Normalize(Vec3& dst, const Vec3& src);
// -> true when v was non-zero; zero stays zero.
bool Vec2NormalizeInPlace(Vec2& v);
bool Vec3NormalizeInPlace(Vec3& v);
// dst = v * MathRsqrtFast(|v|^2); no zero test.
void Vec3NormalizeRsqrtFast(Vec3& dst, const Vec3& v);

// ---------------------------------------------------------------------------
// Geometry (2-D functions use x and y of their arguments)

// Points p with n.p + d = 0.
struct Plane {
    float nx, ny, nz, d;
};
struct Circle {
    float x, y, radius;
};

// n = normalise((p2 - p1) x (p0 - p1)), d = -n.p0; collinear points are not valid.
void MathPlaneFromPoints(Plane& out, const Vec3& p0, const Vec3& p1, const Vec3& p2);
void MathClosestPointOnSegment3d(Vec3& out, const Vec3& p, const Vec3& a, const Vec3& b);
// Squared distance from p to segment ab; t is the clamped parameter along ab.
float MathDistSqPointSegment2d(const Vec2& p, const Vec2& a, const Vec2& b);
float MathDistSqPointSegment2d(const Vec2& p, const Vec2& a, const Vec2& b, float* t);
// True when a + t*da and b + u*db meet with t, u in [0, 1]; parallel never do.
bool MathSegmentsIntersect2d(const Vec2& a, const Vec2& da, const Vec2& b, const Vec2& db);
// False (t, u untouched) when the directions are parallel.
bool MathIntersectLines2d(const Vec2& a, const Vec2& da, const Vec2& b, const Vec2& db,
                          float* t, float* u);
// t0 <= t1 are where o + t*v crosses the circle. The segment form is true when a
// root lies in [0, 1] or the segment lies inside; the line form whenever they meet.
bool MathIntersectSegmentCircle(const Circle& c, const Vec2& o, const Vec2& v, float* t0,
                                float* t1);
bool MathIntersectLineCircle(const Circle& c, const Vec2& o, const Vec2& v, float* t0,
                             float* t1);
// One step: above pi subtract 2 pi, below -pi add 2 pi.
void MathWrapAngle(float* angle);
// The ray against an upright cylinder; of centre only x and y are read. 1 on a
// hit within *limit (the limit then receives the distance of the first side
// crossing, t0); 0 leaves it.
u32 MathIntersectRayCylinder(const Vec3& centre, const Vec3& origin, float radius, float bottom, float top,
                             const Vec3& direction, float* limit);

// ---------------------------------------------------------------------------
// Time helpers

// File time (100 ns units since 1601-01-01) -> seconds since 2001-01-01 00:00 UTC.
u32 TimeFileTimeToSeconds2001(u64 fileTime);

// Units of a split duration.
enum : u32 {
    kTimeUnitSeconds = 0,
    kTimeUnitMinutes = 1,
    kTimeUnitHours = 2,
    kTimeUnitDays = 3,
    kTimeUnitWeeks = 4,
    kTimeUnitMonths = 5,
    kTimeUnitYears = 6,
};
struct TimeDuration {
    u32 unit;
    u32 count;
};
// The largest fitting unit, count rounded down.
void TimeSplitDuration(u32 seconds, TimeDuration* out);
