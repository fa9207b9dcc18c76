/*
 * Draws pseudo-random numbers, turns {min, max} ranges into random values and vectors, and reads
 * key curves at an age. The draws share one state per thread, so their number and order decide
 * what later callers on that thread get. Ranges pass through GrEffectMakeRange first, and the
 * drawing functions rely on its ordered result. Colour and value curves share one search and
 * differ only in how two keys are blended.
 */
#include "graphics/effects/GrEffect.h"

#include <algorithm>
#include <cmath>

namespace {
thread_local u32 t_effectRandState = 1;
}

u32 EffectRand() {
    t_effectRandState = t_effectRandState * 214013u + 2531011u;
    return (t_effectRandState >> 16) & 0x7FFF;
}

void EffectRandSetStateForTest(u32 state) {
    t_effectRandState = state;
}

bool GrEffectMakeRange(const float* r, GrEffectRange* out) {
    if (!(r[0] <= r[1]) || !std::isfinite(r[0]) || !std::isfinite(r[1])) return false;
    *out = {r[0], r[1] - r[0]};
    return true;
}

float GrEffectRangeValue(const GrEffectRange& r) {
    // A span of 0 makes no draw and leaves the random sequence where it was.
    return r.span != 0 ? r.min + float(EffectRand()) * r.span / 32767.0f : r.min;
}

Vec3 GrEffectRandomVector(const GrEffectRange& r) {
    if (r.min == 0) {
        if (r.span == 0) return {0, 0, 0};
        const float k = 2 * r.span / 32767.0f;
        for (;;) {
            const float x = float(EffectRand()) * k - r.span;
            const float y = float(EffectRand()) * k - r.span;
            const float z = float(EffectRand()) * k - r.span;
            // Points of the cube outside the ball are drawn again, so the number of draws varies
            // from call to call.
            if (x * x + y * y + z * z <= r.span * r.span) return {x, y, z};
        }
    }
    float x, y, z, l2;
    do {
        x = float(EffectRand()) * (2 / 32767.0f) - 1;
        y = float(EffectRand()) * (2 / 32767.0f) - 1;
        z = float(EffectRand()) * (2 / 32767.0f) - 1;
        l2 = x * x + y * y + z * z;
    } while (!(l2 > 0 && l2 <= 1));
    const float k = GrEffectRangeValue(r) / std::sqrt(l2);
    return {x * k, y * k, z * k};
}

namespace {

// Linear between the keys around age, the end keys' values outside them.
// A key time that is not finite (hostile model data) counts as 0.
template <typename Lerp, typename T>
T Sample(u32 n, const float* times, const T* keys, float age, Lerp lerp) {
    auto time = [&](u32 i) { return std::isfinite(times[i]) ? times[i] : 0.0f; };
    if (!(age > time(0))) return keys[0];
    if (age >= time(n - 1)) return keys[n - 1];
    // Stops at n - 2 at the latest, so key k + 1 exists. Times 0, 1, 3 at age 2 give k = 1 and f =
    // 0.5.
    u32 k = 0;
    while (k + 2 < n && !(age < time(k + 1))) ++k;
    const float span = time(k + 1) - time(k);
    const float f = span > 0 ? (age - time(k)) / span : 0.0f;
    return lerp(keys[k], keys[k + 1], std::isfinite(f) ? f : 0.0f);
}

}  // namespace

u32 GrEffectSampleColor(u32 keyCount, const float* keyTimes, const u32* keyColors, float age) {
    return Sample(keyCount, keyTimes, keyColors, age, [](u32 a, u32 b, float f) {
        u32 out = 0;
        for (u32 shift = 0; shift < 32; shift += 8) {
            const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
            out |= u32(std::clamp(std::floor(ca + (cb - ca) * f), 0.0f, 255.0f)) << shift;
        }
        return out;
    });
}

float GrEffectSampleValue(u32 keyCount, const float* keyTimes, const float* keyValues, float age) {
    return Sample(keyCount, keyTimes, keyValues, age,
                  [](float a, float b, float f) { return a + (b - a) * f; });
}

u32 GrEffectCurveLength(float maxLife, u32 limit) {
    const float k = std::floor(60 * maxLife) + 1;
    // Comparing before the cast keeps huge values out of it, and NaN ends as 1. A life of 0.5
    // gives 31 entries.
    return k >= float(limit) ? limit : (k >= 1 ? u32(k) : 1);
}
