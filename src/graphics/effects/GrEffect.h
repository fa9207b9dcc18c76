#pragma once
// What the cloud, lightning and streak effects share: their random numbers
// and their vertex record.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

// A linear congruential generator of 0 to 32767, one state per thread,
// starting at 1 on every thread and never reseeded.
u32 EffectRand();
// Test seam: this thread's generator state.
void EffectRandSetStateForTest(u32 state);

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

// A range of model data kept as {min, span}; values are drawn from EffectRand.
struct GrEffectRange {
    float min = 0, span = 0;
    bool Zero() const { return min == 0 && span == 0; }
};
// {min, max} -> range; false unless both are finite and min <= max.
bool GrEffectMakeRange(const float* minMax, GrEffectRange* out);
// min + EffectRand() x span / 32767, or min when span is 0.
float GrEffectRangeValue(const GrEffectRange& range);
// With min 0 a point of the ball of radius span, else a direction times a
// length of the range; components drawn x, y, z.
Vec3 GrEffectRandomVector(const GrEffectRange& range);
// A colour curve at an age: linear between keys channel by channel (each
// byte rounded down), the end keys' colours outside them.
u32 GrEffectSampleColor(u32 keyCount, const float* keyTimes, const u32* keyColors, float age);
float GrEffectSampleValue(u32 keyCount, const float* keyTimes, const float* keyValues, float age);
// Entries of a curve table sampled at 60 per second over the maximum life,
// at most limit (and at least 1).
u32 GrEffectCurveLength(float maxLife, u32 limit);

// Value forms of the vector steps the effects chain together.
namespace IGrEffect {
constexpr float kPi = 3.14159265358979f;
inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Mul(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
}  // namespace IGrEffect
