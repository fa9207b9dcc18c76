/*
 * Turns a point of the view into a ray through the world and asks the current map where that ray
 * meets the ground.
 */
#include "ui/game/controls/GmGround.h"

#include <cmath>

#include "engine/map/Map.h"
#include "engine/map/MapProp.h"
#include "graphics/core/GrTrans.h"

bool GmGroundUnder(float x, float y, Vec3* hit, u32* plane) {
    if (!std::isfinite(x) || !std::isfinite(y) || !MapGetCurrent()) return false;
    float n[3], f[3];
    GrTransScreenToWorld(n, 0, x, y);
    GrTransScreenToWorld(f, 1, x, y);
    Vec3 d{f[0] - n[0], f[1] - n[1], f[2] - n[2]};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The negated comparison also catches a NaN length, so the division below gets a positive,
    // finite number.
    if (!(l > 0) || !std::isfinite(l)) return false;
    d = {d.x / l, d.y / l, d.z / l};
    u32 pathMap = 0;
    const bool found = MapQueryRay({n[0], n[1], n[2]}, d, hit, &pathMap);
    if (plane) *plane = pathMap;
    return found;
}
