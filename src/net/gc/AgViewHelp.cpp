/*
 * Logs a text handed to a callback, brings an angle back by one turn, and tests a ray against an
 * upright cylinder, first as a line against a circle in the xy plane and then by height.
 */
#include "net/gc/AgViewHelp.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

void LogTextCallback(uintptr_t data, const char16_t* text) {
    KV_ASSERT(text);
    LogPrintW(u32(data), u"%s", text);
}

void MathWrapAngle(float* angle) {
    constexpr float kPi = 3.1415927f;
    constexpr float kTwoPi = 6.2831855f;
    if (*angle > kPi)
        *angle -= kTwoPi;
    else if (*angle < -kPi)
        *angle += kTwoPi;
}

u32 MathIntersectRayCylinder(const Vec3& centre, const Vec3& origin, float radius, float bottom, float top,
                             const Vec3& direction, float* limit) {
    const Circle circle{centre.x, centre.y, radius};
    float t0 = 0, t1 = 0;
    if (direction.x == 0 && direction.y == 0) return 0;
    if (!MathIntersectLineCircle(circle, Vec2{origin.x, origin.y}, Vec2{direction.x, direction.y}, &t0, &t1)) return 0;
    if (t0 > *limit && t1 > *limit) return 0;
    const float z0 = origin.z + t0 * direction.z;
    const float z1 = origin.z + t1 * direction.z;
    // Only crossings on the same outer side miss; one below the bottom and one above the top still
    // hit.
    if (z0 <= bottom && z1 <= bottom) return 0;
    if (z0 >= top && z1 >= top) return 0;
    *limit = t0 < t1 ? t0 : t1;
    return 1;
}
