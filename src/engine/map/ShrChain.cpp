// Shore chains: their records and the normals of their strips.

#include "base/rtl/EdAssert.h"
#include "engine/map/ShrLayer.h"

#include <algorithm>
#include <cmath>

namespace IShores {

ShoreChain* ChainCreate(u32 flags, float height, float strength, float frequency, std::vector<float> points,
                        const char16_t* texture) {
    auto* chain = new ShoreChain;
    chain->frequency = frequency;
    chain->height = height;
    chain->strength = strength;
    chain->closed = flags & 1u;
    chain->texture = texture ? texture : u"";
    chain->box[0] = chain->box[2] = points[0];
    chain->box[1] = chain->box[3] = points[1];
    for (size_t i = 0; i < points.size(); i += 2) {
        chain->box[0] = std::min(chain->box[0], points[i]);
        chain->box[1] = std::min(chain->box[1], points[i + 1]);
        chain->box[2] = std::max(chain->box[2], points[i]);
        chain->box[3] = std::max(chain->box[3], points[i + 1]);
    }
    chain->points = std::move(points);
    return chain;
}

// The normalised sum of the left normals of the segments around point p: one
// segment each side for closed chains of fewer than 8 points, else two.
void ChainNormal(const std::vector<float>& points, u32 closed, u32 p, float out[2]) {
    const s32 n = s32(points.size() / 2);
    const s32 k = closed && n < 8 ? 1 : 2;
    float sx = 0.0f, sy = 0.0f;
    for (s32 j = s32(p) - k; j <= s32(p) + k - 1; ++j) {
        s32 a = j;
        if (closed) a = ((a % n) + n) % n;
        else if (a < 0 || a > n - 2) continue;
        const s32 b = (a + 1) % n;
        const float dx = points[2 * b] - points[2 * a], dy = points[2 * b + 1] - points[2 * a + 1];
        sx += -dy;
        sy += dx;
    }
    const float length = std::sqrt(sx * sx + sy * sy);
    out[0] = length > 0.0f ? sx / length : 0.0f;
    out[1] = length > 0.0f ? sy / length : 0.0f;
}

}  // namespace IShores
